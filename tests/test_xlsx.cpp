// The xlsx reader on small packages built in memory from XML parts: what each kind of cell
// yields, how sheets are found and ordered, dates from styles, and every kind of bad input
// giving a clean failure. The real-file checks are in test_corpus.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sheet/condition/condition.h"
#include "sheet/number_format.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "sheet/workbook_dates.h"
#include "sheet/xlsx/package.h"
#include "sheet/xlsx/xlsx_internal.h"
#include "sheet/xlsx/xml_scan.h"
#include "support/stored_zip.h"
#include "support/test_support.h"

namespace {

using sheet::CellType;
using Parts = std::vector<std::pair<std::string, std::string>>;

// Main namespace of the transitional flavour; the scaffolding below declares it as the default
// namespace, while StrictNamespacesAndPrefixes puts other addresses in its place. The reader has
// to accept both.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Plays two parts: the namespace of the r:id attributes in the workbook, and the stem of the
// relationship types, which are made by appending "/worksheet", "/styles" and so on to it.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// The package's entry point: the relationship here names the workbook part, so a reader need not
// assume xl/workbook.xml. Tests pass another wb for an absolute target or for a part that is no
// workbook, and another rel for the strict namespace.
std::string root_rels(const std::string& wb = "xl/workbook.xml", const std::string& rel = kRel) {
    return "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
           "/officeDocument\" Target=\"" + wb + "\"/></Relationships>";
}

// The xf inside cellStyleXfs is a decoy. A cell's s attribute counts only the entries of cellXfs;
// a reader that counted the decoy too would be off by one, so that in the package below s="3"
// would give id 164, a date, instead of id 165, a number.
std::string styles(const std::string& numfmts, const std::string& xfs) {
    return "<styleSheet xmlns=\"" + kMain + "\"><numFmts>" + numfmts +
           "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" + xfs +
           "</cellXfs></styleSheet>";
}

// A one-sheet package: the sheet's <sheetData> content, shared strings, and styles whose
// xf 1 is the built-in date format 14, xf 2 "yyyy年m月d日", xf 3 "0.00", xf 4 "[h]:mm".
Parts one_sheet(const std::string& sheet_data, const std::string& sst = "", bool date1904 = false) {
    // The sheet is called S, and tests lean on that: the damage message quotes the name, and the
    // test of long names replaces the text name="S" in this part.
    const std::string wb = "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><workbookPr" +
                           (date1904 ? " date1904=\"1\"" : "") +
                           "/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Targets here are relative to the folder of the workbook part, so worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml.
    const std::string rels =
        "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRel +
        "/styles\" Target=\"styles.xml\"/></Relationships>";
    // The order of the parts is a contract with the tests, which replace parts by index: 0 root
    // relationships, 1 workbook, 2 workbook relationships, 3 sheet, 4 shared strings, 5 styles.
    // Add a new part at the end, or edits such as p[3].second will hit the wrong one.
    return {
        {"_rels/.rels", root_rels()},
        {"xl/workbook.xml", wb},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + kMain + "\">" + sst + "</sst>"},
        {"xl/styles.xml",
         styles(
             "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
             "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/><numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>",
             "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
             "<xf numFmtId=\"166\"/>")},
    };
}

// Goes through the public in-memory entry point with default options. The zip holds its parts
// uncompressed, which is why other tests can search its bytes for a piece of XML and change it in
// place.
sheet::OpenResult open_parts(const Parts& parts) {
    return sheet::open_workbook_memory(testsupport::stored_zip(parts));
}

// The value text the way the reference dumps write it.
std::string shown(const sheet::CellValue& v, CellType t) {
    // Decimals go through decimal_text, which keeps a fraction on whole numbers: a cell of 85 is
    // shown as "85.0". A Number or Date whose value is not a decimal falls through to text_of like
    // the other types.
    if ((t == CellType::Number || t == CellType::Date) && v.is_decimal())
        return sheet::decimal_text(v.decimal_value());
    return sheet::text_of(v);
}

// A row of the table below. The value is compared in the form that shown() gives it, and an empty
// format means that the cell must carry no date format, so a new date case has to state its code.
struct CellCase {
    const char* name;
    std::string cell;  // one <c> element at A1 (or the whole row content)
    CellType type;
    std::string value;
    std::string format = "";  // the date or time format the value carries (its code)
};

TEST(XlsxCells, EachKindOfCellYieldsItsTypeAndValue) {
    // Cells refer to these by position, from 0: plain, rich runs with a phonetic run, outer
    // blanks, escapes. Insert new strings at the end, or the indexes in the cases shift.
    const std::string sst =
        "<si><t>plain</t></si>"
        "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r><rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh></si>"
        "<si><t xml:space=\"preserve\">  blanks kept  </t></si>"
        "<si><t>line_x000D_break &amp; _x005F_x0041_</t></si>";
    // Some expectations need a trace. In the escapes case _x005F_ gives an underscore, and the
    // x0041_ after it stays as it is, because decoded output is not decoded again: the result is
    // _x0041_, not A. Serial 45000 is 2023-03-15, and .5 is noon. An ISO cell without a date style
    // takes a format from what its text holds (day, time or both); with a date style, as in s="2",
    // the style's format wins.
    const std::vector<CellCase> cases = {
        {"integral number is a decimal", "<c r=\"A1\"><v>85</v></c>", CellType::Number, "85.0"},
        {"fraction", "<c r=\"A1\"><v>0.1</v></c>", CellType::Number, "0.1"},
        {"exponent", "<c r=\"A1\"><v>1.5E-7</v></c>", CellType::Number, "1.5e-07"},
        {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", CellType::Text, "plain"},
        {"rich runs joined, phonetic left out", "<c r=\"A1\" t=\"s\"><v>1</v></c>", CellType::Text,
         "rich runs"},
        {"blanks kept", "<c r=\"A1\" t=\"s\"><v>2</v></c>", CellType::Text, "  blanks kept  "},
        {"escapes decoded", "<c r=\"A1\" t=\"s\"><v>3</v></c>", CellType::Text, "line\rbreak & _x0041_"},
        {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>",
         CellType::Text, "inline"},
        {"formula string result", "<c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>abc</v></c>", CellType::Text,
         "abc"},
        {"formula number result", "<c r=\"A1\"><f>1+1</f><v>2</v></c>", CellType::Number, "2.0"},
        {"boolean true", "<c r=\"A1\" t=\"b\"><v>1</v></c>", CellType::Boolean, "1"},
        {"boolean formula false", "<c r=\"A1\" t=\"b\"><f>1=2</f><v>0</v></c>", CellType::Boolean, "0"},
        {"#NULL!", "<c r=\"A1\" t=\"e\"><v>#NULL!</v></c>", CellType::Error, "#NULL!"},
        {"#DIV/0!", "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", CellType::Error, "#DIV/0!"},
        {"#VALUE!", "<c r=\"A1\" t=\"e\"><v>#VALUE!</v></c>", CellType::Error, "#VALUE!"},
        {"#REF!", "<c r=\"A1\" t=\"e\"><v>#REF!</v></c>", CellType::Error, "#REF!"},
        {"#NAME?", "<c r=\"A1\" t=\"e\"><v>#NAME?</v></c>", CellType::Error, "#NAME?"},
        {"#NUM!", "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>", CellType::Error, "#NUM!"},
        {"#N/A", "<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", CellType::Error, "#N/A"},
        {"error with blanks around it", "<c r=\"A1\" t=\"e\"><v> #REF! </v></c>", CellType::Error, "#REF!"},
        {"a newer error", "<c r=\"A1\" t=\"e\"><f>SEQUENCE(2)</f><v>#SPILL!</v></c>", CellType::Error,
         "#SPILL!"},
        {"error text no spreadsheet shows", "<c r=\"A1\" t=\"e\"><v>7</v></c>", CellType::Error, "#N/A"},
        {"built-in date format", "<c r=\"A1\" s=\"1\"><v>45000</v></c>", CellType::Date, "45000.0",
         "m/d/yyyy"},
        {"Chinese custom date format", "<c r=\"A1\" s=\"2\"><v>45000.5</v></c>", CellType::Date, "45000.5",
         "yyyy\"年\"m\"月\"d\"日\""},
        {"number format is no date", "<c r=\"A1\" s=\"3\"><v>45000</v></c>", CellType::Number, "45000.0"},
        {"elapsed hours are time", "<c r=\"A1\" s=\"4\"><v>1.25</v></c>", CellType::Date, "1.25", "[h]:mm"},
        {"style index out of range", "<c r=\"A1\" s=\"99\"><v>7</v></c>", CellType::Number, "7.0"},
        {"ISO date cell", "<c r=\"A1\" t=\"d\"><v>2023-03-15T12:00:00</v></c>", CellType::Date, "45000.5",
         "yyyy-mm-dd hh:mm:ss"},
        {"ISO date cell of a day", "<c r=\"A1\" t=\"d\"><v>2023-03-15</v></c>", CellType::Date, "45000.0",
         "yyyy-mm-dd"},
        {"ISO time cell", "<c r=\"A1\" t=\"d\"><v>12:00</v></c>", CellType::Date, "0.5", "hh:mm:ss"},
        {"ISO date cell in a date style", "<c r=\"A1\" t=\"d\" s=\"2\"><v>2023-03-15</v></c>", CellType::Date,
         "45000.0", "yyyy\"年\"m\"月\"d\"日\""},
        {"prefixed elements", "<x:c xmlns:x=\"" + kMain + "\" r=\"A1\"><x:v>3</x:v></x:c>", CellType::Number,
         "3.0"},
        {"CDATA value", "<c r=\"A1\" t=\"str\"><v><![CDATA[a<b]]></v></c>", CellType::Text, "a<b"},
        {"character references", "<c r=\"A1\" t=\"inlineStr\"><is><t>&#20013;&#x6587;&lt;</t></is></c>",
         CellType::Text, "中文<"},
    };
    for (const CellCase& c : cases) {
        // The trace puts the case's name into each failure. An ASSERT that fails leaves the whole
        // test, so later cases are then not run.
        SCOPED_TRACE(c.name);
        const sheet::OpenResult r = open_parts(one_sheet("<row r=\"1\">" + c.cell + "</row>", sst));
        ASSERT_TRUE(r.ok()) << r.message;
        const sheet::Sheet& s = r.book->sheets.at(0);
        // The shape is checked before the cell is read, so that a reader that drops the cell fails
        // here and value(0, 0) is not asked of an empty sheet.
        ASSERT_EQ(s.rows(), 1);
        ASSERT_EQ(s.cols(), 1);
        EXPECT_EQ(s.type(0, 0), c.type);
        EXPECT_EQ(shown(s.value(0, 0), c.type), c.value);
        // An error is a text marked as an error, never a number; only dates carry a format.
        EXPECT_EQ(s.value(0, 0).is_error(), c.type == CellType::Error);
        if (c.type == CellType::Error) {
            EXPECT_TRUE(s.value(0, 0).is_text());
        }
        // The code is compared for the other types too, where it must come out empty: a number in
        // style 3 has a number format in the package, but none is kept on its value.
        EXPECT_EQ(sheet::format_code(s.value(0, 0).format()), c.format);
    }
}

TEST(XlsxCells, ShapeComesFromCellsWithValues) {
    // A formatted cell without a value, an empty formula result and a lying dimension do not
    // stretch the sheet; cells and rows without references follow their predecessors.
    const std::string data =
        "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c><v>2</v></c><c r=\"F2\" s=\"1\"/></row>"
        "<row><c><v>3</v></c><c t=\"str\"><f>\"\"</f></c></row>"
        "<row r=\"9\"/>";
    // One call supplies the package, then the sheet part is written again with a dimension element
    // in front of the same data, since one_sheet has no parameter for it.
    Parts p = one_sheet(data);
    p[3].second = "<worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1:Z500000\"/><sheetData>" + data +
                  "</sheetData></worksheet>";
    const sheet::OpenResult r = open_parts(p);
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    // Traced through the data: B2 holds 1, the next cell has no reference and so becomes C2, and
    // F2 is only styled. The second row has no number and becomes row 3, its first cell A3. Row 9
    // is empty. The last row with a value is 3 and the last column is C, hence 3 by 3 and not 9 by
    // 6.
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.cols(), 3);
    EXPECT_EQ(shown(s.value(1, 1), s.type(1, 1)), "1.0");
    EXPECT_EQ(shown(s.value(1, 2), s.type(1, 2)), "2.0");
    EXPECT_EQ(shown(s.value(2, 0), s.type(2, 0)), "3.0");
    EXPECT_EQ(s.type(0, 0), CellType::Empty);
    // On a small sheet such as this one each row is filled up to the sheet's width, row 1
    // included, which has no cells at all. Sparse sheets do not keep this rule; see
    // AFewCellsFarApartAreHeldByTheCellsTheyAre.
    for (int row = 0; row < s.rows(); ++row) EXPECT_EQ(int(s.row(row).size()), s.cols());
    sheet::CellValue v;
    // cell() reports by its result whether the position lies inside the sheet, not whether it
    // holds something: row 3, column 3 and row -1 are refused, while C3 at (2, 2) is inside though
    // empty, and succeeds.
    EXPECT_FALSE(s.cell(3, 0, &v));
    EXPECT_FALSE(s.cell(0, 3, &v));
    EXPECT_FALSE(s.cell(-1, 0, &v));
    EXPECT_TRUE(s.cell(2, 2, &v));
}

// An error cell reaches a condition as the text it shows: it fails every numeric condition that
// its old code number (7 for #DIV/0!) would have passed, and equals only its own text.
TEST(XlsxCells, AnErrorFailsNumericConditionsAndMatchesItsText) {
    // A1 holds a plain 7 on purpose, as the control: it passes the conditions below, so a failure
    // of B1 or C1 is due to their being errors and not to the condition.
    const sheet::OpenResult r = open_parts(
        one_sheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c><c r=\"B1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                  "<c r=\"C1\" t=\"e\"><v>#N/A</v></c></row>"));
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    // Conditions work on cell_text and not on shown(): here the number 7 reads "7", without the
    // fraction that shown() would add.
    const auto text = [&](int col) { return sheet::cell_text(s.value(0, col), int(s.type(0, col))); };
    ASSERT_EQ(text(0), "7");
    EXPECT_EQ(text(1), "#DIV/0!");
    EXPECT_EQ(text(2), "#N/A");
    // Each of these holds for 7. The third holds for any ordinary number, and "x != 0" would hold
    // for an error too if texts were merely compared as unequal, so the list shows that an error
    // fails as no number at all.
    for (const char* cond : {"x > 5", "x == 7", "x >= 0 or x < 0", "x != 0"}) {
        SCOPED_TRACE(cond);
        const auto c = sheet::cond::prepare_x_condition(cond, sheet::cond::XMode::NumericValue);
        EXPECT_TRUE(sheet::cond::test_x_condition(c, text(0)));
        EXPECT_FALSE(sheet::cond::test_x_condition(c, text(1)));
        EXPECT_FALSE(sheet::cond::test_x_condition(c, text(2)));
    }
    // Maps the label to column index 1, that is B1 with its #DIV/0!. The label conditions below
    // ask the callback for that column.
    const std::map<std::string, int> labels{{"金额", 1}};
    const auto label = [&](const char* cond) {
        const auto p = sheet::cond::prepare_label_condition(cond, labels);
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and does not
        // compile in a lambda that returns a bool.
        EXPECT_EQ(p.status, sheet::cond::LabelPrepare::Status::Ok) << cond;
        return sheet::cond::test_label_condition(p.cond, [&](int col) { return text(col); });
    };
    EXPECT_FALSE(label("【金额】>5"));
    EXPECT_FALSE(label("【金额】==7"));
    // Quotes make the comparison one of text. Unquoted, as in the two lines before, it is numeric
    // and the error fails it; quoted, the error equals its own characters and not the text 7.
    EXPECT_TRUE(label("'【金额】'=='#DIV/0!'"));
    EXPECT_FALSE(label("'【金额】'=='7'"));
    // As a key it is its text, the same as a text cell holding those characters.
    EXPECT_EQ(sheet::normalised_text(s.value(0, 1)), "#DIV/0!");
    EXPECT_EQ(s.value(0, 1), sheet::CellValue::text("#DIV/0!"));
    // The neighbour A1 holds the number 7, so an error stored as its code number would compare
    // equal here.
    EXPECT_FALSE(s.value(0, 1) == s.value(0, 0));
}

TEST(XlsxCells, DateSystem1904) {
    // The ISO date has to be converted with the workbook's own day zero: 1904-01-02 is one day
    // after 1904-01-01, which is serial 0, and gives 1. Counted from 1900 it would be 1463. B1
    // already holds a serial and needs only its date style to be recognised.
    const sheet::OpenResult r = open_parts(one_sheet(
        "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1904-01-02</v></c><c r=\"B1\" s=\"1\"><v>1</v></c></row>", "",
        true));
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_TRUE(r.book->date1904);
    EXPECT_EQ(shown(r.book->sheets[0].value(0, 0), CellType::Date), "1.0");
    EXPECT_EQ(r.book->sheets[0].type(0, 1), CellType::Date);
}

TEST(XlsxWorkbook, SheetsInWorkbookOrderThroughRelationships) {
    // Relationships listed in another order than the sheets, one absolute target, one
    // relative with "..", a hidden worksheet (kept) and a chart sheet (not a worksheet).
    const std::string wb = "<workbook xmlns=\"" + kMain + "\" xmlns:rr=\"" + kRel +
                           "\"><sheets>"
                           "<sheet name=\"第一\" sheetId=\"3\" rr:id=\"rId9\"/>"
                           "<sheet name=\"Chart\" sheetId=\"1\" rr:id=\"rId2\"/>"
                           "<sheet name=\"Hidden\" sheetId=\"2\" state=\"hidden\" rr:id=\"rId1\"/>"
                           "</sheets></workbook>";
    // Targets resolve against the folder xl. "../xl/ws/b.xml" goes up to the root and back down to
    // xl/ws/b.xml, and a leading slash starts at the root of the package. The workbook binds the
    // prefix rr and not r, so the ids must be found by namespace.
    const std::string rels = "<Relationships xmlns=\"" + kPkgRel +
                             "\">"
                             "<Relationship Id=\"rId1\" Type=\"" +
                             kRel +
                             "/worksheet\" Target=\"../xl/ws/b.xml\"/>"
                             "<Relationship Id=\"rId2\" Type=\"" +
                             kRel +
                             "/chartsheet\" Target=\"chartsheets/c.xml\"/>"
                             "<Relationship Id=\"rId9\" Type=\"" +
                             kRel +
                             "/worksheet\" Target=\"/xl/ws/a.xml\"/>"
                             "</Relationships>";
    // The text in A1 tells which part was really read, so a sheet name joined to the wrong part
    // shows up as the wrong letter.
    auto sheet_xml = [](const std::string& v) {
        return "<worksheet xmlns=\"" + kMain +
               "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + v +
               "</t></is></c></row></sheetData></worksheet>";
    };
    // This package has neither shared strings nor styles, and it must open without them. Its root
    // relationship uses an absolute target.
    const Parts p = {
        {"_rels/.rels", root_rels("/xl/workbook.xml")},
        {"xl/workbook.xml", wb},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/ws/a.xml", sheet_xml("a")},
        {"xl/ws/b.xml", sheet_xml("b")},
        {"xl/chartsheets/c.xml", "<chartsheet xmlns=\"" + kMain + "\"/>"},
    };
    const sheet::OpenResult r = open_parts(p);
    ASSERT_TRUE(r.ok()) << r.message;
    // Two of the three listed sheets remain: the chart sheet is dropped, and the others keep the
    // workbook's order, not that of the relationship ids, where rId1 (Hidden) would come first.
    ASSERT_EQ(r.book->sheets.size(), 2u);
    EXPECT_EQ(r.book->sheets[0].name(), "第一");
    EXPECT_EQ(sheet::text_of(r.book->sheets[0].value(0, 0)), "a");
    EXPECT_EQ(r.book->sheets[1].name(), "Hidden");
    EXPECT_EQ(sheet::text_of(r.book->sheets[1].value(0, 0)), "b");

    sheet::OpenOptions only;
    // The index counts the sheets that are kept, not the entries in the workbook part: 1 means
    // Hidden, although the chart sheet stands second there. The other sheet keeps its place in the
    // list but is left unread, with 0 rows, so indexes mean the same in both results.
    only.only_sheet = 1;
    const sheet::OpenResult r2 = sheet::open_workbook_memory(testsupport::stored_zip(p), only);
    ASSERT_TRUE(r2.ok());
    ASSERT_EQ(r2.book->sheets.size(), 2u);
    EXPECT_EQ(r2.book->sheets[0].rows(), 0);
    EXPECT_EQ(sheet::text_of(r2.book->sheets[1].value(0, 0)), "b");
}

TEST(XlsxWorkbook, StrictNamespacesAndPrefixes) {
    const std::string sm = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const std::string rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    // Only the main namespace and the relationship types change in the strict flavour; the
    // relationships parts themselves keep the package namespace. The spreadsheet elements carry
    // the prefix x, and neither rows nor cells have references, so the two cells must be placed as
    // A1 and B1 by their order.
    const Parts p = {
        {"_rels/.rels", root_rels("xl/workbook.xml", rel)},
        {"xl/workbook.xml",
         "<x:workbook xmlns:x=\"" + sm + "\" xmlns:r=\"" + rel +
             "\"><x:sheets><x:sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<x:worksheet xmlns:x=\"" + sm +
                                         "\"><x:sheetData><x:row><x:c t=\"s\"><x:v>0</x:v></x:c>"
                                         "<x:c><x:v>1.5</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
        {"xl/sharedStrings.xml", "<x:sst xmlns:x=\"" + sm + "\"><x:si><x:t>strict</x:t></x:si></x:sst>"},
    };
    const sheet::OpenResult r = open_parts(p);
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    ASSERT_EQ(s.cols(), 2);
    EXPECT_EQ(sheet::text_of(s.value(0, 0)), "strict");
    EXPECT_EQ(shown(s.value(0, 1), s.type(0, 1)), "1.5");
}

TEST(XlsxFailures, BadInputGivesTheRightFailure) {
    // A package that opens, from which most of the broken ones are made by a single change, so
    // each failure has one cause.
    const Parts good = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    const std::string good_zip = testsupport::stored_zip(good);
    Parts no_workbook = {{"word/document.xml", "<document/>"}};
    // The package is well formed and its root relationship resolves, but the part it names is a
    // text document. The reader has to look at the part to see that it is no workbook.
    Parts text_document = {{"_rels/.rels", root_rels("word/document.xml")},
                           {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"}};
    Parts binary_workbook = {{"_rels/.rels", root_rels("xl/workbook.bin")},
                             {"xl/workbook.bin", "\x83\x01\x00"}};
    Parts doctype = good;
    // The declarations go in front of the root element, and the cell refers to an entity built
    // from another one. The part is refused as damaged, so nothing gets expanded.
    doctype[3].second =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]>"
        "<worksheet xmlns=\"" +
        kMain +
        "\"><sheetData><row><c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";
    Parts wb_doctype = good;
    // Nothing in the workbook part refers to the entity: the declaration alone must be enough for
    // refusal.
    wb_doctype[1].second = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + wb_doctype[1].second;
    // XFD is column 16384, the last one, so XFE is the first column outside the grid.
    Parts beyond = one_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
    // The cell has no reference of its own, so here the number on the row element is what goes
    // past the last row, 1048576.
    Parts beyond_row = one_sheet("<row r=\"1048577\"><c><v>1</v></c></row>");
    // The table holds one string, so 0 is the only valid index and 5 points past the end.
    Parts bad_sst = one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", "<si><t>x</t></si>");
    Parts truncated_xml = good;
    truncated_xml[3].second =
        "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></ro";
    Parts missing_sheet = good;
    // Takes out the sheet part but leaves the workbook entry and the relationship, which now lead
    // to nothing. That is damage, not an empty sheet.
    missing_sheet.erase(missing_sheet.begin() + 3);

    struct FailCase {
        const char* name;
        std::string bytes;
        sheet::OpenError error;
    };
    // The two kinds divide here by whether the input could be taken for an xlsx workbook. Bytes or
    // packages that are something else are Unrecognised; once a workbook has been found, what is
    // wrong inside it is Damaged. The zip cut in half is Damaged as well: it has lost the
    // directory at its end but still begins as a zip.
    const std::vector<FailCase> cases = {
        {"not a workbook at all", "hello, world", sheet::OpenError::Unrecognised},
        {"zip without a workbook part", testsupport::stored_zip(no_workbook), sheet::OpenError::Unrecognised},
        {"text document package", testsupport::stored_zip(text_document), sheet::OpenError::Unrecognised},
        {"binary workbook", testsupport::stored_zip(binary_workbook), sheet::OpenError::Unrecognised},
        {"entity declarations in a sheet", testsupport::stored_zip(doctype), sheet::OpenError::Damaged},
        {"external entity in the workbook part", testsupport::stored_zip(wb_doctype),
         sheet::OpenError::Damaged},
        {"column beyond XFD", testsupport::stored_zip(beyond), sheet::OpenError::Damaged},
        {"row beyond 1048576", testsupport::stored_zip(beyond_row), sheet::OpenError::Damaged},
        {"shared string index out of range", testsupport::stored_zip(bad_sst), sheet::OpenError::Damaged},
        {"sheet XML cut short", testsupport::stored_zip(truncated_xml), sheet::OpenError::Damaged},
        {"worksheet part missing", testsupport::stored_zip(missing_sheet), sheet::OpenError::Damaged},
        {"zip cut in half", good_zip.substr(0, good_zip.size() / 2), sheet::OpenError::Damaged},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::OpenResult r = sheet::open_workbook_memory(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error) << r.message;
        // A message is required for each kind of failure, since it is what the user gets to see.
        EXPECT_FALSE(r.message.empty());
    }

    // A damaged byte inside a part: the checksum catches it.
    std::string flipped = good_zip;
    // The sheet is the only part with a v element, so the first match lies in it. Offset 3 is the
    // digit after the three characters of the opening tag. Turning 1 into 2 leaves the XML well
    // formed, so nothing but the checksum can tell.
    const std::size_t at = flipped.find("<v>1</v>");
    ASSERT_NE(at, std::string::npos);
    flipped[at + 3] = '2';
    EXPECT_EQ(sheet::open_workbook_memory(flipped).error, sheet::OpenError::Damaged);
}

TEST(XlsxFailures, InflatedSizeIsCapped) {
    const std::string zip = testsupport::stored_zip(one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    sheet::xlsx::PackageLimits small;
    // Caps a single part and leaves the total at its default.
    small.part = 100;
    EXPECT_EQ(sheet::xlsx::open_memory(zip, {}, small).error, sheet::OpenError::TooLarge);
    sheet::xlsx::PackageLimits total;
    // The reverse: parts keep their default cap, and it is the running sum over the parts read
    // that goes past 600 bytes.
    total.total = 600;
    EXPECT_EQ(sheet::xlsx::open_memory(zip, {}, total).error, sheet::OpenError::TooLarge);
    // The control: the same zip opens with default limits, so the two refusals above come from the
    // caps alone.
    EXPECT_TRUE(sheet::xlsx::open_memory(zip, {}, sheet::xlsx::PackageLimits{}).ok());
}

TEST(XlsxFailures, HugeSparseSheetIsRefusedNotAllocated) {
    // Two cells at opposite corners would need 17 billion cells of grid.
    const sheet::OpenResult r = open_parts(one_sheet(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, sheet::OpenError::TooLarge);

    // Many rows with one cell in the last column: 40 bytes of XML each would claim 256 KiB of
    // row; the reader stops once the space is no longer justified by the cells.
    std::string rows;
    // The rows carry no number and take their place from the order, which agrees with the row in
    // each cell's reference. At 256 KiB a row, the 5000 rows would come to about 1.2 GiB.
    for (int i = 1; i <= 5000; ++i) rows += "<row><c r=\"XFD" + std::to_string(i) + "\"><v>1</v></c></row>";
    const sheet::OpenResult wide = open_parts(one_sheet(rows));
    EXPECT_FALSE(wide.ok());
    EXPECT_EQ(wide.error, sheet::OpenError::TooLarge);
}

TEST(XlsxFailures, ACellReferenceThatNamesNoCellDamagesTheSheet) {
    // Where a reference cannot place its cell, the value would land in some other cell: the
    // sheet is damaged, in that sheet's name. A cell without a reference follows the one
    // before it; references in lower case or with blanks around them place their cells.
    struct Case {
        const char* name;
        std::string ref;
    };
    // Several of these aim at the arithmetic. ZZZZZZZ would be column 8,353,082,582 and the
    // twelve-digit row is larger still, both beyond 32 bits, so a parser that wrapped round could
    // land on a valid cell. The empty reference differs from a missing one: the attribute is there
    // and names nothing, so the cell does not follow its neighbour.
    const std::vector<Case> damaged = {
        {"row 0", "A0"},
        {"digits before letters", "1A"},
        {"ten letters", "ABCDEFGHIJ1"},
        {"a column past XFD", "XFE1"},
        {"a column past any", "ZZZZZZZ1"},
        {"a row past 1048576", "A1048577"},
        {"a row of twelve digits", "A999999999999"},
        {"letters alone", "B"},
        {"digits alone", "2"},
        {"empty", ""},
        {"a range", "A1:B2"},
        {"absolute", "$A$1"},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        // A valid A1 comes first, so the sheet has content and a previous cell when the bad
        // reference is met. Skipping the bad cell, or placing it after A1, would make the open
        // succeed.
        const sheet::OpenResult r = open_parts(
            one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"" + c.ref + "\"><v>2</v></c></row>"));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, sheet::OpenError::Damaged);
        // The text is compared whole. A failure inside a sheet adds the sheet's name to the
        // reason; one in the workbook part has none to add, as the test of long sheet names shows.
        EXPECT_EQ(r.message, "表格文件已损坏（工作表“S”）");
    }
    // Row 1 places A1, then C1 with a gap at B1, and the cell without a reference becomes D1. In
    // row 2 the first cell without a reference must start again at column A, not carry on from D.
    const sheet::OpenResult placed = open_parts(
        one_sheet("<row r=\"1\"><c r=\"a1\"><v>1</v></c><c r=\" C1 \"><v>3</v></c><c><v>4</v></c></row>"
                  "<row r=\"2\"><c><v>5</v></c><c r=\"xfd2\"><v>6</v></c></row>"));
    ASSERT_TRUE(placed.ok()) << placed.message;
    const sheet::Sheet& s = placed.book->sheets.at(0);
    EXPECT_EQ(shown(s.value(0, 0), s.type(0, 0)), "1.0");
    EXPECT_EQ(shown(s.value(0, 2), s.type(0, 2)), "3.0");
    EXPECT_EQ(shown(s.value(0, 3), s.type(0, 3)), "4.0");  // no reference: after C1
    EXPECT_EQ(shown(s.value(1, 0), s.type(1, 0)), "5.0");
    // Index 16383 is XFD counted from 0, here reached through a reference in lower case.
    EXPECT_EQ(shown(s.value(1, 16383), s.type(1, 16383)), "6.0");
}

TEST(XlsxCells, AFewCellsFarApartAreHeldByTheCellsTheyAre) {
    // 200 cells down column A and one in column XFD far below them: a sheet of 5,000 x 16,384
    // cells of extent, held row by row, each row up to its last value.
    std::string data;
    // Rows 1 to 200 hold their own number in column A, so the value 200 at row index 199 can be
    // checked in both layouts.
    for (int r = 1; r <= 200; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r) + "</v></c></row>";
    data += "<row r=\"5000\"><c r=\"XFD5000\"><v>7</v></c></row>";
    // The same cells with the far one first, in the first row, and 300 rows under it.
    std::string first = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>7</v></c></row>";
    // The far cell comes first here, so the reader meets the full width at once, and must not give
    // the 299 rows that follow it the same width.
    for (int r = 2; r <= 300; ++r)
        first += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                 std::to_string(r) + "</v></c></row>";
    // rows is the expected height of the sheet, and far_row the index from 0 of the row that holds
    // the cell in column XFD.
    struct Case {
        const char* name;
        std::string data;
        int rows, far_row;
    };
    for (const Case& c :
         {Case{"far below", data, 5000, 4999}, Case{"far right, in the first row", first, 300, 0}}) {
        SCOPED_TRACE(c.name);
        const sheet::OpenResult r = open_parts(one_sheet(c.data));
        ASSERT_TRUE(r.ok()) << r.message;
        const sheet::Sheet& s = r.book->sheets.at(0);
        EXPECT_EQ(s.rows(), c.rows);
        EXPECT_EQ(s.cols(), 16384);
        // The sheet reports its full extent through rows() and cols(), while sparse() tells that
        // row() may be shorter than cols(). Code that indexes a row directly has to check the
        // row's own size.
        EXPECT_TRUE(s.sparse());
        EXPECT_EQ(shown(s.value(c.far_row, 16383), s.type(c.far_row, 16383)), "7.0");
        EXPECT_EQ(shown(s.value(199, 0), s.type(199, 0)), "200.0");
        // Reading past what a row holds is allowed and gives Empty: in the second layout the last
        // row holds one value, and column 100 lies far beyond it.
        EXPECT_EQ(s.type(c.rows - 1, 100), CellType::Empty);
        // Adds up what the rows really hold: 16384 + 200 in the first layout, 16384 + 299 in the
        // second. Filled out, the first would hold 5000 x 16384, nearly 82 million.
        std::size_t held = 0;
        for (int row = 0; row < s.rows(); ++row) held += s.row(row).size();
        EXPECT_LE(held, 16384u + 300u);  // the far cell's row, and a value for each of the others
    }
}

TEST(XlsxWorkbook, ASheetNameNoWorkbookHasDamagesTheWorkbookPart) {
    // A name of 4 KiB is read; one longer is no sheet's name: the workbook part is damaged,
    // whatever the size of the sheets.
    for (const std::size_t len : {std::size_t(4096), std::size_t(4097), std::size_t(1) << 20}) {
        SCOPED_TRACE(len);
        Parts p = one_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        const std::string name(len, 'n');
        // The 8 characters replaced are exactly name="S", quotes included. The text comes from
        // one_sheet, so the two must change together.
        p[1].second.replace(p[1].second.find("name=\"S\""), 8, "name=\"" + name + "\"");
        const sheet::OpenResult r = open_parts(p);
        // 4096 is the last length accepted and 4097 the first refused; the length of 1 MiB is
        // there to show that a far longer name gives the same failure.
        if (len <= 4096) {
            ASSERT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(r.book->sheets.at(0).name(), name);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, sheet::OpenError::Damaged);
            // The reason alone, with no sheet name after it, since the damage is in the workbook
            // part.
            EXPECT_EQ(r.message, "表格文件已损坏");
        }
    }
}

// ---- big parts: inflated ahead, and built, on second threads ------------------------------

// The zip with the inflated size stated for one entry changed (in its local header and in
// the central directory), as a forged package would have it.
std::string with_stated_size(std::string zip, const std::string& name, std::uint32_t size) {
    // Zip fields are little-endian. The cast to an unsigned byte comes first, because a char of
    // 0x80 or more may be negative and would spread its sign over the higher bits.
    auto u16 = [&](std::size_t at) {
        return std::size_t(std::uint8_t(zip[at])) | std::size_t(std::uint8_t(zip[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto put32 = [&](std::size_t at) {
        for (int k = 0; k < 4; ++k) zip[at + std::size_t(k)] = char((size >> (8 * k)) & 0xFF);
    };
    // Walks the local headers from the start of the file. A header has 30 fixed bytes, with the
    // stored size at 18, the inflated size at 22 and the lengths of name and extra field at 26 and
    // 28. The sum of these gives the next header, and the loop ends where another signature
    // stands. Only the inflated size is changed, so the data can still be found.
    for (std::size_t at = 0; u32(at) == 0x04034b50;) {
        const std::size_t name_len = u16(at + 26), extra = u16(at + 28), data = u32(at + 18);
        if (zip.compare(at + 30, name_len, name) == 0) put32(at + 22);
        at += 30 + name_len + extra + data;
    }
    // The end record is taken to be the last 22 bytes, which holds for a zip without a trailing
    // comment; at offset 16 it gives the start of the central directory. Entries there have 46
    // fixed bytes, and the inflated size is at 24. Both places must be changed, so that the two
    // headers agree on the forged size.
    for (std::size_t at = u32(zip.size() - 22 + 16); u32(at) == 0x02014b50;) {
        const std::size_t name_len = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
        if (zip.compare(at + 46, name_len, name) == 0) put32(at + 24);
        at += 46 + name_len + extra + comment;
    }
    return zip;
}

// What reading parts of a package gave, chunk by chunk: the same whether a second thread
// inflates ahead or not.
std::string read_transcript(const std::string& zip, bool read_ahead, const sheet::xlsx::PackageLimits& limits,
                            const std::vector<std::pair<std::string, int>>& reads,
                            std::string* content = nullptr) {
    // A single package serves the whole list of reads, so the transcript also shows whether a
    // stopped or failed read leaves it fit for the next one, and how the total adds up.
    sheet::xlsx::Package pkg;
    sheet::OpenError err = sheet::OpenError::None;
    std::string detail, out;
    if (!pkg.open(zip, err, detail)) return "no package";
    pkg.set_limits(limits);
    pkg.set_read_ahead(read_ahead);
    // Each read: the part, and the chunk whose sink stops the reading (0: none; -k: throws).
    for (const auto& [part, stop_at] : reads) {
        out += part + ":";
        // Counts from 1 and starts again for each part, so a stop_at of 0 never matches.
        int chunk = 0;
        try {
            const bool ok = pkg.read(
                part,
                [&](const char* data, std::size_t n, bool last) {
                    // The chunk is written down before the sink stops or throws, so the chunk that
                    // ends a reading is still in the transcript and in content. Returning false
                    // ends the reading without an error: read() then gives true, and the line ends
                    // in "ok". A full stop after the size marks the last chunk.
                    ++chunk;
                    out += " " + std::to_string(n) + (last ? "." : "");
                    if (content) content->append(data, n);
                    if (stop_at < 0 && chunk == -stop_at) throw std::runtime_error("sink gave up");
                    return chunk != stop_at;
                },
                err, detail);
            // The error goes in as the integer value of OpenError, so the expected strings with 4
            // and 7 below depend on the order of that enum.
            out += ok ? " ok\n" : " failed " + std::to_string(int(err)) + " " + detail + "\n";
        } catch (const std::runtime_error& e) {
            out += std::string(" threw ") + e.what() + "\n";
        }
    }
    return out;
}

TEST(XlsxBigParts, ReadAheadGivesTheSameChunksAndFailures) {
    // The expected transcripts spell this size out as 262144, so changing the chunk size means
    // changing those strings too.
    const std::size_t chunk = sheet::xlsx::Package::chunk_size();
    std::string big = "<x>";
    // Grows to at least three and a half chunks: three full ones and a remainder, which full holds
    // below.
    for (std::size_t i = 0; big.size() < 3 * chunk + chunk / 2; ++i)
        big += "<r>" + std::to_string(i) + "</r>";
    big += "</x>";
    const std::string zip = testsupport::stored_zip({{"small.xml", "<x/>"},
                                                     {"exact.xml", std::string(chunk, 'e')},
                                                     {"big.xml", big},
                                                     {"other.xml", big}});
    // A damaged byte near the end of the big part: the checksum fails after three chunks.
    std::string damaged = zip;
    // Searching from the first mention of big.xml keeps the change out of other.xml, which has the
    // same content. Two bytes before the closing tag is the r of the last inner end tag, so the
    // damage is near the end of the part.
    const std::size_t at = damaged.find("</x>", damaged.find("big.xml"));
    ASSERT_NE(at, std::string::npos);
    damaged[at - 2] ^= 1;
    // The big part stated smaller than it is: the cap on a part stops it midway.
    const std::string forged = with_stated_size(zip, "big.xml", std::uint32_t(chunk));
    sheet::xlsx::PackageLimits part_cap, total_cap, none;
    // The cap is 524388 bytes, two chunks and a little. The honest package states more than that
    // and is refused before any chunk. The forged one states a single chunk, passes that check,
    // and is stopped when the third chunk would go past the cap.
    part_cap.part = 2 * chunk + 100;
    // Enough for one chunk of big.xml and then the whole of other.xml, with 100 bytes to spare,
    // but not for both parts whole. This works only if a stopped reading is charged for the chunks
    // it took and no more.
    total_cap.total = big.size() + chunk + 100;

    struct Case {
        const char* name;
        // A reference, so that the package of a megabyte or two is not copied for each case. It
        // has to name a string that outlives the table, as zip, damaged and forged do; a temporary
        // would dangle.
        const std::string& zip;
        sheet::xlsx::PackageLimits limits;
        std::vector<std::pair<std::string, int>> reads;
        const char* expect;  // a line the transcript holds
    };
    const std::string full = std::to_string(big.size() - 3 * chunk);
    const std::vector<Case> cases = {
        {"small, exact and big parts",
         zip,
         none,
         {{"small.xml", 0}, {"exact.xml", 0}, {"big.xml", 0}},
         "big.xml: 262144 262144 262144 "},
        {"stopped at the first chunk, then read on",
         zip,
         none,
         {{"big.xml", 1}, {"other.xml", 0}, {"small.xml", 0}},
         "big.xml: 262144 ok"},
        {"stopped at the third chunk",
         zip,
         none,
         {{"big.xml", 3}, {"small.xml", 0}},
         "big.xml: 262144 262144 262144 ok"},
        {"sink throws, the package reads on",
         zip,
         none,
         {{"big.xml", -2}, {"other.xml", 0}},
         "big.xml: 262144 262144 threw"},
        {"checksum fails at the end", damaged, none, {{"big.xml", 0}, {"small.xml", 0}}, " failed 4 big.xml"},
        {"stated size forged",
         forged,
         part_cap,
         {{"big.xml", 0}, {"small.xml", 0}},
         "big.xml: 262144 262144 failed 7 big.xml"},
        {"part over its cap", zip, part_cap, {{"big.xml", 0}}, "big.xml: failed 7 big.xml"},
        // What a stopped reading did not take does not count against the total.
        {"total: stopped early, then whole",
         zip,
         total_cap,
         {{"big.xml", 1}, {"other.xml", 0}},
         "other.xml: 262144"},
        {"total: whole twice",
         zip,
         total_cap,
         {{"big.xml", 0}, {"other.xml", 0}},
         "other.xml: failed 7 other.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ahead_content, inline_content;
        const std::string ahead = read_transcript(c.zip, true, c.limits, c.reads, &ahead_content);
        const std::string one_thread = read_transcript(c.zip, false, c.limits, c.reads, &inline_content);
        // The point of the test: the thread that inflates ahead must not show in chunk sizes,
        // errors or their order. The expected fragment after it guards against both ways being
        // wrong alike.
        EXPECT_EQ(ahead, one_thread);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents, about a
        // megabyte each, when they differ.
        EXPECT_TRUE(ahead_content == inline_content);
        EXPECT_NE(ahead.find(c.expect), std::string::npos) << ahead;
    }
    // The chunks put together are the part.
    std::string content;
    // The end is announced by a chunk of its own with 0 bytes, after the remainder. A sink must
    // accept an empty last chunk and must not take the last chunk with data for the end.
    EXPECT_EQ(read_transcript(zip, true, none, {{"big.xml", 0}}, &content),
              "big.xml: 262144 262144 262144 " + full + " 0. ok\n");
    EXPECT_TRUE(content == big);
}

// A sheet of many rows, well over one chunk of XML: a number, a shared string, an inline
// string and a boolean per row.
std::string big_sheet_rows(int rows) {
    std::string data;
    // Row i holds i.5, shared string i % 3, an inline text with i, and i % 2. Row 1 is thus 1.5,
    // string 1, 行1 and true. The shared string table that goes with it needs at least three
    // entries.
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + ".5</v></c><c r=\"B" + n +
                "\" t=\"s\"><v>" + std::to_string(i % 3) + "</v></c><c r=\"C" + n +
                "\" t=\"inlineStr\"><is><t>行" + n + "</t></is></c><c r=\"D" + n + "\" t=\"b\"><v>" +
                std::to_string(i % 2) + "</v></c></row>";
    }
    return data;
}

// A big table of shared strings: plain, escaped, rich with phonetic runs, empty.
std::string big_shared_strings(int count) {
    std::string sst = "<sst xmlns=\"" + kMain + "\" uniqueCount=\"" + std::to_string(count) + "\">";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The kind follows from the index modulo 4, and shared_text repeats the same rule for the
        // decoded result. Change the two together.
        switch (i % 4) {
        case 0: sst += "<si><t>文" + n + "</t></si>"; break;
        case 1: sst += "<si><t>a&amp;b_x0009_" + n + "</t></si>"; break;
        case 2:
            sst += "<si><r><t>r" + n + "</t></r><rPh sb=\"0\" eb=\"1\"><t>ふり</t></rPh><r><t>x</t></r></si>";
            break;
        default: sst += "<si><t></t></si>"; break;
        }
    }
    return sst + "</sst>";
}

std::string shared_text(int i) {
    const std::string n = std::to_string(i);
    // Index 1 is written a&amp;b_x0009_1 and reads as a&b, a tab and 1; index 2 has its phonetic
    // run left out and its two runs joined to r2x; index 3 is the empty string.
    const std::string texts[] = {"文" + n, "a&b\t" + n, "r" + n + "x", ""};
    return texts[i % 4];
}

TEST(XlsxBigParts, BigSheetAndSharedStringsReadWhole) {
    const int rows = 12000;     // about 1.5 MiB of sheet XML, 48,000 cells
    const int strings = 40000;  // about 1.3 MiB of shared strings
    std::string data = big_sheet_rows(rows);
    // One more row that points into the whole table of shared strings.
    data += "<row r=\"" + std::to_string(rows + 1) + "\">";
    // Spread over the table from the first string to the last, so a table cut off or shifted where
    // two chunks meet would show. Modulo 4 they give the kinds 0, 1, 2, 3, 1, 1, 2 and 3.
    const int picks[] = {0, 1, 2, 3, 4097, 20001, strings - 2, strings - 1};
    for (int k = 0; k < 8; ++k)
        data += "<c r=\"" + std::string(1, char('A' + k)) + std::to_string(rows + 1) + "\" t=\"s\"><v>" +
                std::to_string(picks[k]) + "</v></c>";
    data += "</row>";
    Parts p = one_sheet(data);
    p[4].second = big_shared_strings(strings);
    const sheet::OpenResult r = open_parts(p);
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    ASSERT_EQ(s.rows(), rows + 1);
    // The eighth column is reached only by the last pick, index 39999, which is an empty string. A
    // shared string without characters therefore counts as a value for the sheet's width.
    ASSERT_EQ(s.cols(), 8);
    // Row index i holds what big_sheet_rows wrote for i + 1. ASSERT is used so that a shift of the
    // rows gives one message and not tens of thousands.
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i + 1);
        ASSERT_EQ(shown(s.value(i, 0), s.type(i, 0)), n + ".5") << i;
        ASSERT_EQ(sheet::text_of(s.value(i, 1)), shared_text((i + 1) % 3)) << i;
        ASSERT_EQ(sheet::text_of(s.value(i, 2)), "行" + n) << i;
        ASSERT_EQ(s.type(i, 3), CellType::Boolean) << i;
        ASSERT_EQ(sheet::text_of(s.value(i, 3)), std::to_string((i + 1) % 2)) << i;
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(sheet::text_of(s.value(rows, k)), shared_text(picks[k])) << picks[k];
}

TEST(XlsxBigParts, BigSheetFailuresComeInFileOrder) {
    const int rows = 12000;
    const std::string sst = "<si><t>零</t></si><si><t>一</t></si><si><t>二</t></si>";
    const std::string good = big_sheet_rows(rows);
    // Inserts by searching for the row's opening tag, so the damage can be put early or late in an
    // otherwise good sheet. The row inserted calls itself row 1 wherever it is put.
    auto with_row = [&](int at, const std::string& row) {
        // good's rows with one more row put before row `at`
        const std::size_t pos = good.find("<row r=\"" + std::to_string(at) + "\"");
        return good.substr(0, pos) + row + good.substr(pos);
    };
    const std::string beyond = "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>";
    // 20,000 rows of one cell in the last column: the builder refuses them after a few hundred.
    std::string wide;
    for (int i = 1; i <= 20000; ++i) wide += "<row><c r=\"XFD" + std::to_string(i) + "\"><v>1</v></c></row>";
    // Cutting at the middle may split a row, which does no harm: the refusal for width has to come
    // thousands of rows earlier.
    std::string wide_then_beyond = wide.substr(0, wide.size() / 2) + beyond + wide.substr(wide.size() / 2);
    std::string beyond_then_wide = wide.substr(0, 100) + beyond + wide.substr(100);
    // Row 1 of beyond_then_wide is a valid wide row cut: take the first whole row instead.
    beyond_then_wide =
        wide.substr(0, wide.find("</row>") + 6) + beyond + wide.substr(wide.find("</row>") + 6);

    Parts truncated = one_sheet(good, sst);
    // The 32 bytes taken off are the end tags of worksheet and sheetData (12 each), that of the
    // last row (6), and "c>" from the last cell's end tag.
    truncated[3].second.resize(truncated[3].second.size() - 32);  // ends in "</"
    const std::string good_zip = testsupport::stored_zip(one_sheet(good, sst));
    std::string crc = good_zip;
    // Offset 20 lies in the tag of the row's first cell. Row 11000 of 12000 is near the end, so
    // most of the sheet has been read and built before the damage turns up.
    crc[crc.find("<row r=\"11000\"") + 20] ^= 1;
    sheet::xlsx::PackageLimits cap;
    // The sheet is larger than this, and so is the table of shared strings further down, for which
    // the same cap is used again.
    cap.part = 600 * 1024;
    // States 300 KiB, below the cap of 600 KiB, so the size stated passes and the failure has to
    // come from counting the bytes as they are inflated.
    const std::string forged = with_stated_size(good_zip, "xl/worksheets/sheet1.xml", 300 * 1024);

    struct Case {
        const char* name;
        std::string zip;
        sheet::xlsx::PackageLimits limits;
        sheet::OpenError error;
        const char* detail;  // part of the technical detail (the message is the reason alone)
    };
    // The cases place the same fault at the start and at the end, and two faults in both orders.
    // With scan and build on separate threads, the failure reported must still be the one that
    // comes first in the file, or the same workbook could give a different error from run to run.
    const std::vector<Case> cases = {
        {"cell beyond XFD in the second row",
         testsupport::stored_zip(one_sheet(with_row(2, beyond), sst)),
         {},
         sheet::OpenError::Damaged,
         "cell beyond"},
        {"cell beyond XFD near the end",
         testsupport::stored_zip(one_sheet(with_row(rows - 1, beyond), sst)),
         {},
         sheet::OpenError::Damaged,
         "cell beyond"},
        {"shared string out of range in the last row",
         testsupport::stored_zip(one_sheet(good + "<row><c t=\"s\"><v>3</v></c></row>", sst)),
         {},
         sheet::OpenError::Damaged,
         "out of range"},
        {"sheet XML cut short",
         testsupport::stored_zip(truncated),
         {},
         sheet::OpenError::Damaged,
         "sheet1.xml"},
        {"checksum fails", crc, {}, sheet::OpenError::Damaged, "sheet1.xml"},
        {"part over its cap", good_zip, cap, sheet::OpenError::TooLarge, "sheet1.xml"},
        {"stated size forged, cap reached midway", forged, cap, sheet::OpenError::TooLarge, "sheet1.xml"},
        {"rows too wide",
         testsupport::stored_zip(one_sheet(wide, sst)),
         {},
         sheet::OpenError::TooLarge,
         "sheet too large"},
        // The builder's refusal comes first in the file: it wins over damage the scan meets
        // later, however far ahead of the builder the scan has got.
        {"rows too wide, then a cell beyond XFD",
         testsupport::stored_zip(one_sheet(wide_then_beyond, sst)),
         {},
         sheet::OpenError::TooLarge,
         "sheet too large"},
        {"a cell beyond XFD, then rows too wide",
         testsupport::stored_zip(one_sheet(beyond_then_wide, sst)),
         {},
         sheet::OpenError::Damaged,
         "cell beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::OpenResult r = sheet::xlsx::open_memory(c.zip, {}, c.limits);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error) << r.message;
        // The technical detail, unlike the message, names the part or the cause, so it tells apart
        // the cases that share an error kind.
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
        // The user reads the reason of the failure's kind, in the sheet it lies in.
        EXPECT_EQ(r.message.rfind(sheet::describe_open_error(c.error), 0), 0u) << r.message;
    }
    // The control for the cases made from good_zip: unchanged and without caps, it opens.
    EXPECT_TRUE(sheet::xlsx::open_memory(good_zip, {}, {}).ok());

    // The same failures in a big table of shared strings.
    Parts big_sst = one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>39999</v></c></row>");
    big_sst[4].second = big_shared_strings(40000);
    const std::string sst_zip = testsupport::stored_zip(big_sst);
    Parts sst_cut = big_sst;
    // The 12 bytes are the end tags of sst (6) and si (5) and the closing bracket of the last t
    // element.
    sst_cut[4].second.resize(sst_cut[4].second.size() - 12);  // ends in "</t"
    Parts sst_doctype = big_sst;
    // A declaration is refused wherever it stands, not just before the root element; this one
    // falls halfway into the table, after the first chunks have been passed on.
    sst_doctype[4].second.insert(sst_doctype[4].second.size() / 2, "<!DOCTYPE x>");
    std::string sst_crc = sst_zip;
    // The opening tags take 7 bytes and the character after them 3, so offset 8 is its middle
    // byte. The markup stays whole and the byte is still a valid one inside a character: only the
    // checksum shows the damage.
    sst_crc[sst_crc.find("<si><t>文39000") + 8] ^= 1;
    const std::vector<Case> sst_cases = {
        {"shared strings cut short",
         testsupport::stored_zip(sst_cut),
         {},
         sheet::OpenError::Damaged,
         "sharedStrings.xml"},
        {"declaration amid the shared strings",
         testsupport::stored_zip(sst_doctype),
         {},
         sheet::OpenError::Damaged,
         "sharedStrings.xml"},
        {"shared strings' checksum fails", sst_crc, {}, sheet::OpenError::Damaged, "sharedStrings.xml"},
        {"shared strings over the part cap", sst_zip, cap, sheet::OpenError::TooLarge, "sharedStrings.xml"},
    };
    for (const Case& c : sst_cases) {
        SCOPED_TRACE(c.name);
        const sheet::OpenResult r = sheet::xlsx::open_memory(c.zip, {}, c.limits);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error) << r.message;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
        // The user reads the reason of the failure's kind, in the sheet it lies in.
        EXPECT_EQ(r.message.rfind(sheet::describe_open_error(c.error), 0), 0u) << r.message;
    }
    EXPECT_TRUE(sheet::xlsx::open_memory(sst_zip, {}, {}).ok());
}

TEST(XlsxFailures, FuzzFindingsOpenOrFailCleanly) {
    // Inputs found by fuzz/fuzz_xlsx (whole files) and fuzz/fuzz_workbook (XML parts cut at
    // lines "@@@": workbook, sheet, shared strings, styles, workbook relationships).
    const std::string dir = testsupport::fixture("xlsx/fuzz");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    // Without this an empty folder would let the test pass with nothing tried.
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::string bytes = testsupport::readFile(dir + "/" + f);
        ASSERT_FALSE(bytes.empty());
        sheet::OpenResult r;
        // The ending decides how a file is used: a .txt holds parts to be put into a package, and
        // anything else is opened from disk as a whole workbook, which also takes the path through
        // open_workbook.
        if (f.size() > 4 && f.substr(f.size() - 4) == ".txt") {
            std::vector<std::string> parts;
            std::size_t i = 0;
            // Takes at most five pieces. The separator is 5 bytes long with its two line ends,
            // hence the step; a missing one ends the loop with the rest as the last piece, and
            // what follows a fifth separator is left out.
            while (parts.size() < 5) {
                const std::size_t sep = bytes.find("\n@@@\n", i);
                if (sep == std::string::npos) {
                    parts.push_back(bytes.substr(i));
                    break;
                }
                parts.push_back(bytes.substr(i, sep - i));
                i = sep + 5;
            }
            // Inputs with fewer pieces are filled up with empty strings, so the indexes below
            // exist. Empty parts are themselves input worth trying.
            parts.resize(5);
            const Parts base = one_sheet("");
            // The root relationships are taken from a good package, and so are the workbook's when
            // the input gives none; otherwise such inputs would fail before their sheet was
            // reached.
            Parts p = {base[0],
                       {"xl/workbook.xml", parts[0]},
                       {"xl/worksheets/sheet1.xml", parts[1]},
                       {"xl/sharedStrings.xml", parts[2]},
                       {"xl/styles.xml", parts[3]},
                       {"xl/_rels/workbook.xml.rels", parts[4].empty() ? base[2].second : parts[4]}};
            r = open_parts(p);
        } else {
            r = sheet::open_workbook(dir + "/" + f);
        }
        // Opening and failing are both accepted. What is tested is that the reader comes back at
        // all, and that a failure has a message.
        if (!r.ok()) {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

// Every token the scanner hands over, as text.
struct TranscriptHandler {
    std::string out;
    int events = 0, stop_at = 0;  // the event whose handler stops the scan (0: none)
    // The count goes up before the comparison, so the first event is 1 and a stop_at of 0 lets the
    // scan run to its end. The event that stops the scan is already in the transcript.
    bool next() { return ++events != stop_at; }
    // Names and values arrive as views and are copied into the transcript during the call. The
    // values are written raw, with references undecoded.
    bool start(std::string_view q, const sheet::xlsx::XmlAttr* attrs, int na, bool self_closing) {
        out += "<" + std::string(q);
        for (int i = 0; i < na; ++i)
            out += " " + std::string(attrs[i].name) + "=[" + std::string(attrs[i].value) + "]";
        out += self_closing ? "/>" : ">";
        return next();
    }
    bool end(std::string_view q) {
        out += "</" + std::string(q) + ">";
        return next();
    }
    // Each call gets its own braces, so a text handed over in two pieces would look different from
    // one handed over whole. Equal transcripts therefore also mean equal splitting.
    bool text(std::string_view raw, bool cdata) {
        out += (cdata ? "{cdata:" : "{") + std::string(raw) + "}";
        return next();
    }
};

// The sizes are used in turn and start over at the end of the list. The list must not be empty,
// because of the modulo, and must not consist of zeros, because the loop would then make no
// progress.
std::string scan_in_chunks(const std::string& doc, const std::vector<std::size_t>& sizes, int stop_at = 0) {
    TranscriptHandler h;
    h.stop_at = stop_at;
    sheet::xlsx::XmlScanner<TranscriptHandler> sc(h);
    std::size_t at = 0, i = 0;
    sheet::xlsx::ScanStatus st = sheet::xlsx::ScanStatus::Ok;
    while (st == sheet::xlsx::ScanStatus::Ok && at < doc.size()) {
        const std::size_t n = std::min(sizes[i++ % sizes.size()], doc.size() - at);
        st = sc.feed(doc.data() + at, n, false);
        at += n;
    }
    // The end is announced by an empty feed with the last flag set. A document that breaks off
    // inside a token is found out here; a scan that has already stopped or failed must not be fed
    // again.
    if (st == sheet::xlsx::ScanStatus::Ok) st = sc.feed(nullptr, 0, true);
    return h.out + (st == sheet::xlsx::ScanStatus::Ok        ? " ok"
                    : st == sheet::xlsx::ScanStatus::Stopped ? " stopped"
                                                             : " malformed");
}

TEST(XlsxScanner, AnyChunkingGivesTheSameTokens) {
    // Short tokens (cut at chunk boundaries and completed from the next chunk's head), and
    // long ones (a text and an attribute longer than that head) that must be collected.
    std::string doc =
        "<?xml version=\"1.0\"?><!-- a comment --><root a='1' b = \"x y\"><c r=\"A1\" t=\"s\"><v>12</v></c>"
        "<x:e/><t>a &amp; b</t><![CDATA[<not a tag>]]>";
    // Both are far longer than most of the chunks below, yet the transcript must show each as one
    // token. The text stays under the length at which the scanner hands texts over in pieces, so
    // that its braces compare equal.
    doc += "<long>" + std::string(40000, 'z') + "</long><attr v=\"" + std::string(20000, 'q') + "\"/>";
    for (int i = 0; i < 300; ++i)
        doc += "<c r=\"B" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    doc += "tail text</root>";
    const std::string whole = scan_in_chunks(doc, {doc.size()});
    // Checks the reference itself: two scans that failed alike would otherwise agree with each
    // other and prove nothing.
    ASSERT_NE(whole.find("<attr v=["), std::string::npos);
    ASSERT_EQ(whole.substr(whole.size() - 3), " ok");
    std::uint64_t seed = 7;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    // One byte at a time cuts every token at every place, and 4095 with 4097 moves the boundary to
    // and fro by one byte. The random lists added below mix sizes of up to 50 bytes with sizes of
    // up to 30000.
    std::vector<std::vector<std::size_t>> chunkings = {{1}, {2}, {3, 5, 7}, {4095, 4097}, {8192}, {65536}};
    for (int k = 0; k < 20; ++k) {
        std::vector<std::size_t> sizes;
        // The 1 added keeps a size from being zero, which would feed nothing.
        for (int j = 0; j < 50; ++j) sizes.push_back(1 + std::size_t(next() % (next() % 2 ? 50 : 30000)));
        chunkings.push_back(sizes);
    }
    // The 5 characters kept of the tag end right after the equals sign, so the document breaks off
    // before an attribute value. The tokens before it must still come out alike, with "malformed"
    // only at the end.
    const std::string cut = doc.substr(0, doc.find("<c r=\"B150\"") + 5);
    const std::string doctype = "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>";
    for (const auto& sizes : chunkings) {
        // The comparison gives 0 or 1 and serves as the index: the second size if the list has
        // one, the first otherwise.
        SCOPED_TRACE(testing::Message() << "chunks of " << sizes[0] << ", " << sizes[sizes.size() > 1]);
        EXPECT_TRUE(scan_in_chunks(doc, sizes) == whole);
        // Event 700 falls among the 300 cells, which give five events each. Stopping there must
        // leave the same transcript, even when the scanner already holds more of the document.
        EXPECT_EQ(scan_in_chunks(doc, sizes, 700), scan_in_chunks(doc, {doc.size()}, 700));
        EXPECT_EQ(scan_in_chunks(cut, sizes), scan_in_chunks(cut, {cut.size()}));
        EXPECT_NE(scan_in_chunks(cut, sizes).find("malformed"), std::string::npos);
        // Nothing stands in front of "malformed": the declaration is refused before any token
        // reaches the handler.
        EXPECT_EQ(scan_in_chunks(doctype, sizes), " malformed");
    }
}

// The texts of <t> elements, decoded, and how many pieces each came in.
struct TextHandler {
    // The two lists go together: each t element adds a text and a count of 0, and the pieces that
    // follow go to the last of each.
    std::vector<std::string> texts;
    std::vector<int> pieces;
    bool in_t = false;
    bool start(std::string_view q, const sheet::xlsx::XmlAttr*, int, bool) {
        if (q == "t") {
            in_t = true;
            texts.emplace_back();
            pieces.push_back(0);
        }
        return true;
    }
    bool end(std::string_view q) {
        if (q == "t") in_t = false;
        return true;
    }
    bool text(std::string_view raw, bool cdata) {
        if (!in_t) return true;
        // CDATA is taken as it stands, since references mean nothing in it. Other text is decoded
        // piece by piece and appended, which is right only if the scanner never ends a piece
        // inside a reference or between the two characters of a line end.
        if (cdata) texts.back().append(raw);
        else sheet::xlsx::decode_xml_text(texts.back(), raw);
        ++pieces.back();
        return true;
    }
};

TEST(XlsxScanner, ALongTextComesInPiecesThatDecodeAsOne) {
    // A text of about 600 KB with references and line ends everywhere, so that chunk ends
    // fall inside them: it reaches the handler in pieces (never held whole by the scanner)
    // that decode to the very text one piece gives.
    std::string raw;
    // Named and numeric references, CR LF, a lone CR after each seventh block, an unknown entity
    // and a bare ampersand: each is a place where cutting a piece wrongly would change the decoded
    // result.
    for (int i = 0; raw.size() < 600000; ++i)
        raw += "长文本 " + std::to_string(i) + " &amp; &#x4E2D;&#20013; &lt;x&gt;\r\n" + (i % 7 ? "" : "\r") +
               "&bogus; &";
    const std::string doc =
        "<r><t>" + raw + "</t><t>short &amp; sweet</t><t>" + raw.substr(0, 70000) + "</t></r>";
    std::string want;
    sheet::xlsx::decode_xml_text(want, raw);
    // The sizes lie below, on and above 65536, with some that share no factor with it, so the cuts
    // drift through the pattern; the last one feeds the document in one go.
    for (std::size_t chunk : {std::size_t(1), std::size_t(13), std::size_t(4097), std::size_t(65535),
                              std::size_t(65536), std::size_t(262144), std::size_t(99991), doc.size()}) {
        SCOPED_TRACE(chunk);
        TextHandler h;
        sheet::xlsx::XmlScanner<TextHandler> sc(h);
        for (std::size_t at = 0; at < doc.size(); at += chunk)
            ASSERT_EQ(sc.feed(doc.data() + at, std::min(chunk, doc.size() - at), false),
                      sheet::xlsx::ScanStatus::Ok);
        ASSERT_EQ(sc.feed(nullptr, 0, true), sheet::xlsx::ScanStatus::Ok);
        ASSERT_EQ(h.texts.size(), 3u);
        EXPECT_TRUE(h.texts[0] == want);
        EXPECT_EQ(h.texts[1], "short & sweet");
        std::string head;
        // The first 70000 bytes may end in the middle of a reference or a character. The expected
        // text is decoded from the same cut, so the test needs no fixed result for it.
        sheet::xlsx::decode_xml_text(head, raw.substr(0, 70000));
        EXPECT_TRUE(h.texts[2] == head);
        EXPECT_EQ(h.pieces[1], 1);  // a short text comes whole
        // Leaves out the case where the whole document is fed at once: nothing is required there
        // about the number of pieces.
        if (chunk < raw.size()) {
            EXPECT_GT(h.pieces[0], 1);
        }
    }
}

TEST(XlsxScanner, AnEndlessTagOrCommentIsRefused) {
    // An unfinished tag, comment or CDATA section is held until it ends: past 64 MiB the scan
    // gives up instead (texts are not held, so they have no such limit).
    const std::string mib(1 << 20, 'a');
    // Counts the text bytes and keeps none, so the handler's own memory does not grow with the 65
    // MiB fed.
    struct Counter {
        std::size_t bytes = 0;
        bool start(std::string_view, const sheet::xlsx::XmlAttr*, int, bool) { return true; }
        bool end(std::string_view) { return true; }
        bool text(std::string_view raw, bool) {
            bytes += raw.size();
            return true;
        }
    };
    // Three openings that never end: a comment, an attribute value and a text. The first two must
    // be held until their end is seen, the third can be passed on.
    for (const std::string& open :
         {std::string("<r><!--"), std::string("<r><c v=\""), std::string("<r><t>")}) {
        SCOPED_TRACE(open);
        Counter h;
        sheet::xlsx::XmlScanner<Counter> sc(h);
        sheet::xlsx::ScanStatus st = sc.feed(open.data(), open.size(), false);
        // Up to 65 pieces of 1 MiB, one more than the limit allows. The loop ends at the first
        // status other than Ok, so a refused scanner is not fed again.
        for (int i = 0; i < 65 && st == sheet::xlsx::ScanStatus::Ok; ++i)
            st = sc.feed(mib.data(), mib.size(), false);
        if (open == "<r><t>") {
            EXPECT_EQ(st, sheet::xlsx::ScanStatus::Ok);
            // More than 64 MiB have already reached the handler though the end tag never came: the
            // text was passed on while it was read, not held.
            EXPECT_GT(h.bytes, 64u << 20);
        } else {
            EXPECT_EQ(st, sheet::xlsx::ScanStatus::TooLarge);
        }
    }
}

TEST(XlsxRules, DateFormatCodes) {
    // The refused codes hold date letters that do not count: the d in [Red], quoted words, a
    // letter after a backslash, the bracketed locale. The accepted ones include elapsed time,
    // where h, mm or ss stand alone in brackets and do count.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"General", false},
        {"0", false},
        {"0.00", false},
        {"#,##0.00_);[Red](#,##0.00)", false},
        {"0.00E+00", false},
        {"@", false},
        {"\"days\" 0", false},
        {"[$-409]0.00", false},
        {"0\\d", false},
        {"[Red]0", false},
        {"#,##0 \"元\"", false},
        {"yyyy-mm-dd", true},
        {"m/d/yy", true},
        {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"[mm]:ss", true},
        {"[ss]", true},
        {"yyyy\"年\"m\"月\"d\"日\"", true},
        {"[DBNum1]yyyy年m月d日", true},
        {"m月d日", true},
        {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"dd/mm/yyyy hh:mm", true},
        {"mmm-yy", true},
    };
    for (const auto& [code, is_date] : cases) EXPECT_EQ(sheet::is_date_format_code(code), is_date) << code;
    for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 27, 30, 36, 45, 46, 47, 50, 55, 57, 58})
        EXPECT_TRUE(sheet::is_date_format_id(unsigned(id))) << id;
    // The ids include the neighbours just outside the date ranges: 13, 23, 37, 44, 48, 49 and 59.
    // Id 164 is false here, though the styles above use it for a date, because such an id says
    // nothing without its format code.
    for (int id : {0, 1, 2, 4, 9, 10, 11, 12, 13, 23, 37, 44, 48, 49, 59, 164})
        EXPECT_FALSE(sheet::is_date_format_id(unsigned(id))) << id;
}

TEST(XlsxRules, QuickDecimalsAgreeWithTheGeneralParser) {
    // Random plain decimals of every length: the quick path must give the very same double as
    // a correctly rounding parser, or decline.
    std::uint64_t seed = 12345;
    // A fixed seed and plain arithmetic in place of a library generator, so a failure can be met
    // again.
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    int quick = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        if (next() % 4 == 0) t += '-';
        // Up to 11 digits before the point and up to 24 after it, so many of the numbers are too
        // long for the quick path and should be declined.
        const int int_digits = int(next() % 12), frac_digits = int(next() % 25);
        for (int k = 0; k < int_digits; ++k) t += char('0' + next() % 10);
        // With no digits on either side a point and one digit are still written, so the text is
        // always a number: for instance .7 or -.7.
        if (frac_digits > 0 || int_digits == 0) {
            t += '.';
            for (int k = 0; k < std::max(frac_digits, 1); ++k) t += char('0' + next() % 10);
        }
        double fast = 0, slow = 0;
        // Declining is a valid answer, as the caller then has the general parser. Only an answer
        // that is given has to be exact.
        if (!sheet::xlsx::quick_decimal(t, fast)) continue;
        ++quick;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), slow);
        ASSERT_EQ(res.ec, std::errc()) << t;
        // Compares the bytes and not the values, so that a last bit off is a failure, and so is 0
        // in place of -0, which == would let pass.
        ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << t << ": " << fast << " vs " << slow;
    }
    // Without a lower bound, a quick path that declined everything would pass the loop above.
    EXPECT_GT(quick, 50000);
    double d;
    // An exponent, 16 digits, a hexadecimal prefix, a second point, nothing at all, a sign alone
    // and a decimal comma.
    for (const char* declined : {"1e5", "1234567890123456", "0x10", "1.2.3", "", "-", "1,5"})
        EXPECT_FALSE(sheet::xlsx::quick_decimal(declined, d)) << declined;
}

TEST(XlsxRules, IsoDatesToSerialNumbers) {
    struct Case {
        const char* iso;
        bool date1904;
        double serial;
    };
    // From 1900-02-28 to 1900-03-01 the serial goes from 59 to 61: number 60 belongs to the 29
    // February 1900 that spreadsheets count although there was none. The 1904 system starts 1462
    // later, so 2023-03-15 is 45000 there minus 1462, or 43538. A time alone gives just the
    // fraction, and the Z changes nothing.
    const std::vector<Case> cases = {
        {"1900-01-01", false, 1},
        {"1900-02-28", false, 59},
        {"1900-03-01", false, 61},
        {"2023-03-15", false, 45000},
        {"2023-03-15T18:00:00Z", false, 45000.75},
        {"1904-01-01", true, 0},
        {"2023-03-15", true, 45000 - 1462},
        {"12:00:00", false, 0.5},
        {"2023-03-15T06:00:00.000", false, 45000.25},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a call that returns true without setting the
        // result fails the comparison.
        double got = -1;
        EXPECT_TRUE(sheet::iso_to_serial(c.iso, c.date1904, got)) << c.iso;
        EXPECT_DOUBLE_EQ(got, c.serial) << c.iso;
    }
    double ignored;
    // The last one has a valid day with an unreadable time: the whole text is refused, and the day
    // alone is not returned.
    for (const char* bad : {"", "2023-13-01", "yesterday", "2023-03-15Tnoon"})
        EXPECT_FALSE(sheet::iso_to_serial(bad, false, ignored)) << bad;
}

}  // namespace
