// The extraction tool's logic without a window: typed addresses and letters, the filter
// strips, the per-workbook row, the filter rows, the gathering blocks and the export values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "sheet/format.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/extract/export.h"
#include "tools/extract/extract.h"
#include "tools/extract/gather.h"
#include "tools/extract/model_grid.h"
#include "sheet/number_format.h"
#include "ui/table.h"
#include "support/cell_values.h"

using sheet::CellType;
using sheet::CellValue;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Row and column count from zero, so B2 is written as 1, 1.
struct Cell {
    int r, c;
    CellValue v;
    CellType t;
};

sheet::Sheet makeSheet(const std::vector<Cell>& cells) {
    sheet::SheetBuilder b("s");
    for (const Cell& x : cells) b.set(std::uint32_t(x.r), std::uint32_t(x.c), x.v, x.t);
    sheet::Sheet s;
    sheet::OpenError kind = sheet::OpenError::None;
    std::string err;
    EXPECT_TRUE(b.finish(s, kind, err)) << err;
    return s;
}
Cell num(int r, int c, double d, CellType t = CellType::Number) { return {r, c, CellValue::decimal(d), t}; }
Cell txt(int r, int c, const char* s) { return {r, c, CellValue::text(s), CellType::Text}; }

// Shown text of a value, as the grid shows it.
std::string shown(const CellValue& v) { return sheet::text_of(v); }
// Turns a row into plain text for comparison. The value kind is mostly lost this way, so tests
// that care about integer, decimal or text ask the cell itself.
std::vector<std::string> shownRow(const sheet::Row& r) {
    std::vector<std::string> out;
    for (const auto& v : r) out.push_back(shown(v));
    return out;
}
using Strs = std::vector<std::string>;

}  // namespace

// Tidying upper-cases, removes blanks, turns the full-width comma into a plain one and strips
// commas at both ends. An empty item in the middle survives, because a place in the list has a
// meaning of its own.
TEST(ExtractTyping, ListsAreTidiedAndSplit) {
    struct Case {
        const char* typed;
        const char* tidied;
        QStringList items;
    } cases[] = {
        {" c6 \xEF\xBC\x8Ci8,h99, ", "C6,I8,H99", {"C6", "I8", "H99"}},  // full-width comma, spaces
        {",,c6,,", "C6", {"C6"}},
        {"C6,,H99", "C6,,H99", {"C6", "", "H99"}},
        {" , ", "", {""}},
        {"d,b", "D,B", {"D", "B"}},
    };
    for (const Case& c : cases) {
        // The split runs on the tidied text, the order the tool's functions are made for. A list
        // tidied down to nothing still splits into one empty item, not into none.
        const QString t = extract::normaliseList(q(c.typed));
        EXPECT_EQ(t, q(c.tidied)) << c.typed;
        EXPECT_EQ(extract::splitList(t), c.items) << c.typed;
    }
}

TEST(ExtractTyping, Addresses) {
    struct Case {
        const char* text;
        bool ok;
        int row, col;
    } cases[] = {
        {"C6", true, 5, 2},
        {"A1", true, 0, 0},
        {"Z99", true, 98, 25},
        {"C1_0", true, 9, 2},                        // an underscore between digits
        {"C\xEF\xBC\x91\xEF\xBC\x92", true, 11, 2},  // full-width digits 12
        {"C+6", true, 5, 2},
        {"C0", false, -1, -1},  // row 0 names no cell
        {"C-3", false, -1, -1},
        {"AA1", false, -1, -1},
        {"6C", false, -1, -1},
        {"C", false, -1, -1},
        {"", false, -1, -1},
        {"C6.0", false, -1, -1},
        {"C_6", false, -1, -1},
        {"C6_", false, -1, -1},
        {"c6", false, -1, -1},  // callers upper-case first
        {"C99999999999999999999", false, -1, -1},
    };
    for (const Case& c : cases) {
        const extract::Address a = extract::parseAddress(q(c.text));
        EXPECT_EQ(a.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.row, c.row) << c.text;
            EXPECT_EQ(a.col, c.col) << c.text;
        }
    }
}

TEST(ExtractTyping, HostileTextIsRefusedQuietly) {
    const QString longDigits = "C" + QString(200000, QChar('9'));
    EXPECT_FALSE(extract::parseAddress(longDigits).ok);
    const QString manyCommas = QString(100000, QChar(',')) + "c6" + QString(100000, QChar(0xFF0C));
    EXPECT_EQ(extract::splitList(extract::normaliseList(manyCommas)), QStringList{"C6"});
    const char* const odds[] = {
        "C\xF0\x9D\x9F\x8F",  // a mathematical bold digit 1 (U+1D7CF)
        "\xEF\xBC\xA3"
        "6",  // a full-width letter (U+FF23), then 6
        "\xEF\xBC"
        "6",  // that letter cut short before the 6
        "C\t6",
        "C6\n",
        "C\xD9\xA1\xD9\xA2",  // Arabic-Indic digits 12
    };
    for (const char* odd : odds) {
        const extract::Address a = extract::parseAddress(QString::fromUtf8(odd));
        if (a.ok) {
            EXPECT_GE(a.row, 0) << odd;  // a digit of another script may read; never a bad row
        }
    }
    // A very long condition is refused before anything is read; one within the bounds that no
    // value makes readable likewise (the syntax check), and its message stays short.
    extract::StripInput s;
    s.ticked = true;
    s.filter = "A";
    s.expression = QString(300000, QChar('('));
    std::vector<extract::FilterCondition> conds;
    QString error;
    ASSERT_FALSE(extract::collectConditions({s}, &conds, &error));
    EXPECT_EQ(error, QString::fromUtf8("筛选条件1的筛选表达式过长（超过100000字节），不能使用。"));
    s.expression = QString(90000, QChar('('));
    ASSERT_FALSE(extract::collectConditions({s}, &conds, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("嵌套超过100层"))) << error.toStdString();
    EXPECT_LT(error.size(), 200);
    // A well-formed condition that no value can compute is kept, and selects nothing.
    s.expression = "x//0>1";
    ASSERT_TRUE(extract::collectConditions({s}, &conds, &error)) << error.toStdString();
    sheet::SheetBuilder b("s");
    b.set(0, 0, CellValue::text("1"), CellType::Text);
    sheet::Sheet sh;
    sheet::OpenError kind = sheet::OpenError::None;
    std::string err;
    ASSERT_TRUE(b.finish(sh, kind, err));
    extract::ConditionMemo memo(&conds);
    sheet::RowList out;
    extract::filterRows(&sh, 1, conds, memo, &out);
    EXPECT_TRUE(out.empty());
}

TEST(ExtractStrips, FirstBadFieldWinsInOrder) {
    using S = extract::StripInput;
    auto strip = [](bool ticked, const char* d, const char* f, const char* e) {
        S s;
        s.ticked = ticked;
        s.detail = QString::fromUtf8(d);
        s.filter = QString::fromUtf8(f);
        s.expression = QString::fromUtf8(e);
        return s;
    };
    const S off = strip(false, "", "", "");
    const S good = strip(true, "c", " b ", "x>3");
    struct Case {
        const char* name;
        std::vector<S> strips;
        const char* message;  // nullptr: accepted
        std::size_t count;
    } cases[] = {
        {"none ticked", {off, off, off}, nullptr, 0},
        {"unticked strip with bad fields is ignored", {strip(false, "AB", "", ""), good, off}, nullptr, 1},
        {"empty filter letter",
         {strip(true, "", "", "x>3"), off, off},
         "筛选条件1中筛选列名须为26个字母之一。",
         0},
        {"detail checked before filter",
         {strip(true, "1", "", "x"), off, off},
         "筛选条件1中细则列名须为26个字母之一或空。",
         0},
        {"strip 2 detail AB",
         {good, strip(true, "AB", "B", "x>3"), off},
         "筛选条件2中细则列名须为26个字母之一或空。",
         0},
        {"expression of two characters",
         {good, off, strip(true, "", "B", "x1")},
         "请填写筛选条件3中筛选表达式。",
         0},
        {"expression of two characters, strip 1",
         {strip(true, "", "B", "x>"), off, off},
         "请填写筛选条件1中筛选表达式。",
         0},
        {"blanks count as characters", {strip(true, "", "B", " x "), off, off}, nullptr, 1},
        {"filter letter AA",
         {good, strip(true, "", "AA", "x>1"), off},
         "筛选条件2中筛选列名须为26个字母之一。",
         0},
        {"all three", {good, good, good}, nullptr, 3},
    };
    for (const Case& c : cases) {
        std::vector<extract::FilterCondition> conds;
        QString error;
        const bool ok = extract::collectConditions(c.strips, &conds, &error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error, q(c.message)) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name << ": " << error.toStdString();
            EXPECT_EQ(conds.size(), c.count) << c.name;
        }
    }
    std::vector<extract::FilterCondition> conds;
    QString error;
    S byValue = strip(true, "", "b", "X>3 AND X<=10");
    byValue.byValue = true;
    byValue.ignoreEmpty = false;
    ASSERT_TRUE(extract::collectConditions({good, byValue}, &conds, &error));
    EXPECT_EQ(conds[0].filterCol, 1);
    EXPECT_EQ(conds[0].detailCol, 2);
    EXPECT_EQ(conds[1].detailCol, -1);
    EXPECT_EQ(conds[1].cond.mode, sheet::cond::XMode::NumericValue);
    EXPECT_EQ(conds[0].cond.mode, sheet::cond::XMode::CharCount);
    EXPECT_FALSE(conds[1].ignoreEmpty);
    EXPECT_EQ(conds[1].cond.wrapped, "1 if ( x>3 and x<=10 ) else 0");
}

TEST(ExtractRow, ValuesAtAddresses) {
    const sheet::Sheet s = makeSheet({
        num(1, 1, 85),                                     // B2 number 85
        num(2, 1, 3.5),                                    // B3
        txt(1, 3, "110101199001011234"),                   // D2 identity number as text
        txt(2, 3, "00123"),                                // D3
        num(3, 3, 45000, CellType::Date),                  // D4 date
        txt(4, 3, "1.2.3"),                                // D5
        txt(5, 3, "12345678"),                             // D6 eight digits
        txt(6, 3, "123456789"),                            // D7 nine digits
        {7, 3, CellValue::integer(1), CellType::Boolean},  // D8 TRUE
    });
    auto row = [&](QStringList a) { return shownRow(extract::cellRow(&s, extract::parseAddresses(a))); };
    EXPECT_EQ(
        row({"B2", "B3", "D2", "D3", "D4", "D5", "D6", "D7", "D8"}),
        (Strs{"85", "3.5", "110101199001011234", "123", "45000", "1.2.3", "12345678", "123456789", "1"}));
    // Numbers come back as numbers, long digit strings as text.
    const sheet::Row r = extract::cellRow(&s, extract::parseAddresses({"B2", "D2", "D6"}));
    EXPECT_TRUE(r[0].is_integer());
    EXPECT_TRUE(r[1].is_text());
    EXPECT_TRUE(r[2].is_integer());
    // An address that cannot be read leaves its own place empty; the later ones are read.
    EXPECT_EQ(row({"B2", "", "B3"}), (Strs{"85", "", "3.5"}));
    EXPECT_EQ(row({"B2", "B0", "B3"}), (Strs{"85", "", "3.5"}));
    EXPECT_EQ(row({"B3", "Z1", "B2"}), (Strs{"3.5", "", "85"}));  // outside the sheet
    EXPECT_EQ(row({"B3", "B99", "B2"}), (Strs{"3.5", "", "85"}));
    EXPECT_EQ(row({"6B", "B2", "B999"}), (Strs{"", "85", ""}));
    EXPECT_EQ(row({"A1", "B2"}), (Strs{"", "85"}));  // empty cell inside the sheet
    EXPECT_TRUE(extract::cellRow(nullptr, extract::parseAddresses({"B2"})).empty());
}

namespace {
// Goes through the real collecting step, so the filter tests run on conditions in the form the
// tool itself prepares. A strip that is refused fails the calling test with its message.
std::vector<extract::FilterCondition> conditions(std::vector<extract::StripInput> strips) {
    std::vector<extract::FilterCondition> conds;
    QString error;
    EXPECT_TRUE(extract::collectConditions(strips, &conds, &error)) << error.toStdString();
    return conds;
}
// A ticked strip. Empty cells are ignored unless the last argument says otherwise.
extract::StripInput strip(const char* detail, const char* filter, const char* expr, bool byValue,
                          bool ignoreEmpty = true) {
    extract::StripInput s;
    s.ticked = true;
    s.detail = QString::fromUtf8(detail);
    s.filter = QString::fromUtf8(filter);
    s.expression = QString::fromUtf8(expr);
    s.byValue = byValue;
    s.ignoreEmpty = ignoreEmpty;
    return s;
}
// Makes a new memo for each call, so nothing remembered from one case can reach the next.
std::vector<Strs> filterRows(const sheet::Sheet& s, int n, const std::vector<extract::FilterCondition>& c) {
    extract::ConditionMemo memo(&c);
    sheet::RowList out;
    extract::filterRows(&s, n, c, memo, &out);
    std::vector<Strs> rows;
    for (const auto& r : out) rows.push_back(shownRow(r));
    return rows;
}
}  // namespace

TEST(ExtractFilter, RowsThatPass) {
    // A: names, B: scores (header text, numbers, a text, an empty cell), C: details.
    const sheet::Sheet s = makeSheet({
        txt(0, 0, "名"),
        txt(0, 1, "分"),
        txt(0, 2, "注"),
        txt(1, 0, "a"),
        num(1, 1, 85),
        txt(1, 2, "甲"),
        txt(2, 0, "b"),
        num(2, 1, 3.5),
        num(2, 2, 85),
        txt(3, 0, "c"),
        txt(3, 1, "abcd"),
        txt(3, 2, "丙"),
        txt(4, 0, "d"),
        txt(4, 2, "丁"),
        txt(5, 0, "e"),
        txt(5, 1, "060"),
    });
    struct Case {
        const char* name;
        std::vector<extract::StripInput> strips;
        int n;
        std::vector<Strs> rows;
    } cases[] = {
        {"by value, detail column; header text and abcd fail silently",
         {strip("c", "b", "x>=60", true)},
         1,
         {{"", "[2行]", "甲", "85"}, {"", "[6行]", "", "60"}}},
        {"by value, no detail: the tag twice",
         {strip("", "B", "X < 10", true)},
         0,
         {{"[3行]", "[3行]", "3.5"}}},
        {"by character count", {strip("a", "b", "x>3", false)}, 2, {{"", "", "[4行]", "c", "abcd"}}},
        {"empty cells pass x<1 but are ignored", {strip("", "b", "x<1", false)}, 0, {}},
        {"empty cells shown when not ignored",
         {strip("", "b", "x<1", false, false)},
         0,
         {{"[5行]", "[5行]", ""}}},
        {"detail number shows with its point; filter value normalised",
         {strip("c", "c", "x==85", true)},
         0,
         {{"[3行]", "85.0", "85"}}},
        {"detail column beyond the sheet keeps the passing rows with an empty detail",
         {strip("z", "b", "x>0", true)},
         0,
         {{"[2行]", "", "85"}, {"[3行]", "", "3.5"}, {"[6行]", "", "60"}}},
        {"filter column beyond the sheet selects nothing; the conditions around it stand",
         {strip("", "b", "x>80", true), strip("", "y", "x>0", true), strip("", "b", "x>0", true)},
         0,
         {{"[2行]", "[2行]", "85"},
          {"[2行]", "[2行]", "85"},
          {"[3行]", "[3行]", "3.5"},
          {"[6行]", "[6行]", "60"}}},
        {"filter column beyond the sheet first",
         {strip("", "z", "x>0", false), strip("", "b", "x>80", true)},
         0,
         {{"[2行]", "[2行]", "85"}}},
        {"a row passing two conditions appears under each",
         {strip("", "b", "x>80", true), strip("", "b", "x==2", false)},
         0,
         {{"[2行]", "[2行]", "85"}, {"[2行]", "[2行]", "85"}, {"[6行]", "[6行]", "60"}}},
        {"a well-formed expression no row can compute selects nothing", {strip("", "b", "x//0>1", true)}, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(filterRows(s, c.n, conditions(c.strips)), c.rows) << c.name;
}

// The conditions here would accept an empty cell, since its count 0 is below 1 and empty cells are
// not ignored. The results are empty because there are no rows to test, not because the cells
// failed.
TEST(ExtractFilter, EmptySheetAndMissingSheet) {
    const sheet::Sheet empty = makeSheet({});
    EXPECT_TRUE(filterRows(empty, 1, conditions({strip("", "z", "x<1", false, false)})).empty());
    const auto c = conditions({strip("", "a", "x<1", false, false)});
    // The helper above takes a sheet by reference, so the missing sheet needs a direct call with a
    // memo of its own.
    extract::ConditionMemo memo(&c);
    sheet::RowList out;
    extract::filterRows(nullptr, 1, c, memo, &out);
    EXPECT_TRUE(out.empty());
}

TEST(ExtractGather, TemplateAndBlocks) {
    const sheet::Sheet s = makeSheet({
        num(0, 0, 3),
        txt(0, 1, "00123"),
        num(0, 2, 3.5),
        num(1, 0, 45000, CellType::Date),
        {1, 1, CellValue::integer(1), CellType::Boolean},
        num(1, 2, 1e16),
    });
    auto texts = [](const sheet::RowList& rows) {
        std::vector<Strs> out;
        for (const auto& r : rows) out.push_back(shownRow(r));
        return out;
    };
    EXPECT_EQ(
        texts(extract::templateRows(&s)),
        (std::vector<Strs>{{"", "", ""}, {"3", "00123", "3.5"}, {"45000.0", "1", "10000000000000000"}}));
    // Typed order does not matter, a letter typed twice counts once, a column the sheet
    // lacks gives empty cells; the identifier keeps its own value (3.0).
    const auto cols = extract::chosenColumns({"E", "C", "A", "C"});
    EXPECT_EQ(cols, (std::vector<int>{0, 2, 4}));
    const sheet::RowList block = extract::workbookBlock(&s, extract::parseAddress("A1"), cols);
    EXPECT_EQ(
        texts(block),
        (std::vector<Strs>{{"3.0", "3.0", "3.0"}, {"3", "3.5", ""}, {"45000.0", "10000000000000000", ""}}));
    EXPECT_TRUE(block[0][0].is_decimal());
    // Blocks that cannot be read.
    EXPECT_TRUE(extract::chosenColumns({"D", ""}).empty());
    EXPECT_TRUE(extract::chosenColumns({"AA"}).empty());
    EXPECT_TRUE(extract::workbookBlock(&s, extract::parseAddress("Z9"), cols).empty());
    EXPECT_TRUE(extract::workbookBlock(&s, extract::parseAddress("A0"), cols).empty());
    EXPECT_TRUE(extract::workbookBlock(&s, extract::parseAddress("A1"), {}).empty());
    EXPECT_TRUE(extract::workbookBlock(nullptr, extract::parseAddress("A1"), cols).empty());
    EXPECT_TRUE(extract::templateRows(nullptr).empty());
}

namespace {
std::string treePath(const char* rel) { return testsupport::fixture(std::string("extract/tree/") + rel); }
// The order matters, because later tests pick files by position: 3 is the damaged workbook and 4
// is the one without a second sheet.
std::vector<std::string> treeFiles() {
    return {treePath("u1.xlsx"), treePath("sub/u2.xls"), treePath("sub/deeper/U3.XLSX"),
            treePath("sub/deeper/deepest/broken.xlsx"), treePath("sub/deeper/deepest/last/onesheet.et")};
}
}  // namespace

TEST(ExtractGather, WorkbooksSideBySide) {
    const extract::GatherResult g = extract::gatherRows(treeFiles(), 2, "A2", {"D", "B"});
    ASSERT_TRUE(g.error.isEmpty()) << g.error.toStdString();
    EXPECT_EQ(g.columns, 4 + 3 * 2);
    EXPECT_EQ(g.headers, (QStringList{"", "", "", "", q("一中"), q("一中"), q("六中"), q("六中"), q("九中"),
                                      q("九中")}));
    std::vector<Strs> rows;
    for (const auto& r : g.rows) rows.push_back(shownRow(r));
    const std::vector<Strs> expected = {
        {"", "", "", "", "一中", "一中", "六中", "六中", "九中", "九中"},
        {"单位名称", "数值", "说明", "编号", "数值", "编号", "数值", "编号", "数值", "编号"},
        {"一中", "85", "甲", "110101199001011234", "85", "110101199001011234", "100", "12345678", "70", "3"},
        {"二中", "3.5", "85", "00123", "3.5", "00123", "007", "123456789", "hello", ""},
        {"三中", "abcd", "丙", "45000.0", "abcd", "45000.0", "59", "12.5", "", ""},
        {"四中", "", "丁", "1", "", "1", "61", "", "", ""},
        {"五中", "60", "", "1.2.3", "60", "1.2.3", "0", "", "", ""},
        // rows only the second workbook has are kept, with empty cells to their left
        {"", "", "", "", "", "", "", "", "", ""},
        {"", "", "", "", "", "", "2", "", "", ""},
    };
    EXPECT_EQ(rows, expected);
    for (const auto& r : g.rows) EXPECT_EQ(int(r.size()), g.columns);
}

TEST(ExtractGather, Stops) {
    auto files = treeFiles();
    // A first workbook that can be read but lacks the chosen sheet gives no template.
    EXPECT_EQ(extract::gatherRows({files[4], files[0]}, 2, "A2", {"B"}).error, q("汇总模板没有内容。"));
    // With the damaged workbook alone there is nothing to take a template from, which gives the
    // same message as a missing sheet.
    EXPECT_EQ(extract::gatherRows({files[3]}, 2, "A2", {"B"}).error, q("汇总模板没有内容。"));
    // These four have a good template but no block: a blank or double letter spoils the column
    // choice, "6C" cannot be read, and Z99 lies outside every sheet.
    EXPECT_EQ(extract::gatherRows(files, 2, "A2", {"D", "", "B"}).error, q("没有汇总内容。"));
    EXPECT_EQ(extract::gatherRows(files, 2, "A2", {"AA"}).error, q("没有汇总内容。"));
    EXPECT_EQ(extract::gatherRows(files, 2, "6C", {"B"}).error, q("没有汇总内容。"));
    EXPECT_EQ(extract::gatherRows(files, 2, "Z99", {"B"}).error, q("没有汇总内容。"));
    // No workbook has a third sheet, so the missing template is what gets reported.
    EXPECT_EQ(extract::gatherRows(files, 3, "A1", {"B"}).error, q("汇总模板没有内容。"));
    // Sheet 1: every workbook but the damaged one has a cover sheet with A1 filled.
    const auto g = extract::gatherRows(files, 1, "A1", {"A"});
    ASSERT_TRUE(g.error.isEmpty());
    // The cover sheets are one column wide, so skipping one header leaves the four identifiers.
    // The last workbook takes part here because it does have a sheet 1.
    EXPECT_EQ(g.headers.mid(1), (QStringList{q("封面u1"), q("封面u2"), q("封面u3"), q("封面only")}));
}

// The template workbook without the identifier cell gives the template and no block of its
// own; the next workbook's block follows the template, its rows past the template's kept.
TEST(ExtractGather, ATemplateWithoutTheIdentifierGivesNoBlockOfItsOwn) {
    const auto files = treeFiles();
    const extract::GatherResult g = extract::gatherRows({files[0], files[1]}, 2, "B8", {"B"});
    ASSERT_TRUE(g.error.isEmpty()) << g.error.toStdString();
    EXPECT_EQ(g.columns, 4 + 1);
    EXPECT_EQ(g.headers, (QStringList{"", "", "", "", "2.0"}));
    std::vector<Strs> rows;
    for (const auto& r : g.rows) rows.push_back(shownRow(r));
    const std::vector<Strs> expected = {
        {"", "", "", "", "2.0"},
        {"单位名称", "数值", "说明", "编号", "数值"},
        {"一中", "85", "甲", "110101199001011234", "100"},
        {"二中", "3.5", "85", "00123", "007"},
        {"三中", "abcd", "丙", "45000.0", "59"},
        {"四中", "", "丁", "1", "61"},
        {"五中", "60", "", "1.2.3", "0"},
        {"", "", "", "", ""},
        {"", "", "", "", "2"},
    };
    EXPECT_EQ(rows, expected);
    for (const auto& r : g.rows) EXPECT_EQ(int(r.size()), g.columns);
}

TEST(ExtractGather, TheTemplateIsTheFirstWorkbookThatCanBeRead) {
    const auto files = treeFiles();
    const std::string missing = files[0] + ".gone.xlsx";
    const extract::GatherResult g =
        extract::gatherRows({files[3], missing, files[0], files[3], files[1]}, 2, "A2", {"B"});
    ASSERT_TRUE(g.error.isEmpty()) << g.error.toStdString();
    EXPECT_EQ(g.headers, (QStringList{"", "", "", "", q("一中"), q("六中")}));
    ASSERT_GE(g.rows.size(), 3u);
    EXPECT_EQ(shownRow(g.rows[2]), (Strs{"一中", "85", "甲", "110101199001011234", "85", "100"}));
    // Every workbook that could not be opened is reported by its place in the list, with the
    // reader's own description.
    ASSERT_EQ(g.unreadable.size(), 3u);
    const std::size_t at[] = {0, 1, 3};
    const std::string paths[] = {files[3], missing, files[3]};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.unreadable[i].index, at[i]);
        EXPECT_EQ(g.unreadable[i].reason, sheet::open_workbook(paths[i]).message);
        EXPECT_FALSE(g.unreadable[i].reason.empty());
    }
    // Nothing readable at all: no template, and each failure still reported.
    const extract::GatherResult none = extract::gatherRows({files[3], missing}, 2, "A2", {"B"});
    EXPECT_EQ(none.error, q("汇总模板没有内容。"));
    EXPECT_EQ(none.unreadable.size(), 2u);
}

// An unreadable workbook's row says why in its first place, so that it does not pass for a
// row of empty cells (in the grid and in the saved workbook alike).
TEST(ExtractRows, UnreadableWorkbooksSayWhyInTheirRowAndAreReported) {
    const auto files = treeFiles();
    std::vector<extract::ReadFailure> unreadable;
    const sheet::RowList rows = extract::extractRows(files, 2, {"A2", "B2"}, {}, &unreadable);
    ASSERT_EQ(rows.size(), 5u);
    const std::string why = sheet::open_workbook(files[3]).message;
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(rows[3], sheet::Row{sheet::CellValue::text("无法读取：" + why)});
    EXPECT_TRUE(rows[4].empty());  // lacks the sheet, but was read: not reported
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].index, 3u);
    EXPECT_EQ(unreadable[0].reason, sheet::open_workbook(files[3]).message);
}

// ---- the folder's list ------------------------------------------------------------------------

// The scan's lines: the workbooks' names and what was passed over, in walk order, then the
// counts of what was passed over. One file and one folder a level, so that the order is known.
TEST(ExtractFolder, ListingLinesNameWhatWasPassedOverWhereTheWalkMetIt) {
    const std::string root = testsupport::tempDir();
    std::filesystem::create_directories(testsupport::fsPath(root + "/sub/.单元格筛选.xlsx.00c0ffee.tmp"));
    std::string tooDeep = root + "/sub";
    for (int i = 1; i < sheet::kMaxFolderDepth; ++i) tooDeep += "/d";
    std::filesystem::create_directories(testsupport::fsPath(tooDeep + "/d"));
    for (const std::string& f : {root + "/单元格筛选-1.xlsx", root + "/sub/u1.xlsx",
                                 root + "/sub/.单元格筛选.xlsx.00c0ffee.tmp/单元格筛选.xlsx", tooDeep + "/d/u9.xlsx"})
        std::ofstream(f) << "x";
    sheet::ListOptions listing;
    listing.isOwnOutput = [](const std::string& path) { return path.find("单元格筛选-") != std::string::npos; };
    const sheet::WorkbookList list = extract::findWorkbooks(root, listing);
    ASSERT_EQ(list.workbooks.size(), 1u);
    EXPECT_EQ(list.workbooks[0].path, root + "/sub/u1.xlsx");
    const auto bracket = [](std::string_view t) { return "<" + std::string(t) + ">"; };
    const std::vector<std::string> lines = extract::listingLines(list, bracket);
    // sub's own file, then its sub-folders in listing order: the temporary one and the chain.
    const bool tmpFirst = lines.size() > 2 && lines[2].find(".tmp") != std::string::npos;
    const std::string tmpLine = "文件夹[<.单元格筛选.xlsx.00c0ffee.tmp>]是本程序未完成的保存留下的临时文件夹，未列入";
    const std::string deepLine = "文件夹[<" + tooDeep + "/d>]无法打开：<文件夹层级超过256层>";
    EXPECT_EQ(lines, (std::vector<std::string>{"文件[<单元格筛选-1.xlsx>]是本程序输出的结果，未列入", "<u1.xlsx>",
                                               tmpFirst ? tmpLine : deepLine, tmpFirst ? deepLine : tmpLine,
                                               "本程序输出的文件[2]个，未列入",
                                               "无法打开的文件夹[1]个，其中的文件未列入"}));
    EXPECT_EQ(extract::listingSummary("/a<b>", 1, bracket), "已选目录：[</a<b>>]下共有xls、xlsx或et文件[1]个：");
}

// ---- the sheet's limits ----------------------------------------------------------------------

// What the sheet cannot hold is refused before reading, as far as it is known then: a row per
// workbook (and two above the grid) and a column per address (and three for filter rows) for
// an extraction; the template's rows and columns and a block per workbook for a gathering.
TEST(ExtractLimits, RefusalsOfWhatTheSheetCannotHold) {
    const char* const limits = "，超出工作表的范围（最多1048576行、16384列）。";
    struct Case {
        const char* name;
        QString got;
        std::string want;  // empty: it fits
    } cases[] = {
        {"rows just fit", extract::extractionBeyondSheet(1048574, 1), ""},
        {"one row too many", extract::extractionBeyondSheet(1048575, 1),
         std::string("提取1048575个工作簿的结果至少需要1048577行") + limits},
        {"columns just fit", extract::extractionBeyondSheet(5, 16381), ""},
        {"one column too many", extract::extractionBeyondSheet(5, 16382),
         std::string("提取16382个单元格的结果需要16385列") + limits},
        {"gathering fits", extract::beyondSheet(1048573, 16382, 1, 2), ""},
        {"gathering 20,000 workbooks", extract::beyondSheet(10, 3, 20000, 2),
         std::string("汇总20000个工作簿需要40003列") + limits},
        {"a template too tall", extract::beyondSheet(1048574, 1, 1, 1),
         std::string("汇总结果至少需要1048577行") + limits},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.toStdString(), c.want) << c.name;
}

// A gathering whose columns the sheet cannot hold ends once the template is read: the
// workbooks after it are not read (the damaged one is not found unreadable).
TEST(ExtractLimits, AGatheringTooWideIsRefusedBeforeTheOthersAreRead) {
    const std::string dir = testsupport::tempDir();
    sheet::Row wide(16382);
    wide[0] = CellValue::text("标识");
    wide.push_back(CellValue::text("最后一列"));  // column 16,383
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/宽.xlsx", {wide, {CellValue::text("x")}}, &error)) << error;
    std::ofstream(dir + "/坏.xlsx") << "damaged";
    sheet::WorkControl control;
    const extract::GatherResult g =
        extract::gatherRows({dir + "/宽.xlsx", dir + "/坏.xlsx"}, 1, "A1", {"A", "B"}, &control);
    EXPECT_EQ(g.error.toStdString(), "汇总2个工作簿需要16387列，超出工作表的范围（最多1048576行、16384列）。");
    EXPECT_TRUE(g.unreadable.empty());
    EXPECT_TRUE(g.rows.empty());
    // Alone and with one column, it fits the sheet exactly.
    const extract::GatherResult alone = extract::gatherRows({dir + "/宽.xlsx"}, 1, "A1", {"A"});
    EXPECT_TRUE(alone.error.isEmpty()) << alone.error.toStdString();
    EXPECT_EQ(alone.columns, 16384);
}

TEST(ExtractExport, ValuesByTheDotRuleAndTheOption) {
    struct Case {
        const char* text;
        bool changshi;
        const char* kind;  // "int", "dec", "text", "empty"
        const char* shown;
    } cases[] = {
        {"85", true, "int", "85"},
        {"85", false, "text", "85"},
        {"00123", true, "int", "123"},
        {"12345678", true, "int", "12345678"},
        {"123456789", true, "text", "123456789"},
        {"110101199001011234", true, "text", "110101199001011234"},
        {"3.5", false, "dec", "3.5"},
        {"85.0", false, "int", "85"},
        {"[5\xE8\xA1\x8C]", true, "text", "[5行]"},
        {"1.2.3", true, "text", "1.2.3"},
        {"1.2.3", false, "text", "1.2.3"},
        {"", true, "empty", ""},
        {"", false, "empty", ""},
        {"abc", true, "text", "abc"},
    };
    for (const Case& c : cases) {
        const CellValue v = extract::exportValue(q(c.text), c.changshi);
        const std::string kind = v.is_integer()   ? "int"
                                 : v.is_decimal() ? "dec"
                                 : v.is_empty()   ? "empty"
                                                  : "text";
        EXPECT_EQ(kind, c.kind) << c.text << " changshi=" << c.changshi;
        EXPECT_EQ(sheet::text_of(v), c.shown) << c.text;
    }
}

TEST(ExtractExport, TitleAndHeaderRows) {
    extract::GridText g;
    g.rows = 1;
    g.columns = 3;
    g.hasHeader = [](int c) { return c < 1; };
    g.header = [](int) { return QStringLiteral("C6"); };
    g.text = [](int, int c) { return c == 0 ? QStringLiteral("85") : QString(); };
    const sheet::RowList rows = extract::exportRows(q("/data/报表"), g, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(shownRow(rows[0]), (Strs{"/data/报表(相同结构xlsx中单元格筛选)"}));
    EXPECT_EQ(shownRow(rows[1]), (Strs{"C6", "Column 1", "Column 2"}));
    EXPECT_EQ(shownRow(rows[2]), (Strs{"85", "", ""}));
    // The rows above the grid are the heading rows it is saved with; saved as this program's
    // result, which the folder scans pass over.
    EXPECT_EQ(rows.size() - std::size_t(g.rows), std::size_t(extract::kExportHeadingRows));
    EXPECT_EQ(extract::exportSaveOptions().heading_rows, extract::kExportHeadingRows);
    EXPECT_EQ(extract::exportSaveOptions().application, sheet::kOwnApplication);
}

// A date at a named cell is written as a date: its number with the format it was shown with,
// ticked or not; other numbers as their texts would give them; a cell the user changed by its
// new text. The export reads the grid as the window and the verb show it.
TEST(ExtractExport, NumbersShownAsReadKeepTheirDateFormats) {
    const sheet::FormatId day = sheet::intern_format("yyyy\"年\"m\"月\"d\"日\"");
    const sheet::FormatId stamp = sheet::intern_format("yyyy-mm-dd hh:mm");
    CellValue date = CellValue::decimal(45000), time = CellValue::decimal(45000.25);
    date.set_format(day);
    time.set_format(stamp);
    const sheet::Sheet sh = makeSheet({{0, 0, date, CellType::Date},
                                       {0, 1, time, CellType::Date},
                                       {0, 2, CellValue::decimal(85), CellType::Number},
                                       {0, 3, CellValue::text("110101199003074578"), CellType::Text},
                                       {1, 0, date, CellType::Date}});
    const sheet::Row row = extract::cellRow(&sh, extract::parseAddresses({"A1", "B1", "C1", "D1", "A2"}));
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0].format(), day);  // the named cell's try-number keeps it
    ui::RowTableModel model(std::make_shared<sheet::RowList>(sheet::RowList{row}), 0, {}, 5);
    // The user changed the second date: it is written by its text, without a format.
    ASSERT_TRUE(model.setData(model.index(0, 4), q("45001"), Qt::EditRole));
    struct Case {
        bool changshi;
        std::vector<std::string> kinds;  // row 3, described
    } cases[] = {
        {true,
         {"integer 45000", "decimal 45000.25", "integer 85", "text '110101199003074578'", "integer 45001"}},
        {false,
         {"integer 45000", "decimal 45000.25", "text '85'", "text '110101199003074578'", "text '45001'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changshi);
        const sheet::RowList out = extract::exportRows(q("/报表"), extract::modelGrid(model), c.changshi);
        ASSERT_EQ(out.size(), 3u);
        std::vector<std::string> kinds;
        for (const CellValue& v : out[2]) kinds.push_back(testsupport::cells::describe(v));
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(out[2][0].format(), day);
        EXPECT_EQ(out[2][1].format(), stamp);
        EXPECT_EQ(out[2][2].format(), 0);
        EXPECT_EQ(out[2][4].format(), 0);
        // Value for value, what the texts alone give (formats aside), but for the date kept
        // a number where its text stays a text.
        for (std::size_t k = 1; k < 4; ++k)
            EXPECT_EQ(out[2][k], extract::exportValue(model.text(0, int(k)), c.changshi)) << k;
    }
}

// With the workbooks' source texts, every row of a workbook starts with its text: its own row,
// its filter rows, and the row of one that could not be read.
TEST(ExtractRows, EveryRowOfAWorkbookStartsWithItsSource) {
    const std::string root = testsupport::tempDir();
    std::filesystem::create_directories(root + "/二组");
    ASSERT_TRUE(sheet::save_xlsx(root + "/二组/unit_3.xlsx",
                                 {{CellValue::text("单位"), CellValue::text("编码")},
                                  {CellValue::text("三"), CellValue::text("abc")},
                                  {CellValue::text("四"), CellValue::text("abcd")}},
                                 nullptr));
    std::ofstream(root + "/坏.xlsx") << "damaged";
    const std::vector<std::string> paths = {root + "/二组/unit_3.xlsx", root + "/坏.xlsx"};
    const std::vector<std::string> sources = extract::sourceTexts(root + "/", paths);
    EXPECT_EQ(sources, (std::vector<std::string>{"二组/unit_3.xlsx", "坏.xlsx"}));
    std::vector<extract::FilterCondition> conds;
    QString error;
    ASSERT_TRUE(extract::collectConditions({{true, "", "B", "x>3", true, false}}, &conds, &error));
    const sheet::RowList rows = extract::extractRows(paths, 1, {"A2"}, conds, nullptr, nullptr, &sources);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(shownRow(rows[0]), (Strs{"二组/unit_3.xlsx", "三"}));
    EXPECT_EQ(shownRow(rows[1]), (Strs{"二组/unit_3.xlsx", "", "[3行]", "[3行]", "abcd"}));
    EXPECT_EQ(shownRow(rows[2]), (Strs{"坏.xlsx", "无法读取：不是可识别的表格文件格式"}));
    // Without them, the rows as the extraction lays them out.
    const sheet::RowList plain = extract::extractRows(paths, 1, {"A2"}, conds);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(shownRow(plain[1]), (Strs{"", "[3行]", "[3行]", "abcd"}));
    EXPECT_EQ(extract::extractionHeaders({"A2"}, true), (QStringList{q("来源文件"), "A2"}));
    EXPECT_EQ(extract::extractionColumns(1, true), 5);
    EXPECT_EQ(extract::extractionColumns(1, false), 4);
}

// ---- the gate of its values ------------------------------------------------------------------

using namespace testsupport::cells;

TEST(NamedCellGate, VariantsOnTypicalValues) {
    expect_try_number({
        {"named decimal 85", D(85), extract::named_cell_gate(), I(85)},
        {"named text 00123456", T("00123456"), extract::named_cell_gate(), I(123456)},
        {"named text 123456789", T("123456789"), extract::named_cell_gate(), T("123456789")},
        {"named date 45000.0", D(45000), extract::named_cell_gate(), I(45000)},
    });
}

TEST(ExportGate, Tests) {
    expect_holds({
        {"export off: dot", extract::export_gate(false), "3.5", true},
        {"export off: short without dot", extract::export_gate(false), "85", false},
        {"export on: 8 chars", extract::export_gate(true), "12345678", true},
        {"export on: 9 chars", extract::export_gate(true), "123456789", false},
    });
}

TEST(ExportGate, OnShownTexts) {
    EXPECT_EQ(sheet::try_number_text("85", extract::export_gate(true)), I(85));
    EXPECT_EQ(sheet::try_number_text("85", extract::export_gate(false)), T("85"));
    EXPECT_EQ(sheet::try_number_text("3.5", extract::export_gate(false)), D(3.5));
    EXPECT_EQ(sheet::try_number_text("85.0", extract::export_gate(false)), I(85));
    EXPECT_EQ(sheet::try_number_text("00123", extract::export_gate(true)), I(123));
    EXPECT_EQ(sheet::try_number_text("123456789", extract::export_gate(true)), T("123456789"));
    EXPECT_EQ(sheet::try_number_text("", extract::export_gate(true)), T(""));
    EXPECT_EQ(sheet::try_number_text("1.2.3", extract::export_gate(true)), T("1.2.3"));
}
