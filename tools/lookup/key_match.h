// How key texts are matched: exactly (the default), or after folding away differences that
// users do not see as differences: blanks at the ends, full-width letters and digits, letter
// case, leading zeros of a number written as digits. The folds apply to the texts keys are
// built from, never to the values a result writes. No widgets here.
#pragma once

#include <string>
#include <string_view>

namespace twotable {

struct KeyMatch {
    bool trim = false;      // blanks at both ends dropped: spaces, tabs, line breaks, the full-width
                            // space, the no-break space (every character Unicode calls white space)
    bool width = false;     // full-width forms as their half-width ones: Ａ→A, １→1, ，→, and the
                            // full-width space → space (U+FF01..U+FF5E, U+3000, U+FFE0..U+FFE6)
    bool caseless = false;  // letters of every script compared by their case-folded form
    bool zeros = false;     // a text of ASCII digits only without its leading zeros: "007" as "7";
                            // a text of zeros only ("0", "000") as "0", the empty text stays empty

    bool any() const noexcept { return trim || width || caseless || zeros; }
    friend bool operator==(const KeyMatch&, const KeyMatch&) = default;
};

// The text folded by the options, in place: first the characters (width, then case), then the
// ends (trim), then the zeros, so that "　００７ " under all four is "7". Bytes that are not
// UTF-8 stay as they are. Nothing changes when no option is on.
void fold_key_text(std::string& text, const KeyMatch& m);
std::string folded_key_text(std::string_view text, const KeyMatch& m);

// The names of the options that are on, as the window's tick boxes call them, joined by "、"
// ("去首尾空格、不分大小写"); empty when none is.
std::string key_match_names(const KeyMatch& m);
// The line a summary ends with when an option is on: "匹配时：去首尾空格、不分大小写。"; empty
// when none is (the summary is then as it always was).
std::string key_match_note(const KeyMatch& m);

// The options named in a list such as "trim,width,case,zeros" (commas, full-width commas or
// blanks between them; a name given twice counts once). False, with the unknown name in *bad,
// for a name that is not one of them.
bool parse_key_match(std::string_view list, KeyMatch& out, std::string* bad);

// The names of the tick boxes.
inline constexpr std::string_view kTrimName = "去首尾空格";
inline constexpr std::string_view kWidthName = "全角转半角";
inline constexpr std::string_view kCaseName = "不分大小写";
inline constexpr std::string_view kZerosName = "忽略前导零";

}  // namespace twotable
