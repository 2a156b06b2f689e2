/*
 * Turns numbers, cell texts and column indexes into the characters of worksheet XML, and measures
 * texts in display columns and in UTF-16 units. The text functions share one scheme: bytes below
 * 0x80 are handled directly, the rest goes through an inline check or decode_utf8, and a length of
 * 0 means ill-formed input, which uses up a single byte. put_text and display_width must count
 * alike, as must utf16_units and prefix_of_units, so a change to one of a pair belongs in the
 * other too. Nothing is kept between calls; the only shared data are constant tables.
 */
#include "sheet/writer_xml.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <cstring>

#include "sheet/value.h"

namespace sheet::xml {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Writes exactly seven characters without a terminator, from the low 16 bits of v: 0x0D gives
// _x000D_. The fixed length is what text_room's factor of 7 rests on.
char* put_escape(char* p, unsigned v) noexcept {
    p[0] = '_';
    p[1] = 'x';
    p[2] = kHex[(v >> 12) & 15];
    p[3] = kHex[(v >> 8) & 15];
    p[4] = kHex[(v >> 4) & 15];
    p[5] = kHex[v & 15];
    p[6] = '_';
    return p + 7;
}

bool is_hex(unsigned char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What a byte below 0x80 needs: 0 nothing (copied), 1 a look (& < > _ and control characters).
struct AsciiClass {
    unsigned char v[128];
    constexpr AsciiClass() : v() {
        for (int c = 0; c < 0x20; ++c) v[c] = 1;
        v[int('&')] = v[int('<')] = v[int('>')] = v[int('_')] = 1;
        v[0x7F] = 0;
    }
};
constexpr AsciiClass kAscii;

// Wide East Asian characters (the Unicode East Asian Width classes W and F, in blocks).
bool is_wide(char32_t cp) noexcept {
    // Nothing below U+1100 is wide, so Latin, Greek and Cyrillic leave after one comparison.
    if (cp < 0x1100) return false;
    if (cp >= 0x4E00 && cp <= 0x9FFF) return true;  // the common Chinese characters first
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
           (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
           (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F900 && cp <= 0x1F9FF) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}


}  // namespace

// The largest 64-bit value has 20 digits, so 24 characters cannot run out and the error code need
// not be looked at.
char* put_unsigned(char* p, std::uint64_t v) noexcept { return std::to_chars(p, p + 24, v).ptr; }

char* put_double(char* p, double d) noexcept {
    char tmp[40];
    // Without a precision argument to_chars gives the shortest digits that read back as d, at most
    // 17 of them, so digits[20] is large enough. The rest of the function only rearranges those
    // digits.
    const char* end = std::to_chars(tmp, tmp + sizeof tmp, d, std::chars_format::scientific).ptr;
    const char* s = tmp;
    if (*s == '-') *p++ = *s++;
    // s: D[.DDD]e(+|-)XX
    char digits[20];
    int nd = 0;
    while (s < end && *s != 'e') {
        if (*s != '.') digits[nd++] = *s;
        ++s;
    }
    int exp = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
    // for it to read.
    std::from_chars(s + 1 + (s[1] == '+'), end, exp);
    // Only zero has 0 as its first digit. The sign is already written by now, which is how
    // negative zero becomes -0.
    if (nd == 1 && digits[0] == '0') {
        *p++ = '0';
        return p;
    }
    if (exp < -4 || exp >= 16) {
        *p++ = digits[0];
        if (nd > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, std::size_t(nd - 1));
            p += nd - 1;
        }
        *p++ = 'E';
        *p++ = exp < 0 ? '-' : '+';
        const int a = exp < 0 ? -exp : exp;
        // Pads the exponent to two digits: 1.5e-7 becomes 1.5E-07, while an exponent of 300 keeps
        // its three.
        if (a < 10) *p++ = '0';
        return std::to_chars(p, p + 4, a).ptr;
    }
    if (exp < 0) {
        *p++ = '0';
        *p++ = '.';
        // Writes -exp - 1 zeros after the point: 0.0025 has digits 25 and exp -3, so two zeros
        // come before 25.
        for (int k = exp + 1; k < 0; ++k) *p++ = '0';
        std::memcpy(p, digits, std::size_t(nd));
        return p + nd;
    }
    // exp in 0..15: the integer part, then the fraction if any.
    for (int k = 0; k <= exp; ++k) *p++ = k < nd ? digits[k] : '0';
    // Digits are left over only when nd exceeds the exp + 1 integer places. 2.5 (digits 25, exp 0)
    // gets a point and 5; 150 (digits 15, exp 2) was padded with a zero above and gets no point.
    if (nd > exp + 1) {
        *p++ = '.';
        std::memcpy(p, digits + exp + 1, std::size_t(nd - exp - 1));
        p += nd - exp - 1;
    }
    return p;
}

char* put_integer(char* p, std::int64_t i) noexcept {
    constexpr std::int64_t kExact = std::int64_t(1) << 53;
    if (i >= -kExact && i <= kExact) return std::to_chars(p, p + 24, i).ptr;
    // Beyond 2^53 not every integer has its own double, so the value is rounded first:
    // 9007199254740993 is written as 9007199254740992.
    return put_double(p, static_cast<double>(i));
}

char* put_text(char* p, std::string_view text, std::size_t& width) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t widest = 0, line = 0;  // as display_width counts them
    std::size_t i = 0;
    while (i < n) {
        // A run of bytes copied as they are.
        std::size_t j = i;
        while (j < n && s[j] < 0x80 && !kAscii.v[s[j]]) ++j;
        if (j > i) {
            std::memcpy(p, s + i, j - i);
            p += j - i;
            line += j - i;
            i = j;
            // The run may have reached the end of the text, and s[i] below must not be read there.
            if (i == n) break;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '&': std::memcpy(p, "&amp;", 5), p += 5, ++line; break;
            case '<': std::memcpy(p, "&lt;", 4), p += 4, ++line; break;
            case '>': std::memcpy(p, "&gt;", 4), p += 4, ++line; break;
            case '_':
                // Only the underscore that opens a complete escape pattern is protected: _x0041_
                // becomes _x005F_x0041_. Just that one byte is consumed, so the closing underscore
                // is examined in its turn and protected as well if it opens another pattern, as in
                // _x0041_x0042_.
                if (i + 6 < n && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
                    is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_') {
                    p = put_escape(p, '_');
                } else {
                    *p++ = '_';
                }
                ++line;
                break;
            case '\t': *p++ = char(c), ++line; break;
            case '\n':
                *p++ = char(c);
                widest = std::max(widest, line);
                line = 0;
                break;
            // The width stays as it is, since display_width does not count these characters
            // either.
            default: p = put_escape(p, c); break;  // carriage return and control characters
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: the common two- and three-byte forms checked here, the rest by
        // the general decoder.
        std::size_t len = 0;
        char32_t cp = 0;
        if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = char32_t((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            // Overlong forms and surrogates leave len at 0: ED A0 80 gives 0xD800, so the lead
            // byte alone is replaced below and the scan resumes at the next byte.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80 && c >= 0xC2) {
            // C0 and C1 could only start overlong forms, hence the lower bound of C2. cp stays 0
            // here, as no two-byte character is wide or needs an escape.
            len = 2;
        } else {
            len = decode_utf8(text, i, cp);
        }
        if (len == 0) {
            std::memcpy(p, "\xEF\xBF\xBD", 3);  // U+FFFD
            p += 3;
            ++line;
            ++i;
            continue;
        }
        if (len == 3 && (cp == 0xFFFE || cp == 0xFFFF)) {
            p = put_escape(p, unsigned(cp));
            ++line;
        } else {
            std::memcpy(p, s + i, len);
            p += len;
            line += len >= 3 && is_wide(cp) ? 2 : 1;
        }
        i += len;
    }
    // The last line has no line feed after it to record its width, so it is compared here.
    width = std::max(widest, line);
    return p;
}

bool needs_preserve(std::string_view text) noexcept {
    // front() and back() must not be called on an empty view.
    if (text.empty()) return false;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return space(text.front()) || space(text.back());
}

std::size_t utf16_units(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++units;
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            ++units;
            ++i;
            continue;
        }
        // Characters from U+10000 up take a surrogate pair in UTF-16.
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

std::size_t prefix_of_units(std::string_view text, std::size_t max_units) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t len = 1, u = 1;
        if (s[i] >= 0x80) {
            char32_t cp;
            len = decode_utf8(text, i, cp);
            if (len == 0) len = 1;  // a stray byte: the one U+FFFD it becomes
            else if (cp >= 0x10000) u = 2;
        }
        // Tests before taking the character, so a pair that does not fit is left out whole: with
        // max_units 2, a letter followed by an emoji gives 1 byte, and with 3 it gives 5.
        if (units + u > max_units) break;
        units += u;
        i += len;
    }
    return i;
}


std::size_t display_width(std::string_view text, std::size_t limit) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t widest = 0, line = 0;
    std::size_t i = 0;
    while (i < n && widest < limit) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c == '\n') {
                widest = std::max(widest, line);
                line = 0;
            } else if (c >= 0x20 || c == '\t') {
                ++line;
            }
            ++i;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   ((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6) >= 0x800 &&
                   !((c & 0x0F) == 0x0D && (s[i + 1] & 0x20))) {
            // The common three-byte form (Chinese), without the general decoder (an overlong
            // form or a surrogate goes to it, and counts as the U+FFFD of each byte).
            const char32_t cp = char32_t((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            line += is_wide(cp) ? 2 : 1;
            i += 3;
        } else {
            char32_t cp = 0;
            std::size_t len = decode_utf8(text, i, cp);
            if (len == 0) len = 1, cp = 0xFFFD;
            line += is_wide(cp) ? 2 : 1;
            i += len;
        }
        // Setting widest ends the loop early. A wide character can carry line one past limit,
        // which the final min cuts back.
        if (line >= limit) widest = limit;
    }
    return std::min(limit, std::max(widest, line));
}

void append_attribute(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            char32_t cp;
            const std::size_t len = decode_utf8(text, i, cp);
            // cp is looked at only when len is not 0. Unlike in put_text, U+FFFE and U+FFFF are
            // replaced here instead of escaped.
            if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
                out += "\xEF\xBF\xBD";
                i += len == 0 ? 1 : len;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // An XML parser turns literal white space in an attribute value into spaces; character
        // references survive.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            if (c >= 0x20) out += char(c);
        }
        ++i;
    }
}

std::size_t column_letters(std::size_t col, char* out) noexcept {
    char tmp[4];
    std::size_t n = 0;
    // Letters run from 1 to 26 with no zero, hence the c - 1 at each step, and come out last
    // first. Column 26 starts with c = 27, gives A, then c = 1 gives A again: AA. Column 701 gives
    // ZZ and 702 AAA. tmp holds four letters, so col must stay below 475254; out gets no
    // terminator.
    for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) tmp[n++] = char('A' + (c - 1) % 26);
    for (std::size_t k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
    return n;
}

}  // namespace sheet::xml
