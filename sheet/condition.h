// Condition expressions: a small, side-effect-free subset of Python expressions, and the two
// ways a row's texts are spliced into a typed condition (label tokens and the letter x).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <map>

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
inline constexpr std::size_t kMaxTextLength = 100000;  // bytes of the text
inline constexpr int kMaxDepth = 100;                  // nesting of brackets and operators

Value evaluate(std::string_view text);
// "1 if ... else 0" test shortcuts used by the schemes
bool evaluates_nonzero(std::string_view text);   // success and value != 0
bool evaluates_to_one(std::string_view text);    // success and value == 1

// ---- label scheme --------------------------------------------------------------------------
struct LabelCondition {
    std::string wrapped;                                // "1 if " + stripped + " else 0"
    std::vector<std::pair<std::string, int>> tokens;    // token with brackets -> column
};
struct LabelPrepare {
    enum class Status { Ok, Empty, InvalidToken } status = Status::Empty;
    std::string invalid_token;  // with its brackets
    LabelCondition cond;
};
LabelPrepare prepare_label_condition(std::string_view text,
                                     const std::map<std::string, int>& label_columns);
// cell_text(column) gives the row's text in that column.
bool test_label_condition(const LabelCondition& c,
                          const std::function<std::string(int)>& cell_text);

// ---- x scheme ------------------------------------------------------------------------------
enum class XMode { CharCount, NumericValue };
struct XCondition {
    std::string wrapped;  // "1 if ( " + lower-cased text + " ) else 0"
    XMode mode = XMode::CharCount;
};
XCondition prepare_x_condition(std::string_view text, XMode mode);
bool test_x_condition(const XCondition& c, std::string_view value_text);

}  // namespace sheet::cond
