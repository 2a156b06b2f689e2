// Condition expressions: a small, side-effect-free subset of Python expressions, and the two
// ways a row's texts are spliced into a typed condition (label tokens and the letter x).
//
// The evaluator reads the whole text into a compact tree first and only then computes it, so a
// construct outside the subset fails the text even in a branch that would not be taken. It
// never calls, looks up or changes anything; its only output is a value or a failure.
//
// What it reads: integers (1_000, 0x1F, 0o17, 0b101; 0 and 00 but not 0123), decimals (12.5,
// .5, 5., 1e5, 007.5), texts in '...' or "..." on one line with Python's backslash escapes
// (\\ \' \" \a \b \f \n \r \t \v, octal \ooo, \xhh, \uhhhh, \Uhhhhhhhh; a backslash before any
// other character stays in the text; \N{name} is refused, the whole text fails), True,
// False, names (Python identifier letters; a name that is evaluated fails), the words and or
// not in if else, + - * / // % == != < <= > >= ( ) [ ] and commas. Spaces and tabs anywhere,
// line breaks only inside brackets. Everything else fails the whole text, also the other
// Python keywords and None (a name), string prefixes, triple quotes, ** and the bitwise
// operators, calls, subscripts, attributes, sets, maps, adjacent texts ('a' 'b').
//
// Bounds (beyond them the text fails): kMaxTextLength bytes of text, kMaxDepth nested
// brackets, signs, not and conditionals; an integer of more than kMaxIntegerBits bits
// (about 100,000 decimal digits); a text of more than kMaxTextResult bytes.
//
// Values: integers are exact (GMP beyond 64 bits); decimals are doubles with Python's float
// rules (1e308*10 is inf; an integer too large for a double, or an integer quotient too
// large, fails); booleans are the integers 1 and 0 in arithmetic; texts are UTF-8 (a lone
// surrogate from \ud800 is held as its three-byte form).
//
// The files of sheet/condition/: lexer.cpp and parser.cpp read a text into the tree, eval.cpp
// computes it and holds the entry points below, scheme.cpp splices a row's texts into a typed
// condition (and lower-cases texts), unicode.cpp holds the generated character tables;
// internal.h is what the lexer, the parser and the evaluator share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sheet::cond {

// Result of evaluating a text. kind Fail = evaluation failure.
struct Value {
    enum class Kind { Fail, Int, Float, Bool, Str } kind = Kind::Fail;
    std::string int_digits;  // Int: decimal digits with '-' for a negative value
    double f = 0;            // Float
    bool b = false;          // Bool
    std::string s;           // Str (UTF-8)
};

// Limits no real condition reaches; beyond them the text is a failure.
inline constexpr std::size_t kMaxTextLength = 100000;   // bytes of the text
inline constexpr int kMaxDepth = 100;                   // nesting of brackets and operators
inline constexpr std::size_t kMaxIntegerBits = 332193;  // about 100,000 decimal digits
inline constexpr std::size_t kMaxTextResult = 1000000;  // bytes of a joined text

Value evaluate(std::string_view text);

// Why a text cannot be read at all (before anything is computed): nothing (it reads), a
// character or element outside the subset, an element where the grammar allows none (a
// misplaced word, operator or bracket, also a list outside in / not in), a text that ends too
// soon, nesting beyond kMaxDepth, a text beyond kMaxTextLength. at: the byte offset where
// reading stopped (the text's length when it ended too soon).
struct ReadProblem {
    enum class Kind { None, Unreadable, Misplaced, Unfinished, TooDeep, TooLong } kind = Kind::None;
    std::size_t at = 0;
    bool ok() const { return kind == Kind::None; }
};
ReadProblem read_problem(std::string_view text);
// Shortcuts used by the schemes (no value is built):
bool evaluates_nonzero(std::string_view text);  // success and value != 0 (a text is never 0)
bool evaluates_to_one(std::string_view text);   // success and value == 1 (1, 1.0 or True)

// Python's str.lower() of a UTF-8 text: full lower-case mapping (İ becomes i + U+0307) and
// the final-sigma rule; invalid bytes are kept as they are.
std::string lower_text(std::string_view utf8);

// ---- label scheme --------------------------------------------------------------------------
struct LabelCondition {
    std::string wrapped;                              // "1 if " + stripped + " else 0"
    std::vector<std::pair<std::string, int>> tokens;  // token with brackets -> column
};
struct LabelPrepare {
    enum class Status { Ok, Empty, InvalidToken } status = Status::Empty;
    std::string invalid_token;  // with its brackets
    LabelCondition cond;
};
// Strips the white space Python's str.strip() strips (spaces, tabs, line breaks, U+3000 ...).
LabelPrepare prepare_label_condition(std::string_view text, const std::map<std::string, int>& label_columns);
// cell_text(column) gives the row's text in that column.
bool test_label_condition(const LabelCondition& c, const std::function<std::string(int)>& cell_text);
// The spliced text that test_label_condition evaluates (for diagnostics and tests).
std::string splice_label_condition(const LabelCondition& c, const std::function<std::string(int)>& cell_text);

// ---- x scheme ------------------------------------------------------------------------------
enum class XMode { CharCount, NumericValue };
struct XCondition {
    std::string wrapped;  // "1 if ( " + lower-cased text + " ) else 0"
    XMode mode = XMode::CharCount;
};
XCondition prepare_x_condition(std::string_view text, XMode mode);
bool test_x_condition(const XCondition& c, std::string_view value_text);
// The spliced text that test_x_condition evaluates.
std::string splice_x_condition(const XCondition& c, std::string_view value_text);

// ---- syntax of a typed condition -------------------------------------------------------------
// A row's texts are spliced into a typed condition before it is read, so a condition that one
// row cannot read may read for another. A typed condition that no row's texts can make
// readable (x>=20 and) is a mistake of its writer: it is checked once, before the work, with
// stand-ins for the row's texts (a number, another number, a word: the condition passes when
// it reads with one of them), and refused with the place where it breaks.
struct SyntaxCheck {
    ReadProblem problem;     // of the stand-in splice; at is mapped back as below
    std::size_t at = 0;      // byte offset in the typed text where reading stopped
    std::size_t column = 0;  // the same as a 1-based count of characters
    bool ok() const { return problem.ok(); }
};
// The label scheme: tokens 【label】 stand for cell texts (typed as prepare_label_condition
// takes it, unstripped).
SyntaxCheck check_label_syntax(std::string_view typed);
// The x scheme: every x (or X) stands for a value text or a character count.
SyntaxCheck check_x_syntax(std::string_view typed);
// The refusal of a condition that does not read, naming it (subject: "A表条件表达式",
// "筛选条件1的筛选表达式"), the character where it breaks and the text marked there with ▲.
// Plain text.
std::string syntax_refusal(std::string_view subject, std::string_view typed, const SyntaxCheck& check);

}  // namespace sheet::cond
