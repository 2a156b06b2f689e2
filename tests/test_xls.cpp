// The xls reader on small workbooks made for the purpose (tests/fixtures/xls, see
// make_fixtures.py there): values and type codes of every cell kind, shared strings split in
// awkward places, date formats, old code pages, sheet lists, failures, and damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sheet/format.h"
#include "sheet/number_format.h"
#include "sheet/workbook.h"
#include "sheet/workbook_dates.h"
#include "sheet/xls/xls_internal.h"
#include "support/test_support.h"

using sheet::CellType;
using sheet::OpenError;
using sheet::OpenResult;

namespace {

std::string bytes_of(const std::string& name) {
    std::string b = testsupport::readFile(testsupport::fixture("xls/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

OpenResult open_fixture(const std::string& name, int only_sheet = -1) {
    sheet::OpenOptions opt;
    opt.only_sheet = only_sheet;
    return sheet::open_xls_memory(bytes_of(name), opt);
}

struct CellCase {
    int row, col;
    CellType type;
    const char* text;  // text of the value
};

void expect_cells(const sheet::Sheet& s, const std::vector<CellCase>& cases) {
    for (const CellCase& c : cases) {
        sheet::CellValue v;
        CellType t = CellType::Empty;
        ASSERT_TRUE(s.cell(c.row, c.col, &v, &t)) << s.name() << " (" << c.row << "," << c.col << ")";
        EXPECT_EQ(int(t), int(c.type)) << s.name() << " (" << c.row << "," << c.col << ")";
        EXPECT_EQ(sheet::text_of(v), c.text) << s.name() << " (" << c.row << "," << c.col << ")";
    }
}

}  // namespace

TEST(XlsValues, EveryCellKindYieldsItsValueAndTypeCode) {
    OpenResult r = open_fixture("values.xls");
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    EXPECT_EQ(s.name(), "Values");
    // Blank cells at rows 40 and 41, a cell beyond column 256 and the cells of an embedded
    // chart do not widen the sheet; a dimension record claiming 65536 x 256 does no harm.
    EXPECT_EQ(s.rows(), 8);
    EXPECT_EQ(s.cols(), 9);
    expect_cells(s, {
                        // shared strings, split over CONTINUE records in every awkward place
                        {0, 0, CellType::Text, "Hello"},
                        {0, 1, CellType::Text, "中文"},
                        {0, 2, CellType::Text, "Rich"},         // rich text runs skipped
                        {0, 3, CellType::Text, "日本"},         // phonetic block skipped
                        {0, 4, CellType::Text, "abcdef中文x"},  // compressed, then wide after the split
                        {0, 5, CellType::Text, "second"},
                        {0, 6, CellType::Text, "tail"},  // header before the split, characters after
                        {0, 7, CellType::Text, "R2"},    // runs cut by the split
                        {0, 8, CellType::Text, "after"},
                        // numbers: decimal even when integral; RK forms
                        {1, 0, CellType::Number, "85.0"},
                        {1, 1, CellType::Number, "7.0"},
                        {1, 2, CellType::Number, "12.34"},
                        {1, 3, CellType::Number, "0.5"},
                        {1, 4, CellType::Number, "0.015"},
                        {1, 5, CellType::Number, "-3.0"},
                        {2, 0, CellType::Number, "1.0"},  // MULRK, each with its own style
                        {2, 1, CellType::Date, "45000.0"},
                        {2, 2, CellType::Number, "2.5"},
                        // date formats: built-in, custom, and look-alikes that are not dates
                        {3, 0, CellType::Date, "45000.0"},  // built-in 14
                        {3, 1, CellType::Date, "45000.5"},  // yyyy"年"m"月"d"日"
                        {3, 2, CellType::Number, "3.0"},    // 0.00" d"
                        {3, 3, CellType::Date, "1.5"},      // [h] (elapsed hours)
                        {3, 4, CellType::Date, "45000.0"},  // built-in 31 (East Asian)
                        {3, 5, CellType::Date, "0.25"},     // built-in 22
                        {3, 6, CellType::Date, "0.75"},     // hh:mm:ss.000
                        {3, 7, CellType::Number, "4.0"},    // \d0
                        {3, 8, CellType::Number, "5.0"},    // [Red]#,##0
                        // booleans and every error, by the text it shows
                        {4, 0, CellType::Boolean, "1"},
                        {4, 1, CellType::Boolean, "0"},
                        {4, 2, CellType::Error, "#NULL!"},
                        {4, 3, CellType::Error, "#DIV/0!"},
                        {4, 4, CellType::Error, "#VALUE!"},
                        {4, 5, CellType::Error, "#REF!"},
                        {4, 6, CellType::Error, "#NAME?"},
                        {4, 7, CellType::Error, "#NUM!"},
                        {4, 8, CellType::Error, "#N/A"},
                        // formulas by their stored result
                        {5, 0, CellType::Number, "3.25"},
                        {5, 1, CellType::Date, "45000.0"},
                        {5, 2, CellType::Text, "formula text"},  // STRING after a shared-formula record
                        {5, 3, CellType::Boolean, "1"},
                        {5, 4, CellType::Error, "#DIV/0!"},
                        {5, 5, CellType::Text, ""},   // the empty text
                        {5, 7, CellType::Empty, ""},  // string result without its STRING record
                        {5, 8, CellType::Number, "1.0"},
                        // labels
                        {6, 0, CellType::Text, "label 文字"},
                        {6, 1, CellType::Text, "rich label"},
                        {6, 2, CellType::Text, ""},
                        {7, 0, CellType::Empty, ""},  // only inside the embedded chart
                        {7, 1, CellType::Number, "1.0"},
                    });
    // A formula text longer than one record, continued over two CONTINUE records.
    sheet::CellValue v;
    ASSERT_TRUE(s.cell(5, 6, &v));
    EXPECT_EQ(
        sheet::text_of(v), std::string(5000, 'L') + [] {
            std::string t;
            for (int i = 0; i < 3000; ++i) t += "长";
            return t;
        }());
}

TEST(XlsValues, ADateCarriesTheFormatItWasShownWithAndAnErrorItsText) {
    OpenResult r = open_fixture("values.xls");
    ASSERT_TRUE(r.ok()) << r.message;
    const sheet::Sheet& s = r.book->sheets.at(0);
    struct Case {
        int row, col;
        const char* format;  // the code the value carries; "" for a plain number
    };
    for (const Case& c : {
             Case{3, 0, "m/d/yyyy"},                  // built-in 14
             Case{3, 1, "yyyy\"年\"m\"月\"d\"日\""},  // the workbook's own FORMAT record
             Case{3, 2, ""},                          // 0.00" d" shows no date
             Case{3, 3, "[h]"},
             Case{3, 4, "yyyy\"年\"m\"月\"d\"日\""},  // built-in 31, as a Chinese system shows it
             Case{3, 5, "m/d/yyyy h:mm"},             // built-in 22
             Case{3, 6, "hh:mm:ss.000"},
             Case{3, 7, ""},
             Case{3, 8, ""},
             Case{2, 1, "m/d/yyyy"},  // in a MULRK, its own style
             Case{2, 0, ""},
             Case{5, 1, "m/d/yyyy"},  // a formula's result
             Case{1, 0, ""},
         }) {
        SCOPED_TRACE(testing::Message() << "(" << c.row << "," << c.col << ")");
        const sheet::CellValue& v = s.value(c.row, c.col);
        EXPECT_EQ(sheet::format_code(v.format()), c.format);
        EXPECT_EQ(s.type(c.row, c.col) == CellType::Date, *c.format != 0);
    }
    // Every error, whether a BOOLERR or a formula's result, is the text it shows, never a number.
    for (int col = 2; col <= 8; ++col) {
        SCOPED_TRACE(col);
        EXPECT_TRUE(s.value(4, col).is_error());
        EXPECT_TRUE(s.value(4, col).is_text());
        EXPECT_EQ(s.value(4, col).format(), 0);
    }
    EXPECT_TRUE(s.value(5, 4).is_error());
    EXPECT_FALSE(s.value(5, 2).is_error());  // a text is no error
    // A custom date format in a BIFF5 workbook's code page keeps its characters.
    OpenResult b5 = open_fixture("biff5_cp936.xls");
    ASSERT_TRUE(b5.ok()) << b5.message;
    EXPECT_EQ(sheet::format_code(b5.book->sheets.at(0).value(1, 0).format()), "yyyy年m月d日");
}

TEST(XlsValues, AnErrorCodeNoSpreadsheetWritesReadsAsNotAvailable) {
    for (unsigned code : {1u, 8u, 0x2Cu, 0xFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(sheet::text_of(sheet::error_value(code)), "#N/A");
    }
    EXPECT_EQ(sheet::text_of(sheet::error_value(0x2Bu)), "#GETTING_DATA");
}

TEST(XlsValues, WorksheetsAndDialogSheetsInWorkbookOrderHiddenIncluded) {
    OpenResult r = open_fixture("values.xls");
    ASSERT_TRUE(r.ok()) << r.message;
    std::vector<std::string> names;
    for (const auto& s : r.book->sheets) names.push_back(s.name());
    // The sheets the user counts: the dialog sheet is one of them (its tab stands between
    // the others); the chart and the macro sheet are not.
    EXPECT_EQ(names, (std::vector<std::string>{"Values", "隐藏", "Dialog", "Last"}));
    expect_cells(r.book->sheets[1], {{0, 0, CellType::Number, "1.0"}});
    expect_cells(r.book->sheets[2], {{0, 0, CellType::Number, "2.0"}});
    expect_cells(r.book->sheets[3], {{1, 1, CellType::Text, "Hello"}, {0, 0, CellType::Empty, ""}});
    EXPECT_FALSE(r.book->date1904);
}

TEST(XlsValues, OnlySheetReadsTheCellsOfThatWorksheet) {
    OpenResult r = open_fixture("values.xls", 3);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(r.book->sheets.size(), 4u);
    EXPECT_EQ(r.book->sheets[0].rows(), 0);
    EXPECT_EQ(r.book->sheets[1].rows(), 0);
    EXPECT_EQ(r.book->sheets[2].rows(), 0);
    EXPECT_EQ(r.book->sheets[3].name(), "Last");
    expect_cells(r.book->sheets[3], {{1, 1, CellType::Text, "Hello"}});
}

TEST(XlsValues, TheNthSheetCountsADialogSheetButNotAChart) {
    // Tabs: Dialog1 (a dialog sheet without cells), Chart1 (a chart sheet), 数据.
    for (int only_sheet : {-1, 1, 0}) {
        SCOPED_TRACE(only_sheet);
        OpenResult r = open_fixture("dialog_first.xls", only_sheet);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.book->sheets.size(), 2u);
        EXPECT_EQ(r.book->sheets[0].name(), "Dialog1");
        EXPECT_EQ(r.book->sheets[0].rows(), 0);
        EXPECT_EQ(r.book->sheets[1].name(), "数据");
        EXPECT_EQ(r.book->sheets[1].rows(), only_sheet == 0 ? 0 : 2);
        if (only_sheet != 0)
            expect_cells(r.book->sheets[1], {{0, 0, CellType::Text, "姓名"},
                                             {1, 0, CellType::Text, "一中"},
                                             {1, 1, CellType::Number, "85.0"}});
    }
}

TEST(XlsValues, Biff5ByteStringsDecodedByTheWorkbookCodePage) {
    struct Case {
        const char* file;
        const char* text;
    };
    for (const Case& c : {Case{"biff5_cp936.xls", "中文标签"}, Case{"biff5_cp950.xls", "中文標籤"},
                          Case{"biff5_cp932.xls", "日本語"}, Case{"biff5_cp949.xls", "한국어"},
                          Case{"biff5_cp1252.xls", "café €"}}) {
        SCOPED_TRACE(c.file);
        OpenResult r = open_fixture(c.file);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.book->sheets.size(), 1u);
        const sheet::Sheet& s = r.book->sheets[0];
        EXPECT_EQ(s.name(), c.text);
        EXPECT_EQ(s.rows(), 2);
        EXPECT_EQ(s.cols(), 3);
        const std::string t = c.text;
        expect_cells(s, {{0, 0, CellType::Text, c.text},
                         {0, 1, CellType::Text, (t + "!").c_str()},  // RSTRING
                         {1, 0, CellType::Date, "45000.0"},          // custom format in the code page
                         {1, 1, CellType::Number, "12.0"},
                         {1, 2, CellType::Text, (t + "=").c_str()}});  // formula text (STRING)
    }
}

TEST(XlsValues, WorkbookWrittenByALibrary) {
    // xlwt: 1904 date base, strings longer than one record, booleans, many shared strings.
    OpenResult r = open_fixture("xlwt_written.xls");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_TRUE(r.book->date1904);
    ASSERT_EQ(r.book->sheets.size(), 2u);
    const sheet::Sheet& s = r.book->sheets[0];
    EXPECT_EQ(s.name(), "数据");
    EXPECT_EQ(s.rows(), 300);
    EXPECT_EQ(s.cols(), 2);
    std::string zh;
    for (int i = 0; i < 5000; ++i) zh += "中";
    expect_cells(s, {{0, 0, CellType::Text, std::string(9000, 'x').c_str()},
                     {0, 1, CellType::Text, zh.c_str()},
                     {1, 0, CellType::Number, "12.5"},
                     {1, 1, CellType::Number, "85.0"},
                     {2, 0, CellType::Boolean, "1"},
                     {2, 1, CellType::Boolean, "0"},
                     {3, 0, CellType::Date, "45000.25"},
                     {3, 1, CellType::Number, "7.0"},
                     {299, 0, CellType::Text, "行299"},
                     {299, 1, CellType::Number, "373.75"}});
    EXPECT_EQ(r.book->sheets[1].name(), "Empty");
    EXPECT_EQ(r.book->sheets[1].rows(), 0);
    EXPECT_EQ(r.book->sheets[1].cols(), 0);

    OpenResult d = open_fixture("date1904.xls");
    ASSERT_TRUE(d.ok()) << d.message;
    EXPECT_TRUE(d.book->date1904);
    expect_cells(d.book->sheets.at(0), {{0, 0, CellType::Date, "1.0"}});
}

TEST(XlsFailures, EachFailureIsNamed) {
    struct Case {
        const char* file;
        OpenError error;
        const char* key;
    };
    for (const Case& c : {Case{"filepass.xls", OpenError::PasswordProtected, "需要密码"},
                          Case{"encrypted_package.xls", OpenError::PasswordProtected, "需要密码"},
                          Case{"no_workbook.xls", OpenError::Unrecognised, "不是可识别的表格文件格式"},
                          Case{"biff4_in_ole.xls", OpenError::UnsupportedVersion, "不支持的表格文件版本"}}) {
        SCOPED_TRACE(c.file);
        OpenResult r = open_fixture(c.file);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(int(r.error), int(c.error));
        EXPECT_NE(r.message.find(c.key), std::string::npos) << r.message;
    }
}

TEST(XlsFailures, OldBiffStreamsWithoutContainerAreUnsupported) {
    // BIFF2/3/4 files are bare record streams, not compound documents.
    for (unsigned type : {0x0009u, 0x0209u, 0x0409u}) {
        std::string b;
        b.push_back(char(type & 0xFF));
        b.push_back(char(type >> 8));
        b += std::string("\x06\x00\x00\x00\x10\x00\x00\x00\x0a\x00\x00\x00", 12);
        OpenResult r = sheet::open_xls_memory(b, {});
        EXPECT_EQ(int(r.error), int(OpenError::UnsupportedVersion)) << type << " " << r.message;
    }
}

TEST(XlsDamaged, CutOrCorruptedBytesGiveAWorkbookOrAFailure) {
    // Every cut of a real workbook and a walk of byte changes over it: no crash, no hang,
    // and a failure always carries its description.
    for (const char* name : {"values.xls", "biff5_cp936.xls", "xlwt_written.xls", "dialog_first.xls"}) {
        SCOPED_TRACE(name);
        const std::string good = bytes_of(name);
        for (std::size_t cut = 0; cut < good.size(); cut += 97) {
            OpenResult r = sheet::open_xls_memory(std::string_view(good).substr(0, cut), {});
            if (!r.ok()) {
                EXPECT_FALSE(r.message.empty());
            }
        }
        // The container's header and directory, and the workbook records that follow.
        std::string bad = good;
        for (std::size_t i = 0; i < std::min<std::size_t>(bad.size(), 12000); i += 29) {
            const char keep = bad[i];
            for (char v : {char(0x00), char(0xFF), char(keep ^ 0x40)}) {
                bad[i] = v;
                OpenResult r = sheet::open_xls_memory(bad, {});
                if (!r.ok()) {
                    EXPECT_FALSE(r.message.empty());
                }
            }
            bad[i] = keep;
        }
    }
}

namespace {

// A bare BIFF8 record stream (the reader takes one without its container).
struct Biff {
    std::string s;
    Biff& rec(unsigned type, const std::string& data) {
        put16(type);
        put16(unsigned(data.size()));
        s += data;
        return *this;
    }
    void put16(unsigned v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char((v >> 8) & 0xFF));
    }
    static std::string le(std::initializer_list<unsigned> v16) {
        std::string o;
        for (unsigned v : v16) {
            o.push_back(char(v & 0xFF));
            o.push_back(char((v >> 8) & 0xFF));
        }
        return o;
    }
    static std::string number(unsigned r, unsigned c, double d) {
        std::string o = le({r, c, 0});
        o.append(reinterpret_cast<const char*>(&d), 8);
        return o;
    }
};

// A bare BIFF8 (or BIFF5) workbook of a few sheets: the globals (BOF, extra records, one
// BOUNDSHEET per sheet, EOF), then each sheet's substream (BOF, its records, EOF).
struct SheetSpec {
    std::string name;       // BIFF8: ASCII; BIFF5: the bytes in the workbook's code page
    std::string records;    // between the sheet's BOF and EOF
    unsigned entry = 0;     // BOUNDSHEET type: 0 worksheet or dialog sheet, 1 macro, 2 chart
    unsigned bof = 0x0010;  // the sheet's BOF type: 0x0010 worksheet, 0x0020 chart
};

std::string bof(bool biff8, unsigned type) {
    return biff8 ? Biff::le({0x0600, type, 0, 0, 0, 0, 0, 0}) : Biff::le({0x0500, type, 0, 0});
}

std::string book_of(bool biff8, const std::string& globals_extra, const std::vector<SheetSpec>& sheets) {
    auto entry = [&](std::uint32_t pos, const SheetSpec& sh) {
        std::string d = Biff::le({unsigned(pos & 0xFFFF), unsigned(pos >> 16)});
        d.push_back('\0');
        d.push_back(char(sh.entry));
        d.push_back(char(sh.name.size()));
        if (biff8) d.push_back('\0');
        return d + sh.name;
    };
    std::size_t globals = 4 + bof(biff8, 5).size() + globals_extra.size() + 4;
    for (const SheetSpec& sh : sheets) globals += 4 + entry(0, sh).size();
    Biff g;
    g.rec(0x0809, bof(biff8, 5));
    g.s += globals_extra;
    std::size_t pos = globals;
    for (const SheetSpec& sh : sheets) {
        g.rec(0x0085, entry(std::uint32_t(pos), sh));
        pos += 4 + bof(biff8, sh.bof).size() + sh.records.size() + 4;
    }
    g.rec(0x000A, "");
    for (const SheetSpec& sh : sheets) {
        g.rec(0x0809, bof(biff8, sh.bof));
        g.s += sh.records;
        g.rec(0x000A, "");
    }
    return g.s;
}

std::string record(unsigned type, const std::string& data) {
    Biff b;
    b.rec(type, data);
    return b.s;
}

std::string f64_bytes(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

// A formula's cached result as the eight result bytes of a FORMULA record hold it.
std::string formula_result(unsigned kind, unsigned value = 0) {
    return std::string(1, char(kind)) + std::string(1, '\0') + std::string(1, char(value)) +
           std::string(3, '\0') + "\xff\xff";
}

// A FORMULA record of one of the three kinds with an empty formula.
std::string formula(unsigned type, unsigned r, unsigned c, const std::string& result) {
    std::string d = Biff::le({r, c, 0}) + result + Biff::le({0});  // flags
    if (type == 0x0006) d += std::string(4, '\0');                 // chn
    if (type == 0x0406) d += std::string(4, '\0');                 // not used
    d += Biff::le({0});                                            // formula size
    return record(type, d);
}

}  // namespace

TEST(XlsValues, OlderFormulaAndCellRecordsYieldTheirValues) {
    // Records that some programs write into BIFF5/BIFF8 streams: formulas of the older kinds
    // with each kind of cached result, and the oldest cell records. A cell at (r, 0) holds
    // the value, (r, 1) is a plain number after it that must not take a pending text.
    struct Case {
        const char* name;
        std::string records;  // at row r, column 0
        CellType type;
        const char* text;
    };
    auto str8 = [](const std::string& t) {
        return record(0x0207, Biff::le({unsigned(t.size())}) + std::string(1, '\0') + t);
    };
    auto str5 = [](const std::string& t) { return record(0x0207, Biff::le({unsigned(t.size())}) + t); };
    auto str2 = [](const std::string& t) { return record(0x0007, std::string(1, char(t.size())) + t); };
    const std::string attr("\0\0\0", 3);
    for (bool biff8 : {true, false}) {
        SCOPED_TRACE(biff8 ? "BIFF8" : "BIFF5");
        const auto str = biff8 ? str8 : str5;
        std::vector<Case> cases;
        for (unsigned type : {0x0006u, 0x0206u, 0x0406u}) {
            const unsigned r = unsigned(cases.size());
            cases.push_back({"number", formula(type, r, 0, f64_bytes(2.5)), CellType::Number, "2.5"});
            cases.push_back(
                {"text", formula(type, r + 1, 0, formula_result(0)) + str("abc"), CellType::Text, "abc"});
            cases.push_back({"text in the oldest STRING",
                             formula(type, r + 2, 0, formula_result(0)) + str2("old"), CellType::Text,
                             "old"});
            cases.push_back(
                {"boolean", formula(type, r + 3, 0, formula_result(1, 1)), CellType::Boolean, "1"});
            cases.push_back(
                {"error", formula(type, r + 4, 0, formula_result(2, 0x2A)), CellType::Error, "#N/A"});
            cases.push_back({"empty text", formula(type, r + 5, 0, formula_result(3)), CellType::Text, ""});
        }
        auto at = [&] { return unsigned(cases.size()); };
        cases.push_back({"INTEGER", record(0x0002, Biff::le({at(), 0}) + attr + Biff::le({65535})),
                         CellType::Number, "65535.0"});
        cases.push_back({"NUMBER (oldest)", record(0x0003, Biff::le({at(), 0}) + attr + f64_bytes(-0.125)),
                         CellType::Number, "-0.125"});
        cases.push_back({"LABEL (oldest)",
                         record(0x0004, Biff::le({at(), 0}) + attr +
                                            std::string("\x05"
                                                        "label",
                                                        6)),
                         CellType::Text, "label"});
        cases.push_back({"BOOLERR (oldest), boolean",
                         record(0x0005, Biff::le({at(), 0}) + attr + std::string("\x01\x00", 2)),
                         CellType::Boolean, "1"});
        cases.push_back({"BOOLERR (oldest), error",
                         record(0x0005, Biff::le({at(), 0}) + attr + std::string("\x07\x01", 2)),
                         CellType::Error, "#DIV/0!"});
        std::string body;
        for (std::size_t i = 0; i < cases.size(); ++i)
            body += cases[i].records + record(0x0203, Biff::number(unsigned(i), 1, double(i)));
        OpenResult res = sheet::open_xls_memory(book_of(biff8, "", {{"S", body}}), {});
        ASSERT_TRUE(res.ok()) << res.message;
        const sheet::Sheet& s = res.book->sheets.at(0);
        EXPECT_EQ(s.rows(), int(cases.size()));
        EXPECT_EQ(s.cols(), 2);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + " " + cases[i].name);
            expect_cells(s, {{int(i), 0, cases[i].type, cases[i].text},
                             {int(i), 1, CellType::Number, (std::to_string(i) + ".0").c_str()}});
        }
    }
}

TEST(XlsValues, SparseSheetIsReadWithRowsUpToTheirLastCell) {
    // Cells at the corners of the whole 65,536 x 256 grid of the format: the sheet has that
    // extent, and holds each row only as far as its last cell (a full grid would be 16.7
    // million cells).
    struct Case {
        const char* name;
        std::string stream;
        std::vector<CellCase> cells;
    };
    const std::string four =
        record(0x0203, Biff::number(0, 0, 1.0)) + record(0x0203, Biff::number(0, 255, 2.0)) +
        record(0x0203, Biff::number(65535, 0, 3.0)) + record(0x0203, Biff::number(65535, 255, 4.0));
    const std::vector<Case> cases = {
        {"two corners (fixture)",
         bytes_of("huge_area.xls"),
         {{0, 0, CellType::Number, "1.0"},
          {65535, 255, CellType::Number, "2.0"},
          {0, 255, CellType::Empty, ""},
          {65535, 0, CellType::Empty, ""},
          {30000, 100, CellType::Empty, ""}}},
        {"four corners",
         book_of(true, "", {{"S", four}}),
         {{0, 0, CellType::Number, "1.0"},
          {0, 255, CellType::Number, "2.0"},
          {65535, 0, CellType::Number, "3.0"},
          {65535, 255, CellType::Number, "4.0"},
          {1, 0, CellType::Empty, ""},
          {65534, 255, CellType::Empty, ""}}},
        // Two sheets of that kind in one workbook, and a dense one after them.
        {"two sparse sheets and a dense one",
         book_of(true, "", {{"A", four}, {"B", four}, {"C", record(0x0203, Biff::number(1, 1, 5.0))}}),
         {{65535, 255, CellType::Number, "4.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenResult r = sheet::open_xls_memory(c.stream, {});
        ASSERT_TRUE(r.ok()) << r.message;
        const sheet::Sheet& s = r.book->sheets.at(0);
        EXPECT_EQ(s.rows(), 65536);
        EXPECT_EQ(s.cols(), 256);
        EXPECT_TRUE(s.sparse());
        expect_cells(s, c.cells);
        std::size_t held = 0;
        for (int i = 0; i < s.rows(); ++i) held += s.row(i).size();
        EXPECT_LE(held, 512u);
        if (r.book->sheets.size() == 3) {
            EXPECT_TRUE(r.book->sheets[1].sparse());
            EXPECT_FALSE(r.book->sheets[2].sparse());
            expect_cells(r.book->sheets[2], {{1, 1, CellType::Number, "5.0"}, {0, 0, CellType::Empty, ""}});
        }
    }
}

TEST(XlsDamaged, ManySheetEntriesOnOneSparseSheetAreRefused) {
    // Each sheet alone is read, sparse: a list of 65,536 rows for its two cells. Three
    // hundred entries for it would hold twenty million rows for six hundred cells.
    const unsigned kSheets = 300;
    Biff g;
    g.rec(0x0809, Biff::le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    const std::size_t globals_size = g.s.size() + kSheets * (4 + 10) + 4;
    for (unsigned i = 0; i < kSheets; ++i)
        g.rec(0x0085, Biff::le({unsigned(globals_size & 0xFFFF), unsigned(globals_size >> 16), 0}) +
                          std::string("\x02\x00"
                                      "S",
                                      3) +
                          std::string(1, char('A' + i % 26)));
    g.rec(0x000A, "");
    ASSERT_EQ(g.s.size(), globals_size);
    g.rec(0x0809, Biff::le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    g.rec(0x0203, Biff::number(0, 0, 1.0)).rec(0x0203, Biff::number(65535, 255, 2.0)).rec(0x000A, "");

    OpenResult one = sheet::open_xls_memory(g.s, [] {
        sheet::OpenOptions o;
        o.only_sheet = 0;
        return o;
    }());
    ASSERT_TRUE(one.ok()) << one.message;
    EXPECT_EQ(one.book->sheets.at(0).rows(), 65536);
    OpenResult all = sheet::open_xls_memory(g.s, {});
    EXPECT_EQ(int(all.error), int(OpenError::TooLarge)) << all.message;
}

TEST(XlsDamaged, ManySheetEntriesOnOneDenseSheetEndCleanly) {
    // Two thousand entries for one sheet of a thousand cells would be two million cells
    // read from a file of 46 KB; the walk over the records is bounded instead.
    const unsigned kSheets = 2000;
    Biff g;
    g.rec(0x0809, Biff::le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    const std::size_t globals_size = g.s.size() + kSheets * (4 + 10) + 4;
    for (unsigned i = 0; i < kSheets; ++i)
        g.rec(0x0085, Biff::le({unsigned(globals_size & 0xFFFF), unsigned(globals_size >> 16), 0}) +
                          std::string("\x02\x00"
                                      "S",
                                      3) +
                          std::string(1, char('A' + i % 26)));
    g.rec(0x000A, "");
    g.rec(0x0809, Biff::le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    for (unsigned i = 0; i < 1000; ++i) g.rec(0x0203, Biff::number(i / 10, i % 10, double(i)));
    g.rec(0x000A, "");
    OpenResult r = sheet::open_xls_memory(g.s, {});
    EXPECT_EQ(int(r.error), int(OpenError::Damaged)) << r.message;
    EXPECT_FALSE(r.message.empty());
}

TEST(XlsValues, SharedStringsBeyondTheStatedCount) {
    // Some writers state fewer unique strings than they write; every string is kept.
    Biff g;
    g.rec(0x0809, Biff::le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    const std::size_t globals_size = g.s.size() + (4 + 10) + (4 + 8 + 3 * 5) + 4;
    g.rec(0x0085, Biff::le({unsigned(globals_size), 0, 0}) + std::string("\x02\x00"
                                                                         "S1",
                                                                         4));
    g.rec(0x00FC, Biff::le({3, 0, 1, 0}) + std::string("\x02\x00\x00"
                                                       "ab"
                                                       "\x02\x00\x00"
                                                       "cd"
                                                       "\x02\x00\x00"
                                                       "ef",
                                                       15));
    g.rec(0x000A, "");
    ASSERT_EQ(g.s.size(), globals_size);
    g.rec(0x0809, Biff::le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    g.rec(0x00FD, Biff::le({0, 0, 0, 2, 0})).rec(0x000A, "");
    OpenResult r = sheet::open_xls_memory(g.s, {});
    ASSERT_TRUE(r.ok()) << r.message;
    expect_cells(r.book->sheets.at(0), {{0, 0, CellType::Text, "ef"}});
}

TEST(XlsValues, LabelContinuedInContinueRecords) {
    // A label of 10000 characters: 8000 in the LABEL record, the rest (wide) after a split.
    Biff g;
    g.rec(0x0809, Biff::le({0x0600, 0x0005, 0, 0, 0, 0, 0, 0}));
    const std::size_t globals_size = g.s.size() + (4 + 10) + 4;
    g.rec(0x0085, Biff::le({unsigned(globals_size), 0, 0}) + std::string("\x02\x00"
                                                                         "S1",
                                                                         4));
    g.rec(0x000A, "");
    g.rec(0x0809, Biff::le({0x0600, 0x0010, 0, 0, 0, 0, 0, 0}));
    g.rec(0x0204, Biff::le({0, 0, 0, 10000}) + std::string(1, '\0') + std::string(8000, 'x'));
    std::string rest(1, '\x01');
    for (int i = 0; i < 2000; ++i) rest += std::string("\x2d\x4e", 2);  // 中
    g.rec(0x003C, rest);
    g.rec(0x0203, Biff::number(0, 1, 2.0));
    g.rec(0x000A, "");
    OpenResult r = sheet::open_xls_memory(g.s, {});
    ASSERT_TRUE(r.ok()) << r.message;
    std::string want(8000, 'x');
    for (int i = 0; i < 2000; ++i) want += "中";
    sheet::CellValue v;
    ASSERT_TRUE(r.book->sheets.at(0).cell(0, 0, &v));
    EXPECT_EQ(sheet::text_of(v), want);
    expect_cells(r.book->sheets[0], {{0, 1, CellType::Number, "2.0"}});
}

TEST(XlsDamaged, InputsFoundByFuzzing) {
    // Each once made the reader crash, hang or take far too long; see fixtures/xls/fuzz.
    for (const char* name :
         {"slow-globals-1.xls", "sparse-sheet-1.xls", "tall-sheet-1.xls", "damaged-directory-1.xls"}) {
        SCOPED_TRACE(name);
        OpenResult r = open_fixture(std::string("fuzz/") + name);
        if (!r.ok()) {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

TEST(XlsHelpers, StreamTakenInPlaceWhenItsSectorsFollowEachOther) {
    // xlwt writes the workbook stream in one piece: it is read where it lies. (Streams
    // gathered from scattered sectors are copied; the corpus test meets many of them.)
    const std::string big = bytes_of("xlwt_written.xls");
    sheet::xls::StreamResult a = sheet::xls::read_workbook_stream(big);
    ASSERT_EQ(int(a.error), int(OpenError::None));
    EXPECT_TRUE(a.stream.empty());
    EXPECT_TRUE(a.view.data() >= big.data() && a.view.data() + a.view.size() <= big.data() + big.size());
    ASSERT_GE(a.view.size(), 4u);
    EXPECT_EQ(a.view.substr(0, 2), std::string_view("\x09\x08", 2));  // BOF
}

TEST(XlsHelpers, BrokenTextBecomesReplacementCharacters) {
    // A GBK lead byte cut off at the end, and one followed by a byte that cannot follow it.
    sheet::xls::CodePage gbk(936);
    std::string out;
    gbk.decode(std::string_view("\xd6\xd0\xce", 3), out);
    EXPECT_EQ(out, "中\xef\xbf\xbd");
    out.clear();
    gbk.decode(std::string_view("a\x81\x7f"
                                "b",
                                4),
               out);
    EXPECT_NE(out.find("\xef\xbf\xbd"), std::string::npos) << out;
    EXPECT_EQ(out.front(), 'a');
    EXPECT_EQ(out.back(), 'b');
    // UTF-16: a pair, a lone high surrogate, a lone low surrogate.
    const unsigned char u[] = {0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8, 0x41, 0x00, 0x00, 0xDC};
    out.clear();
    sheet::xls::append_utf16le(u, 5, out);
    EXPECT_EQ(out,
              "\xf0\x9f\x98\x80\xef\xbf\xbd"
              "A"
              "\xef\xbf\xbd");
}

TEST(XlsHelpers, DateFormats) {
    struct Case {
        const char* format;
        bool date;
    };
    for (const Case& c : {Case{"yyyy-mm-dd", true},
                          Case{"d/m/yy h:mm", true},
                          Case{"hh:mm:ss", true},
                          Case{"mm:ss.0", true},
                          Case{"[h]:mm:ss", true},
                          Case{"yyyy\"年\"m\"月\"", true},
                          Case{"[$-804]yyyy年m月d日", true},
                          Case{"[DBNum1][$-804]m\"月\"d\"日\"", true},
                          Case{"General", false},
                          Case{"0.00", false},
                          Case{"#,##0;[Red]-#,##0", false},
                          Case{"0.00\" days\"", false},
                          Case{"\\d\\a\\y 0", false},
                          Case{"[h]", true},
                          Case{"[Red][<=100]0", false},
                          Case{"0年", true},
                          Case{"@", false},
                          Case{"0.00E+00", false},
                          Case{"_(* #,##0_)", false},
                          Case{"\"Mon\" 0", false}}) {
        EXPECT_EQ(sheet::is_date_format_code(c.format), c.date) << c.format;
    }
    for (unsigned i : {14u, 17u, 22u, 27u, 36u, 45u, 47u, 50u, 58u})
        EXPECT_TRUE(sheet::is_date_format_id(i)) << i;
    for (unsigned i : {0u, 1u, 13u, 23u, 26u, 37u, 44u, 48u, 49u, 59u, 164u})
        EXPECT_FALSE(sheet::is_date_format_id(i)) << i;
}

TEST(XlsHelpers, CodePagesOfOlderWorkbooks) {
    // Byte strings of BIFF5 workbooks in the code pages that Macintosh and Chinese offices'
    // programs name: each byte string and the text it holds.
    struct Case {
        unsigned codepage;
        std::string bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {10000, "caf\x8e \xdb \xc6 \xde", "café € ∆ ﬁ"},  // Mac Roman
        {32768, "caf\x8e", "café"},                       // Mac Roman, as Excel 5 for Mac names it
        {10029,
         "\xfc\x97"
         "d\x90 \x89"
         "e\xe4"
         "tina",
         "Łódź Čeština"},                                      // Mac Central European
        {10006, "\xb0\xf5\xdc\xee\xe1", "Αθήνα"},              // Mac Greek
        {10007, "\x8c\xee\xf1\xea\xe2\xe0 \xa2", "Москва Ґ"},  // Mac Cyrillic
        {10017, "\xa2\xb6", "Ґґ"},                             // Mac Ukrainian
        {10081, "\xdcstanbul \xdb", "İstanbul ğ"},             // Mac Turkish
        {10079, "\xde\x97r \xdd", "Þór ð"},                    // Mac Icelandic
        {10010,
         "\xde"
         "ar\xbe \xaf",
         "Țară Ș"},  // Mac Romanian
        {10082,
         "\xd0"
         "akovo \xbe",
         "Đakovo ž"},  // Mac Croatian
        // Mac Simplified Chinese: GB2312, its own single bytes, GBK beyond GB2312, and a
        // second byte (0xA0) that is not taken for a single byte of its own.
        {10008, "\xd6\xd0\xce\xc4\xa1\xa4\xfd\xfe\xff\x80\xa0", "中文·©™…ü\xc2\xa0"},
        {10008, "\x81@\xb0\xa0", "丂盃"},
        {10001, "\x93\xfa\x96{\x8c\xea\xb1\xfd\x80", "日本語ｱ©\\"},  // Mac Japanese
        {10002, "\xa4\xa4\xa4\xe5\xfe", "中文™"},                    // Mac Traditional Chinese
        {10003, "\xc7\xd1\xb1\xb9\xbe\xee", "한국어"},               // Mac Korean
        {936,
         "\xd6\xd0\xce\xc4\x81@\xe9"
         "F\x80",
         "中文丂镕€"},  // GBK beyond GB2312
        {54936,
         "\x95"
         "2\x82"
         "6",
         "𠀀"},                      // GB18030, four bytes
        {10004, "caf\x8e", "café"},  // a Macintosh script without a table: Latin as Mac Roman
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + c.text);
        sheet::xls::CodePage cp(c.codepage);
        std::string out;
        cp.decode(c.bytes, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(XlsValues, Biff5TextsInMacintoshAndChineseCodePages) {
    // Whole workbooks: the sheet name, a label, a rich label and a formula's text, each in
    // the code page the workbook names.
    struct Case {
        unsigned codepage;
        std::string bytes;
        const char* text;
    };
    for (const Case& c : {Case{10000, "Caf\x8e \xdb", "Café €"},
                          Case{10029,
                               "\xfc\x97"
                               "d\x90",
                               "Łódź"},
                          Case{10008, "\xd6\xd0\xce\xc4\xfd", "中文©"}, Case{936, "\xd6\xd0\x81@", "中丂"},
                          Case{10007, "\x8c\xee\xf1\xea\xe2\xe0", "Москва"}}) {
        SCOPED_TRACE(c.text);
        const std::string cp = record(0x0042, Biff::le({c.codepage}));
        const std::string len = Biff::le({unsigned(c.bytes.size())});
        const std::string body = record(0x0204, Biff::le({0, 0, 0}) + len + c.bytes) +
                                 record(0x00D6, Biff::le({0, 1, 0}) + len + c.bytes + std::string(1, '\0')) +
                                 formula(0x0006, 0, 2, formula_result(0)) + record(0x0207, len + c.bytes);
        OpenResult r = sheet::open_xls_memory(book_of(false, cp, {{c.bytes, body}}), {});
        ASSERT_TRUE(r.ok()) << r.message;
        const sheet::Sheet& s = r.book->sheets.at(0);
        EXPECT_EQ(s.name(), c.text);
        expect_cells(
            s,
            {{0, 0, CellType::Text, c.text}, {0, 1, CellType::Text, c.text}, {0, 2, CellType::Text, c.text}});
    }
}
