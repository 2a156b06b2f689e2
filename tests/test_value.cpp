// Cell values and the value rules: each rule is checked against a table of cases, the row
// named by its input so that a failure says which case broke.
#include <gtest/gtest.h>

#include <cmath>
#include <charconv>
#include <cstring>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/value.h"
#include "sheet/unicode_tables.h"
#include "support/test_support.h"
#include "support/cell_values.h"

using sheet::CellValue;
using sheet::Gate;

namespace {

using namespace testsupport::cells;

// ---- the value type -----------------------------------------------------------------------

TEST(CellValue, KindsAndContent) {
    // The empty text and a default-constructed value are one state, and that state still answers
    // is_textual(). Code that needs at least one character therefore has to ask is_empty() as
    // well.
    EXPECT_TRUE(T("").is_empty());
    EXPECT_TRUE(CellValue().is_empty());
    EXPECT_TRUE(T("").is_textual());
    EXPECT_TRUE(T("a").is_text());
    EXPECT_EQ(T("line\nbreak  ").text_view(), "line\nbreak  ");
    EXPECT_TRUE(D(85).is_decimal());
    EXPECT_TRUE(D(85).is_number());
    EXPECT_EQ(I(-7).small_integer(), -7);
    EXPECT_TRUE(I(-7).is_small_integer());
    // The size is pinned at 16 bytes, so a new field that makes every cell larger fails here
    // before it shows up as memory use on big sheets.
    EXPECT_EQ(sizeof(CellValue), 16u);
    // A text with a NUL byte keeps every byte.
    std::string withNul("a\0b", 3);
    // The string was built with an explicit length of 3. Built from the literal alone it would
    // stop at the NUL and hold just "a", and the check would pass without testing anything.
    EXPECT_EQ(T(withNul).text_view(), withNul);
}

// The rows sit on both sides of the signed 64-bit limits: 9223372036854775807 is still small and
// 9223372036854775808 is not. Leading zeros and the sign of "-0" must disappear in both
// representations, because the digits are compared as text.
TEST(CellValue, IntegersOfAnySize) {
    struct Case {
        std::string digits, text;
        // True where the number fits a signed 64-bit integer.
        bool small;
    };
    const std::vector<Case> cases = {
        {"0", "0", true},
        {"-0", "0", true},
        {"007", "7", true},
        {"9223372036854775807", "9223372036854775807", true},
        {"-9223372036854775808", "-9223372036854775808", true},
        {"9223372036854775808", "9223372036854775808", false},
        {"-9223372036854775809", "-9223372036854775809", false},
        {"123456789012345678901234567890", "123456789012345678901234567890", false},
        {"-000123456789012345678901234567890", "-123456789012345678901234567890", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        CellValue v = Big(c.digits);
        EXPECT_TRUE(v.is_integer());
        EXPECT_EQ(v.is_small_integer(), c.small);
        EXPECT_EQ(v.integer_digits(), c.text);
        EXPECT_EQ(sheet::text_of(v), c.text);
    }
}

// The inner block destroys the originals before the final checks, so the copies must keep the
// shared content alive by themselves. A missing or doubled release shows up here, most clearly
// under a memory checker.
TEST(CellValue, CopiesShareAndOutliveTheOriginal) {
    std::vector<CellValue> copies;
    {
        CellValue big = Big("123456789012345678901234567890");
        CellValue txt = T(std::string(1000, 'x'));
        // Leaves 200 entries, with the big integer at even indexes and the long text at odd ones.
        // The vector grows along the way, so its elements are also relocated several times.
        for (int i = 0; i < 100; ++i) {
            copies.push_back(big);
            copies.push_back(txt);
        }
        CellValue moved = std::move(txt);
        EXPECT_TRUE(txt.is_empty());  // NOLINT: a moved-from value is the empty text
        copies.push_back(moved);
        // The last element is the text pushed just above, and the first is the big integer. The
        // assignment therefore has to drop one kind of content and take up the other.
        copies.back() = copies.front();  // assignment over a text releases it
        // An assignment that releases its old content before taking the new would destroy the text
        // here. Index 1 is read again after the block to show that it survived.
        copies[1] = copies[1];           // self-assignment keeps it
    }
    EXPECT_EQ(copies.front().integer_digits(), "123456789012345678901234567890");
    EXPECT_EQ(copies[1].text_view(), std::string(1000, 'x'));
    EXPECT_EQ(copies.back(), copies.front());
}

// Equality looks at the kind as well as the content, so the text "85", the decimal 85 and the
// integer 85 are three different values. Two NaN decimals are equal, unlike with the == of double,
// which lets tables of expected values contain NaN.
TEST(CellValue, Equality) {
    EXPECT_EQ(T("85"), T("85"));
    EXPECT_NE(T("85"), I(85));
    EXPECT_NE(D(85), I(85));
    EXPECT_EQ(D(0.5), D(0.5));
    EXPECT_EQ(D(kNaN), D(kNaN));
    EXPECT_EQ(Big("99999999999999991611392"), Big("99999999999999991611392"));
    // Doubles near 1e23 are 16777216 apart, so these two integers round to the same double. They
    // differ only if the comparison works on the exact digits.
    EXPECT_NE(Big("99999999999999991611392"), Big("99999999999999991611393"));
    // How an integer was built must not matter: one made from digits that fit 64 bits equals the
    // one made from a machine integer.
    EXPECT_EQ(Big("42"), I(42));
    EXPECT_EQ(T(""), CellValue());
}

// ---- text of a value ----------------------------------------------------------------------

TEST(TextOf, Decimals) {
    struct Case {
        double d;
        const char* text;
    };
    // The form changes at two limits: 1e15 is still written out while 1e16 takes an exponent, and
    // 0.0001 is written out while 0.00001 becomes 1e-05. The digits are the shortest that read
    // back. For example 1234567890123456.7 is stored as ...456.75, because doubles there are 0.25
    // apart, and it prints as ...456.8. Negative zero keeps its sign, NaN does not.
    const std::vector<Case> cases = {
        {85, "85.0"},
        {0.5, "0.5"},
        {1234567.5, "1234567.5"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-85, "-85.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
        {-kNaN, "nan"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {0.00012345, "0.00012345"},
        {9.999e-5, "9.999e-05"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},
        {1.5e300, "1.5e+300"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {45000.0, "45000.0"},
        {-1234.5678, "-1234.5678"},
        {123456789012345.6, "123456789012345.6"},
        {1234567890123456.7, "1234567890123456.8"},
        {2.5e-5, "2.5e-05"},
        {12345678.0, "12345678.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sheet::decimal_text(c.d), c.text);
        EXPECT_EQ(sheet::text_of(D(c.d)), c.text);
        // Starting from a non-empty string catches an append that overwrites what is already
        // there.
        std::string appended = "x";
        sheet::append_text_of(appended, D(c.d));
        EXPECT_EQ(appended, std::string("x") + c.text);
    }
}

TEST(TextOf, TextsAndIntegers) {
    EXPECT_EQ(sheet::text_of(T("")), "");
    EXPECT_EQ(sheet::text_of(T(" 12 ")), " 12 ");
    EXPECT_EQ(sheet::text_of(T("中文")), "中文");
    EXPECT_EQ(sheet::text_of(I(85)), "85");
    EXPECT_EQ(sheet::text_of(I(-3)), "-3");
    // The minimum has no positive counterpart in 64 bits, so code that negates first and prints
    // the magnitude afterwards would overflow on it.
    EXPECT_EQ(sheet::text_of(I(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    std::string out;
    sheet::append_text_of(out, Big("-123456789012345678901234567890"));
    sheet::append_text_of(out, T("|"));
    sheet::append_text_of(out, I(0));
    EXPECT_EQ(out, "-123456789012345678901234567890|0");
}

TEST(TextOf, ShortestDigitsReadBackExactly) {
    // A spread of doubles over the whole range: the text reads back as the same double.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    // The seed is fixed, so a failing number comes up again on the next run. The generator is a
    // xorshift, whose state stays non-zero when it starts non-zero.
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        double d;
        // The random bits are taken as the double itself, which spreads the samples evenly over
        // the exponents, tiny and huge ones included, and over both signs.
        std::memcpy(&d, &x, sizeof d);
        // About one pattern in 2048 has all exponent bits set and is an infinity or a NaN. The
        // bits of a NaN cannot survive the trip through "nan", so these are left out.
        if (!std::isfinite(d)) continue;
        std::string t = sheet::decimal_text(d);
        double back = 0;
        ASSERT_TRUE(sheet::parse_number(t, back)) << t;
        // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << t;
    }
}

TEST(TextOf, PositionalFormIsTheShortestFixedForm) {
    // In the positional range the text is the shortest fixed notation that reads back, with
    // ".0" added to a whole number; checked on decimals with few fraction digits (money,
    // measures), where the fast path works, and on arbitrary ones.
    std::uint64_t x = 0x243F6A8885A308D3ull;
    // Advances x by one xorshift step and returns the new state, which is the value of the last
    // assignment in the comma expression.
    auto next = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
    static const double pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    for (int i = 0; i < 200000; ++i) {
        double d;
        if (i % 2) {
            // Takes a whole number below 1e17 and moves the point left by 0 to 6 places, so
            // 1234567 with a divisor of 100 gives 12345.67.
            d = double(next() % 100000000000000000ull) / pow10[next() % 7];
        } else {
            // The low 52 bits are a random fraction. The exponent field runs from 1009 to 1075,
            // which less the bias of 1023 is -14 to 52, and the sign bit stays clear because both
            // signs are tried below.
            std::uint64_t bits = (next() & 0x000FFFFFFFFFFFFFull) | ((1009ull + next() % 67) << 52);
            std::memcpy(&d, &bits, sizeof d);  // 2^-14 .. 2^52
        }
        // Outside this range decimal_text uses an exponent and the fixed form is no reference. It
        // drops quotients of 1e16 and more, a drawn zero, and the lowest bit patterns, since 2^-14
        // is about 0.000061.
        if (!(d >= 1e-4 && d < 1e16)) continue;
        for (double v : {d, -d}) {
            char buf[64];
            // Without a precision argument, to_chars gives the shortest fixed digits that read
            // back as the same double. In this range they take far fewer than 64 characters, so
            // the result code needs no check.
            char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
            std::string ref(buf, end);
            // A whole number comes out of to_chars with no point, as in "85", where decimal_text
            // writes "85.0".
            if (ref.find('.') == std::string::npos) ref += ".0";
            ASSERT_EQ(sheet::decimal_text(v), ref);
        }
    }
}

TEST(CodePoints, CountsCharactersNotBytes) {
    EXPECT_EQ(sheet::code_points(""), 0u);
    EXPECT_EQ(sheet::code_points("abc"), 3u);
    EXPECT_EQ(sheet::code_points("中文12"), 4u);
    // Full-width digits take three bytes each, so a byte count would give 9 here.
    EXPECT_EQ(sheet::code_points("１２３"), 3u);
    EXPECT_EQ(sheet::code_points("\xF0\x9D\x9F\x8E"), 1u);  // U+1D7CE, 4 bytes
}

// The one UTF-8 decoder every reader of UTF-8 text uses: the length of the sequence at a byte,
// 0 where the bytes there are no UTF-8. What to do then (fail, keep the byte, replace it) is
// each caller's choice.
TEST(DecodeUtf8, OneSequenceOrNothing) {
    struct Case {
        const char* name;
        std::string text;
        // The byte offset where decoding starts, which need not be the start of a character.
        std::size_t at;
        std::size_t len;
        char32_t cp;
    };
    // The rejected rows sit just past a limit. C1 BF would spell 0x7F, E0 9F BF 0x7FF and F0 8F BF
    // BF 0xFFFF, each with a shorter encoding; F4 90 80 80 would be 0x110000, one past the last
    // code point. Some literals are split in two because a hex escape would swallow a following
    // "a" or "b" as one more digit.
    const Case cases[] = {
        {"ascii", "a", 0, 1, U'a'},
        {"nul", std::string(1, '\0'), 0, 1, 0},
        {"last of two bytes", "\xDF\xBF", 0, 2, 0x7FF},
        {"first of two bytes", "\xC2\x80", 0, 2, 0x80},
        {"three bytes", "\xE5\xBC\xA0", 0, 3, 0x5F20},
        {"first of three bytes", "\xE0\xA0\x80", 0, 3, 0x800},
        {"last before surrogates", "\xED\x9F\xBF", 0, 3, 0xD7FF},
        {"first after surrogates", "\xEE\x80\x80", 0, 3, 0xE000},
        {"four bytes", "\xF0\x9D\x9F\x8E", 0, 4, 0x1D7CE},
        {"last code point", "\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"inside a text",
         "a\xE4\xB8\x89"
         "b",
         1, 3, 0x4E09},
        {"stray continuation byte", "\x80", 0, 0, 0},
        {"continuation byte inside a sequence", "\xE4\xB8\x89", 1, 0, 0},
        {"lead byte C0", "\xC0\x80", 0, 0, 0},
        {"overlong two bytes", "\xC1\xBF", 0, 0, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0, 0},
        {"high surrogate", "\xED\xA0\x80", 0, 0, 0},
        {"low surrogate", "\xED\xBF\xBF", 0, 0, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0, 0, 0},
        {"lead byte FF", "\xFF", 0, 0, 0},
        {"cut short at the end", "\xE4\xB8", 0, 0, 0},
        {"cut short by an ascii byte",
         "\xE4\xB8"
         "a",
         0, 0, 0},
        {"four bytes cut short", "\xF0\x9D\x9F", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The starting value is no code point, so a decoder that returns the right length but
        // forgets to store the character is caught.
        char32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(sheet::decode_utf8(c.text, c.at, cp), c.len) << c.name;
        // On failure only the length 0 is promised. The 0 in the last column of those rows is a
        // filler, and the stored character is not looked at.
        if (c.len) {
            EXPECT_EQ(cp, c.cp) << c.name;
        }
    }
}

// ---- parse as number ----------------------------------------------------------------------

struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

TEST(ParseNumber, AcceptedForms) {
    // Overflow and underflow count as successful parses, giving an infinity or a zero, even when
    // the exponent itself is too long for any machine integer. Rounding is exact: 9007199254740993
    // is 2^53 + 1, halfway between two doubles, and goes to the even one, while a single 1 sixteen
    // places after the point tips it up to ...994.
    const std::vector<ParseCase> cases = {
        {"5", true, 5},
        {"5.", true, 5},
        {".5", true, 0.5},
        {"5.5", true, 5.5},
        {"+5", true, 5},
        {"-5.25", true, -5.25},
        {"1e3", true, 1000},
        {"1E3", true, 1000},
        {"1e+3", true, 1000},
        {"1e-3", true, 0.001},
        {"5.e2", true, 500},
        {".5e1", true, 5},
        {"007", true, 7},
        {"0012.5000", true, 12.5},
        {"1e16", true, 1e16},
        {"1e400", true, kInf},
        {"-1e400", true, -kInf},
        {"1e-400", true, 0},
        {"0e999999999999999999999", true, 0},
        {"1e999999999999999999999", true, kInf},
        {"1e-999999999999999999999", true, 0},
        {"5e-324", true, 5e-324},
        {"2.4e-324", true, 0},  // below half the smallest subnormal
        {"2.5e-324", true, 5e-324},
        {"2.6e-324", true, 5e-324},
        {"2.2250738585072011e-308", true, 2.2250738585072011e-308},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"1.7976931348623159e308", true, kInf},
        {"9007199254740993", true, 9007199254740992.0},  // ties to even
        {"9007199254740993.0000000000000001", true, 9007199254740994.0},
        {"0.1", true, 0.1},
        {"123456789012345678901234567890", true, 1.2345678901234568e29},
        // underscores: one between two digits, in any digit run
        {"1_000", true, 1000},
        {"1_000.5", true, 1000.5},
        {"1.0_5", true, 1.05},
        {"1e1_0", true, 1e10},
        {"1_2_3", true, 123},
        // Unicode decimal digits count as their values
        {"１２", true, 12},
        {"１２３", true, 123},
        {"١٢٣", true, 123},
        {"۱۲", true, 12},
        {"१२", true, 12},
        {"1２.5", true, 12.5},
        {"\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x8E", true, 10},  // mathematical bold 1 0
        {"1e２", true, 100},
        {"１_０００", true, 1000},
        // white space at the ends
        {" 12 ", true, 12},
        {"\t\n\v\f\r12\r\n", true, 12},
        {"\u300012\u3000", true, 12},
        {"\u00a012\u00a0", true, 12},
        {"\u008512\u0085", true, 12},
        {"\u168012", true, 12},
        {"\u200012\u200a", true, 12},
        {"\u202812\u2029", true, 12},
        {"\u202f12\u205f", true, 12},
        // words, any letter case
        {"inf", true, kInf},
        {"INF", true, kInf},
        {"-Inf", true, -kInf},
        {"+iNfInItY", true, kInf},
        {"infinity", true, kInf},
        {" -infinity ", true, -kInf},
        {"nan", true, kNaN},
        {"NaN", true, kNaN},
        {"-nan", true, kNaN},
        {"+NAN", true, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no row expects, so a parse that reports success without storing its result
        // fails.
        double d = 12345;
        ASSERT_TRUE(sheet::parse_number(c.text, d));
        // NaN is unequal to itself and needs its own test; its sign is left open. For other values
        // the sign is compared separately, because == treats 0.0 and -0.0 as equal.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(d));
        } else {
            EXPECT_EQ(d, c.value);
            EXPECT_EQ(std::signbit(d), std::signbit(c.value));
        }
    }
}

TEST(ParseNumber, NegativeZeroKeepsItsSign) {
    // The last text is not zero as written but underflows to it, and the sign must survive that as
    // well.
    for (const char* t : {"-0", "-0.0", "-0e5", "-.0", "-1e-400"}) {
        double d = 1;
        ASSERT_TRUE(sheet::parse_number(t, d)) << t;
        EXPECT_EQ(d, 0.0) << t;
        EXPECT_TRUE(std::signbit(d)) << t;
    }
}

TEST(ParseNumber, RejectedForms) {
    // Each text breaks one rule next to an accepted form. Thousands commas and hexadecimal are
    // refused, and an underscore needs a digit on both sides, so "1_.5" and "1e_5" fail.
    // Full-width digits are accepted elsewhere, but a full-width point, comma or minus is not.
    // U+001C to U+001F and the zero width space do not count as blanks to be trimmed.
    const std::vector<const char*> cases = {
        "",
        " ",
        "\u3000",
        ".",
        "-",
        "+",
        "+.",
        "-.e1",
        "e5",
        ".e5",
        "1e",
        "1e+",
        "1e-",
        "1E",
        "1,234",
        "1,000",
        "0x10",
        "0X1A",
        "12a",
        "a12",
        "--1",
        "+-1",
        "-+1",
        "1 2",
        "1\u30002",
        "1.2.3",
        "1..2",
        "1e5e5",
        "1e5.5",
        "1e.5",
        // underscores
        "1__0",
        "_1",
        "1_",
        "1_.5",
        "1._5",
        "1_e5",
        "1e_5",
        "1e+_5",
        "_",
        "1_000_",
        "-_1",
        // not digits
        "\u00b2",
        "1\u00b2",
        "\u2460",
        "\u4e00",  // superscript two, circled one, CJK one
        "１．５",
        "１,２",
        "－１",
        "1．5",  // full-width point, comma, minus
        // not white space here
        "\x1c"
        "1",
        "1\x1d",
        "\x1e"
        "1\x1f",
        "\u200b1",  // zero width space
        // words
        "infinit",
        "infinityy",
        "in f",
        "na n",
        "nan1",
        "1nan",
        "inf.0",
        "Infinity_",
        "ｉｎｆ",
        "i",
        "n",
        "-i",
        // broken UTF-8
        "1\xff",
        "\xe3\x80",
        "1\xc2",
        "\xc0\xb1",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        double d = 777;
        // Only the refusal is checked. What a failed parse leaves in d is not fixed by this test,
        // so callers should not build on it.
        EXPECT_FALSE(sheet::parse_number(c, d));
    }
    double d;
    // The length of 2 keeps the NUL in the text. A parser that stopped at the NUL would see "1"
    // and accept it.
    EXPECT_FALSE(sheet::parse_number(std::string("1\0", 2), d));
    // The literal is split because "\01" would be read as a single octal escape and not as a NUL
    // followed by a digit.
    EXPECT_FALSE(sheet::parse_number(std::string("\0"
                                                 "1",
                                                 2),
                                     d));
}

// These texts are far longer than any double needs, to show that no fixed-size buffer cuts them
// off and that digits beyond the significant ones are still counted for the magnitude.
TEST(ParseNumber, LongTexts) {
    double d = 0;
    // 400 ones are about 1.1e399, beyond the largest double of about 1.8e308.
    std::string ones(400, '1');
    ASSERT_TRUE(sheet::parse_number(ones, d));
    EXPECT_EQ(d, kInf);
    // The 1 stands at the 401st place after the point, so the value is 1e-401 and rounds to zero.
    std::string tiny = "0." + std::string(400, '0') + "1";
    ASSERT_TRUE(sheet::parse_number(tiny, d));
    EXPECT_EQ(d, 0.0);
    std::string longFraction = "0." + std::string(300, '3');
    ASSERT_TRUE(sheet::parse_number(longFraction, d));
    EXPECT_EQ(d, 1.0 / 3.0);
    // Gives 201 ones with 200 underscores between them. The underscores must not count as places,
    // or the magnitude would no longer be 1e200.
    std::string grouped = "1";
    for (int i = 0; i < 200; ++i) grouped += "_1";
    ASSERT_TRUE(sheet::parse_number(grouped, d));
    EXPECT_EQ(d, 1.111111111111111e200);
    // A hundred nines are 10^100 - 1, for which 1e100 is the nearest double. The text takes 300
    // bytes, so confusing bytes with digits would show.
    std::string wide;  // 100 full-width nines
    for (int i = 0; i < 100; ++i) wide += "\xEF\xBC\x99";
    ASSERT_TRUE(sheet::parse_number(wide, d));
    EXPECT_EQ(d, 1e100);
}

TEST(UnicodeDigits, TableRuns) {
    EXPECT_EQ(sheet::unicode::decimal_digit_value('7'), 7);
    EXPECT_EQ(sheet::unicode::decimal_digit_value('a'), -1);
    // The neighbours of a run are checked as well as its ends: 0xFF10 to 0xFF19 are digits and
    // 0xFF1A is not. Superscript two, 0x00B2, has a numeric meaning but is no decimal digit.
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0xFF10), 0);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0xFF19), 9);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0xFF1A), -1);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0x0663), 3);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0x00B2), -1);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0x1FBF9), 9);
    EXPECT_EQ(sheet::unicode::decimal_digit_value(0x10FFFF), -1);
    // Each entry is the zero of a run of ten digits, so the entries must ascend by at least ten.
    // Closer ones would give a code point two values, and a search that relies on the order would
    // miss runs.
    for (std::size_t i = 1; i < sheet::unicode::kDecimalDigitZeroCount; ++i)
        EXPECT_GE(sheet::unicode::kDecimalDigitZeros[i], sheet::unicode::kDecimalDigitZeros[i - 1] + 10);
}

// ---- integral collapse ----------------------------------------------------------------------

TEST(IntegralCollapse, WholeNumbersBecomeExactIntegers) {
    struct Case {
        double d;
        const char* text;
    };
    // The result is the exact value of the double, not the digits it was typed with: the double
    // nearest to 1e23 is 99999999999999991611392. 9223372036854775808 is one past the signed
    // 64-bit maximum, so converting through a machine integer would overflow there. Negative zero
    // becomes plain 0.
    const std::vector<Case> cases = {
        {85, "85"},
        {-3, "-3"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e15, "1000000000000000"},
        {1e16, "10000000000000000"},
        {1e23, "99999999999999991611392"},
        {-1e23, "-99999999999999991611392"},
        {9223372036854775808.0, "9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {18446744073709551616.0, "18446744073709551616"},
        {1.2345678901234568e17, "123456789012345680"},
        {45000, "45000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CellValue v = sheet::integral_collapse(c.d);
        ASSERT_TRUE(v.is_integer()) << describe(v);
        EXPECT_EQ(sheet::text_of(v), c.text);
        // Passing the bare double and passing it wrapped as a cell value must lead to the same
        // result.
        EXPECT_EQ(sheet::integral_collapse(D(c.d)), v);
    }
    // The value has 309 digits. The head is compared over 24 of them and the tail over the last
    // 13, from position 296, since 296 + 13 = 309.
    EXPECT_EQ(sheet::text_of(sheet::integral_collapse(1e308)).size(), 309u);
    EXPECT_EQ(sheet::text_of(sheet::integral_collapse(1e308)).substr(0, 24), "100000000000000001097906");
    EXPECT_EQ(sheet::text_of(sheet::integral_collapse(1e308)).substr(296),
              "5430223118336");  // tail of the exact value
}

TEST(IntegralCollapse, OthersUnchanged) {
    // Fractions, infinities and NaN have no exact integer and stay decimals. The comparison below
    // also works for NaN because cell values treat two NaNs as equal.
    for (double d : {2.5, -0.5, 1e-300, 5e-324, kInf, -kInf, kNaN}) {
        CellValue v = sheet::integral_collapse(d);
        ASSERT_TRUE(v.is_decimal()) << d;
        EXPECT_EQ(v, D(d));
    }
    // Only decimals are collapsed. The text "85" stays a text here, since reading texts as numbers
    // is the task of the try-number rules.
    EXPECT_EQ(sheet::integral_collapse(I(7)), I(7));
    EXPECT_EQ(sheet::integral_collapse(T("85")), T("85"));
    EXPECT_EQ(sheet::integral_collapse(T("")), T(""));
    EXPECT_EQ(sheet::integral_collapse(Big("123456789012345678901234567890")),
              Big("123456789012345678901234567890"));
}

// ---- gates and try-number --------------------------------------------------------------------
// The gates the tools pass in are tested with the tools (test_lookup_logic, test_merge,
// test_extract_logic); here the gate and the rule themselves.

// The dot rule or fewer than 9 characters (the extraction's named cells have it).
const Gate kDotOrLen9{.dot = true, .max_len = 9};

TEST(Gate, Tests) {
    // The length limit is exclusive, so 8 characters pass a limit of 9 and 9 do not, and it counts
    // characters: the eight Chinese ones pass although they take 24 bytes. Either condition is
    // enough, which is why the 11 characters of "abcdefghij." pass on their point alone.
    expect_holds({
        {"dot: point", kDotOrLen9, "1.2.3", true},
        {"dot: point anywhere", kDotOrLen9, "abcdefghij.", true},
        {"len 9: 8 chars", kDotOrLen9, "12345678", true},
        {"len 9: 9 chars", kDotOrLen9, "123456789", false},
        {"len 9: 8 Chinese characters (24 bytes)", kDotOrLen9, "一二三四五六七八", true},
        {"len 9: 9 Chinese characters", kDotOrLen9, "一二三四五六七八九", false},
        {"len 9: empty", kDotOrLen9, "", true},
        {"always", Gate::all(), "123456789012345678901234567890", true},
    });
}

TEST(TryNumber, OnTypicalValues) {
    // Near 1.1e17 doubles are 16 apart, so 110101199003074578 cannot be held by one and becomes
    // ...576. Rows that expect ...578 prove that the digits were read directly. Rows that expect
    // ...576 have a real fraction or an exponent, which take the route through the double and are
    // then collapsed.
    expect_try_number({
        // always
        // A text of an integer's form keeps every digit (no trip through a double).
        {"always 30 digits", T("123456789012345678901234567890"), Gate::all(),
         Big("123456789012345678901234567890")},
        {"always 18-digit ID", T("110101199003074578"), Gate::all(), I(110101199003074578)},
        {"always 19 digits, sign, blanks", T(" -9223372036854775809 "), Gate::all(),
         Big("-9223372036854775809")},
        {"always full-width digits and underscores", T("１１０_１０１_１９９００３０７４５７８"), Gate::all(),
         I(110101199003074578)},
        {"always leading zeros", T("+000000000000000000000012"), Gate::all(), I(12)},
        // A point followed by zeros only is still an integer's form; a fraction is a decimal.
        {"always ID, point and zeros", T("110101199003074578.00"), Gate::all(), I(110101199003074578)},
        {"always ID, point alone", T("110101199003074578."), Gate::all(), I(110101199003074578)},
        {"always ID, full-width zero after the point", T("110101199003074578.０"), Gate::all(),
         I(110101199003074578)},
        {"always ID with a fraction goes by the double", T("110101199003074578.5"), Gate::all(),
         I(110101199003074576)},
        {"always underscore after the point", T("12._0"), Gate::all(), T("12._0")},
        {"always underscore before the point", T("12_.0"), Gate::all(), T("12_.0")},
        {"always two points", T("12.0.0"), Gate::all(), T("12.0.0")},
        {"always point first", T(".0"), Gate::all(), I(0)},
        {"always 1e17 is no integer's form", T("1.10101199003074578e17"), Gate::all(), I(110101199003074576)},
        {"always big integer stays exact", Big("123456789012345678901234567891"), Gate::all(),
         Big("123456789012345678901234567891")},
        {"always blanks", T(" 12 "), Gate::all(), I(12)},
        {"always -0.0", D(-0.0), Gate::all(), I(0)},
        {"always U+001C",
         T("\x1c"
           "12"),
         Gate::all(),
         T("\x1c"
           "12")},
        {"always U+3000", T("\u300012"), Gate::all(), I(12)},
    });
}

TEST(TryNumber, FallbackToText) {
    // A number the gate holds back turns into its text here instead of staying a number. The text
    // of 123456789.0 has 11 characters, over the limit of 8. That of 1e16 is "1e+16", whose 5
    // characters do not pass a limit of 5 because the limit is exclusive.
    expect_try_number(
        {
            {"text 9 digits stays", T("123456789"), kDotOrLen9, T("123456789")},
            {"decimal held back by the gate becomes its text", D(123456789.0), Gate{.max_len = 8},
             T("123456789.0")},
            {"decimal 1e16 under a length gate", D(1e16), Gate{.max_len = 5}, T("1e+16")},
            {"integer held back", I(123456789), kDotOrLen9, T("123456789")},
            {"big integer held back", Big("123456789012345678901234567890"), kDotOrLen9,
             T("123456789012345678901234567890")},
            {"decimal 85 passes", D(85), kDotOrLen9, I(85)},
            {"text that fails to parse", T("abc"), Gate::all(), T("abc")},
            {"empty", T(""), Gate::all(), T("")},
        },
        true);
}

// ---- cell text and normalised text -------------------------------------------------------------

TEST(CellText, ByTypeCode) {
    struct Case {
        const char* name;
        CellValue v;
        // The cell's type code, which decides how a number is written: 45000 under code 3 keeps
        // its ".0", while whole numbers under code 2 are collapsed to integers first.
        int code;
        const char* text;
    };
    // A text under code 1 is returned as it stands, so "007" keeps its zeros. Turning it into "7"
    // is the work of normalised_text, tested next.
    const std::vector<Case> cases = {
        {"number 85", D(85), 2, "85"},
        {"number 1e16", D(1e16), 2, "10000000000000000"},
        {"number 1e23", D(1e23), 2, "99999999999999991611392"},
        {"number 2.5", D(2.5), 2, "2.5"},
        {"number -0.0", D(-0.0), 2, "0"},
        {"number inf", D(kInf), 2, "inf"},
        {"number nan", D(kNaN), 2, "nan"},
        {"date 45000", D(45000), 3, "45000.0"},
        {"boolean", I(1), 4, "1"},
        {"error #N/A", I(42), 5, "42"},
        {"text", T("007"), 1, "007"},
        {"empty", T(""), 0, ""},
        {"blank", T(""), 6, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sheet::cell_text(c.v, c.code), c.text) << c.name;
}

TEST(NormalisedText, Table) {
    struct Case {
        const char* name;
        CellValue v;
        const char* text;
    };
    // Two routes meet here. Digits alone stay exact at any length, as the 23 nines show, while
    // 1e23 goes through the double and comes out as ...611392. The rows 1e18 and 1e19 lie on
    // either side of the 64-bit limit, and a text that does not parse, such as "1__2", comes back
    // unchanged.
    const std::vector<Case> cases = {
        {"text 007", T("007"), "7"},
        {"text 3.50", T("3.50"), "3.5"},
        {"text 1e3", T("1e3"), "1000"},
        {"text ' 12 '", T(" 12 "), "12"},
        {"text NaN", T("NaN"), "nan"},
        {"text abc", T("abc"), "abc"},
        {"empty", T(""), ""},
        {"decimal 85", D(85), "85"},
        {"decimal 2.5", D(2.5), "2.5"},
        {"text -inf", T("-Infinity"), "-inf"},
        {"text 1e400", T("1e400"), "inf"},
        {"text 1e-400", T("1e-400"), "0"},
        {"text -0.0", T("-0.0"), "0"},
        {"text 1e23", T("1e23"), "99999999999999991611392"},
        {"text 18-digit ID", T("110101199003074578"), "110101199003074578"},
        {"text 18-digit ID and .0", T(" 110101199003074578.0 "), "110101199003074578"},
        {"text 5.", T("5."), "5"},
        {"text 1_0.0_0", T("1_0.0_0"), "10"},
        {"text 23 digits", T("-00099999999999999999999999"), "-99999999999999999999999"},
        {"text digits, a doubled underscore", T("1__2"), "1__2"},
        {"text 1e18", T("1e18"), "1000000000000000000"},
        {"text 1e19", T("1e19"), "10000000000000000000"},
        {"text -1e19", T("-1e19"), "-10000000000000000000"},
        {"text 0.1", T("0.1"), "0.1"},
        {"text 1e-5", T("1e-5"), "1e-05"},
        {"text 1.5e20", T("1.5e20"), "150000000000000000000"},
        {"text 1.2.3", T("1.2.3"), "1.2.3"},
        {"text with U+001F", T("12\x1f"), "12\x1f"},
        {"text of Chinese", T("合计"), "合计"},
        {"text Arabic-Indic", T("١٢٣"), "123"},
        {"integer 42", I(42), "42"},
        {"big integer", Big("-123456789012345678901234567890"), "-123456789012345678901234567890"},
        {"decimal inf", D(kInf), "inf"},
        {"decimal 1e16", D(1e16), "10000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sheet::normalised_text(c.v), c.text) << c.name;
        // The normalised text must equal the text of the try-number result under an open gate. The
        // two functions are held to the same table, so a change to the rules in one needs the same
        // change in the other.
        EXPECT_EQ(sheet::text_of(sheet::try_number_or_text(c.v, Gate::all())), c.text) << c.name;
    }
}

// A date's format travels with its number through copies and the try-number rules, and takes
// no part in comparisons or texts.
TEST(NumberFormat, TravelsWithTheNumber) {
    // Interning gives equal codes the same id, so formats can be compared by id. Id 0 is kept for
    // "no format" and belongs to the empty code.
    const sheet::FormatId ymd = sheet::intern_format("yyyy-mm-dd"), hm = sheet::intern_format("h:mm");
    EXPECT_NE(ymd, 0);
    EXPECT_NE(ymd, hm);
    EXPECT_EQ(sheet::intern_format("yyyy-mm-dd"), ymd);
    EXPECT_EQ(sheet::format_code(hm), "h:mm");
    EXPECT_EQ(sheet::intern_format(""), 0);
    EXPECT_EQ(sheet::format_code(0), "");

    CellValue date = D(45000);
    date.set_format(ymd);
    const CellValue copy = date;
    EXPECT_EQ(copy.format(), ymd);
    EXPECT_EQ(copy, D(45000));  // the format aside
    EXPECT_EQ(sheet::text_of(copy), "45000.0");
    // The collapse turns the decimal into an integer, a value of another kind, so the format has
    // to be carried over explicitly or the date would show as a bare number.
    const CellValue collapsed = sheet::try_number(date, Gate::all());
    EXPECT_TRUE(collapsed.is_integer());
    EXPECT_EQ(collapsed.format(), ymd);
    EXPECT_EQ(sheet::try_number_or_text(date, Gate{.max_len = 3}).format(), 0);  // held back: a text
    CellValue text = T("x");
    // Setting a format on a text is silently ignored, so callers may set one without checking the
    // kind first.
    text.set_format(ymd);
    EXPECT_EQ(text.format(), 0);  // only numbers carry one
    CellValue moved = std::move(date);
    EXPECT_EQ(moved.format(), ymd);
    for (unsigned id : {14u, 20u, 22u, 27u, 31u, 58u})
        EXPECT_FALSE(sheet::builtin_date_code(id).empty()) << id;
    EXPECT_TRUE(sheet::builtin_date_code(0).empty());
    EXPECT_TRUE(sheet::builtin_date_code(49).empty());
}

// A code past any a spreadsheet keeps takes the fallback date code instead of a place of its
// own, so a hostile workbook cannot fill the program's table of formats.
TEST(NumberFormat, AnOverlongCodeTakesTheFallback) {
    const sheet::FormatId fallback = sheet::intern_format(sheet::kFallbackDateCode);
    // The limit is inclusive: a code of exactly kMaxFormatCode characters gets its own id, and one
    // character more gives the fallback.
    EXPECT_EQ(sheet::intern_format(std::string(sheet::kMaxFormatCode + 1, 'y')), fallback);
    EXPECT_NE(sheet::intern_format(std::string(sheet::kMaxFormatCode, 'y')), fallback);
    // A built-in number resolves to the id of its written code, so a workbook that spells the same
    // format out gets the same id.
    EXPECT_EQ(sheet::builtin_date_format(14), sheet::intern_format("m/d/yyyy"));
    EXPECT_EQ(sheet::builtin_date_format(2), 0);  // 0.00: no date
}

// One workbook gets a place for each of its own codes up to its limit; past it, the fallback.
TEST(NumberFormat, AWorkbookInternsAtMostItsLimitOfCodes) {
    const sheet::FormatId fallback = sheet::intern_format(sheet::kFallbackDateCode);
    sheet::WorkbookFormats book;
    const sheet::FormatId first = book.intern("yyyy\"年\"m\"月\"d\"日\" 0");
    // A workbook's ids come from the same numbering as intern_format, so they stay comparable
    // between workbooks.
    EXPECT_EQ(first, sheet::intern_format("yyyy\"年\"m\"月\"d\"日\" 0"));
    // The empty code must not use up a place. If it did, the last pass of the loop below would
    // already get the fallback.
    EXPECT_EQ(book.intern(""), 0);
    // Starts at 1 because the code interned above took the first place. The loop then fills the
    // workbook exactly to its limit.
    for (std::size_t i = 1; i < sheet::WorkbookFormats::kMaxWorkbookFormats; ++i)
        EXPECT_NE(book.intern("yyyy-mm-dd \"" + std::to_string(i) + "\""), fallback);
    EXPECT_EQ(book.intern("yyyy-mm-dd \"past the limit\""), fallback);
    EXPECT_EQ(book.intern("yyyy\"年\"m\"月\"d\"日\" 0"), first);  // one it holds keeps its place
    sheet::WorkbookFormats next;                                  // the next workbook has room again
    // The very code the full workbook turned away gets its own id here, which shows that the count
    // belongs to the workbook object and not to the shared table.
    EXPECT_NE(next.intern("yyyy-mm-dd \"past the limit\""), fallback);
}

// An error cell's value is the text the spreadsheet shows: shown, compared and converted as
// that text, never as a number, and still known as an error after copies and the rules.
TEST(ErrorValues, AreTheirTextEverywhere) {
    const CellValue div = CellValue::error("#DIV/0!");
    EXPECT_TRUE(div.is_error());
    EXPECT_TRUE(div.is_text());
    EXPECT_FALSE(div.is_number());
    EXPECT_EQ(div.text_view(), "#DIV/0!");
    EXPECT_EQ(sheet::text_of(div), "#DIV/0!");
    EXPECT_EQ(div, T("#DIV/0!"));  // compares as its text
    // Being an error is a mark on the value and is not read from the characters, so a plain text
    // that looks the same is not an error, although the two compare as equal.
    EXPECT_FALSE(T("#DIV/0!").is_error());
    EXPECT_NE(div, I(7));
    EXPECT_NE(div, D(7));
    for (int type_code : {2, 5}) EXPECT_EQ(sheet::cell_text(div, type_code), "#DIV/0!");
    EXPECT_EQ(sheet::normalised_text(div), "#DIV/0!");
    double d = 0;
    EXPECT_FALSE(sheet::parse_number(sheet::text_of(div), d));
    // The gates cover both outcomes: the 7 characters pass the open gate and the limit of 9, and
    // contain no point for the dot gate. The error must come through whether or not a conversion
    // is attempted.
    for (const Gate& g : {Gate::all(), Gate{.dot = true}, Gate{.max_len = 9}}) {
        const CellValue tried = sheet::try_number(div, g);
        EXPECT_TRUE(tried.is_error());
        EXPECT_EQ(sheet::text_of(tried), "#DIV/0!");
        EXPECT_EQ(sheet::text_of(sheet::try_number_or_text(div, g)), "#DIV/0!");
    }
    EXPECT_TRUE(sheet::integral_collapse(div).is_error());
    CellValue copy = div;
    EXPECT_TRUE(copy.is_error());
    copy.set_format(sheet::intern_format("yyyy-mm-dd"));
    EXPECT_EQ(copy.format(), 0);
    CellValue moved = std::move(copy);
    EXPECT_TRUE(moved.is_error());
    CellValue assigned;
    // Assignment has to carry the error mark across, and the plain text assigned afterwards has to
    // clear it again.
    assigned = moved;
    EXPECT_TRUE(assigned.is_error());
    assigned = T("x");
    EXPECT_FALSE(assigned.is_error());
    EXPECT_FALSE(CellValue::error("").is_error());  // no text, no error: the empty value
}

}  // namespace

// ---- the command-line companion ------------------------------------------------------------------

namespace {

// Runs the tool with the given input as its standard input and returns what it prints. popen
// carries data in one direction only, so the input goes through a temporary file. The exit status
// is not looked at; a failed start yields an empty string or "<no temp>", which then fails the
// caller's comparison.
std::string runTool(const std::string& command, const std::string& input) {
    std::string inPathText = testsupport::tempDir() + "/sheettool_inXXXXXX";
    // mkstemp writes the final name over the X characters in place, so it needs the string's own
    // writable buffer. The pointer is used until the end, so the string must not be changed
    // meanwhile.
    char* inPath = inPathText.data();
    int fd = mkstemp(inPath);
    if (fd < 0) return "<no temp>";
    FILE* f = fdopen(fd, "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    // Has to come before the tool starts: closing flushes the buffered bytes, without which the
    // tool could read a shortened input.
    std::fclose(f);
    std::string cmd = std::string(MARROWIN_SHEETTOOL) + " " + command + " < '" + inPath + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
        pclose(p);
    }
    // The file can go now because pclose has waited for the tool to finish reading.
    std::remove(inPath);
    return out;
}

bool haveTool() {
    std::error_code ec;
    // The error_code overload makes a missing path an ordinary false; the other one may throw.
    return std::filesystem::is_regular_file(MARROWIN_SHEETTOOL, ec);
}

}  // namespace

TEST(Sheettool, NormaliseLineByLine) {
    if (!haveTool()) GTEST_SKIP() << "sheettool not built";
    // Output lines match input lines by position, so a line that is no JSON string, the blank one
    // included, yields null and is not skipped. The input also covers a line ending in \r\n and a
    // last line without a line break, which still gets one in the output.
    const std::string in =
        "\"007\"\n\"3.50\"\r\n\" 12 \"\n\"\\u300012\"\n\"NaN\"\n\"abc\"\n\"\"\n\"1e23\"\nnot json\n\n"
        "\"\\u001c12\"\n\"\\uff11\\uff12\\uff13\"\n\"1_000\"\n\"1,000\"\n\"-0.0\"\n\"1e-5\"\n\"last\"";
    const std::string want =
        "\"7\"\n\"3.5\"\n\"12\"\n\"12\"\n\"nan\"\n\"abc\"\n\"\"\n\"99999999999999991611392\"\nnull\nnull\n"
        "\"\\u001c12\"\n\"123\"\n\"1000\"\n\"1,000\"\n\"0\"\n\"1e-05\"\n\"last\"\n";
    EXPECT_EQ(runTool("normalise", in), want);
}

// Bytes that are no UTF-8 reach the JSON output as one U+FFFD each; the rest passes whole.
TEST(Sheettool, BadBytesBecomeReplacementCharacters) {
    if (!haveTool()) GTEST_SKIP() << "sheettool not built";
    // Replacement goes by byte and not by sequence: FF and the cut-short E4 B8 give three marks,
    // and the encoded surrogate ED A0 80 gives three more. The valid four-byte character between
    // them is untouched.
    EXPECT_EQ(runTool("normalise", "\"a\xFF\xE4\xB8\"\n\"\xF0\x9D\x9F\x8E\\u0001\xED\xA0\x80\"\n"),
              "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"\n"
              "\"\xF0\x9D\x9F\x8E\\u0001\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"\n");
}

TEST(Sheettool, TextOfDecimals) {
    if (!haveTool()) GTEST_SKIP() << "sheettool not built";
    // This command prints the decimal text without collapsing, so 85 becomes 85.0 and 1e23 stays
    // 1e+23, unlike with normalise. A line that does not parse gives "fail" and keeps its place in
    // the output.
    EXPECT_EQ(runTool("text", "85\n1e16\n0.1\n-0\n1e400\nnan\nabc\n 2.50 \r\n1e-5\n1.2.3\n1e23"),
              "85.0\n1e+16\n0.1\n-0.0\ninf\nnan\nfail\n2.5\n1e-05\nfail\n1e+23\n");
    // Many lines, crossing the tool's read and write blocks.
    std::string in, want;
    // Makes close to 2.9 million bytes, many times the 65536-byte buffer runTool reads with, so
    // numbers are bound to fall across block borders. A fraction of .25 is exact in binary, so
    // each line must come back as it went in.
    for (int i = 0; i < 300000; ++i) {
        in += std::to_string(i) + ".25\n";
        want += std::to_string(i) + ".25\n";
    }
    EXPECT_EQ(runTool("text", in), want);
}
