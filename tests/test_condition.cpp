// Condition expressions: the evaluator against a table of values computed by Python (with the
// language's own rules marked by hand), the bounds, and both splicing schemes.
#include <gtest/gtest.h>

#include "sheet/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/condition/condition.h"
#include "sheet/value.h"
#include "support/test_support.h"

using namespace sheet::cond;

namespace {

// A JSON string literal; every \uXXXX is one code point (a lone surrogate keeps its
// three-byte form, as the evaluator holds it).
bool decode_json(const std::string& j, std::string& out) {
    out.clear();
    if (j.size() < 2 || j.front() != '"' || j.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < j.size(); ++i) {
        if (j[i] != '\\') {
            out += j[i];
            continue;
        }
        ++i;
        switch (j[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'u': {
            unsigned long cp = std::stoul(j.substr(i + 1, 4), nullptr, 16);
            i += 4;
            sheet::append_utf8(out, char32_t(cp));
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Puts the kind in front of the value, so that 1, 1.0 and True stay apart as "int 1", "float 1.0"
// and "bool True". Integers are printed from their digit text and so stay exact beyond 64 bits.
std::string show(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Fail: return "fail";
    case Value::Kind::Int: return "int " + v.int_digits;
    case Value::Kind::Float: return "float " + sheet::decimal_text(v.f);
    case Value::Kind::Bool: return v.b ? "bool True" : "bool False";
    case Value::Kind::Str: return "str <" + v.s + ">";
    }
    return "?";
}

// Checks v against an expected outcome as the case table writes it.
bool matches(const Value& v, const std::string& expected) {
    // Expected texts are JSON literals, because a raw tab or line break would split the table's
    // row. A literal that cannot be decoded counts as a mismatch; the other kinds are compared in
    // the form show prints.
    if (expected.rfind("str ", 0) == 0) {
        std::string s;
        if (!decode_json(expected.substr(4), s)) return false;
        return v.kind == Value::Kind::Str && v.s == s;
    }
    return show(v) == expected;
}

// A failed evaluation becomes the text "fail", so failures and values go through the same
// EXPECT_EQ.
std::string E(std::string_view text) { return show(evaluate(text)); }

}  // namespace

// ---- the table of cases computed by Python --------------------------------------------------

TEST(ConditionTable, EveryRowGivesPythonsValue) {
    std::ifstream in(std::string(MARROWIN_SOURCE_DIR) + "/tests/condition_cases/cases.tsv", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string line;
    int row = 0, checked = 0, failures = 0;
    while (std::getline(in, line)) {
        ++row;
        if (line.empty() || line[0] == '#') continue;
        const auto t1 = line.find('\t');
        const auto t2 = line.find('\t', t1 + 1);
        ASSERT_NE(t1, std::string::npos) << "row " << row;
        ASSERT_NE(t2, std::string::npos) << "row " << row;
        std::string expr;
        ASSERT_TRUE(decode_json(line.substr(0, t1), expr)) << "row " << row;
        const std::string expected = line.substr(t1 + 1, t2 - t1 - 1);
        const Value v = evaluate(expr);
        ++checked;
        if (!matches(v, expected)) {
            if (++failures <= 30)
                ADD_FAILURE() << "row " << row << " (" << line.substr(t2 + 1) << "): " << expr.substr(0, 200)
                              << "\n  expected " << expected.substr(0, 200) << "\n  got      "
                              << show(v).substr(0, 200);
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 5000);
}

// ---- reading ----------------------------------------------------------------------------------

TEST(ConditionReading, LiteralsAndEscapes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"0123", "fail"},
        {"00", "int 0"},
        {"007.5", "float 7.5"},
        {"0x1F", "int 31"},
        {"0o17", "int 15"},
        {"0b101", "int 5"},
        {"1_000", "int 1000"},
        {"1__0", "fail"},
        {"1_", "fail"},
        {"1e-05", "float 1e-05"},
        {"1e16", "float 1e+16"},
        {".5", "float 0.5"},
        {"5.", "float 5.0"},
        {"1e999", "float inf"},
        {"1e-999", "float 0.0"},
        {"'\\N{DIGIT ONE}'", "fail"},
        {"'\\q'", "str <\\q>"},
        {"'\\x41'", "str <A>"},
        {"'\\101'", "str <A>"},
        {"'\\x4'", "fail"},
        {"'''a'''", "fail"},
        {"r'a'", "fail"},
        {"'a' 'b'", "fail"},
        {"'a\\\\'", "str <a\\>"},
        {"'张三'", "str <张三>"},
        {"\"it's\"", "str <it's>"},
        {"'\\u4e2d'", "str <中>"},
    };
    for (const auto& c : cases) EXPECT_EQ(E(c.text), c.expected) << c.text;
}

TEST(ConditionReading, ForeignConstructsFailEvenWhereNotReached) {
    const char* texts[] = {
        "1 if 1 else f(1)",
        "1 if 1 else a.b",
        "1 if 1 else a[0]",
        "1 if 1 else 2 ** 3",
        "1 if 1 else ~2",
        "1 if 1 else 1 & 2",
        "1 if 1 else 1 is 1",
        "1 if 1 else lambda: 0",
        "1 if 1 else (a := 1)",
        "1 if 1 else [a for a in 'b']",
        "1 if 1 else {1}",
        "1 if 1 else {1: 2}",
        "1 if 1 else f'a'",
        "1 if 1 else ...",
        "1 if 1 else （1）",
        "1 if 1 else 1＞0",
        "1 if 1 else [1]",
        "1 if 1 else import",
        "1 # note",
        "1 if 1 else ①",
    };
    for (const char* t : texts) EXPECT_EQ(E(t), "fail") << t;
    // names are read and only fail when reached
    EXPECT_EQ(E("1 if 1 else 张三"), "int 1");
    EXPECT_EQ(E("1 if 1 else None"), "int 1");
    EXPECT_EQ(E("None"), "fail");
    EXPECT_EQ(E("1 or x"), "int 1");
    EXPECT_EQ(E("0 or x"), "fail");
}

// A line break, \n or \r\n, passes as white space only while a bracket is open. Even a trailing
// one fails, and so does one inside a quoted text. A form feed fails too, although Python skips
// it.
TEST(ConditionReading, LineBreaksOnlyInsideBrackets) {
    EXPECT_EQ(E("(1 +\n2)"), "int 3");
    EXPECT_EQ(E("1 in [1,\r\n2]"), "bool True");
    EXPECT_EQ(E("1 +\n2"), "fail");
    EXPECT_EQ(E("1\n"), "fail");
    EXPECT_EQ(E("'a\nb'"), "fail");
    EXPECT_EQ(E(" \t1 +\t2 "), "int 3");
    EXPECT_EQ(E("1\f+2"), "fail");
}

// ---- computing ---------------------------------------------------------------------------------

TEST(ConditionComputing, DocumentExamples) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"7 // -2", "int -4"},
        {"7 % -2", "int -1"},
        {"-7 % 2", "int 1"},
        {"7 / 2", "float 3.5"},
        {"7 / 0", "fail"},
        {"7 // 0.0", "fail"},
        {"7 % 0", "fail"},
        {"1 == 1.0", "bool True"},
        {"True == 1", "bool True"},
        {"'10' < '9'", "bool True"},
        {"'a' == 5", "bool False"},
        {"'a' != 5", "bool True"},
        {"'a' > 5", "fail"},
        {"'a' * 2", "fail"},
        {"-'a'", "fail"},
        {"'a' + 1", "fail"},
        {"'a' + 'b'", "str <ab>"},
        {"True + True", "int 2"},
        {"+True", "int 1"},
        {"not ''", "bool True"},
        {"'' in 'abc'", "bool True"},
        {"1 in 'abc'", "fail"},
        {"'a' in 1", "fail"},
        {"95 in (90, 95, 100)", "bool True"},
        {"96 in (90, 95, 100)", "bool False"},
        {"'人民路' in '人民路东段'", "bool True"},
        {"1 in (1)", "fail"},
        {"1 in ()", "bool False"},
        {"1 < 2 < x", "fail"},
        {"2 < 1 < x", "bool False"},
        {"1 in [x, 1]", "fail"},
        {"123456789012345678 == 123456789012345679", "bool False"},
        {"123456789012345678 + 1", "int 123456789012345679"},
        {"9007199254740993 == 9007199254740992.0", "bool False"},
        {"10 ** 2", "fail"},
        {"1e999 - 1e999 == 1e999 - 1e999", "bool False"},
        {"2"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000 + 0.5",
         "fail"},
        {"1 / 99999999999999999999999999999999999999999999", "float 1e-44"},
        {"-1 // 99999999999999999999999999999999", "int -1"},
    };
    for (const auto& c : cases) EXPECT_EQ(E(c.text), c.expected) << c.text;
}

// The exact quotient must be rounded once. Turning the operands into doubles first would drop the
// final 1 of 90071992547409930001, the digit that lifts the quotient above the tie, and 1 followed
// by 323 zeros does not fit a double at all, though its quotient does.
TEST(ConditionComputing, IntegerQuotientIsCorrectlyRounded) {
    // (2^53 + 1) / 1 lies exactly between two doubles: ties go to even
    EXPECT_EQ(E("9007199254740993 / 1"), "float 9007199254740992.0");
    // 2^53 + 3 lies halfway between ...994 and ...996. The upper one has the even significand, so
    // this tie goes up where the one before went down.
    EXPECT_EQ(E("9007199254740995 / 1"), "float 9007199254740996.0");
    // just above the tie rounds up
    EXPECT_EQ(E("90071992547409930001 / 10000"), "float 9007199254740994.0");
    // a quotient in the subnormal range
    EXPECT_EQ(E("1 / 1" + std::string(323, '0')), "float 1e-323");
}

// ---- bounds -----------------------------------------------------------------------------------

TEST(ConditionBounds, LengthDepthAndSize) {
    // The limit is inclusive, and white space counts towards it: the padded text fills it exactly
    // and still gives 1, and one more space makes it fail.
    const std::string at_limit = "1" + std::string(kMaxTextLength - 1, ' ');
    EXPECT_EQ(E(at_limit), "int 1");
    EXPECT_EQ(E(at_limit + " "), "fail");
    // Brackets and unary minus signs are each tested at kMaxDepth and one level beyond, because
    // both kinds of nesting must obey the same limit.
    auto nested = [](int n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
    EXPECT_EQ(E(nested(kMaxDepth)), "int 1");
    EXPECT_EQ(E(nested(kMaxDepth + 1)), "fail");
    EXPECT_EQ(E(std::string(kMaxDepth, '-') + "1"), "int 1");
    EXPECT_EQ(E(std::string(kMaxDepth + 1, '-') + "1"), "fail");
    // far beyond the bound: no stack overflow
    EXPECT_EQ(E(std::string(99999, '(')), "fail");
    EXPECT_EQ(E(std::string(99990, '-') + "1"), "fail");
    std::string nots;
    for (int i = 0; i < 30000; ++i) nots += "not ";
    EXPECT_EQ(E(nots + "1"), "fail");
    std::string conds = "1";
    for (int i = 0; i < 20000; ++i) conds += " if 1 else 1";
    EXPECT_EQ(E(conds), "fail");
    // long flat chains are not nesting
    std::string sum = "1";
    for (int i = 0; i < 30000; ++i) sum += "+1";
    // The chain is 1 + 2 * 30000 = 60001 characters long, so this also needs kMaxTextLength to be
    // at least that.
    EXPECT_EQ(E(sum), "int 30001");
    // an integer of more than about 100,000 digits
    EXPECT_EQ(E("0x" + std::string(84000, 'f')), "fail");
    // The bound holds for results as well as literals. A hex digit is worth about 1.204 decimal
    // ones, so 80,000 of them make about 96,330 digits, under the bound; the second factor's 4,013
    // add about 4,832, and the product passes 100,000.
    EXPECT_EQ(E("0x" + std::string(80000, 'f') + " * 0xfffffffffffff" + std::string(4000, 'f')), "fail");
    // a long product of big numbers keeps working in place
    std::string prod = "9" + std::string(30000, '9');
    for (int i = 0; i < 5000; ++i) prod += "*1";
    // The factor has 1 + 30000 nines, and multiplying by 1 must leave its 30001 digits as they
    // are.
    EXPECT_EQ(evaluate(prod).int_digits.size(), 30001u);
}

// The order matters: short results follow longer ones, so text or digits left over from an earlier
// evaluation would show up in a later one.
TEST(ConditionBounds, BuffersDoNotLeakBetweenTexts) {
    EXPECT_EQ(E("'a\\x41' + 'b' + 'c'"), "str <aAbc>");
    EXPECT_EQ(E("99999999999999999999999 * 99999999999999999999999"),
              "int 9999999999999999999999800000000000000000000001");
    EXPECT_EQ(E("'x' + 'y'"), "str <xy>");
    EXPECT_EQ(E("1 + 1"), "int 2");
}

// ---- lower case --------------------------------------------------------------------------------

TEST(ConditionLower, FollowsPythonsStrLower) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"X>3 AND X<=10", "x>3 and x<=10"},
        {"İ", "i\xCC\x87"},
        {"ΑΣ", "ας"},
        {"ΣΑ", "σα"},
        {"AΣ.", "aς."},
        {"AΣ.B", "aσ.b"},
        {"A.Σ", "a.ς"},
        {"ΑΣ Β", "ας β"},
        {"Σ", "σ"},
        {"ΑΣ'Σ", "ασ'ς"},
        {"ΑΣ1", "ας1"},
        {"ÀÉÎ", "àéî"},
        {"ǅ", "ǆ"},
        {"ẞ", "ß"},
        {"\xE2\x84\xAA", "k"},
        {"'ABC'", "'abc'"},
        {"张三", "张三"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_text(c.in), c.out) << c.in;
}

// Bytes that are no UTF-8 fail a condition text wherever they stand; lower-casing keeps them as
// they are, and they are neither white space nor cased letters to the rules around them.
TEST(ConditionUtf8, BadBytesFailATextAndStayInLowerCase) {
    const char* bad[] = {"'a\xFF'",         "'\xE4\xB8'",         "'\xC0\xAF'",
                         "'\xED\xA0\x80'",  "'\xF4\x90\x80\x80'", "\xE4\xB8 == 1",
                         "1 if \x80 else 0"};
    for (const char* t : bad) EXPECT_EQ(evaluate(t).kind, Value::Kind::Fail) << t;
    EXPECT_EQ(evaluate("'\xF0\x9D\x9F\x8E'=='\xF0\x9D\x9F\x8E'").kind, Value::Kind::Bool);
    EXPECT_EQ(evaluate("'\xE5\xBC\xA0'").s, "\xE5\xBC\xA0");

    EXPECT_EQ(lower_text("A\xFF\xC3\x84\xE4\xB8"), "a\xFF\xC3\xA4\xE4\xB8");
    EXPECT_EQ(lower_text("\xFF\xCE\xA3"), "\xFF\xCF\x83");    // Σ after a stray byte: σ
    EXPECT_EQ(lower_text("A\xCE\xA3\xFF"), "a\xCF\x82\xFF");  // Σ ending a word before one: ς
    const LabelPrepare p = prepare_label_condition("\xE3\x80\x80\xFF 1 \xC2\xA0", {});
    EXPECT_EQ(p.status, LabelPrepare::Status::Ok);
    EXPECT_EQ(p.cond.wrapped, "1 if \xFF 1 else 0");
}

// ---- label scheme ------------------------------------------------------------------------------

namespace {
const std::map<std::string, int> kLabels = {{"年龄", 0}, {"姓名", 1}, {"职称", 2}, {"数量", 3},
                                            {"人数", 4}, {"街道", 5}, {"ab", 6},   {"身份证", 7}};

// Tests a row under a typed condition; cells by column.
bool row_ok(const std::string& condition, const std::vector<std::string>& cells) {
    const LabelPrepare p = prepare_label_condition(condition, kLabels);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function returning bool.
    EXPECT_EQ(p.status, LabelPrepare::Status::Ok) << condition;
    return test_label_condition(p.cond, [&](int col) { return cells.at(static_cast<std::size_t>(col)); });
}
// Only the age has to be given. Arguments are positional, so a test that changes the fifth cell
// must spell out the four before it.
std::vector<std::string> row(std::string age, std::string name = "张三", std::string title = "教授",
                             std::string qty = "10", std::string people = "5", std::string street = "人民路",
                             std::string ab = "", std::string id = "11010519491231002X") {
    return {age, name, title, qty, people, street, ab, id};
}
}  // namespace

TEST(LabelScheme, Preparation) {
    // The ideographic space U+3000 counts as white space, so this text is Empty rather than an
    // unreadable condition.
    auto p = prepare_label_condition(" \t\n\xE3\x80\x80 ", kLabels);
    EXPECT_EQ(p.status, LabelPrepare::Status::Empty);

    p = prepare_label_condition("【年龄】>18 and 【工资】>0 and 【部门】=='a'", kLabels);
    // Two labels are unknown here; the first in the text is reported, with its brackets.
    EXPECT_EQ(p.status, LabelPrepare::Status::InvalidToken);
    EXPECT_EQ(p.invalid_token, "【工资】");

    p = prepare_label_condition("\n 【年龄】>18 and 【姓名】!='' or 【年龄】<5 \n", kLabels);
    ASSERT_EQ(p.status, LabelPrepare::Status::Ok);
    EXPECT_EQ(p.cond.wrapped, "1 if 【年龄】>18 and 【姓名】!='' or 【年龄】<5 else 0");
    // 【年龄】 occurs twice but is listed once, in order of first appearance, since one replacement
    // changes every occurrence.
    ASSERT_EQ(p.cond.tokens.size(), 2u);
    EXPECT_EQ(p.cond.tokens[0], (std::pair<std::string, int>{"【年龄】", 0}));
    EXPECT_EQ(p.cond.tokens[1], (std::pair<std::string, int>{"【姓名】", 1}));

    // 【a【b】 is one token whose label is ab
    p = prepare_label_condition("'【a【b】'=='x'", kLabels);
    ASSERT_EQ(p.status, LabelPrepare::Status::Ok);
    ASSERT_EQ(p.cond.tokens.size(), 1u);
    // The token keeps its inner bracket, because the replacement searches for the text as it was
    // typed.
    EXPECT_EQ(p.cond.tokens[0].first, "【a【b】");

    // a token split by a line break is not found: it stays and every row fails
    p = prepare_label_condition("(【年\n龄】>18)", kLabels);
    ASSERT_EQ(p.status, LabelPrepare::Status::Ok);
    EXPECT_TRUE(p.cond.tokens.empty());
    // The line break alone would be allowed inside the round brackets; it is the unreplaced 【 that
    // cannot be read.
    EXPECT_FALSE(test_label_condition(p.cond, [](int) { return std::string("20"); }));
}

TEST(LabelScheme, RowsAsTheDocumentedExamples) {
    EXPECT_TRUE(row_ok("【年龄】>18", row("20")));
    EXPECT_FALSE(row_ok("【年龄】>18", row("17")));
    EXPECT_FALSE(row_ok("【年龄】>18", row("")));     // 1 if >18 else 0 cannot be read
    EXPECT_FALSE(row_ok("【年龄】>18", row("abc")));  // a name
    EXPECT_TRUE(row_ok("'【姓名】'=='张三'", row("20")));
    EXPECT_FALSE(row_ok("【姓名】=='张三'", row("20")));
    EXPECT_TRUE(row_ok("【年龄】>18 or 【职称】=='教授'", row("20")));
    EXPECT_FALSE(row_ok("【年龄】>18 or 【职称】=='教授'", row("17")));
    EXPECT_FALSE(row_ok("1 if 【年龄】>18 else 0", row("20")));
    EXPECT_TRUE(row_ok("(1 if 【年龄】>18 else 0)", row("20")));
    EXPECT_FALSE(row_ok("【年龄】>18\nand 【年龄】<60", row("20")));
    EXPECT_TRUE(row_ok("(【年龄】>18\nand 【年龄】<60)", row("20")));
    EXPECT_FALSE(row_ok("【年龄】>18 AND 【年龄】<60", row("20")));
    EXPECT_TRUE(row_ok("【年龄】>18 and 【年龄】<60", row("20")));
    EXPECT_FALSE(row_ok("【年龄】==123456789012345679", row("123456789012345678")));
    EXPECT_FALSE(row_ok("【身份证】!=''", row("20")));  // unquoted ...X cannot be read
    EXPECT_TRUE(row_ok("'【身份证】'!=''", row("20")));
    EXPECT_FALSE(row_ok("【年龄】>1", row("0123")));
    EXPECT_TRUE(row_ok("【年龄】==0", row("00")));
    EXPECT_TRUE(row_ok("【年龄】==7.5", row("007.5")));
    EXPECT_FALSE(row_ok("【数量】/【人数】>1", row("20", "张三", "教授", "10", "0")));
    EXPECT_TRUE(row_ok("【数量】/【人数】>1", row("20", "张三", "教授", "10", "5")));
    EXPECT_FALSE(row_ok("'【姓名】'>5", row("20")));
    EXPECT_FALSE(row_ok("'【姓名】'==5", row("20")));
    EXPECT_TRUE(row_ok("'【姓名】'!=5", row("20")));
    EXPECT_TRUE(row_ok("'【街道】' in '人民路东段'", row("20")));
    // a quote in the cell ends the literal early
    EXPECT_FALSE(row_ok("'【姓名】'=='a'", row("20", "it's")));
    // the value rule: a text result is not 0, a decimal 0.0 is
    EXPECT_TRUE(row_ok("0 else 'x' if 1", row("20")));
    EXPECT_FALSE(row_ok("0 else 0.0 if 1", row("20")));
}

TEST(LabelScheme, ReplacementsWorkOnTheTextSoFar) {
    // the cell under 年龄 holds a later token: the later replacement changes it too
    const LabelPrepare p = prepare_label_condition("【年龄】=='张三'", kLabels);
    ASSERT_EQ(p.status, LabelPrepare::Status::Ok);
    LabelCondition c = p.cond;
    // Added by hand, because preparing lists only tokens found in the condition, and 【姓名】 arrives
    // here through a cell.
    c.tokens.emplace_back("【姓名】", 1);
    const auto cell = [](int col) { return col == 0 ? std::string("'【姓名】'") : std::string("张三"); };
    // 【年龄】 is replaced first and brings in '【姓名】'; the second replacement then turns that into
    // '张三'. In the reverse order 【姓名】 would stay in the text.
    EXPECT_EQ(splice_label_condition(c, cell), "1 if '张三'=='张三' else 0");
    EXPECT_TRUE(test_label_condition(c, cell));
}

// ---- x scheme ----------------------------------------------------------------------------------

TEST(XScheme, ByCharacterCount) {
    // x stands for the number of characters, not bytes: 一二三 counts 3 although it takes nine bytes
    // in UTF-8, and "85" counts 2, whatever its value.
    const XCondition c = prepare_x_condition("x>=3", XMode::CharCount);
    EXPECT_EQ(c.wrapped, "1 if ( x>=3 ) else 0");
    EXPECT_FALSE(test_x_condition(c, "85"));
    EXPECT_TRUE(test_x_condition(c, "一二三"));
    // An empty cell counts as 0 characters and can be selected; in NumericValue mode the empty
    // cell below is rejected.
    EXPECT_EQ(splice_x_condition(c, ""), "1 if ( 0>=3 ) else 0");
    EXPECT_TRUE(test_x_condition(prepare_x_condition("x<2", XMode::CharCount), ""));
}

TEST(XScheme, ByNumericValue) {
    // Lower-casing while preparing is what makes X and AND work.
    const XCondition c = prepare_x_condition("X>3 AND X<=10", XMode::NumericValue);
    EXPECT_EQ(c.wrapped, "1 if ( x>3 and x<=10 ) else 0");
    EXPECT_TRUE(test_x_condition(c, "7.5"));
    EXPECT_FALSE(test_x_condition(c, "3"));
    EXPECT_FALSE(test_x_condition(c, "abc"));
    EXPECT_FALSE(test_x_condition(c, "inf"));
    EXPECT_FALSE(test_x_condition(c, "nan"));
    EXPECT_FALSE(test_x_condition(c, ""));
    const XCondition chain = prepare_x_condition("3<x<=10", XMode::NumericValue);
    EXPECT_TRUE(test_x_condition(chain, "10"));
    EXPECT_FALSE(test_x_condition(chain, "10.5"));
    EXPECT_TRUE(test_x_condition(prepare_x_condition("x<1", XMode::NumericValue), "1e-05"));
    // Lower-casing has turned the quoted text into 'abc', and the cell goes in unquoted as the
    // name ABC, so the text fails.
    EXPECT_FALSE(test_x_condition(prepare_x_condition("x=='ABC'", XMode::NumericValue), "ABC"));
    // every x is replaced, also inside a quoted text: 'a' in 'ayz'
    const XCondition in = prepare_x_condition("'a' in 'xyz'", XMode::NumericValue);
    EXPECT_EQ(splice_x_condition(in, "a"), "1 if ( 'a' in 'ayz' ) else 0");
    EXPECT_TRUE(test_x_condition(in, "a"));
    const XCondition member = prepare_x_condition("x in (90, 95, 100)", XMode::NumericValue);
    EXPECT_TRUE(test_x_condition(member, "95"));
    EXPECT_FALSE(test_x_condition(member, "96"));
    // the wrapper yields 1 only when the condition holds; 2 is not selected
    EXPECT_FALSE(test_x_condition(prepare_x_condition("0 ) else 2 if ( 1", XMode::NumericValue), "5"));
    // inserted text is not searched again
    EXPECT_EQ(splice_x_condition(prepare_x_condition("x", XMode::NumericValue), "xx"), "1 if ( xx ) else 0");
}

// ---- findings of the fuzz target -----------------------------------------------------------------

TEST(ConditionFuzzFindings, StayFailuresOrValues) {
    // each line: the input bytes in hex, a tab, the expected outcome
    std::ifstream in(std::string(MARROWIN_SOURCE_DIR) + "/tests/condition_cases/fuzz_findings.tsv",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto t1 = line.find('\t');
        std::string expr;
        for (std::size_t i = 0; i + 1 < t1; i += 2) expr += char(std::stoi(line.substr(i, 2), nullptr, 16));
        const std::string expected = line.substr(t1 + 1);
        EXPECT_TRUE(matches(evaluate(expr), expected)) << line << " gives " << show(evaluate(expr));
        // the schemes take the same text without harm
        (void)test_x_condition(prepare_x_condition(expr, XMode::NumericValue), "7");
    }
}

// ---- sheettool eval: the printed form ----------------------------------------------------------

TEST(SheettoolEval, PrintsOneLinePerExpression) {
    const std::string tool = MARROWIN_SHEETTOOL;
    if (tool.empty() || !std::ifstream(tool).good()) GTEST_SKIP() << "sheettool not built";
    const std::string in = testsupport::tempDir() + "/condition_eval_in.txt";
    const std::string out = in + ".out";
    {
        std::ofstream f(in, std::ios::binary);
        f << "1+1\n7/2\n1e16\n-0.0\n1 < 2\n'a\"b\\\\\\n\\x7f'\n'张\\ud800'\nx\n\n123456789012345678901*10";
    }
    ASSERT_EQ(std::system((tool + " eval < " + in + " > " + out).c_str()), 0);
    std::ifstream r(out, std::ios::binary);
    std::stringstream ss;
    ss << r.rdbuf();
    EXPECT_EQ(ss.str(),
              "int 2\nfloat 3.5\nfloat 1e+16\nfloat -0.0\nbool True\nstr \"a\\\"b\\\\\\n\x7f\"\n"
              "str \"张\\ud800\"\nfail\nfail\nint 1234567890123456789010\n");
}

// ---- the syntax check of a typed condition -------------------------------------------------------

namespace cond = sheet::cond;

// A typed condition no row's texts can make readable is told apart from one that some rows
// cannot compute, and the place where it breaks is the typed text's, in characters.
TEST(ConditionSyntax, RefusedWhereNoRowCanReadIt) {
    using K = cond::ReadProblem::Kind;
    struct Case {
        const char* typed;
        bool label;          // label scheme (else x scheme)
        K kind;              // None: accepted
        std::size_t column;  // 1-based character where it breaks
    } cases[] = {
        // accepted: they read for some row (or every row), whatever they compute
        {"x>=20 and x<60", false, K::None, 0},
        {"X>3 AND X<=10", false, K::None, 0},  // lower-cased first
        {"3<x<=10", false, K::None, 0},
        {"x in (90, 95, 100)", false, K::None, 0},
        {"x//0>1", false, K::None, 0},      // reads; no row computes it
        {"x in 'xyz'", false, K::None, 0},  // the x inside the text is replaced too
        {"【年龄】>18", true, K::None, 0},
        {"'【姓名】'=='张三'", true, K::None, 0},
        {"【姓名】=='张三'", true, K::None, 0},  // a name for most rows, still well formed
        {"  (【年龄】>18\n or 【年龄】<6)  ", true, K::None, 0},
        {"【数量】/【人数】>1", true, K::None, 0},
        // refused, at the typed text's place
        {"x>=20 and", false, K::Unfinished, 10},
        {"x>=20 and ", false, K::Unfinished, 11},
        {"(x>3", false, K::Unfinished, 5},
        {"x>3)", false, K::Misplaced, 4},
        {"x>>1", false, K::Misplaced, 3},
        {"x＞3", false, K::Unreadable, 2},
        {"x>3 and 年龄（", false, K::Unreadable, 11},
        {"x=3", false, K::Unreadable, 2},
        {"İİx>0 an", false, K::Misplaced, 7},  // İ lower-cases to two characters
        {"【年龄】>=20 and", true, K::Unfinished, 13},
        {"  【年龄】>=20 and  ", true, K::Unfinished, 15},
        {"【年龄】 【年龄】", true, K::Misplaced, 6},
        {"【年龄】>18\nor 【年龄】<6", true, K::Unreadable, 8},  // a line break outside brackets
        {"1 if 【年龄】>18 else 0", true, K::Misplaced, 3},      // two conditionals unparenthesised
        {"'【姓名】'==\"张三", true, K::Unreadable, 9},          // a text left open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const cond::SyntaxCheck s =
            c.label ? cond::check_label_syntax(c.typed) : cond::check_x_syntax(c.typed);
        EXPECT_EQ(s.problem.kind, c.kind);
        if (c.kind != K::None) {
            EXPECT_EQ(s.column, c.column);
        }
    }
}

TEST(ConditionSyntax, RefusalNamesThePlaceAndMarksTheText) {
    const struct {
        const char* typed;
        bool label;
        const char* refusal;
    } cases[] = {
        {"x>=20 and", false,
         "筛选条件1的筛选表达式“x>=20 and”不完整：写到末尾还缺少内容（如运算对象、右括号或引号）：x>=20 and▲"},
        {"x>>1", false, "筛选条件1的筛选表达式“x>>1”有语法错误：第3个字符处的“>”用得不对：x>▲>1"},
        {"x>3 and 年龄（", false,
         "筛选条件1的筛选表达式“x>3 and 年龄（”有语法错误：第11个字符“（”不能用在条件中：x>3 and 年龄▲（"},
        {"x==0123", false,
         "筛选条件1的筛选表达式“x==0123”有语法错误：第4个字符处的数“0123”写法不对：x==▲0123"},
        {"【年龄】 【姓名】>1", true,
         "筛选条件1的筛选表达式“【年龄】 【姓名】>1”有语法错误：第6个字符处的“【姓名】”用得不对：【年龄】 ▲【姓名】>1"},
        {"【年龄】>3 and\n【年龄】<5", true,
         "筛选条件1的筛选表达式“【年龄】>3 and\n【年龄】<5”有语法错误：第11个字符处换行了（换行只能在括号之内）：【年龄】>3 and▲\n【年龄】<5"},
        {"x>3 and\nx<5", false, ""},  // inside the brackets the x scheme wraps it in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const cond::SyntaxCheck s =
            c.label ? cond::check_label_syntax(c.typed) : cond::check_x_syntax(c.typed);
        EXPECT_EQ(cond::syntax_refusal("筛选条件1的筛选表达式", c.typed, s), c.refusal);
    }
    // A long text is shown by its start and around the break, not whole.
    const std::string longer = std::string(5000, '1') + "+";
    const std::string r = cond::syntax_refusal("A表条件表达式", longer, cond::check_x_syntax(longer));
    EXPECT_LT(r.size(), 400u) << r;
    EXPECT_NE(r.find("1…”不完整"), std::string::npos) << r;
    EXPECT_NE(r.find("：…" + std::string(29, '1') + "+▲"), std::string::npos) << r;
}
