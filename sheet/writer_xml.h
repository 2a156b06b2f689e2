// The pieces of a worksheet's XML the writer puts together cell by cell: numbers as the
// format's readers read them, texts escaped for XML and for the format, cell references.
// Each function writes at a char pointer the caller has made room at (the bound is given
// with each) and returns the end of what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sheet::xml {

// Room a number needs (the longest: "-1.2345678901234567E-308").
inline constexpr std::size_t kNumberRoom = 32;

// A double in its shortest form that reads back as the same double, laid out as %G lays out
// its numbers: positional for decimal exponents -5 < e < 16 ("85", "2.5", "0.0001",
// "1000000000000000"), otherwise mantissa and exponent of at least two digits ("1E+16",
// "1.5E-10", "1E+300"); "-0" for negative zero. Finite values only.
char* put_double(char* p, double d) noexcept;
// A 64-bit integer as the nearest double would be written (digits as they are up to 2^53).
char* put_integer(char* p, std::int64_t i) noexcept;

// Room a text of n bytes needs at most (every byte escaped as _xHHHH_).
inline constexpr std::size_t text_room(std::size_t n) noexcept { return 7 * n + 16; }

// A cell text as element content: & < > as entities; characters XML cannot carry (control
// characters other than tab and line feed, carriage return included, which XML readers would
// fold into a line feed; U+FFFE, U+FFFF) as the format's _xHHHH_ escapes; a literal "_xHHHH_"
// in the text protected by escaping its underscore (_x005F_); bytes that are not UTF-8 as
// U+FFFD. width gets how wide the text shows, as display_width counts it.
char* put_text(char* p, std::string_view text, std::size_t& width) noexcept;

// Whether a text needs xml:space="preserve" to keep its white space: a space, tab, line feed
// or carriage return at either end.
bool needs_preserve(std::string_view text) noexcept;

// A text's length in UTF-16 code units, as the format counts it (a byte that is not UTF-8
// counts as the one character it becomes).
std::size_t utf16_units(std::string_view text) noexcept;

// The bytes of the longest start of a text that holds at most max_units UTF-16 code units,
// ending between two characters (never inside a character or a surrogate pair).
std::size_t prefix_of_units(std::string_view text, std::size_t max_units) noexcept;

// How wide a text shows, in the widths of a digit: its longest line, a character counted
// once, a wide East Asian character (Chinese, Japanese, Korean, full-width forms) twice.
// Counting stops at limit (the widest column there is).
std::size_t display_width(std::string_view text, std::size_t limit = 255) noexcept;

// A text as an XML attribute value: & < > " as entities, tab, line feed and carriage return
// as character references, other control characters (which XML cannot carry) left out,
// bytes that are not UTF-8 as U+FFFD.
void append_attribute(std::string& out, std::string_view text);

// The letters of a column (0-based), at most 3; returns their count.
std::size_t column_letters(std::size_t col, char* out) noexcept;

// An unsigned decimal number.
char* put_unsigned(char* p, std::uint64_t v) noexcept;

}  // namespace sheet::xml
