/*
 * Orders, trims and folds short UTF-8 texts, keeping no state between calls. The trimming
 * functions return views into the caller's text, so a result lives only as long as that text; the
 * half-width fold builds a new string. Bytes that form no UTF-8 character are not an error: white
 * space trimming stops at them and the fold copies them.
 */
#include "sheet/text.h"

#include "sheet/value.h"

namespace sheet {

namespace {

template <class View>
View strip_ends_of(View text, View sep) noexcept {
    // Every text starts with an empty sep and removing it takes nothing away, so without this test
    // the loops below would not end.
    if (sep.empty()) return text;
    while (text.starts_with(sep)) text.remove_prefix(sep.size());
    while (text.ends_with(sep)) text.remove_suffix(sep.size());
    return text;
}

}  // namespace

std::string_view strip_ends(std::string_view text, std::string_view sep) noexcept {
    return strip_ends_of(text, sep);
}

std::u16string_view strip_ends(std::u16string_view text, std::u16string_view sep) noexcept {
    return strip_ends_of(text, sep);
}

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
unsigned char folded(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) noexcept {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Numbers of any length: without their leading zeros, the longer run is the larger
            // number; of two runs as long, the first differing digit decides.
            std::size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            // The zeros are skipped up to the last digit, which stays even when it is 0: 007
            // becomes 7 and 000 becomes 0.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // unit_2 against unit_10 leaves runs of 1 and 2 digits, so unit_2 is less, and no
            // number is computed that could overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (std::size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        // UTF-8 bytes compare as their code points do.
        const unsigned char x = folded(a[i]), y = folded(b[j]);
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    // When just one name is used up, it comes first. When both are, as for a2 and A02, the raw
    // bytes decide: A02 is first, because 'A' is 0x41 and 'a' is 0x61.
    if (i < a.size() || j < b.size()) return j < b.size() && i >= a.size();
    return a < b;
}

char32_t half_width(char32_t cp) noexcept {
    // Ａ is U+FF21, and 0xFF21 - 0xFEE0 = 0x41, the ASCII A.
    if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFEE0;
    if (cp == 0x3000) return U' ';
    switch (cp) {
    case 0xFFE0: return 0x00A2;  // ¢
    case 0xFFE1: return 0x00A3;  // £
    case 0xFFE2: return 0x00AC;  // ¬
    case 0xFFE3: return 0x00AF;  // ¯
    case 0xFFE4: return 0x00A6;  // ¦
    case 0xFFE5: return 0x00A5;  // ¥
    case 0xFFE6: return 0x20A9;  // ₩
    default: return cp;
    }
}

bool is_white_space(char32_t cp) noexcept {
    if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
    switch (cp) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t from = 0, to = text.size();
    while (from < to) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(text, from, cp);
        if (n == 0 || !is_white_space(cp)) break;
        from += n;
    }
    while (to > from) {
        // The start of the last character: back over its continuation bytes (three at most).
        std::size_t start = to - 1;
        while (start > from && to - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp = 0;
        const std::size_t n = decode_utf8(text, start, cp);
        // The decoded character has to end exactly at to. A stray continuation byte after a space
        // makes n 1 but to - start 2, and trimming stops there.
        if (n != to - start || !is_white_space(cp)) break;
        to = start;
    }
    return text.substr(from, to - from);
}

std::string half_width_text(std::string_view text) {
    std::string out;
    // Enough for the whole result: a full-width form takes three bytes in UTF-8 and its
    // replacement one to three.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        const std::size_t n = b < 0x80 ? 0 : decode_utf8(text, i, cp);
        if (n == 0) {  // ASCII, or not UTF-8: the byte as it is
            out += char(b);
            ++i;
            continue;
        }
        const char32_t half = half_width(cp);
        if (half == cp) out.append(text.substr(i, n));
        else append_utf8(out, half);
        i += n;
    }
    return out;
}

}  // namespace sheet
