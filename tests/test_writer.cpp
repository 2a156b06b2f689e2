// The xlsx writer, tested by opening what it wrote: the sheet's XML is read back from the
// zip package and decoded the way spreadsheet readers decode it.
#include <gtest/gtest.h>

#include <expat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/reasons.h"
#include "sheet/writer.h"
#include "sheet/writer_deflate_level.h"
#include "support/test_support.h"
#include "support/xlsx_output.h"

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

CellValue T(const std::string& s) { return CellValue::text(s); }
CellValue D(double d) { return CellValue::decimal(d); }
CellValue I(std::int64_t i) { return CellValue::integer(i); }

// ---- reading back --------------------------------------------------------------------------

std::string zipEntry(const std::string& path, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return "<no zip>";
    std::string out = "<no entry>";
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) == 0) {
        zip_file_t* f = zip_fopen(z, name.c_str(), 0);
        if (f) {
            out.assign(st.size, '\0');
            zip_int64_t got = zip_fread(f, out.data(), st.size);
            if (got != zip_int64_t(st.size)) out = "<short read>";
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}

// Decodes the format's _xHHHH_ escapes as readers do.
std::string decodeEscapes(const std::string& s) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) && hex(s[i + 3]) &&
            hex(s[i + 4]) && hex(s[i + 5]) && s[i + 6] == '_') {
            unsigned cp = unsigned(std::stoul(s.substr(i + 2, 4), nullptr, 16));
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The shared strings as saved: their count attributes and their texts (escapes decoded).
struct SharedStrings {
    std::string count, unique;
    std::vector<std::string> texts;
};

SharedStrings readSharedStrings(const std::string& path) {
    struct State {
        SharedStrings s;
        bool inText = false;
    } st;
    const std::string xml = zipEntry(path, "xl/sharedStrings.xml");
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &st);
    XML_SetElementHandler(
        p,
        [](void* ud, const XML_Char* name, const XML_Char** atts) {
            auto* st = static_cast<State*>(ud);
            const std::string n = name;
            if (n == "sst") {
                for (int i = 0; atts[i]; i += 2) {
                    if (std::string(atts[i]) == "count") st->s.count = atts[i + 1];
                    if (std::string(atts[i]) == "uniqueCount") st->s.unique = atts[i + 1];
                }
            } else if (n == "si") {
                st->s.texts.emplace_back();
            } else if (n == "t") {
                st->inText = true;
            }
        },
        [](void* ud, const XML_Char* name) {
            auto* st = static_cast<State*>(ud);
            if (std::string(name) == "t") {
                st->inText = false;
                st->s.texts.back() = decodeEscapes(st->s.texts.back());
            }
        });
    XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
        auto* st = static_cast<State*>(ud);
        if (st->inText) st->s.texts.back().append(s, std::size_t(len));
    });
    const bool ok = XML_Parse(p, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok) st.s.count = "<not well-formed>";
    return st.s;
}

struct Cell {
    std::string type;   // the t attribute
    std::string value;  // <v> text, the inline string decoded, or the shared string referred to
    bool formula = false;
    std::string style;  // the s attribute
    std::string index;  // of a shared string: its number
};

struct SheetXml {
    std::map<std::string, Cell> cells;  // by reference such as "B3"
    bool wellFormed = false;
};

struct ParseState {
    SheetXml* sheet = nullptr;
    std::string ref;
    Cell cell;
    bool inCell = false;
    bool inText = false;
    std::string text;
};

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* st = static_cast<ParseState*>(ud);
    std::string n = name;
    if (n == "c") {
        st->inCell = true;
        st->cell = Cell();
        st->ref.clear();
        for (int i = 0; atts[i]; i += 2) {
            if (std::string(atts[i]) == "r") st->ref = atts[i + 1];
            if (std::string(atts[i]) == "t") st->cell.type = atts[i + 1];
            if (std::string(atts[i]) == "s") st->cell.style = atts[i + 1];
        }
    } else if (st->inCell && (n == "v" || n == "t")) {
        st->inText = true;
        st->text.clear();
    } else if (st->inCell && n == "f") {
        st->cell.formula = true;
    }
}

void XMLCALL onEnd(void* ud, const XML_Char* name) {
    auto* st = static_cast<ParseState*>(ud);
    std::string n = name;
    if (n == "v" && st->inText) {
        st->cell.value = st->text;
        st->inText = false;
    } else if (n == "t" && st->inText) {
        st->cell.value += decodeEscapes(st->text);
        st->inText = false;
    } else if (n == "c") {
        st->sheet->cells[st->ref] = st->cell;
        st->inCell = false;
    }
}

void XMLCALL onText(void* ud, const XML_Char* s, int len) {
    auto* st = static_cast<ParseState*>(ud);
    if (st->inText) st->text.append(s, std::size_t(len));
}

SheetXml readSheet(const std::string& path) {
    SheetXml sheet;
    std::string xml = zipEntry(path, "xl/worksheets/sheet1.xml");
    ParseState st;
    st.sheet = &sheet;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &st);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    sheet.wellFormed = XML_Parse(p, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    // A cell of a shared string reads as its text, as readers read it.
    const SharedStrings sst = readSharedStrings(path);
    for (auto& [ref, cell] : sheet.cells) {
        if (cell.type != "s") continue;
        cell.index = cell.value;
        const std::size_t k = std::size_t(std::stoul(cell.value));
        cell.value = k < sst.texts.size() ? sst.texts[k] : "<no shared string " + cell.value + ">";
    }
    return sheet;
}

std::string ref(int row, int col) {  // 1-based
    std::string letters;
    for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// ---- round trip ------------------------------------------------------------------------------

TEST(Writer, RoundTripCellByCell) {
    const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600
    // Each row: what goes in, and for each cell what a reader gets back ("" = no cell).
    struct Expect {
        std::string type;
        std::string value;
    };
    struct Case {
        std::string name;
        CellValue in;
        Expect out;
    };
    const std::vector<Case> cases = {
        {"integer", I(85), {"", "85"}},
        {"negative integer", I(-3), {"", "-3"}},
        {"decimal", D(2.5), {"", "2.5"}},
        {"decimal 85.0", D(85), {"", "85"}},
        {"15 digits", D(123456789012345.0), {"", "123456789012345"}},
        {"15 digit fraction", D(0.123456789012345), {"", "0.123456789012345"}},
        {"small", D(1.5e-10), {"", "1.5E-10"}},
        {"large", D(1e300), {"", "1E+300"}},
        {"negative zero", D(-0.0), {"", "-0"}},
        {"text", T("abc"), {"s", "abc"}},
        {"Chinese", T("合计 金额"), {"s", "合计 金额"}},
        {"formula-like text", T("=SUM(A1:A3)"), {"s", "=SUM(A1:A3)"}},
        {"blanks kept", T("  x  "), {"s", "  x  "}},
        {"xml specials", T("a&b<c>\"d'"), {"s", "a&b<c>\"d'"}},
        {"tab, line feed, carriage return", T("a\tb\nc\r\nd"), {"s", "a\tb\nc\r\nd"}},
        {"control characters",
         T("a\x01"
           "b\x1f"
           "c\x0b"),
         {"s",
          "a\x01"
          "b\x1f"
          "c\x0b"}},
        {"NUL byte", T(std::string("a\0b", 3)), {"s", std::string("a\0b", 3)}},
        {"literal _x0041_", T("_x0041_"), {"s", "_x0041_"}},
        {"literal _x005F_ and lower-case hex", T("a_x005F_b_x00e9_"), {"s", "a_x005F_b_x00e9_"}},
        {"not an escape", T("_xZZZZ_ _x12_ _x0041"), {"s", "_xZZZZ_ _x12_ _x0041"}},
        {"U+FFFF",
         T("a\xEF\xBF\xBF"
           "b"),
         {"s",
          "a\xEF\xBF\xBF"
          "b"}},
        {"astral character", T(astral), {"s", astral}},
        {"broken UTF-8 becomes U+FFFD",
         T("a\xFF"
           "b"),
         {"s",
          "a\xEF\xBF\xBD"
          "b"}},
        {"inf", D(kInf), {"s", "inf"}},
        {"-inf", D(-kInf), {"s", "-inf"}},
        {"nan", D(kNaN), {"s", "nan"}},
        // An integer that no double holds is written as its digits (an identity number keeps
        // its last digits); one that a double holds, however large, stays a number.
        {"18-digit identity number", CellValue::integer_from_digits("110101199003074578"),
         {"s", "110101199003074578"}},
        {"2^53 + 1", I(9007199254740993), {"s", "9007199254740993"}},
        {"largest 64-bit integer", I(std::numeric_limits<std::int64_t>::max()), {"s", "9223372036854775807"}},
        {"smallest 64-bit integer, a power of two", I(std::numeric_limits<std::int64_t>::min()),
         {"", "-9223372036854775808"}},
        {"2^53", I(9007199254740992), {"", "9007199254740992"}},
        {"2^60", I(std::int64_t(1) << 60), {"", "1152921504606846976"}},
        {"10^20, exactly a double", CellValue::integer_from_digits("100000000000000000000"),
         {"", "100000000000000000000"}},
        {"30 digits", CellValue::integer_from_digits("123456789012345678901234567890"),
         {"s", "123456789012345678901234567890"}},
        {"integer beyond the doubles stays exact as text",
         CellValue::integer_from_digits("1" + std::string(400, '0')),
         {"s", "1" + std::string(400, '0')}},
        {"empty text writes nothing", T(""), {"", ""}},
    };
    // One case per row, in column B; column A holds the row number so no row is empty.
    RowList rows;
    for (std::size_t i = 0; i < cases.size(); ++i) rows.push_back(Row{I(std::int64_t(i + 1)), cases[i].in});
    rows.push_back(Row{});                      // an empty row
    rows.push_back(Row{T(""), T(""), T("x")});  // a row that starts late
    std::string path = testsupport::tempDir() + "/out.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    EXPECT_EQ(error, "");

    SheetXml sheet = readSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string r = ref(int(i + 1), 2);
        auto it = sheet.cells.find(r);
        if (c.out.value.empty() && c.out.type.empty()) {
            EXPECT_EQ(it, sheet.cells.end()) << c.name;
            continue;
        }
        ASSERT_NE(it, sheet.cells.end()) << c.name;
        EXPECT_EQ(it->second.type, c.out.type) << c.name;
        EXPECT_FALSE(it->second.formula) << c.name;
        if (c.out.type.empty() && c.in.is_number()) {
            // Numbers: compare as numbers.
            double expected =
                c.in.is_decimal() ? c.in.decimal_value() : std::strtod(c.out.value.c_str(), nullptr);
            EXPECT_EQ(std::strtod(it->second.value.c_str(), nullptr), expected)
                << c.name << ": " << it->second.value;
        } else {
            EXPECT_EQ(it->second.value, c.out.value) << c.name;
        }
    }
    int n = int(cases.size());
    EXPECT_EQ(sheet.cells.count(ref(n + 1, 1)), 0u);
    EXPECT_EQ(sheet.cells.count(ref(n + 2, 1)), 0u);
    EXPECT_EQ(sheet.cells.count(ref(n + 2, 2)), 0u);
    ASSERT_EQ(sheet.cells.count(ref(n + 2, 3)), 1u);
    EXPECT_EQ(sheet.cells[ref(n + 2, 3)].value, "x");

    // One worksheet, the writer's default one.
    std::string workbook = zipEntry(path, "xl/workbook.xml");
    EXPECT_NE(workbook.find("name=\"Sheet1\""), std::string::npos);
    EXPECT_EQ(zipEntry(path, "xl/worksheets/sheet2.xml"), "<no entry>");
}

TEST(Writer, DecimalsOfFifteenDigitsComeBackExactly) {
    // The library prints 16 significant digits, so values needing 17 may come back one unit
    // in the last place off; values of up to 15 significant digits are exact.
    const std::vector<double> values = {0.1,    0.3,      1.0 / 8,  3.14159265358979,     999999999999999.0,
                                        1e-300, -7.25e21, 45000.75, 0.000123456789012345, 12345.6789};
    RowList rows;
    for (double v : values) rows.push_back(Row{D(v)});
    std::string path = testsupport::tempDir() + "/digits.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    SheetXml sheet = readSheet(path);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(std::strtod(sheet.cells[ref(int(i + 1), 1)].value.c_str(), nullptr), values[i])
            << values[i];
}

// Every decimal comes back as the very double that was saved, those that need 17 significant
// digits included.
TEST(Writer, DecimalsComeBackExactly) {
    const std::vector<double> values = {0.1 + 0.2,
                                        1.0 / 3,
                                        2.0 / 3,
                                        123456.78901234567,
                                        9007199254740993.0,
                                        1e23,
                                        5e-324,
                                        std::numeric_limits<double>::max(),
                                        -std::numeric_limits<double>::min(),
                                        0.000123456789012345678,
                                        43831.123456789012};
    RowList rows;
    for (double v : values) rows.push_back(Row{D(v)});
    std::string path = testsupport::tempDir() + "/exact.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    SheetXml sheet = readSheet(path);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& text = sheet.cells[ref(int(i + 1), 1)].value;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), values[i]) << text;
    }
}

// Every text goes into the workbook's shared strings, as spreadsheet programs write them: each
// text once however many cells hold it (one shared block, as a reader gives a workbook's shared
// string, or copies of the same characters), long or short, and every cell refers to it. The
// characters come back as they were, escapes and white space included; count and uniqueCount
// say how many cells refer to the strings and how many strings there are.
TEST(Writer, TextsAreWrittenOnceInTheSharedStrings) {
    std::string longText;
    while (longText.size() < 32000) longText += "长文本 long text <&> 0123456789 第二行\n";
    const CellValue shared = T(longText);  // one block in every cell
    const std::string awkward =
        " _x0041_ a\x01"
        "b\r\n\xF0\x9F\x98\x80 &<> " +
        std::string(60, 'y') + " ";
    RowList rows;
    for (int r = 0; r < 2000; ++r)
        rows.push_back(Row{shared, T(awkward), T("短文本"),
                           T("只出现一次的文本：" + std::to_string(r)), I(r)});
    const std::string path = testsupport::tempDir() + "/shared.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;

    // Written in full, the long text alone would make 64 MB.
    EXPECT_LT(zipEntry(path, "xl/worksheets/sheet1.xml").size(), 1000000u);
    const SharedStrings sst = readSharedStrings(path);
    EXPECT_EQ(sst.unique, std::to_string(3 + 2000));
    EXPECT_EQ(sst.count, std::to_string(4 * 2000));
    ASSERT_EQ(sst.texts.size(), 3u + 2000u);
    EXPECT_TRUE(sst.texts[0] == longText) << "the long text changed";
    EXPECT_EQ(sst.texts[1], awkward);
    EXPECT_EQ(sst.texts[2], "短文本");
    EXPECT_EQ(sst.texts[3], "只出现一次的文本：0");
    EXPECT_EQ(sst.texts[4], "只出现一次的文本：1");

    SheetXml sheet = readSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    for (int r = 1; r <= 2000; ++r) {
        for (int c = 1; c <= 4; ++c) ASSERT_EQ(sheet.cells[ref(r, c)].type, "s") << ref(r, c);
        ASSERT_EQ(sheet.cells[ref(r, 1)].index, "0") << r;
        ASSERT_EQ(sheet.cells[ref(r, 2)].index, "1") << r;
        ASSERT_EQ(sheet.cells[ref(r, 3)].index, "2") << r;
        ASSERT_EQ(sheet.cells[ref(r, 4)].index, std::to_string(2 + r)) << r;
        ASSERT_EQ(sheet.cells[ref(r, 5)].type, "") << r;
    }
    EXPECT_TRUE(sheet.cells["A1"].value == longText);
    EXPECT_EQ(sheet.cells["B1"].value, awkward);

    // Copies of the same characters are recognised as the same text.
    RowList copies;
    for (int r = 0; r < 500; ++r) copies.push_back(Row{T(longText), T("是"), T(std::string(300, 'k'))});
    ASSERT_TRUE(sheet::save_xlsx(path, copies, &error)) << error;
    EXPECT_LT(zipEntry(path, "xl/worksheets/sheet1.xml").size(), 200000u);
    EXPECT_EQ(readSharedStrings(path).texts.size(), 3u);
    EXPECT_EQ(readSharedStrings(path).count, "1500");

    // A workbook without texts has empty shared strings.
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{I(1), D(2.5)}}, &error)) << error;
    EXPECT_EQ(readSharedStrings(path).unique, "0");
    EXPECT_EQ(readSharedStrings(path).count, "0");
}

// A shared-strings table far bigger than the writer remembers: every cell still reads back its
// own text, whether the texts repeat close together or far apart.
TEST(Writer, TextsRepeatedFarApartStillReadBackRight) {
    RowList rows;
    for (int r = 0; r < 150000; ++r)
        rows.push_back(Row{T("编号" + std::to_string(r)), T("部门" + std::to_string(r % 7)),
                           T("往来" + std::to_string((r * 7919) % 100003))});
    const std::string path = testsupport::tempDir() + "/many.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    SheetXml sheet = readSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    for (int r = 0; r < 150000; ++r)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(sheet.cells[ref(r + 1, c + 1)].value, std::string(rows[r][c].text_view())) << ref(r + 1, c + 1);
    // The seven departments are each written once.
    const SharedStrings sst = readSharedStrings(path);
    EXPECT_EQ(std::count(sst.texts.begin(), sst.texts.end(), "部门3"), 1);
}

// Handed over in batches, rows of repeated long texts give the same cells, shared or not, as
// one save of them all.
TEST(Writer, RowStreamSharesTextsAsOneSaveWould) {
    const std::string dir = testsupport::tempDir();
    RowList all;
    sheet::XlsxRowStream stream(dir + "/streamed.xlsx");
    for (int b = 0; b < 20; ++b) {
        RowList batch;
        for (int r = 0; r < 50; ++r)
            batch.push_back(Row{T(std::string(100 + (b * 50 + r) % 7, 'a')),
                                T("第" + std::to_string(b) + "批" + std::string(80, '-')), I(r)});
        all.insert(all.end(), batch.begin(), batch.end());
        stream.add_rows(std::move(batch));
    }
    std::string error;
    ASSERT_TRUE(stream.finish(&error)) << error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", all, &error)) << error;
    const SheetXml streamed = readSheet(dir + "/streamed.xlsx"), whole = readSheet(dir + "/whole.xlsx");
    EXPECT_EQ(whole.cells.size(), all.size() * 3);
    EXPECT_EQ(streamed.cells.size(), whole.cells.size());
    for (const auto& [ref, cell] : whole.cells) {
        ASSERT_TRUE(streamed.cells.count(ref)) << ref;
        EXPECT_EQ(streamed.cells.at(ref).value, cell.value) << ref;
        EXPECT_EQ(streamed.cells.at(ref).type, cell.type) << ref;
    }
    EXPECT_EQ(whole.cells.at("A8").type, "s");
    EXPECT_EQ(readSharedStrings(dir + "/streamed.xlsx").texts, readSharedStrings(dir + "/whole.xlsx").texts);
    EXPECT_EQ(readSharedStrings(dir + "/whole.xlsx").texts.size(), 7u + 20u);
}

TEST(Writer, XlsxOutputAppendsRowsInOrder) {
    testsupport::XlsxOutput out;
    out.append_texts({"标题"});
    out.append_texts({"a", "", "c"});
    out.append_row(Row{I(1), D(2.5)});
    EXPECT_EQ(out.row_count(), 3u);
    std::string path = testsupport::tempDir() + "/rows.xlsx";
    std::string error;
    ASSERT_TRUE(out.save(path, error)) << error;
    SheetXml sheet = readSheet(path);
    EXPECT_EQ(sheet.cells["A1"].value, "标题");
    EXPECT_EQ(sheet.cells["A2"].value, "a");
    EXPECT_EQ(sheet.cells.count("B2"), 0u);
    EXPECT_EQ(sheet.cells["C2"].value, "c");
    EXPECT_EQ(sheet.cells["A3"].value, "1");
    EXPECT_EQ(sheet.cells["B3"].value, "2.5");
    EXPECT_EQ(sheet.cells.size(), 5u);
}

// Every part is deflated at the fast level: the package's own record of it (bits 1-2 of a
// local header's flags are 11 for the fastest levels) shows the save really goes through the
// program's choice rather than the library's default.
TEST(Writer, PartsAreDeflatedAtTheFastLevel) {
    RowList rows;
    for (int r = 0; r < 200; ++r) rows.push_back(Row{I(r), T("第" + std::to_string(r) + "行"), D(r * 0.5)});
    const std::string path = testsupport::tempDir() + "/fast.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
    };
    int parts = 0;
    for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos && at + 30 <= bytes.size();
         at = bytes.find("PK\x03\x04", at + 4)) {
        const std::string name = bytes.substr(at + 30, u16(at + 26));
        if (u16(at + 8) != 8) continue;  // stored, not deflated
        EXPECT_EQ(u16(at + 6) & 6u, 6u) << name;
        ++parts;
    }
    EXPECT_GE(parts, 5);
    EXPECT_EQ(readSheet(path).cells["B200"].value, "第199行");
}

// The fast level comes from the program's own minizip entry point (writer_deflate_level.cpp):
// every part of a saved workbook is opened through it. Should the library stop calling it (a
// new version, a changed link), the count stays put and this fails, even where the parts
// happen to be deflated fast anyway.
TEST(Writer, EveryPartGoesThroughTheLevelHook) {
    const std::string path = testsupport::tempDir() + "/hooked.xlsx";
    std::string error;
    const unsigned long before = sheet::deflate_level_hook_calls();
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{T("一"), I(2)}}, &error)) << error;
    const unsigned long calls = sheet::deflate_level_hook_calls() - before;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(z, nullptr);
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    zip_close(z);
    EXPECT_GE(entries, 5);
    EXPECT_EQ(calls, static_cast<unsigned long>(entries));
}

// Rows handed over in batches while they are still being put together give the same workbook
// as one save of them all; a value that does not fit fails the save naming its place, counted
// across the batches; a stream given up before it finishes leaves the target as it was. None
// leaves a temporary file behind.
TEST(Writer, RowStreamSavesWhatOneSaveWould) {
    const std::string dir = testsupport::tempDir();
    RowList all;
    sheet::XlsxRowStream stream(dir + "/streamed.xlsx");
    for (int b = 0; b < 50; ++b) {
        RowList batch;
        for (int r = 0; r < (b % 3 == 0 ? 0 : 40); ++r)
            batch.push_back(
                Row{I(b * 100 + r), T("第" + std::to_string(b) + "批"), D(r / 4.0), CellValue(), T("=1+1")});
        all.insert(all.end(), batch.begin(), batch.end());
        stream.add_rows(std::move(batch));
    }
    std::string error;
    ASSERT_TRUE(stream.finish(&error)) << error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", all, &error)) << error;
    const SheetXml streamed = readSheet(dir + "/streamed.xlsx"), whole = readSheet(dir + "/whole.xlsx");
    EXPECT_EQ(streamed.cells.size(), all.size() * 4);
    for (const auto& [ref, cell] : whole.cells) {
        ASSERT_TRUE(streamed.cells.count(ref)) << ref;
        EXPECT_EQ(streamed.cells.at(ref).value, cell.value) << ref;
        EXPECT_EQ(streamed.cells.at(ref).type, cell.type) << ref;
    }

    // The fourth row of the second batch holds a value beyond the sheet's last column.
    const std::string path = dir + "/out.xlsx";
    writeFile(path, "existing");
    {
        sheet::XlsxRowStream failing(path);
        failing.add_rows(RowList{Row{I(1)}, Row{I(2)}});
        Row wide(16385);
        wide.back() = T("x");
        failing.add_rows(RowList{Row{I(3)}, Row{I(4)}, Row{I(5)}, wide});
        failing.add_rows(RowList{Row{I(7)}});
        error.clear();
        EXPECT_FALSE(failing.finish(&error));
        EXPECT_EQ(error, "第6行第16385列超出工作表的范围（最多1048576行、16384列）");  // and not the file
    }
    EXPECT_EQ(testsupport::readFile(path), "existing");
    {
        sheet::XlsxRowStream abandoned(path);
        abandoned.add_rows(RowList{Row{T("never saved")}});
    }
    EXPECT_EQ(testsupport::readFile(path), "existing");
    std::vector<std::string> names = listDir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.xlsx", "streamed.xlsx", "whole.xlsx"}));
}

// An error cell of a workbook read (an error-marked text) is written back as that error
// (t="e", its text as the value), plain or in a bold heading row, whole or streamed; the same
// characters as a plain text stay a text, and an error mark on a text that is no error a
// spreadsheet writes leaves it a text.
TEST(Writer, ErrorValuesAreWrittenAsErrorCells) {
    const struct {
        CellValue value;
        const char* type;  // the cell's t attribute
    } cases[] = {
        {CellValue::error("#DIV/0!"), "e"},   {CellValue::error("#N/A"), "e"},
        {CellValue::error("#VALUE!"), "e"},   {CellValue::error("#REF!"), "e"},
        {CellValue::error("#NAME?"), "e"},    {CellValue::error("#NUM!"), "e"},
        {CellValue::error("#NULL!"), "e"},    {CellValue::error("#GETTING_DATA"), "e"},
        {CellValue::error("#SPILL!"), "e"},   {CellValue::error("#CALC!"), "e"},
        {T("#DIV/0!"), "s"},                  {CellValue::error("#OOPS!"), "s"},
        {CellValue::error("#div/0!"), "s"},   {CellValue::error(" #N/A"), "s"},
    };
    RowList rows{Row{CellValue::error("#N/A"), T("标签")}};
    for (const auto& c : cases) rows.push_back(Row{T(std::string(c.value.text_view())), c.value});
    sheet::SaveOptions options;
    options.heading_rows = 1;
    const std::string dir = testsupport::tempDir();
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", rows, options, &error)) << error;
    {
        sheet::XlsxRowStream stream(dir + "/streamed.xlsx", 0, nullptr, options);
        stream.add_rows(rows);
        ASSERT_TRUE(stream.finish(&error)) << error;
    }
    for (const char* name : {"whole.xlsx", "streamed.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const std::string xml = zipEntry(path, "xl/worksheets/sheet1.xml");
        EXPECT_NE(xml.find("<c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c>"), std::string::npos) << xml.substr(0, 2000);
        SheetXml sheet = readSheet(path);
        EXPECT_EQ(sheet.cells["A1"].type, "e");
        EXPECT_EQ(sheet.cells["A1"].value, "#N/A");
        EXPECT_FALSE(sheet.cells["A1"].style.empty());  // bold, as the heading row is
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Cell& cell = sheet.cells["B" + std::to_string(k + 2)];
            EXPECT_EQ(cell.type, cases[k].type) << cases[k].value.text_view();
            EXPECT_EQ(cell.value, std::string(cases[k].value.text_view()));
        }
    }
}

// ---- what the sheet cannot hold ---------------------------------------------------------------

// ---- atomic save --------------------------------------------------------------------------------

TEST(Writer, ReplacesAnExistingFileAndLeavesNothingElse) {
    std::string dir = testsupport::tempDir();
    std::string path = dir + "/result.xlsx";
    writeFile(path, "old content");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{T("new")}}, &error)) << error;
    EXPECT_EQ(readSheet(path).cells["A1"].value, "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"result.xlsx"});
}

TEST(Writer, FailedSaveLeavesTargetAndFolderAsTheyWere) {
    std::string dir = testsupport::tempDir();
    std::string error;
    // The target is a folder: the rename fails after the workbook was written.
    std::string folder = dir + "/taken.xlsx";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    writeFile(folder + "/inside", "keep");
    std::string detail;
    EXPECT_FALSE(sheet::save_xlsx(folder, RowList{Row{T("x")}}, &error, nullptr, &detail));
    EXPECT_EQ(error, "已有同名的文件夹");
    EXPECT_NE(detail.find(std::strerror(EISDIR)), std::string::npos) << detail;  // kept apart
    EXPECT_EQ(testsupport::readFile(folder + "/inside"), "keep");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"taken.xlsx"});

    // A folder that does not exist.
    error.clear();
    detail.clear();
    EXPECT_FALSE(sheet::save_xlsx(dir + "/missing/out.xlsx", RowList{Row{T("x")}}, &error, nullptr, &detail));
    EXPECT_EQ(error, "文件夹不存在");
    EXPECT_NE(detail.find(std::strerror(ENOENT)), std::string::npos) << detail;
    sheet::XlsxRowStream streamed(dir + "/missing/out.xlsx");
    streamed.add_rows(RowList{Row{T("x")}});
    EXPECT_FALSE(streamed.finish(&error, &detail));
    EXPECT_EQ(error, "文件夹不存在");
    EXPECT_NE(detail.find(std::strerror(ENOENT)), std::string::npos) << detail;
    EXPECT_FALSE(sheet::save_xlsx("", RowList{Row{T("x")}}, &error));
    EXPECT_EQ(error, "没有指定保存的文件名");

    std::vector<std::string> names = listDir(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"taken.xlsx"}));
}

// The two ways to save, all rows at once and rows streamed, as one call: (path, rows) ->
// outcome, the description in *error.
struct Saver {
    const char* name;
    bool (*save)(const std::string& path, const RowList& rows, std::string* error);
};
const Saver kSavers[] = {
    {"save_xlsx", [](const std::string& path, const RowList& rows,
                     std::string* error) { return sheet::save_xlsx(path, rows, error); }},
    {"XlsxRowStream",
     [](const std::string& path, const RowList& rows, std::string* error) {
         sheet::XlsxRowStream stream(path);
         stream.add_rows(rows);
         return stream.finish(error);
     }},
};

TEST(Writer, LimitsFailNamingRowAndColumn) {
    struct Case {
        std::string name;
        RowList rows;
        std::string error;
    };
    std::vector<Case> cases;
    {
        Row wide(16385);
        wide.back() = I(1);
        cases.push_back({"column 16385",
                         {Row{T("a")}, wide},
                         "第2行第16385列超出工作表的范围（最多1048576行、16384列）"});
    }
    {
        RowList tall(1048577);
        tall.back() = Row{T(""), I(5)};
        cases.push_back(
            {"row 1048577", std::move(tall), "第1048577行第2列超出工作表的范围（最多1048576行、16384列）"});
    }
    for (const auto& c : cases) {
        for (const Saver& saver : kSavers) {
            std::string dir = testsupport::tempDir();
            std::string path = dir + "/out.xlsx";
            writeFile(path, "existing");
            std::string error;
            EXPECT_FALSE(saver.save(path, c.rows, &error)) << c.name << ", " << saver.name;
            // The reason alone: the message around it names the file.
            EXPECT_EQ(error, c.error) << c.name << ", " << saver.name;
            EXPECT_EQ(testsupport::readFile(path), "existing") << c.name << ", " << saver.name;
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"out.xlsx"}) << c.name << ", " << saver.name;
        }
    }

    // What fits exactly is written; empty cells past the last column or row are no value.
    {
        Row wide(16384);
        wide.back() = T("last");
        Row wider(16390);
        wider[0] = T("first");
        RowList rows{Row{T("a")}, Row{I(2)}, wide, wider};
        rows.resize(1048576);
        rows.back() = Row{I(7)};
        rows.push_back(Row{T(""), CellValue()});
        std::string path = testsupport::tempDir() + "/fits.xlsx";
        std::string error;
        ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
        SheetXml sheet = readSheet(path);
        EXPECT_EQ(sheet.cells["XFD3"].value, "last");
        EXPECT_EQ(sheet.cells["A4"].value, "first");
        EXPECT_EQ(sheet.cells["A1048576"].value, "7");
        EXPECT_NE(zipEntry(path, "xl/worksheets/sheet1.xml").find("<dimension ref=\"A1:XFD1048576\"/>"),
                  std::string::npos);
    }
}

// A text is measured as the format measures it, in UTF-16 code units of its characters (not
// in its escaped form): one of 32,767 units is written whole, however many of its characters
// need _xHHHH_ escapes. A longer one is written cut to the first 32,767 units (never inside a
// character: a pair of surrogates stays whole), and the save tells of each such cell, naming
// it, whether the rows were saved at once or streamed.
TEST(Writer, TextsOverTheLimitAreCutAndNamed) {
    const std::string astral = "\xF0\x9F\x98\x80";  // two units
    auto times = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        std::string name;
        std::string in;
        std::string out;  // what a reader reads back
    };
    const std::vector<Case> cases = {
        {"32,767 characters", times("x", 32767), times("x", 32767)},
        {"32,767 ending in a control character", times("x", 32766) + "\x0b", times("x", 32766) + "\x0b"},
        {"32,767 control characters", times("\x01", 32767), times("\x01", 32767)},
        {"32,767 with carriage returns and underscores escaped", times("\r_x0041_", 4095) + "1234567",
         times("\r_x0041_", 4095) + "1234567"},
        {"32,768 characters", times("x", 32768), times("x", 32767)},
        {"32,768 Chinese characters", times("中", 32768), times("中", 32767)},
        {"a surrogate pair at the limit stays whole", times("x", 32766) + astral, times("x", 32766)},
        {"16,384 characters beyond the basic plane", times(astral, 16384), times(astral, 16383)},
        {"stray bytes count one each", times("\xFF", 40000), times("\xEF\xBF\xBD", 32767)},
    };
    RowList rows{Row{T("标题")}};
    for (const Case& c : cases) rows.push_back(Row{I(std::int64_t(rows.size())), T(c.in)});
    const CellValue sharedTooLong = T(times("长", 40000));  // one block in many cells
    for (int r = 0; r < 150; ++r) rows.push_back(Row{I(r), CellValue(), sharedTooLong});

    std::vector<std::string> expected;
    for (std::size_t k = 0; k < cases.size(); ++k)
        if (cases[k].out != cases[k].in)
            expected.push_back("单元格[B" + std::to_string(k + 2) + "]的文字超过32767个字符，已截断为32767个字符");
    for (std::size_t r = cases.size() + 2; expected.size() < 100; ++r)
        expected.push_back("单元格[C" + std::to_string(r) + "]的文字超过32767个字符，已截断为32767个字符");
    expected.push_back("另有" + std::to_string(5 + 150 - 100) + "个单元格的文字超过32767个字符，同样已截断");

    const std::string dir = testsupport::tempDir();
    for (int way = 0; way < 2; ++way) {
        const std::string path = dir + (way ? "/streamed.xlsx" : "/whole.xlsx");
        std::string error;
        std::vector<std::string> warnings{"left over"};
        if (way == 0) {
            ASSERT_TRUE(sheet::save_xlsx(path, rows, sheet::SaveOptions{}, &error, nullptr, nullptr, &warnings))
                << error;
        } else {
            sheet::XlsxRowStream stream(path);
            stream.add_rows(RowList(rows.begin(), rows.begin() + 4));
            stream.add_rows(RowList(rows.begin() + 4, rows.end()));
            ASSERT_TRUE(stream.finish(&error, nullptr, &warnings)) << error;
        }
        EXPECT_EQ(warnings, expected) << way;
        SheetXml sheet = readSheet(path);
        ASSERT_TRUE(sheet.wellFormed);
        for (std::size_t k = 0; k < cases.size(); ++k)
            EXPECT_TRUE(sheet.cells[ref(int(k + 2), 2)].value == cases[k].out) << cases[k].name << ", " << way;
        EXPECT_TRUE(sheet.cells[ref(int(cases.size() + 2), 3)].value == times("长", 32767));
        // The shared text is written once, cut.
        EXPECT_EQ(readSharedStrings(path).unique, std::to_string(1 + cases.size() + 1));
    }
    // Nothing cut, nothing told.
    std::vector<std::string> warnings{"left over"};
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/fits.xlsx", RowList{Row{T(times("x", 32767))}}, sheet::SaveOptions{},
                                 &error, nullptr, nullptr, &warnings));
    EXPECT_TRUE(warnings.empty());
}

// ---- how the sheet shows its values ------------------------------------------------------------

// The attributes of every element of a name in an XML part, in document order.
using Attributes = std::map<std::string, std::string>;
std::vector<Attributes> elements(const std::string& xml, const std::string& name) {
    struct State {
        std::string name;
        std::vector<Attributes> found;
    } st{name, {}};
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &st);
    XML_SetElementHandler(
        p,
        [](void* ud, const XML_Char* n, const XML_Char** atts) {
            auto* st = static_cast<State*>(ud);
            if (st->name != n) return;
            Attributes a;
            for (int i = 0; atts[i]; i += 2) a[atts[i]] = atts[i + 1];
            st->found.push_back(std::move(a));
        },
        [](void*, const XML_Char*) {});
    const bool ok = XML_Parse(p, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok) return {Attributes{{"<not well-formed>", name}}};
    return st.found;
}

// The styles as a reader resolves a cell's s attribute: its number format code (empty for the
// general format) and whether its font is bold. Checks on the way that the styles hang
// together: every count says how many elements follow, every cell format refers to a font,
// fill, border and number format that exist.
struct CellLook {
    std::string code;
    bool bold = false;
};
std::vector<CellLook> readStyles(const std::string& path) {
    const std::string xml = zipEntry(path, "xl/styles.xml");
    std::map<std::string, std::string> codes;
    for (const Attributes& f : elements(xml, "numFmt")) codes[f.at("numFmtId")] = f.at("formatCode");
    auto count = [&](const char* list, const char* item) {
        const std::vector<Attributes> l = elements(xml, list);
        EXPECT_EQ(l.size(), 1u) << list;
        const std::size_t n = l.empty() ? 0 : std::stoul(l[0].at("count"));
        if (std::string(item) != "xf") {
            EXPECT_EQ(elements(xml, item).size(), n) << list;
        }
        return n;
    };
    const std::size_t fonts = count("fonts", "font"), fills = count("fills", "fill"),
                      borders = count("borders", "border");
    if (!codes.empty()) {
        EXPECT_EQ(std::stoul(elements(xml, "numFmts").at(0).at("count")), codes.size());
    }
    EXPECT_GE(fills, 2u);  // none and gray125, as readers expect
    EXPECT_GE(borders, 1u);
    const std::vector<Attributes> bolds = elements(xml, "b");
    // The cellXfs are the xf elements after the one of cellStyleXfs.
    std::vector<Attributes> xfs = elements(xml, "xf");
    EXPECT_EQ(std::stoul(elements(xml, "cellStyleXfs").at(0).at("count")), 1u);
    xfs.erase(xfs.begin());
    EXPECT_EQ(std::stoul(elements(xml, "cellXfs").at(0).at("count")), xfs.size());
    std::vector<CellLook> looks;
    for (const Attributes& xf : xfs) {
        const unsigned font = unsigned(std::stoul(xf.at("fontId")));
        EXPECT_LT(font, fonts);
        EXPECT_LT(std::stoul(xf.at("fillId")), fills);
        EXPECT_LT(std::stoul(xf.at("borderId")), borders);
        CellLook look;
        const std::string id = xf.at("numFmtId");
        if (id != "0") {
            EXPECT_TRUE(codes.count(id)) << "number format " << id << " not defined";
            look.code = codes[id];
        }
        look.bold = font == 1 && bolds.size() == 1;
        looks.push_back(look);
    }
    return looks;
}

// A number keeps the date or time format it was shown with (its value unchanged), each format
// written once in the styles, its code escaped as the attribute needs; a format id that names
// no format leaves the number plain. The heading rows are bold (a dated cell among them bold
// and dated) and stay in view: the sheet is frozen below them.
TEST(Writer, NumbersKeepTheirFormatsAndHeadingRowsAreBoldAndFrozen) {
    const sheet::FormatId iso = sheet::intern_format("yyyy-mm-dd");
    const sheet::FormatId chinese = sheet::intern_format("yyyy\"年\"m\"月\"d\"日\" h:mm");
    const sheet::FormatId odd = sheet::intern_format("[$-804]yyyy&<m>\"\x01\"");
    auto dated = [](CellValue v, sheet::FormatId f) {
        v.set_format(f);
        return v;
    };
    const RowList rows = {
        Row{T("姓名"), T("入职日期"), T("金额"), dated(D(43466), iso)},
        Row{T("张三"), dated(D(43466), iso), D(2.5), dated(I(44000), chinese)},
        Row{T("李四"), dated(D(43831.75), chinese), dated(D(7), 60000), dated(I(45000), odd)},
        Row{T("王五"), dated(I(43500), iso)},
    };
    struct Expect {
        const char* ref;
        std::string value;
        std::string code;
        bool bold;
    };
    const std::vector<Expect> expected = {
        {"A1", "姓名", "", true},
        {"D1", "43466", "yyyy-mm-dd", true},
        {"A2", "张三", "", false},
        {"B2", "43466", "yyyy-mm-dd", false},
        {"C2", "2.5", "", false},
        {"D2", "44000", "yyyy\"年\"m\"月\"d\"日\" h:mm", false},
        {"B3", "43831.75", "yyyy\"年\"m\"月\"d\"日\" h:mm", false},
        {"C3", "7", "", false},
        {"D3", "45000", "[$-804]yyyy&<m>\"\"", false},  // the control character XML cannot carry left out
        {"B4", "43500", "yyyy-mm-dd", false},
    };
    for (int heading : {0, 1, 2}) {
        sheet::SaveOptions options;
        options.heading_rows = heading;
        const std::string path = testsupport::tempDir() + "/formats.xlsx";
        std::string error;
        ASSERT_TRUE(sheet::save_xlsx(path, rows, options, &error)) << error;
        const std::vector<CellLook> looks = readStyles(path);
        SheetXml sheet = readSheet(path);
        ASSERT_TRUE(sheet.wellFormed);
        for (const Expect& e : expected) {
            const Cell& cell = sheet.cells[e.ref];
            EXPECT_EQ(cell.value, e.value) << e.ref;
            const std::size_t s = cell.style.empty() ? 0 : std::stoul(cell.style);
            ASSERT_LT(s, looks.size()) << e.ref;
            EXPECT_EQ(looks[s].code, e.code) << e.ref;
            const bool bold = e.ref[1] - '1' < heading;
            EXPECT_EQ(looks[s].bold, bold) << e.ref << ", heading rows " << heading;
        }
        // Three codes, each once; cell formats only as many as the cells use.
        EXPECT_EQ(elements(zipEntry(path, "xl/styles.xml"), "numFmt").size(), 3u);
        const std::string xml = zipEntry(path, "xl/worksheets/sheet1.xml");
        const std::vector<Attributes> panes = elements(xml, "pane");
        if (heading == 0) {
            EXPECT_TRUE(panes.empty());
        } else {
            ASSERT_EQ(panes.size(), 1u);
            EXPECT_EQ(panes[0].at("ySplit"), std::to_string(heading));
            EXPECT_EQ(panes[0].at("topLeftCell"), "A" + std::to_string(heading + 1));
            EXPECT_EQ(panes[0].at("activePane"), "bottomLeft");
            EXPECT_EQ(panes[0].at("state"), "frozen");
            EXPECT_EQ(panes[0].count("xSplit"), 0u);
        }
    }

    // A workbook of plain values has the one plain cell format, and no number formats.
    const std::string path = testsupport::tempDir() + "/plain.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{T("a"), I(1)}}, &error)) << error;
    EXPECT_EQ(readStyles(path).size(), 1u);
    EXPECT_TRUE(elements(zipEntry(path, "xl/styles.xml"), "numFmts").empty());
    EXPECT_EQ(zipEntry(path, "xl/worksheets/sheet1.xml").find(" s=\""), std::string::npos);
}

// Every sheet says its extent (the first to the last cell holding a value), written whole or
// streamed, so that readers that trust it (openpyxl's read-only max_row) see every row.
TEST(Writer, EverySheetSaysItsExtent) {
    struct Case {
        const char* name;
        RowList rows;
        std::string dimension;
    };
    Row late(5);
    late[3] = I(4);
    const std::vector<Case> cases = {
        {"empty", {}, "A1"},
        {"only empty cells", {Row{T(""), CellValue()}, Row{}}, "A1"},
        {"one cell", {Row{}, Row{CellValue(), T("x")}}, "B2"},
        {"from A1", {Row{T("a")}, Row{I(1), I(2), I(3)}, Row{}, late}, "A1:D4"},
        {"starting late", {Row{}, Row{CellValue(), CellValue(), D(1)}, Row{CellValue(), T("b")}}, "B2:C3"},
    };
    for (const Case& c : cases)
        for (const Saver& saver : kSavers) {
            const std::string path = testsupport::tempDir() + "/extent.xlsx";
            std::string error;
            ASSERT_TRUE(saver.save(path, c.rows, &error)) << error;
            const std::vector<Attributes> d = elements(zipEntry(path, "xl/worksheets/sheet1.xml"), "dimension");
            ASSERT_EQ(d.size(), 1u) << c.name << ", " << saver.name;
            EXPECT_EQ(d[0].at("ref"), c.dimension) << c.name << ", " << saver.name;
        }
}

// Columns are as wide as their widest text shows (a wide East Asian character counts twice,
// a text of several lines by its longest line, a dated number as its format shows it), with
// room at both sides; a column whose values fit the default width keeps it, and none is wider
// than 60. A text counts in every column that holds it (the same text found first in another
// column, or again further down). Neighbouring columns of one width share their <col>.
TEST(Writer, ColumnsAreFittedToTheirTexts) {
    CellValue date = D(43466);
    date.set_format(sheet::intern_format("yyyy-mm-dd"));
    const RowList rows = {
        Row{T("序号"), T("身份证号"), T("单位名称"), T("备注"), T("日期"), T("x"), T("y"), T("z")},
        Row{I(1), T("110101199003074578"), T("北京市海淀区人民政府"), T(std::string(300, 'w')), date, T("abc"),
            T("abc")},
        Row{I(2), T("11010119900307457X"), T("短"), T("第一行\nsecond line, the longest"), CellValue(),
            T("abc"), T("abc")},
        Row{I(123456789012345), CellValue(), CellValue(), CellValue(), CellValue(), T("北京市海淀区人民政府"),
            CellValue(), T("a\xED\xA0\x80" "b\r\x01\tcdef")},
        Row{CellValue(), CellValue(), CellValue(), CellValue(), CellValue(), CellValue(), T("北京市海淀区人民政府")},
    };
    const std::map<std::string, std::string> expected = {
        {"2", "20.00"},  // 18 characters
        {"3", "22.00"},  // 10 wide characters
        {"4", "60.00"},  // capped
        {"5", "12.00"},  // yyyy-mm-dd
        {"6", "22.00"},  // a text first found in column C
        {"7", "22.00"},  // and again, further down
        {"8", "12.00"},  // a, a U+FFFD for each of the three bytes of a surrogate, b, the tab, cdef (the
                         // carriage return and the control character unseen)
    };
    for (const Saver& saver : kSavers) {
        const std::string path = testsupport::tempDir() + "/widths.xlsx";
        std::string error;
        ASSERT_TRUE(saver.save(path, rows, &error)) << error;
        const std::string xml = zipEntry(path, "xl/worksheets/sheet1.xml");
        std::map<std::string, std::string> widths;
        for (const Attributes& col : elements(xml, "col")) {
            EXPECT_EQ(col.at("customWidth"), "1");
            for (unsigned long c = std::stoul(col.at("min")); c <= std::stoul(col.at("max")); ++c)
                widths[std::to_string(c)] = col.at("width");
        }
        // Column A: plain numbers, which General fits to any width, leave it as it is.
        EXPECT_EQ(widths, expected) << saver.name;
        // <cols> between the sheet's format and its data, as the schema orders them.
        EXPECT_LT(xml.find("<sheetFormatPr"), xml.find("<cols>"));
        EXPECT_LT(xml.find("</cols>"), xml.find("<sheetData>"));
    }
    // Neighbours of one width: one element.
    const std::string path = testsupport::tempDir() + "/shared_width.xlsx";
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{T("第一列标题"), T("第二列标题"), T("x"), T("第四列标题")}}, &error));
    const std::vector<Attributes> cols = elements(zipEntry(path, "xl/worksheets/sheet1.xml"), "col");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].at("min"), "1");
    EXPECT_EQ(cols[0].at("max"), "2");
    EXPECT_EQ(cols[1].at("min"), "4");
}

// Streamed in batches or saved at once, the same rows and options give the same parts, byte
// for byte (the document properties aside, which hold the time of the save): a stream's sheet
// head goes into the room left for it before its rows, or, when it is too big for that room
// (thousands of columns of differing widths, known only after the narrow first row), the
// package is put together anew; either way, and in the container's 64-bit form too, the parts
// read back whole (CRC-32 checked).
TEST(Writer, StreamedAndWholeSavesWriteTheSameParts) {
    CellValue date = D(43466.25);
    date.set_format(sheet::intern_format("yyyy/m/d h:mm"));
    RowList typical{Row{T("编号"), T("名称"), T("日期"), T("金额")}};
    for (int r = 0; r < 5000; ++r)
        typical.push_back(Row{I(r), T("名称" + std::to_string(r % 37)), date, D(r / 8.0),
                              r % 500 == 0 ? T(std::string(40000, 'z')) : CellValue()});
    RowList wide{Row{T("编号")}};
    for (int r = 0; r < 40; ++r) {
        Row row;
        for (int c = 0; c < 3000; ++c)
            row.push_back(T(std::string(std::size_t(1 + (c * 7) % 50), char('a' + r % 26))));
        wide.push_back(std::move(row));
    }
    const struct {
        const char* name;
        const RowList& rows;
        std::size_t warnings;
    } cases[] = {{"a head that fits its room", typical, 10}, {"a head too big for its room", wide, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet::SaveOptions options;
        options.heading_rows = 1;
        const std::string dir = testsupport::tempDir();
        std::string error;
        std::vector<std::string> wholeWarnings, streamWarnings;
        ASSERT_TRUE(
            sheet::save_xlsx(dir + "/whole.xlsx", c.rows, options, &error, nullptr, nullptr, &wholeWarnings));
        // Streamed as a sheet expected small, and as one expected to need the container's
        // 64-bit form (its part begun in that form).
        for (const auto& [name, expected] : {std::pair<const char*, std::size_t>{"streamed.xlsx", 0},
                                             std::pair<const char*, std::size_t>{"streamed64.xlsx", 0xF0000000u}}) {
            sheet::XlsxRowStream stream(dir + "/" + name, expected, nullptr, options);
            for (std::size_t r = 0; r < c.rows.size(); r += 777)
                stream.add_rows(
                    RowList(c.rows.begin() + long(r), c.rows.begin() + long(std::min(c.rows.size(), r + 777))));
            ASSERT_TRUE(stream.finish(&error, nullptr, &streamWarnings)) << error;
            EXPECT_EQ(streamWarnings, wholeWarnings) << name;
        }
        for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                 "xl/workbook.xml", "[Content_Types].xml", "docProps/app.xml"}) {
            const std::string whole = zipEntry(dir + "/whole.xlsx", part);
            EXPECT_EQ(whole.front(), '<') << part << ": " << whole;
            EXPECT_TRUE(whole == zipEntry(dir + "/streamed.xlsx", part)) << part;
            EXPECT_TRUE(whole == zipEntry(dir + "/streamed64.xlsx", part)) << part << " (64-bit form)";
        }
        EXPECT_EQ(wholeWarnings.size(), c.warnings);
        EXPECT_EQ(listDir(dir).size(), 3u);  // no spool left beside them
    }
}

std::string linkTarget(const std::string& link) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<not a link>") : std::string(buf, std::size_t(n));
}

// A save to a symbolic link writes through it: the file at the end of the chain of links is
// replaced (made, for a dangling link whose folder exists), every link stays the link it was,
// and the temporary goes beside the file, not beside the link.
TEST(Writer, ASaveToALinkWritesTheFileItPointsTo) {
    const struct {
        const char* name;
        // link (relative to the case's folder) -> what it points to; made in order
        std::vector<std::pair<std::string, std::string>> links;
        const char* existing;  // a file with old content, "" for none
        const char* written;   // the file that must get the workbook, "" when the save must fail
        const char* reason;    // the failure's description
    } cases[] = {
        {"a link to a file beside it", {{"link.xlsx", "real.xlsx"}}, "real.xlsx", "real.xlsx", ""},
        {"a chain across folders, relative then absolute",
         {{"a/link.xlsx", "../b/hop.xlsx"}, {"b/hop.xlsx", "@/c/real.xlsx"}},
         "c/real.xlsx",
         "c/real.xlsx",
         ""},
        {"a dangling link into a folder that exists",
         {{"link.xlsx", "sub/new.xlsx"}},
         "",
         "sub/new.xlsx",
         ""},
        {"a dangling link into a folder that does not",
         {{"link.xlsx", "missing/new.xlsx"}},
         "",
         "",
         "文件夹不存在"},
        {"links that point at each other",
         {{"link.xlsx", "other.xlsx"}, {"other.xlsx", "link.xlsx"}},
         "",
         "",
         "无法写入文件"},
    };
    for (const Saver& s : kSavers)
        for (const auto& c : cases) {
            const std::string label = std::string(s.name) + ": " + c.name;
            const std::string dir = testsupport::tempDir();
            for (const char* sub : {"/a", "/b", "/c", "/sub"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
            if (*c.existing) writeFile(dir + "/" + c.existing, "old content");
            for (const auto& [link, to] : c.links) {
                const std::string target = to[0] == '@' ? dir + to.substr(1) : to;
                ASSERT_EQ(symlink(target.c_str(), (dir + "/" + link).c_str()), 0) << label;
            }
            const std::string path = dir + "/" + c.links.front().first;
            std::string error;
            const bool saved = s.save(path, RowList{Row{T("through the link")}}, &error);
            EXPECT_EQ(saved, *c.written != 0) << label << ": " << error;
            EXPECT_EQ(error, c.reason) << label;
            if (*c.written) {
                EXPECT_EQ(readSheet(dir + "/" + c.written).cells["A1"].value, "through the link") << label;
            } else if (*c.existing) {
                EXPECT_EQ(testsupport::readFile(dir + "/" + c.existing), "old content") << label;
            }
            for (const auto& [link, to] : c.links)
                EXPECT_EQ(linkTarget(dir + "/" + link), to[0] == '@' ? dir + to.substr(1) : to) << label;
            // Nothing else anywhere: no temporary beside a link or beside the file.
            std::vector<std::string> all;
            for (const char* sub : {"", "/a", "/b", "/c", "/sub"})
                for (const std::string& name : listDir(dir + sub))
                    if (!(*sub == 0 && (name == "a" || name == "b" || name == "c" || name == "sub")))
                        all.push_back(std::string(sub) + "/" + name);
            std::vector<std::string> expected;
            for (const auto& [link, to] : c.links) expected.push_back("/" + link);
            if (*c.written) expected.push_back(std::string("/") + c.written);
            else if (*c.existing) expected.push_back(std::string("/") + c.existing);
            std::sort(all.begin(), all.end());
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            EXPECT_EQ(all, expected) << label;
        }
}

// Only a file is replaced: a pipe (or a device) of the target's name stays what it is and the
// save fails.
TEST(Writer, APipeOfTheTargetsNameIsNotReplaced) {
    for (const Saver& s : kSavers) {
        const std::string dir = testsupport::tempDir();
        const std::string path = dir + "/pipe.xlsx";
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        std::string error;
        EXPECT_FALSE(s.save(path, RowList{Row{T("x")}}, &error)) << s.name;
        EXPECT_EQ(error, "无法写入文件") << s.name;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << s.name;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << s.name;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"pipe.xlsx"}) << s.name;
    }
}

// Waits (a minute at most) until a save's temporary folder is in dir.
bool waitForTemporary(const std::string& dir) {
    for (int i = 0; i < 60000; ++i) {
        for (const std::string& name : listDir(dir))
            if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
                return true;
        usleep(1000);
    }
    return false;
}

RowList manyRows(int n) {
    RowList rows;
    for (int r = 0; r < n; ++r) rows.push_back(Row{I(r), T("第" + std::to_string(r) + "行"), D(r / 8.0)});
    return rows;
}

// A stop asked while save_xlsx writes its rows ends the save between rows: it fails as stopped,
// the file it was to replace stays and its temporary goes.
TEST(Writer, AStopDuringTheRowsLeavesTheTargetAndNoTemporary) {
    const std::string dir = testsupport::tempDir();
    const std::string path = dir + "/结果.xlsx";
    writeFile(path, "old content");
    const RowList rows = manyRows(1000000);
    sheet::WorkControl control;
    std::thread stopper([&] {
        waitForTemporary(dir);
        control.request_stop();
    });
    std::string error;
    const bool saved = sheet::save_xlsx(path, rows, &error, &control);
    stopper.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, sheet::kSaveStopped);
    EXPECT_EQ(testsupport::readFile(path), "old content");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"结果.xlsx"});
}

// The program ending at once (remove_unfinished_saves) while a stream is still being written: the
// stream's finish says so instead of putting a file in place, and neither a file nor a temporary
// appears. In a child process, as the program refuses every save afterwards.
TEST(Writer, ASaveOvertakenByTheProgramsEndSaysSo) {
    const std::string dir = testsupport::tempDir();
    const std::string path = dir + "/合并.xlsx";
    writeFile(path, "old content");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sheet::XlsxRowStream stream(path);
        stream.add_rows(manyRows(1000));
        if (!waitForTemporary(dir)) _exit(2);
        if (sheet::remove_unfinished_saves() != 1) _exit(3);
        stream.add_rows(manyRows(1000));
        std::string error;
        if (stream.finish(&error)) _exit(4);
        _exit(error == "程序正在退出" ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no temporary, 3: not removed, 4: saved, 5: another reason";
    EXPECT_EQ(testsupport::readFile(path), "old content");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"合并.xlsx"});
}

TEST(Writer, ReadOnlyFolderFailsAndLeavesNoFile) {
    std::string dir = testsupport::tempDir();
    std::string ro = dir + "/ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    writeFile(ro + "/existing.xlsx", "existing");
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);

    auto attempt = [&]() -> int {
        std::string error;
        if (sheet::save_xlsx(ro + "/new.xlsx", RowList{Row{T("x")}}, &error)) return 1;
        if (error != "无法写入文件（没有权限）") return 2;  // the reason, without the file
        if (sheet::save_xlsx(ro + "/existing.xlsx", RowList{Row{T("x")}}, &error)) return 3;
        return 0;
    };
    if (geteuid() == 0) {
        // The superuser writes anywhere: try as an ordinary user in a child process.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
            _exit(attempt());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        chmod(ro.c_str(), 0755);
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot switch to an ordinary user";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        EXPECT_EQ(attempt(), 0);
    }
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(listDir(ro), std::vector<std::string>{"existing.xlsx"});
    EXPECT_EQ(testsupport::readFile(ro + "/existing.xlsx"), "existing");
}

// A write the system cuts short (a full disk; here a limit on the size of a file) makes the save
// fail, whether it cuts the sheet's part while its rows are packed or the package's directory
// at its end; the target stays as it was.
TEST(Writer, ShortWritesFailTheSave) {
    RowList rows;
    unsigned x = 1;
    for (int r = 0; r < 20000; ++r) {
        std::string t;
        for (int i = 0; i < 40; ++i) {
            x = x * 1103515245u + 12345u;
            t += char('a' + (x >> 16) % 26);
        }
        rows.push_back(Row{T(t), I(r)});
    }
    const std::string dir = testsupport::tempDir();
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", rows, &error)) << error;
    const long long sheetBytes = (long long)zipEntry(dir + "/whole.xlsx", "xl/worksheets/sheet1.xml").size();
    const long long packageBytes = (long long)testsupport::readFile(dir + "/whole.xlsx").size();
    ASSERT_GT(sheetBytes, 800000);
    ASSERT_LT(packageBytes, sheetBytes / 2);

    const struct {
        const char* name;
        long long limit;
        const char* reason;
    } cases[] = {
        {"the sheet's part cut short", packageBytes / 2, "文件超出磁盘允许的大小"},
        // Every part fits, the package's directory at its end does not.
        {"the package's directory cut short", packageBytes - 50, "文件超出磁盘允许的大小"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/out.xlsx";
        writeFile(path, "existing");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{rlim_t(c.limit), rlim_t(c.limit)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(77);
            std::string failure, detail;
            if (sheet::save_xlsx(path, rows, &failure, nullptr, &detail)) _exit(1);
            if (failure != c.reason) _exit(2);
            if (detail.find("short write") == std::string::npos) _exit(3);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << " (1: saved, 2: other reason, 3: no detail)";
        EXPECT_TRUE(testsupport::readFile(path) == "existing") << c.name << ": the target was replaced";
        std::vector<std::string> names = listDir(dir);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out.xlsx", "whole.xlsx"})) << c.name;
    }
}

// Every system error a save may meet, as the user is told it: Chinese only, one wording each.
TEST(Writer, SaveReasonsOfSystemErrors) {
    const struct {
        int err;
        const char* reason;
    } cases[] = {
        {EACCES, "无法写入文件（没有权限）"},
        {EPERM, "无法写入文件（没有权限）"},
        {ENOSPC, "磁盘已满"},
        {EDQUOT, "磁盘已满"},
        {ENOENT, "文件夹不存在"},
        {ENOTDIR, "文件夹不存在"},
        {EROFS, "磁盘是只读的，无法写入"},
        {EISDIR, "已有同名的文件夹"},
        {ENOTEMPTY, "已有同名的文件夹"},
        {ENAMETOOLONG, "文件名或路径太长"},
        {EBUSY, "文件正被占用"},
        {ETXTBSY, "文件正被占用"},
        {EFBIG, "文件超出磁盘允许的大小"},
        {ENOMEM, "内存不足，无法保存"},
        {ECANCELED, "程序正在退出"},
        {EIO, "无法写入文件"},
        {0, "无法写入文件"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheet::reason_text(sheet::save_reason(c.err)), c.reason) << std::strerror(c.err);
    EXPECT_EQ(sheet::save_failure_message("/d/结果.xlsx", "磁盘已满"),
              "无法保存文件“/d/结果.xlsx”：磁盘已满");
}

// ---- locale ----------------------------------------------------------------------------------------

// Makes a locale with a decimal comma available: an installed one, or one compiled from the
// system's locale sources into a temporary folder.
bool useCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    // Compiling the Latin-1 variant is much quicker than the UTF-8 one, and only the number
    // conventions are taken from it.
    std::string dir = testsupport::tempDir();
    std::string cmd = "localedef -i de_DE -f ISO-8859-1 " + dir + "/de_DE >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
}

TEST(Writer, NumbersUnaffectedByACommaDecimalLocale) {
    if (!useCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma: none of de_DE.UTF-8, fr_FR.UTF-8, ru_RU.UTF-8 is "
                        "installed, and localedef cannot make de_DE (it needs the package locales; "
                        "scripts/install-deps.sh installs it and generates de_DE.UTF-8)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5");  // the locale is really in force

    std::string path = testsupport::tempDir() + "/de.xlsx";
    std::string error;
    bool ok = sheet::save_xlsx(path, RowList{Row{D(1.5), D(-1234.25), D(1.5e-10), I(7)}}, &error);
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    std::string after = buf;
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(after, "1,5");  // the caller's locale is back after the save

    SheetXml sheet = readSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    EXPECT_EQ(sheet.cells["A1"].value, "1.5");
    EXPECT_EQ(sheet.cells["B1"].value, "-1234.25");
    EXPECT_EQ(sheet.cells["C1"].value, "1.5E-10");
    EXPECT_EQ(sheet.cells["D1"].value, "7");
}

}  // namespace
