// Saved workbooks read back with the program's own reader: every kind of value the writer
// takes comes back as it went in, whether the rows were saved at once or handed over in
// batches, texts held by their cells and texts shared by many cells alike.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/test_support.h"

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

namespace {

// One-letter shorthands that keep the value table below readable; each forwards to the matching
// CellValue factory.
CellValue T(const std::string& s) { return CellValue::text(s); }
CellValue D(double d) { return CellValue::decimal(d); }
CellValue I(std::int64_t i) { return CellValue::integer(i); }

// What the reader gives back for a value the writer took.
struct Back {
    sheet::CellType type;
    std::string text;  // for a text
    // Compared only when type is Number; for the other types it stays 0 and is not looked at.
    double number = 0;
};

// Maps a saved value to what the reader should return. Infinities and NaN are expected as the
// texts inf, -inf and nan, and an integer that is not small as the text of its digits.
Back expected(const CellValue& v) {
    switch (v.kind()) {
    case CellValue::Kind::Empty: return {sheet::CellType::Empty, ""};
    case CellValue::Kind::Text: return {sheet::CellType::Text, std::string(v.text_view())};
    case CellValue::Kind::Decimal:
        // NaN equals nothing, itself included, so it has to be recognised here and compared as
        // text.
        if (std::isnan(v.decimal_value())) return {sheet::CellType::Text, "nan"};
        if (std::isinf(v.decimal_value()))
            return {sheet::CellType::Text, v.decimal_value() > 0 ? "inf" : "-inf"};
        return {sheet::CellType::Number, "", v.decimal_value()};
    case CellValue::Kind::Integer:
        if (v.is_small_integer()) return {sheet::CellType::Number, "", double(v.small_integer())};
        return {sheet::CellType::Text, v.integer_digits()};  // beyond the doubles in this table
    }
    return {};
}

// Brings a decimal or small integer to a double, the form expected() uses. Anything else gives
// NaN, which fails the equality check in expectSame.
double numberOf(const CellValue& v) {
    if (v.is_decimal()) return v.decimal_value();
    if (v.is_small_integer()) return double(v.small_integer());
    return std::nan("");
}

// Rows of every kind of value: numbers of every shape, texts needing escapes, long texts
// repeated (one shared block, and copies), short texts repeated, empty cells and rows.
RowList allKinds() {
    // Each pass adds 45 bytes of UTF-8, so the loop ends after 712 passes with 32040 bytes.
    std::string longText;
    while (longText.size() < 32000) longText += "长文本 long text <&> 0123456789 第二行\n";
    const CellValue shared = T(longText);
    // Holds a literal _x0041_, which looks like the xlsx escape for A, besides control characters,
    // an emoji and outer spaces. The literal is split after \x01 because the hex escape would
    // otherwise take the following b as another digit.
    const std::string awkward =
        " _x0041_ a\x01"
        "b\r\n\t\xF0\x9F\x98\x80 &<>\"' \xEF\xBF\xBF" +
        std::string(64, 'y') + " ";
    // Nineteen values, among them 2^53, the smallest positive double (5e-324), an integer of 401
    // digits, and a text with a NUL inside, which needs its length of 4 given.
    const std::vector<CellValue> values = {I(0),
                                           I(-7),
                                           I(9007199254740992),
                                           D(0.1 + 0.2),
                                           D(-0.0),
                                           D(1.5e-10),
                                           D(1e300),
                                           D(5e-324),
                                           D(45000.75),
                                           D(std::numeric_limits<double>::infinity()),
                                           D(std::numeric_limits<double>::quiet_NaN()),
                                           CellValue::integer_from_digits("1" + std::string(400, '0')),
                                           T("合计"),
                                           T("=SUM(A1:A3)"),
                                           T("  x  "),
                                           T("_x0041_"),
                                           T(std::string("a\0b\x1f", 4)),
                                           T(awkward),
                                           T("a\xFF"
                                             "b" +
                                             std::string(70, 'z'))};
    RowList rows;
    for (int r = 0; r < 300; ++r) {
        Row row;
        row.push_back(I(r + 1));
        row.push_back(values[std::size_t(r) % values.size()]);
        // Rows 0, 3, 6 and so on build a new value from the same text; the other rows copy the one
        // made above.
        row.push_back(r % 3 ? shared : T(longText));
        row.push_back(T(awkward));
        // An empty cell between filled ones shows that the columns after it keep their places.
        row.push_back(CellValue());
        row.push_back(T(r % 2 ? "是" : "否"));
        row.push_back(D(r / 8.0));
        rows.push_back(std::move(row));
        // Adds an empty row after r = 7, 57, 107, 157, 207 and 257, making 306 rows. From then on
        // the position in the list runs ahead of r: r = 8 lands at index 9.
        if (r % 50 == 7) rows.push_back(Row{});
    }
    return rows;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test goes on.
void expectSame(const RowList& rows, const std::string& path) {
    const sheet::OpenResult opened = sheet::open_workbook(path);
    ASSERT_TRUE(opened.ok()) << opened.message << " " << opened.detail;
    ASSERT_EQ(opened.book->sheets.size(), 1u);
    const sheet::Sheet& s = opened.book->sheets[0];
    EXPECT_EQ(s.name(), "Sheet1");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Back want = expected(rows[r][c]);
            CellValue got;
            sheet::CellType type = sheet::CellType::Empty;
            // The return value is not tested: got and type start out Empty, and the checks below
            // compare what they hold afterwards.
            s.cell(int(r), int(c), &got, &type);
            const std::string where =
                path + " row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
            ASSERT_EQ(int(type), int(want.type)) << where;
            if (want.type == sheet::CellType::Number) {
                // Exact equality, with no tolerance: 0.1 + 0.2 must not come back as 0.3.
                ASSERT_EQ(numberOf(got), want.number) << where;
            } else if (want.type == sheet::CellType::Text) {
                // Bytes that are not UTF-8 come back as U+FFFD.
                std::string text = want.text;
                // Searching from the start each time still ends, since the replacement bytes EF BF
                // BD contain no FF.
                for (std::size_t at; (at = text.find('\xFF')) != std::string::npos;)
                    text.replace(at, 1, "\xEF\xBF\xBD");
                // Compared inside ASSERT_TRUE so that a failure prints 80 bytes rather than two
                // texts of 32 KB.
                ASSERT_TRUE(got.text_view() == text)
                    << where << ": " << std::string(got.text_view()).substr(0, 80);
            }
        }
    }
}

TEST(WriterReadBack, EveryValueComesBackAsSaved) {
    const RowList rows = allKinds();
    const std::string dir = testsupport::tempDir();
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", rows, &error)) << error;
    expectSame(rows, dir + "/whole.xlsx");

    sheet::XlsxRowStream stream(dir + "/streamed.xlsx");
    // The 306 rows go over in nine batches, eight of 37 and a last one of 10; min keeps that last
    // range inside the list.
    for (std::size_t r = 0; r < rows.size(); r += 37)
        stream.add_rows(RowList(rows.begin() + long(r), rows.begin() + long(std::min(rows.size(), r + 37))));
    // The stream object is still alive when the file is read back, so finish() alone must have
    // completed it.
    ASSERT_TRUE(stream.finish(&error)) << error;
    expectSame(rows, dir + "/streamed.xlsx");
}

// Error values written back as error cells read back as the same errors, whole or streamed;
// an error mark on a text no spreadsheet writes as an error comes back a plain text.
TEST(WriterReadBack, ErrorValuesComeBackAsErrors) {
    const struct {
        CellValue value;
        // Whether the cell should read back as an error; if false, a plain text is expected.
        bool error;
    } cases[] = {{CellValue::error("#DIV/0!"), true}, {CellValue::error("#N/A"), true},
                 {CellValue::error("#SPILL!"), true}, {CellValue::error("#GETTING_DATA"), true},
                 {CellValue::text("#REF!"), false},   {CellValue::error("#OOPS!"), false}};
    RowList rows;
    // One cell to a row, so case k is found at row k, column 0.
    for (const auto& c : cases) rows.push_back(Row{c.value});
    const std::string dir = testsupport::tempDir();
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(dir + "/whole.xlsx", rows, &error)) << error;
    {
        sheet::XlsxRowStream stream(dir + "/streamed.xlsx");
        stream.add_rows(rows);
        ASSERT_TRUE(stream.finish(&error)) << error;
    }
    for (const char* name : {"whole.xlsx", "streamed.xlsx"}) {
        const sheet::OpenResult opened = sheet::open_workbook(dir + "/" + name);
        ASSERT_TRUE(opened.ok()) << opened.message;
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            CellValue got;
            sheet::CellType type = sheet::CellType::Empty;
            opened.book->sheets[0].cell(int(k), 0, &got, &type);
            const std::string what = name + std::string(" ") + std::string(cases[k].value.text_view());
            // EXPECT rather than ASSERT lets the remaining cases report too. The type code and the
            // value's own error mark are checked separately, as they are returned separately.
            EXPECT_EQ(int(type), int(cases[k].error ? sheet::CellType::Error : sheet::CellType::Text)) << what;
            EXPECT_EQ(got.is_error(), cases[k].error) << what;
            EXPECT_TRUE(got.text_view() == cases[k].value.text_view()) << what;
        }
    }
}

}  // namespace
