// The merge tool's widget-free part: template labels, column plans and stacked rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "sheet/folder.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/test_support.h"
#include "tools/merge/merge.h"
#include "support/cell_values.h"

using merge::append_rows;
using merge::plan_columns;
using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

namespace {

Row labels(const std::vector<std::string>& ls) {
    Row r;
    for (const auto& l : ls) r.push_back(CellValue::text(l));
    return r;
}
// An empty cell is shown as ∅, so that an expected row can tell it from a cell holding an empty or
// blank text.
std::vector<std::string> texts(const Row& row) {
    std::vector<std::string> out;
    for (const CellValue& v : row) out.push_back(v.is_empty() ? "∅" : sheet::text_of(v));
    return out;
}
using S = std::vector<std::string>;

}  // namespace

// Splitting neither trims nor drops pieces: n commas give n+1 labels, so "a, b,,c" yields four,
// one with its leading space and one empty. Tidying of typed labels has to happen elsewhere.
TEST(TemplateLabels, SplitAtEveryComma) {
    EXPECT_EQ(merge::split_labels("序号,姓名,年龄"), (S{"序号", "姓名", "年龄"}));
    EXPECT_EQ(merge::split_labels("a, b,,c"), (S{"a", " b", "", "c"}));  // pieces as they are
    EXPECT_EQ(merge::split_labels("序号"), (S{"序号"}));
    EXPECT_EQ(merge::join_labels({"a", "b"}), "a,b");
}

TEST(ColumnPlan, PlacesEveryColumnUnderItsLabel) {
    using U = std::vector<merge::Unplaced>;
    struct Case {
        const char* name;
        S templ;
        S workbook;
        std::vector<int> source;
        U outside;
        int serial;
    };
    const Case cases[] = {
        {"same order", {"序号", "姓名", "年龄"}, {"序号", "姓名", "年龄"}, {0, 1, 2}, {}, 0},
        {"other order", {"序号", "姓名", "年龄"}, {"姓名", "年龄", "序号"}, {2, 0, 1}, {}, 2},
        {"subset", {"序号", "姓名", "年龄"}, {"年龄", "姓名"}, {-1, 1, 0}, {}, -1},
        {"outside labels in column order",
         {"序号", "姓名"},
         {"电话", "序号", "地址"},
         {1, -1},
         {{"电话", 1, 0}, {"地址", 1, 0}},
         1},
        {"repeated label k-th to k-th",
         {"姓名", "姓名2", "姓名2"},
         {"姓名2", "姓名", "姓名2"},
         {1, 0, 2},
         {},
         -1},
        // Said as it is: the label is a template label, only held more often.
        {"more repeats than the template",
         {"姓名", "姓名2"},
         {"姓名", "姓名2", "姓名2"},
         {0, 1},
         {{"姓名2", 2, 1}},
         -1},
        {"one entry per label", {"序号"}, {"外", "序号", "外"}, {1}, {{"外", 2, 0}}, 1},
        {"exact texts", {"序号", "姓名"}, {"序号 ", "姓名"}, {-1, 1}, {{"序号 ", 1, 0}}, -1},
        {"serial is a whole label", {"学生序号"}, {"学生序号"}, {0}, {}, -1},
    };
    for (const Case& c : cases) {
        const merge::ColumnPlan p = plan_columns(c.templ, labels(c.workbook));
        EXPECT_EQ(p.source, c.source) << c.name;
        EXPECT_EQ(p.outside, c.outside) << c.name;
        EXPECT_EQ(p.serialColumn, c.serial) << c.name;
        EXPECT_EQ(p.mergeable(), c.outside.empty()) << c.name;
    }
}

// A workbook's labels come in the present naming (姓名, 姓名2, 姓名3) and in the earlier one
// (姓名, 姓名2, 姓名2): a template of either naming takes every column to the same place.
TEST(ColumnPlan, TemplatesOfEitherNaming) {
    using U = std::vector<merge::Unplaced>;
    struct Case {
        const char* name;
        S templ;
        S present;
        S earlier;
        std::vector<int> source;
        U outside;
        bool earlierNames;
    };
    const Case cases[] = {
        {"earlier template, three 姓名",
         {"序号", "姓名", "姓名2", "姓名2"},
         {"姓名", "序号", "姓名2", "姓名3"},
         {"姓名", "序号", "姓名2", "姓名2"},
         {1, 0, 2, 3},
         {},
         true},
        {"present template, three 姓名",
         {"序号", "姓名", "姓名2", "姓名3"},
         {"姓名", "序号", "姓名2", "姓名3"},
         {"姓名", "序号", "姓名2", "姓名2"},
         {1, 0, 2, 3},
         {},
         false},
        {"earlier template, fewer 姓名 in the workbook",
         {"姓名", "姓名2", "姓名2"},
         {"姓名2", "姓名"},
         {"姓名2", "姓名"},
         {1, 0, -1},
         {},
         false},
        // The earlier naming renamed a real 姓名2 to 姓名22 after two 姓名.
        {"earlier template without repeats",
         {"姓名", "姓名2", "姓名22"},
         {"姓名", "姓名3", "姓名2"},
         {"姓名", "姓名2", "姓名22"},
         {0, 1, 2},
         {},
         true},
        {"present template of that row",
         {"姓名", "姓名3", "姓名2"},
         {"姓名", "姓名3", "姓名2"},
         {"姓名", "姓名2", "姓名22"},
         {0, 1, 2},
         {},
         false},
        // Neither fits: an earlier template says how many the workbook has of its label.
        {"earlier template, more 姓名 in the workbook",
         {"姓名", "姓名2", "姓名2"},
         {"姓名", "姓名2", "姓名3", "姓名4"},
         {"姓名", "姓名2", "姓名2", "姓名2"},
         {0, 1, 2},
         {{"姓名2", 3, 2}},
         true},
        {"present template, more 姓名 in the workbook",
         {"姓名", "姓名2"},
         {"姓名", "姓名2", "姓名3"},
         {"姓名", "姓名2", "姓名2"},
         {0, 1},
         {{"姓名3", 1, 0}},
         false},
    };
    for (const Case& c : cases) {
        const merge::ColumnPlan p = plan_columns(c.templ, labels(c.present), c.earlier);
        EXPECT_EQ(p.source, c.source) << c.name;
        EXPECT_EQ(p.outside, c.outside) << c.name;
        EXPECT_EQ(p.earlierNames, c.earlierNames) << c.name;
    }
}

TEST(AppendRows, OneCellPerTemplateLabelInTemplateOrder) {
    const S templ = {"序号", "姓名", "年龄", "金额"};
    // Row 0 of a table is its label row: it steers the plan and is not written. Here the sources
    // are 1, 0, 2 and -1, so (张三, 1, 30) comes out as 1, 张三, 30 and an empty 金额.
    const RowList table = {labels({"姓名", "序号", "年龄"}),
                           {CellValue::text("张三"), CellValue::integer(1), CellValue::integer(30)},
                           {CellValue(), CellValue(), CellValue()},
                           {CellValue::text("合计"), CellValue::text("合计"), CellValue::decimal(2.5)}};
    RowList out;
    // With the serial option off, the blank row and the 合计 row are written like any other.
    merge::AppendOutcome got = append_rows(templ, table, false, out);
    EXPECT_EQ(got.written, 3u);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(texts(out[0]), (S{"1", "张三", "30", "∅"}));
    EXPECT_EQ(texts(out[1]), (S{"∅", "∅", "∅", "∅"}));
    EXPECT_EQ(texts(out[2]), (S{"合计", "合计", "2.5", "∅"}));
}

// The merged workbook: the heading row, then every workbook's rows in order; with the source
// column, "来源文件" heads it and each row names its workbook, the serial option applied alike.
TEST(StackWorkbooks, HeadingRowThenEachWorkbooksRowsWithTheirSource) {
    const S templ = {"序号", "姓名"};
    const auto table = [](const char* name) {
        return std::make_shared<const RowList>(RowList{labels({"姓名", "序号"}),
                                                       {CellValue::text(name), CellValue::integer(1)},
                                                       {CellValue::text("合计"), CellValue::text("合计")}});
    };
    const std::vector<merge::MergeInput> inputs = {{"unit_2.xlsx", table("乙"), "unit_2.xlsx"},
                                                   {"unit_10.xlsx", table("甲"), "二组/unit_10.xlsx"}};
    struct Case {
        bool source, serial;
        std::vector<S> rows;
    } cases[] = {
        {false, false, {{"序号", "姓名"}, {"1", "乙"}, {"合计", "合计"}, {"1", "甲"}, {"合计", "合计"}}},
        {true,
         true,
         {{"来源文件", "序号", "姓名"}, {"unit_2.xlsx", "1", "乙"}, {"二组/unit_10.xlsx", "1", "甲"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string path = testsupport::tempDir() + "/合并.xlsx";
        sheet::XlsxRowStream out(path, merge::merge_estimate(inputs), nullptr, merge::save_options());
        merge::stack_workbooks(out, templ, inputs, c.serial, nullptr, nullptr, c.source);
        std::string error;
        ASSERT_TRUE(out.finish(&error)) << error;
        const sheet::OpenResult back = sheet::open_workbook(path);
        ASSERT_TRUE(back.ok()) << back.message;
        const sheet::Sheet& sh = back.book->sheets.at(0);
        std::vector<S> got;
        for (int r = 0; r < sh.rows(); ++r) {
            S row;
            for (int col = 0; col < sh.cols(); ++col) {
                const CellValue v = sh.value(r, col);
                row.push_back(v.is_integer() || v.is_decimal() ? sheet::text_of(sheet::integral_collapse(v))
                                                               : sheet::text_of(v));
            }
            got.push_back(row);
        }
        EXPECT_EQ(got, c.rows);
    }
    // One heading row, saved as this program's result (the folder scans pass it over).
    EXPECT_EQ(merge::heading_row(templ).size(), templ.size());
    EXPECT_EQ(merge::save_options().heading_rows, merge::kHeadingRows);
    EXPECT_EQ(merge::kHeadingRows, 1);
    EXPECT_EQ(merge::save_options().application, sheet::kOwnApplication);
}

TEST(AppendRows, SerialOptionKeepsNumberedRows) {
    const S templ = {"序号", "姓名"};
    const RowList table = {
        labels({"姓名", "序号"}),
        {CellValue::text("a"), CellValue::integer(1)},
        {CellValue::text("b"), CellValue::decimal(2.5)},
        {CellValue::text("c"), CellValue::decimal(100000.0)},  // a decimal is a number too
        {CellValue::text("d"), CellValue::text("合计")},
        {CellValue::text("e"), CellValue()},
        {CellValue::text("f"), CellValue::integer_from_digits("123456789012345678901")},
        {CellValue::text("g"), CellValue::text("0012")},  // left a text by the length limit
        {CellValue::text("h"), CellValue::text("12a")},
        {CellValue::text("i"), CellValue::text(" ")},
        {CellValue::text("j"), CellValue::text("nan")},
        {CellValue::text("k"), CellValue::decimal(std::numeric_limits<double>::infinity())}};
    RowList out;
    const merge::AppendOutcome got = append_rows(templ, table, true, out);
    EXPECT_EQ(got.written, 5u);
    EXPECT_EQ(got.skipped, 6u);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(texts(out[0]), (S{"1", "a"}));
    EXPECT_EQ(texts(out[1]), (S{"2.5", "b"}));
    EXPECT_EQ(texts(out[2]), (S{"100000.0", "c"}));
    EXPECT_EQ(texts(out[3]), (S{"123456789012345678901", "f"}));
    EXPECT_EQ(texts(out[4]), (S{"0012", "g"}));

    // A workbook without 序号 gives nothing under the option, and says so.
    const RowList noSerial = {labels({"姓名"}), {CellValue::text("x")}};
    out.clear();
    const merge::AppendOutcome none = append_rows(templ, noSerial, true, out);
    EXPECT_TRUE(none.noSerialColumn);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(append_rows(templ, noSerial, false, out).noSerialColumn);
    EXPECT_EQ(texts(out.at(0)), (S{"∅", "x"}));
}

// Many workbooks are read side by side; the list still follows the walk, each row carries its
// own workbook's data, and the unreadable ones are counted but left out.
TEST(ScanFolder, ListsInWalkOrderWithEachWorkbooksOwnData) {
    const std::string dir = testsupport::tempDir() + "/scan";
    ASSERT_TRUE(std::filesystem::create_directory(testsupport::fsPath(dir)));
    const std::vector<std::string> templ = merge::split_labels("序号,姓名");
    for (int k = 0; k < 40; ++k) {
        const std::string path = dir + "/单位" + std::to_string(k) + (k % 13 == 5 ? ".xls" : ".xlsx");
        if (k % 13 == 5) {  // not a workbook at all
            std::ofstream(path) << "damaged";
            continue;
        }
        RowList rows(3);  // title rows
        rows.push_back(labels(k % 7 == 3 ? S{"序号", "姓名", "外来"} : S{"姓名", "序号"}));
        rows.push_back({});
        rows.push_back(k % 7 == 3 ? Row{CellValue::integer(1), CellValue::text("x"), CellValue::text("y")}
                                  : Row{CellValue::text("人" + std::to_string(k)), CellValue::integer(k)});
        std::string error;
        ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    }
    std::vector<std::string> walked;
    sheet::walk_folder(dir, [&](const sheet::FoundFile& f) { walked.push_back(f.name); });

    // The workbooks are written with this program's writer: here they stand for the user's.
    sheet::ListOptions usersOwn;
    usersOwn.isOwnOutput = nullptr;
    const merge::ScanResult res = merge::scan_folder(dir, templ, merge::ScanOptions{}, nullptr, usersOwn);
    EXPECT_EQ(res.files, 40);
    EXPECT_EQ(res.workbooks, 40);
    EXPECT_EQ(res.notMergeable, 5);  // 3, 10, 17, 24, 38 (31 is damaged)
    EXPECT_EQ(res.mergeable, 32);
    std::vector<std::string> expected;
    for (const std::string& n : walked)
        if (n.find(".xlsx") != std::string::npos) expected.push_back(n);
    std::vector<std::string> listed;
    for (const merge::ScannedWorkbook& wb : res.listed) {
        listed.push_back(wb.name);
        EXPECT_EQ(wb.path, dir + "/" + wb.name);
        const int k = std::stoi(wb.name.substr(std::string("单位").size()));
        if (k % 7 == 3) {
            EXPECT_EQ(wb.outside, (std::vector<merge::Unplaced>{{"外来", 1, 0}})) << wb.name;
            EXPECT_FALSE(wb.table);
        } else {
            ASSERT_TRUE(wb.table) << wb.name;
            ASSERT_EQ(wb.table->size(), 2u) << wb.name;
            EXPECT_EQ(texts((*wb.table)[1]), (S{"人" + std::to_string(k), std::to_string(k)})) << wb.name;
        }
    }
    EXPECT_EQ(listed, expected);
    // The ones left out are kept aside with the reader's reason, in walk order, each knowing
    // how many listed ones the walk met before it.
    std::vector<std::string> skipped;
    for (const merge::SkippedWorkbook& wb : res.skipped) {
        skipped.push_back(wb.name);
        EXPECT_EQ(wb.path, dir + "/" + wb.name);
        EXPECT_FALSE(wb.reason.empty()) << wb.name;
        EXPECT_FALSE(wb.noLabelRow) << wb.name;
        std::size_t before = 0;
        for (const std::string& n : walked) {
            if (n == wb.name) break;
            if (n.find(".xlsx") != std::string::npos) ++before;
        }
        EXPECT_EQ(wb.listedBefore, before) << wb.name;
    }
    std::vector<std::string> damaged;
    for (const std::string& n : walked)
        if (n.find(".xls") != std::string::npos && n.find(".xlsx") == std::string::npos) damaged.push_back(n);
    EXPECT_EQ(skipped, damaged);
}

// What the listing passes over comes into the scan's log where the walk met it, among the
// workbooks left out, and into its counts: a result of this program is not read again, and a
// folder that cannot be entered is named. One file and one folder a level, so that the walk
// order is known.
TEST(ScanFolder, OwnOutputsAndFoldersLeftOutAreLoggedWhereTheWalkMetThem) {
    const std::string dir = testsupport::tempDir();
    std::string deepest = dir + "/sub/deeper";
    for (int i = 0; i < sheet::kMaxFolderDepth - 2; ++i) deepest += "/d";  // the last level walked
    std::filesystem::create_directories(testsupport::fsPath(deepest + "/d"));
    const RowList fits = {{}, {}, {}, labels({"序号", "姓名"}), {}, {CellValue::integer(1), CellValue::text("甲")}};
    for (const std::string& path : {dir + "/合并结果.xlsx", dir + "/sub/单位1.xlsx", deepest + "/单位2.xlsx",
                                    deepest + "/d/看不到.xlsx"}) {
        std::string error;
        ASSERT_TRUE(sheet::save_xlsx(path, fits, &error)) << error;
    }
    std::ofstream(dir + "/sub/deeper/坏.xls") << "damaged";
    const std::vector<std::string> templ = merge::split_labels("序号,姓名");
    sheet::ListOptions listing;
    listing.isOwnOutput = [](const std::string& path) { return path.find("合并结果") != std::string::npos; };

    const merge::ScanResult res = merge::scan_folder(dir, templ, merge::ScanOptions{}, nullptr, listing);
    EXPECT_EQ(res.files, 4);
    EXPECT_EQ(res.workbooks, 4);  // the own output among them
    EXPECT_EQ(res.mergeable, 2);
    EXPECT_EQ(res.ownOutputs, 1);
    EXPECT_EQ(res.foldersLeftOut, 1);
    EXPECT_EQ(res.unreadable(), 1);
    ASSERT_EQ(res.listed.size(), 2u);
    EXPECT_EQ(res.listed[1].path, deepest + "/单位2.xlsx");
    ASSERT_EQ(res.passedOver.size(), 2u);
    EXPECT_EQ(res.passedOver[0].listedBefore, 0u);
    EXPECT_EQ(res.passedOver[0].skippedBefore, 0u);
    EXPECT_EQ(res.passedOver[1].listedBefore, 2u);
    EXPECT_EQ(res.passedOver[1].skippedBefore, 1u);

    const auto plain = [](std::string_view t) { return std::string(t); };
    const std::vector<std::string> lines = merge::scan_log_lines(res, plain);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "文件[合并结果.xlsx]是本程序输出的结果，未列入");
    EXPECT_EQ(lines[1].rfind("文件[坏.xls]无法读取：", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "文件夹[" + deepest + "/d]无法打开：文件夹层级超过256层");
    EXPECT_EQ(merge::scan_merge_line(res),
              "不能合并的文件[0]个\n可以合并的文件[2]个\n本程序输出的文件[1]个，未列入\n"
              "无法打开的文件夹[1]个，其中的文件未列入");
    EXPECT_EQ(merge::left_out_note(res), "，另有1个文件未能读取、1个文件夹无法打开，见日志");

    // A workbook read but without the label row, or one that does not fit, is not left out.
    merge::ScanResult judged;
    judged.skipped.push_back({"p", "短.xlsx", "第一个工作表只有3行，没有第4行（标签行）", true, 0});
    judged.notMergeable = 1;
    EXPECT_EQ(judged.unreadable(), 0);
    EXPECT_EQ(merge::left_out_note(judged), "");
}

// ---- the gate of its values ------------------------------------------------------------------

using namespace testsupport::cells;

TEST(TableGate, Tests) {
    expect_holds({
        // Unticked, no text is tried at all, whatever the limit says.
        {"merge off: len 1", merge::table_gate(false, 3), "7", false},
        {"merge off: len 7", merge::table_gate(false, 8), "1234567", false},
        {"merge off: no dot rule", merge::table_gate(false, 3), "12345678.0", false},
        {"merge on, weishu 3: '85.0'", merge::table_gate(true, 3), "85.0", false},
        {"merge on, weishu 3: '12'", merge::table_gate(true, 3), "12", true},
        {"merge on, weishu 20", merge::table_gate(true, 20), "1234567890123456789", true},
    });
}

TEST(TableGate, VariantsOnTypicalValues) {
    expect_try_number({
        {"merge off: decimal 12345678.0", D(12345678.0), merge::table_gate(false, 3), D(12345678.0)},
        {"merge off: decimal 1234567.5", D(1234567.5), merge::table_gate(false, 3), D(1234567.5)},
        {"merge off: decimal 85 stays as read", D(85), merge::table_gate(false, 3), D(85)},
        {"merge off: text 0012 stays text", T("0012"), merge::table_gate(false, 8), T("0012")},
        {"merge off: text 12 stays text", T("12"), merge::table_gate(false, 8), T("12")},
        {"merge on 3: text 0012", T("0012"), merge::table_gate(true, 3), T("0012")},
        {"merge on 3: decimal 85", D(85), merge::table_gate(true, 3), D(85)},
        {"merge on 3: text 12", T("12"), merge::table_gate(true, 3), I(12)},
    });
}

TEST(TableGate, TemplatesAndScansAreReadWithTheWindowsRules) {
    const sheet::LabelledOptions t = merge::template_options(3);
    EXPECT_EQ(t.labelR, 3);
    EXPECT_TRUE(t.bDelYZJGlb);
    const sheet::LabelledOptions s =
        merge::scan_options({.labelRow = 4, .dataRow = 6, .changshi = true, .weishu = 5, .passwords = {}, .labels = {}});
    EXPECT_EQ(s.labelR, 4);
    EXPECT_EQ(s.dataR, 6);
    EXPECT_TRUE(s.bDelYZJGlb);
    EXPECT_FALSE(s.gate.dot);
    EXPECT_FALSE(s.gate.always);
    EXPECT_EQ(s.gate.max_len, 5);
}
