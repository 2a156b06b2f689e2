/*
 * Makes key texts that differ only in the ways the options name byte-for-byte equal, and turns
 * options into names and back. Folding runs in two stages: characters are rewritten into a new
 * string, then blanks and zeros are taken off by narrowing a view over that string, and a single
 * cut at the end brings the string to the view. The order matters, because a full-width blank or
 * digit counts as one only after the stages before it.
 */
#include "tools/lookup/key_match.h"

#include <QChar>

#include "sheet/value.h"

namespace twotable {

namespace {

// The block U+FF01..U+FF5E repeats ASCII 0x21..0x7E at a fixed distance, so U+FF21 minus 0xFEE0 is
// 0x41, "A". The signs from U+FFE0 on share no such distance and are mapped singly.
char32_t half_width(char32_t cp) noexcept {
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

bool is_blank(char32_t cp) noexcept {
    if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
    return QChar::isSpace(uint(cp));
}

// The characters folded by width and case, into out.
void fold_characters(std::string_view text, const KeyMatch& m, std::string& out) {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // ASCII has no width to fold, so it skips decoding.
            out += m.caseless && b >= 'A' && b <= 'Z' ? char(b + ('a' - 'A')) : char(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = sheet::decode_utf8(text, i, cp);
        // Stepping one byte keeps the loop moving and lets decoding pick up again at the next
        // valid character.
        if (n == 0) {  // not UTF-8: the byte as it is
            out += char(b);
            ++i;
            continue;
        }
        const char32_t was = cp;
        if (m.width) cp = half_width(cp);
        if (m.caseless) cp = char32_t(QChar::toCaseFolded(uint(cp)));
        if (cp == was) out.append(text.substr(i, n));
        else sheet::append_utf8(out, cp);
        i += n;
    }
}

// The text without the blanks at its ends (a view into text).
std::string_view trimmed(std::string_view text) noexcept {
    std::size_t from = 0, to = text.size();
    while (from < to) {
        char32_t cp = 0;
        const std::size_t n = sheet::decode_utf8(text, from, cp);
        if (n == 0 || !is_blank(cp)) break;
        from += n;
    }
    while (to > from) {
        // The start of the last character: back over its continuation bytes (three at most).
        std::size_t start = to - 1;
        // For "7" followed by U+3000 (E3 80 80), start steps back over two bytes to E3, three
        // bytes decode as a blank, and to drops by three.
        while (start > from && to - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp = 0;
        const std::size_t n = sheet::decode_utf8(text, start, cp);
        // The decoded length must reach exactly to; a stray or cut-off byte at the end therefore
        // stops the trimming and is kept.
        if (n != to - start || !is_blank(cp)) break;
        to = start;
    }
    return text.substr(from, to - from);
}

// "007" -> "7", "000" -> "0"; a text with anything but ASCII digits, or the empty text, as it is.
std::string_view without_zeros(std::string_view text) noexcept {
    if (text.empty()) return text;
    // A sign, a decimal point or a full-width digit is enough to leave the text alone, so "-007"
    // keeps its zeros.
    for (char c : text)
        if (c < '0' || c > '9') return text;
    std::size_t lead = 0;
    while (lead + 1 < text.size() && text[lead] == '0') ++lead;
    return text.substr(lead);
}

}  // namespace

void fold_key_text(std::string& text, const KeyMatch& m) {
    if (!m.any()) return;
    if (m.width || m.caseless) {
        std::string folded;
        fold_characters(text, m, folded);
        text.swap(folded);
    }
    // The view points into text's buffer, so it must be taken after the swap above.
    std::string_view kept = text;
    if (m.trim) kept = trimmed(kept);
    if (m.zeros) kept = without_zeros(kept);
    if (kept.size() != text.size()) {
        const std::size_t from = std::size_t(kept.data() - text.data());
        // The tail goes first, while from still counts from the old start. " 007 " under trim and
        // zeros has from = 3 and one byte kept: cutting at 4 leaves " 007", then dropping three
        // leaves "7".
        text.erase(from + kept.size());
        text.erase(0, from);
    }
}

std::string folded_key_text(std::string_view text, const KeyMatch& m) {
    std::string out(text);
    fold_key_text(out, m);
    return out;
}

std::string key_match_names(const KeyMatch& m) {
    std::string out;
    const auto add = [&out](bool on, std::string_view name) {
        if (!on) return;
        if (!out.empty()) out += "、";
        out += name;
    };
    add(m.trim, kTrimName);
    add(m.width, kWidthName);
    add(m.caseless, kCaseName);
    add(m.zeros, kZerosName);
    return out;
}

std::string key_match_note(const KeyMatch& m) {
    if (!m.any()) return {};
    return "匹配时：" + key_match_names(m) + "。";
}

bool parse_key_match(std::string_view list, KeyMatch& out, std::string* bad) {
    // Flags gather in a local, so out keeps its old value when a name is refused. An empty list
    // succeeds with every option off.
    KeyMatch m;
    std::size_t i = 0;
    const auto separator_at = [&list](std::size_t at) -> std::size_t {
        if (list[at] == ',' || list[at] == ' ' || list[at] == '\t') return 1;
        if (list.substr(at, 3) == "\xEF\xBC\x8C") return 3;  // "，"
        return 0;
    };
    while (i < list.size()) {
        if (const std::size_t n = separator_at(i)) {
            i += n;
            continue;
        }
        std::size_t j = i;
        while (j < list.size() && separator_at(j) == 0) ++j;
        const std::string_view name = list.substr(i, j - i);
        // Names must match exactly, so "Trim" is refused.
        bool* flag = name == "trim"    ? &m.trim
                     : name == "width" ? &m.width
                     : name == "case"  ? &m.caseless
                     : name == "zeros" ? &m.zeros
                                       : nullptr;
        if (!flag) {
            if (bad) *bad = std::string(name);
            return false;
        }
        *flag = true;
        i = j;
    }
    out = m;
    return true;
}

}  // namespace twotable
