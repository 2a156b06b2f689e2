// Small text helpers the tools share. Texts are UTF-8 in std::string_view; where a tool holds
// its text as a QString, the UTF-16 form takes the QString's units as a std::u16string_view,
// so both forms give the same result by the same code.
#pragma once

#include <string>
#include <string_view>

namespace sheet {

// The text without every whole copy of sep at its start and at its end (a view into text).
// An empty sep leaves the text as it is.
std::string_view strip_ends(std::string_view text, std::string_view sep) noexcept;
std::u16string_view strip_ends(std::u16string_view text, std::u16string_view sep) noexcept;

// The text without the ASCII commas at its ends: a typed list ",A,,B,," becomes "A,,B" (the
// commas between its items stay, empty items too).
inline std::string_view strip_commas(std::string_view text) noexcept { return strip_ends(text, ","); }
inline std::u16string_view strip_commas(std::u16string_view text) noexcept { return strip_ends(text, u","); }

// The order a file manager shows names in: runs of ASCII digits compare by their numbers
// (unit_2 before unit_10), letters A to Z without regard to case, every other character by its
// code point (一 and 二 as Unicode orders them). Names equal in that order (a2 and A02) fall
// back to their bytes, so that the order is total and the same on every run.
bool natural_less(std::string_view a, std::string_view b) noexcept;

// ---- folds of texts that users do not see as different ---------------------------------------
// The half-width form of a full-width one: Ａ→A, １→1, ，→, (U+FF01..U+FF5E), the full-width
// space → space (U+3000), ￥→¥ and the other full-width signs (U+FFE0..U+FFE6); any other
// character as it is.
char32_t half_width(char32_t cp) noexcept;
// Whether the character is white space (Unicode's White_Space: tab, line breaks, the spaces
// of every width, the no-break space, the full-width space).
bool is_white_space(char32_t cp) noexcept;
// The text without the white space at its ends (a view into text).
std::string_view trim_white_space(std::string_view text) noexcept;
// The text with every full-width form made half-width (half_width); bytes that are not UTF-8
// stay as they are.
std::string half_width_text(std::string_view text);

}  // namespace sheet
