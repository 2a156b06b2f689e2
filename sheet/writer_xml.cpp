#include "sheet/writer_xml.h"

#include <charconv>
#include <cstring>

#include "sheet/value.h"

namespace sheet::xml {

namespace {

const char kHex[] = "0123456789ABCDEF";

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

}  // namespace

char* put_unsigned(char* p, std::uint64_t v) noexcept { return std::to_chars(p, p + 24, v).ptr; }

char* put_double(char* p, double d) noexcept {
    char tmp[40];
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
    std::from_chars(s + 1 + (s[1] == '+'), end, exp);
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
        if (a < 10) *p++ = '0';
        return std::to_chars(p, p + 4, a).ptr;
    }
    if (exp < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int k = exp + 1; k < 0; ++k) *p++ = '0';
        std::memcpy(p, digits, std::size_t(nd));
        return p + nd;
    }
    // exp in 0..15: the integer part, then the fraction if any.
    for (int k = 0; k <= exp; ++k) *p++ = k < nd ? digits[k] : '0';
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
    return put_double(p, static_cast<double>(i));
}

char* put_text(char* p, std::string_view text, std::size_t& chars) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < n) {
        // A run of bytes copied as they are.
        std::size_t j = i;
        while (j < n && s[j] < 0x80 && !kAscii.v[s[j]]) ++j;
        if (j > i) {
            std::memcpy(p, s + i, j - i);
            p += j - i;
            count += j - i;
            i = j;
            if (i == n) break;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '&': std::memcpy(p, "&amp;", 5), p += 5; break;
            case '<': std::memcpy(p, "&lt;", 4), p += 4; break;
            case '>': std::memcpy(p, "&gt;", 4), p += 4; break;
            case '_':
                if (i + 6 < n && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
                    is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_') {
                    p = put_escape(p, '_');
                    count += 6;  // and the underscore below
                } else {
                    *p++ = '_';
                }
                break;
            case '\t':
            case '\n': *p++ = char(c); break;
            case '\r':
                p = put_escape(p, c);
                break;  // counted as one, as the format's limit was always counted
            default: p = put_escape(p, c), count += 6; break;
            }
            ++count;
            ++i;
            continue;
        }
        // A UTF-8 sequence: the common two- and three-byte forms checked here, the rest by
        // the general decoder.
        std::size_t len = 0;
        char32_t cp = 0;
        if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = char32_t((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80 && c >= 0xC2) {
            len = 2;
        } else {
            len = decode_utf8(text, i, cp);
        }
        if (len == 0) {
            std::memcpy(p, "\xEF\xBF\xBD", 3);  // U+FFFD
            p += 3;
            ++count;
            ++i;
            continue;
        }
        if (len == 3 && (cp == 0xFFFE || cp == 0xFFFF)) {
            p = put_escape(p, unsigned(cp));
            count += 7;
        } else {
            std::memcpy(p, s + i, len);
            p += len;
            ++count;
        }
        i += len;
    }
    chars = count;
    return p;
}

bool needs_preserve(std::string_view text) noexcept {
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
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

std::size_t column_letters(std::size_t col, char* out) noexcept {
    char tmp[4];
    std::size_t n = 0;
    for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) tmp[n++] = char('A' + (c - 1) % 26);
    for (std::size_t k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
    return n;
}

}  // namespace sheet::xml
