// Small text helpers the tools share. Texts are UTF-8 in std::string_view; where a tool holds
// its text as a QString, the UTF-16 form takes the QString's units as a std::u16string_view,
// so both forms give the same result by the same code.
#pragma once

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

}  // namespace sheet
