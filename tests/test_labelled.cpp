// Labelled-table readers on real workbooks (xlsx written by openpyxl, xls by xlwt; see
// tests/fixtures/labelled/make_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>

#include "sheet/labelled.h"
#include "sheet/workbook.h"
#include "support/test_support.h"

using sheet::CellValue;
using sheet::GetLstDicMoban;
using sheet::GetXlsColumns;

namespace {

// The gates the tools pass in, written out: the two-table window's as it loads A and B (the
// dot rule or fewer than 8 characters) and the merge window's (fewer than n characters).
const sheet::Gate kTwoTableGate{.dot = true, .max_len = 8};
sheet::Gate lengthGate(int n) { return {.max_len = n}; }

// "I:12", "D:85.0", "T:0012", "E:" - kind and text, so a failing row shows both.
std::string show(const CellValue& v) {
    const char* k = v.is_integer() ? "I:" : v.is_decimal() ? "D:" : v.is_text() ? "T:" : "E:";
    return k + sheet::text_of(v);
}
std::vector<std::string> show(const sheet::Row& row) {
    std::vector<std::string> out;
    for (const CellValue& v : row) out.push_back(show(v));
    return out;
}
std::vector<std::string> texts(const sheet::Row& row) {
    std::vector<std::string> out;
    for (const CellValue& v : row) out.push_back(sheet::text_of(v));
    return out;
}

// The label row holds 姓名 three times and a 姓名2 of its own further on: every column keeps a
// label of its own.
const std::vector<std::string> kLabelsKept = {"序号",     "姓名",       "Column3", "姓名3",     "姓名4",
                                              "金额元",   "金额（元）", "Column8", "2023.0",    "1",
                                              "验证结果", "备注",       "姓名2",   "验证结果2", "年龄"};
// The same row as the earlier naming gave it.
const std::vector<std::string> kLabelsEarlier = {"序号",     "姓名",       "Column3", "姓名2",     "姓名2",
                                                 "金额元",   "金额（元）", "Column8", "2023.0",    "1",
                                                 "验证结果", "备注",       "姓名22",  "验证结果2", "年龄"};

}  // namespace

TEST(CleanLabel, RemovesOnlyTheListedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"金额(元)", "金额元"},
        {"金额（元）", "金额（元）"},  // full-width parentheses stay
        {"a, b,c", "abc"},
        {"a，b", "a，b"},  // full-width comma stays
        {"\u3000年\u3000龄\r\n\t", "年龄"},
        {"*'\"\\x", "x"},
        {"[姓名]/-_", "[姓名]/-_"},
        {"", ""},
        {"\u3001\u3002", "\u3001\u3002"},  // other CJK punctuation from the same block
    };
    for (const Case& c : cases) EXPECT_EQ(sheet::clean_label(c.in), c.out) << c.in;
}

TEST(MakeLabels, ColumnNamesAndNumberedRepeats) {
    sheet::Row row = {CellValue::text("姓名"),  CellValue::text("姓名"),  CellValue(),
                      CellValue::text("姓名"),  CellValue::text("姓名2"), CellValue::text(" ( ) "),
                      CellValue::decimal(2023), CellValue::integer(1)};
    EXPECT_EQ(sheet::make_labels(row), (std::vector<std::string>{"姓名", "姓名3", "Column3", "姓名4", "姓名2",
                                                                 "Column6", "2023.0", "1"}));
    // The earlier naming, which merge templates captured then still hold.
    EXPECT_EQ(
        sheet::make_labels_earlier(row),
        (std::vector<std::string>{"姓名", "姓名2", "Column3", "姓名2", "姓名22", "Column6", "2023.0", "1"}));
}

// Every column gets a label of its own: a repeat never bears the label of another column.
TEST(MakeLabels, RepeatsAreNumberedApart) {
    using S = std::vector<std::string>;
    struct Case {
        const char* name;
        S cells;
        bool dropVerification;
        S labels;
    };
    const Case cases[] = {
        {"three times", {"姓名", "姓名", "姓名"}, false, {"姓名", "姓名2", "姓名3"}},
        {"a real 姓名2 further on", {"姓名", "姓名", "姓名2"}, false, {"姓名", "姓名3", "姓名2"}},
        {"a real 姓名2 first", {"姓名2", "姓名", "姓名", "姓名"}, false, {"姓名2", "姓名", "姓名3", "姓名4"}},
        {"two texts repeated", {"a", "a1", "a1", "a", "a"}, false, {"a", "a1", "a12", "a2", "a3"}},
        {"a number that another repeat took", {"a1", "a1", "a12"}, false, {"a1", "a13", "a12"}},
        {"column names",
         {"", "", "Column2", "Column2"},
         false,
         {"Column1", "Column2", "Column22", "Column23"}},
        {"cleaned to one text", {"姓 名", "姓名", "(姓名)"}, false, {"姓名", "姓名2", "姓名3"}},
        {"verification dropped", {"验证结果", "姓名", "验证结果", "姓名"}, true, {"姓名", "姓名2"}},
        {"verification kept", {"验证结果", "姓名", "验证结果"}, false, {"验证结果", "姓名", "验证结果2"}},
    };
    for (const Case& c : cases) {
        sheet::Row row;
        for (const std::string& t : c.cells) row.push_back(CellValue::text(t));
        const S labels = sheet::make_labels(row, c.dropVerification);
        EXPECT_EQ(labels, c.labels) << c.name;
        S sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.name;
    }
}

class LabelledFile : public ::testing::TestWithParam<const char*> {
protected:
    std::string path() const { return testsupport::fixture(std::string("labelled/") + GetParam()); }
};

TEST_P(LabelledFile, LabelsOfTheLabelRow) {
    EXPECT_EQ(GetXlsColumns(path(), {.labelR = 4, .bDelYZJGlb = false}), kLabelsKept);
    // Dropping the verification column leaves out every label equal to it.
    std::vector<std::string> dropped = kLabelsKept;
    dropped.erase(dropped.begin() + 13);
    dropped.erase(dropped.begin() + 10);
    EXPECT_EQ(GetXlsColumns(path(), {.labelR = 4, .bDelYZJGlb = true}), dropped);
    // Row 1 holds only a title: every other column of the sheet gets its Column name.
    const std::vector<std::string> title = GetXlsColumns(path(), {.labelR = 1, .bDelYZJGlb = true});
    ASSERT_EQ(title.size(), 15u);
    EXPECT_EQ(title[0], "2024年报表");
    EXPECT_EQ(title[1], "Column2");
    EXPECT_EQ(title[14], "Column15");
    std::string err;
    EXPECT_TRUE(GetXlsColumns(path(), {.labelR = 40, .bDelYZJGlb = true}, &err).empty());
    EXPECT_FALSE(err.empty());
}

TEST_P(LabelledFile, MergeVariantDefaultLimit) {
    std::string err = "stale";
    const sheet::RowList t =
        GetLstDicMoban(path(), {.labelR = 4, .dataR = 6, .gate = lengthGate(8), .bDelYZJGlb = true}, &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(t.size(), 5u);  // labels + 4 data rows (units row 5 skipped)
    std::vector<std::string> labels = kLabelsKept;
    labels.erase(labels.begin() + 10);  // the first verification column goes, 验证结果2 stays
    EXPECT_EQ(texts(t[0]), labels);
    // Asked for, the earlier naming of the same columns comes along.
    sheet::LabelledInfo info;
    info.earlierLabels = {"stale"};
    ASSERT_EQ(GetLstDicMoban(path(), {.labelR = 4, .dataR = 6, .gate = lengthGate(8), .bDelYZJGlb = true},
                             &err, &info)
                  .size(),
              5u);
    std::vector<std::string> earlier = kLabelsEarlier;
    earlier.erase(earlier.begin() + 10);
    EXPECT_EQ(info.earlierLabels, earlier);
    EXPECT_TRUE(info.sheetRead);
    for (const auto& row : t) EXPECT_EQ(row.size(), 14u);
    EXPECT_EQ(show(t[1]), (std::vector<std::string>{"I:1", "T:张三", "I:12", "I:85", "I:85", "D:12.5",
                                                    "T:110101199001011234", "D:12345678.0", "D:1234567.5",
                                                    "T:x", "T:a", "T:b", "T:v2", "I:30"}));
    EXPECT_EQ(show(t[3]), std::vector<std::string>(14, "E:"));  // empty row kept
    EXPECT_EQ(show(t[4]),
              (std::vector<std::string>{"T:合计", "E:", "I:10000000000000000", "D:2.5", "I:0", "T:1.2.3",
                                        "I:123", "I:1000", "T:1,000", "E:", "E:", "E:", "E:", "E:"}));
}

TEST_P(LabelledFile, MergeVariantShortLimit) {
    const sheet::RowList t =
        GetLstDicMoban(path(), {.labelR = 4, .dataR = 6, .gate = lengthGate(3), .bDelYZJGlb = true});
    ASSERT_EQ(t.size(), 5u);
    const auto r = show(t[1]);
    EXPECT_EQ(r[0], "D:1.0");  // "1.0" has 3 characters: not under the limit
    EXPECT_EQ(r[2], "T:0012");
    EXPECT_EQ(r[3], "D:85.0");
    EXPECT_EQ(r[5], "T:12.50");
}

TEST_P(LabelledFile, TwoTableVariant) {
    const sheet::RowList t =
        GetLstDicMoban(path(), {.labelR = 4, .dataR = 6, .gate = kTwoTableGate, .bDelYZJGlb = false});
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(texts(t[0]), kLabelsKept);  // verification column kept
    EXPECT_EQ(show(t[1]), (std::vector<std::string>{"I:1", "T:张三", "I:12", "I:85", "I:85", "D:12.5",
                                                    "T:110101199001011234", "I:12345678", "D:1234567.5",
                                                    "T:x", "T:ok", "T:a", "T:b", "T:v2", "I:30"}));
}

TEST_P(LabelledFile, RowRanges) {
    // Data row above the label row: every row after the label row is data (units row too).
    sheet::RowList t =
        GetLstDicMoban(path(), {.labelR = 4, .dataR = 2, .gate = lengthGate(8), .bDelYZJGlb = true});
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(show(t[1])[5], "T:(元)");
    // The last row as label row: the labels alone.
    t = GetLstDicMoban(path(), {.labelR = 9, .dataR = 10, .gate = lengthGate(8), .bDelYZJGlb = true});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(texts(t[0])[0], "合计");
    // Past the end of the sheet: nothing, with a reason; the sheet itself was read.
    std::string err;
    sheet::LabelledInfo info;
    EXPECT_TRUE(GetLstDicMoban(path(), {.labelR = 10, .dataR = 11, .gate = lengthGate(8), .bDelYZJGlb = true},
                               &err, &info)
                    .empty());
    EXPECT_NE(err.find("10"), std::string::npos) << err;
    EXPECT_TRUE(info.sheetRead);
    EXPECT_TRUE(info.earlierLabels.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, LabelledFile, ::testing::Values("labels.xlsx", "labels.xls"),
                         [](const auto& info) { return std::string(info.param).substr(7); });

TEST(LabelledFailures, EmptyResultWithTheReasonInChinese) {
    // One Chinese wording per reason, and never the file's path: the window that shows the
    // reason names the file itself.
    const std::string empty = testsupport::tempDir() + "/空.xlsx";
    { std::ofstream(empty, std::ios::binary); }
    struct Case {
        std::string path;
        int labelRow;
        const char* reason;
    };
    const Case cases[] = {
        {testsupport::fixture("labelled/not_a_workbook.xlsx"), 1, "不是可识别的表格文件格式"},
        {testsupport::fixture("labelled/no_such_file.xlsx"), 1, "文件不存在"},
        {testsupport::fixture("labelled/short.xlsx"), 4, "第一个工作表只有3行，没有第4行（标签行）"},
        {testsupport::fixture("labelled"), 1, "不是文件（可能是文件夹）"},  // a folder
        {testsupport::fixture("labelled/labels.xlsx"), 0, "标签行必须从第1行起"},
        {testsupport::fixture("xls/filepass.xls"), 1, "需要密码"},
        {testsupport::fixture("xls/encrypted_package.xls"), 1, "需要密码"},
        {testsupport::fixture("xls/biff4_in_ole.xls"), 1, "不支持的表格文件版本"},
        // Two cells at the corners of 65,536 x 256: the sheet is read (sparse), but a table
        // taken whole at full width would be 16.7 million cells.
        {testsupport::fixture("xls/huge_area.xls"), 1, "工作表过大，无法读取（工作表“Huge”）"},
        {empty, 1, "文件是空的"},
    };
    for (const Case& c : cases) {
        std::string err1, err2;
        sheet::LabelledInfo info;
        EXPECT_TRUE(GetLstDicMoban(
                        c.path, {.labelR = c.labelRow, .dataR = 6, .gate = kTwoTableGate, .bDelYZJGlb = true},
                        &err1, &info)
                        .empty())
            << c.path;
        // Only the short sheet was read; the others could not be.
        EXPECT_EQ(info.sheetRead, c.path.find("short") != std::string::npos) << c.path;
        EXPECT_TRUE(GetXlsColumns(c.path, {.labelR = c.labelRow, .bDelYZJGlb = true}, &err2).empty())
            << c.path;
        EXPECT_EQ(err1, c.reason) << c.path;
        EXPECT_EQ(err2, c.reason) << c.path;
    }
    // Without an error pointer nothing goes wrong either.
    EXPECT_TRUE(
        GetLstDicMoban(cases[0].path, {.labelR = 1, .dataR = 2, .gate = lengthGate(8), .bDelYZJGlb = true})
            .empty());
}

TEST(LabelledSheet, TheFirstWorksheetComesAfterADialogSheet) {
    // Tabs: Dialog1 (a dialog sheet), Chart1 (a chart sheet), 数据: the table is 数据's.
    const std::string path = testsupport::fixture("xls/dialog_first.xls");
    std::string err;
    EXPECT_EQ(GetXlsColumns(path, {.labelR = 1, .bDelYZJGlb = false}, &err),
              (std::vector<std::string>{"姓名", "分数"}))
        << err;
    const sheet::RowList t =
        GetLstDicMoban(path, {.labelR = 1, .dataR = 2, .gate = kTwoTableGate, .bDelYZJGlb = false}, &err);
    ASSERT_EQ(t.size(), 2u) << err;
    EXPECT_EQ(texts(t[0]), (std::vector<std::string>{"姓名", "分数"}));
    EXPECT_EQ(texts(t[1]).at(0), "一中");
}

TEST(LabelledFailures, EveryReasonHasOneChineseWording) {
    using sheet::Reason;
    std::set<std::string> seen;
    for (Reason r :
         {Reason::Missing, Reason::Unreadable, Reason::NoPermission, Reason::NotAFile, Reason::EmptyFile,
          Reason::Unrecognised, Reason::BinaryWorkbook, Reason::Damaged, Reason::PasswordProtected,
          Reason::UnsupportedEncryption, Reason::UnsupportedVersion, Reason::TooLarge, Reason::OutOfMemory,
          Reason::NoWorksheet, Reason::LabelRowBelowOne, Reason::LabelRowBeyondSheet, Reason::ReadFailed}) {
        const std::string text = sheet::reason_text(r, {"3", "4"});
        SCOPED_TRACE(text);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second);  // no two reasons read alike
        for (char ch : text) EXPECT_FALSE((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'));
        EXPECT_EQ(text.find('%'), std::string::npos);
    }
    EXPECT_EQ(sheet::reason_text(Reason::PasswordProtected), "需要密码");
    EXPECT_EQ(sheet::describe_open_error(sheet::OpenError::Damaged, "Sheet1"),
              "表格文件已损坏（工作表“Sheet1”）");
    EXPECT_EQ(sheet::describe_open_error(sheet::OpenError::Damaged), "表格文件已损坏");
}

TEST(LabelledCorpus, NeverCrashesOnForeignFiles) {
    REQUIRE_CORPUS();
    // Every corpus file, damaged ones included: either a table whose rows all have the
    // width of the label row, or nothing with a reason.
    QDirIterator it(QString::fromStdString(testsupport::corpusDir() + "/files"), QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        ++files;
        std::string err;
        const sheet::RowList t = GetLstDicMoban(
            path, {.labelR = 1, .dataR = 2, .gate = lengthGate(11), .bDelYZJGlb = false}, &err);
        if (t.empty()) {
            EXPECT_FALSE(err.empty()) << path;
            continue;
        }
        for (const sheet::Row& row : t) ASSERT_EQ(row.size(), t[0].size()) << path;
        EXPECT_EQ(GetXlsColumns(path, {.labelR = 1, .bDelYZJGlb = false}), texts(t[0]))
            << path;  // one label rule
    }
    EXPECT_GT(files, 0) << "no file in " << testsupport::corpusDir() << "/files";
}
