// Text decoding shared by the package readers: XML references and line ends, and the _xHHHH_
// escapes of spreadsheet strings.
#include "sheet/xlsx/xml_scan.h"
#include "sheet/value.h"

#include <cstring>

namespace sheet::xlsx {

void append_utf8(std::string& out, std::uint32_t cp) {
    // Surrogates and values past U+10FFFF are no characters of their own, so U+FFFD takes their
    // place.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // The qualifier matters: unqualified, the name would find this function again and recurse
    // without end.
    sheet::append_utf8(out, char32_t(cp));
}

namespace {

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the reference starting at raw[i] == '&'; on success appends it and returns the
// length consumed, otherwise 0.
std::size_t decode_reference(std::string& out, std::string_view raw, std::size_t i) {
    const std::size_t semi = raw.find(';', i + 1);
    // A name longer than 11 characters counts as no reference, nor does an ampersand with no
    // semicolon after it.
    if (semi == std::string_view::npos || semi - i > 12) return 0;
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        std::uint32_t cp = 0;
        if (name[1] == 'x' || name[1] == 'X') {
            // "&#x;" has no digits and is refused here; "&#;" already fails the size test above.
            if (name.size() < 3) return 0;
            for (std::size_t k = 2; k < name.size(); ++k) {
                const int h = hex_digit(name[k]);
                if (h < 0) return 0;
                cp = cp * 16 + std::uint32_t(h);
            }
        } else {
            for (std::size_t k = 1; k < name.size(); ++k) {
                if (name[k] < '0' || name[k] > '9') return 0;
                cp = cp * 10 + std::uint32_t(name[k] - '0');
            }
        }
        append_utf8(out, cp);  // at most 10 digits: no overflow beyond the U+FFFD check
    } else {
        return 0;
    }
    // Counts both the ampersand and the semicolon: 4 for "&lt;".
    return semi - i + 1;
}

}  // namespace

// Appends to out without clearing it. Decoded characters are not scanned again: "&amp;lt;" gives
// "&lt;", and a carriage return written as "&#13;" survives, while a raw CR or CR LF becomes one
// line feed.
void decode_xml_text(std::string& out, std::string_view raw) {
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        std::size_t j = i;
        while (j < n && raw[j] != '&' && raw[j] != '\r') ++j;
        out.append(raw.data() + i, j - i);
        if (j >= n) break;
        if (raw[j] == '\r') {
            out += '\n';
            i = j + 1;
            if (i < n && raw[i] == '\n') ++i;
            continue;
        }
        const std::size_t used = decode_reference(out, raw, j);
        if (used == 0) {
            // An unreadable reference stays as written: the ampersand is copied and the rest
            // follows as plain text.
            out += '&';
            i = j + 1;
        } else {
            i = j + used;
        }
    }
}

// Works in place. An escaped underscore protects what follows: "_x005F_x000D_" becomes "_x000D_",
// because scanning resumes after the seven characters consumed.
void decode_x_escapes(std::string& s) {
    // Most strings hold no underscore at all: one quick search settles them.
    if (!std::memchr(s.data(), '_', s.size())) return;
    std::size_t at = s.find("_x");
    if (at == std::string::npos) return;
    std::string out;
    // Enough for the whole result: seven characters of escape yield at most three bytes, a
    // surrogate pair's fourteen yield four.
    out.reserve(s.size());
    out.append(s, 0, at);
    std::size_t i = at;
    // Zero can mean none, since a high surrogate is at least 0xD800.
    std::uint32_t high = 0;  // pending high surrogate
    auto flush_high = [&] {
        if (high) append_utf8(out, 0xFFFD);
        high = 0;
    };
    while (i < s.size()) {
        if (s[i] == '_' && i + 6 < s.size() + 0 && s[i + 1] == 'x' && s[i + 6] == '_') {
            int h0 = hex_digit(s[i + 2]), h1 = hex_digit(s[i + 3]), h2 = hex_digit(s[i + 4]),
                h3 = hex_digit(s[i + 5]);
            if (h0 >= 0 && h1 >= 0 && h2 >= 0 && h3 >= 0) {
                const std::uint32_t cp = std::uint32_t((h0 << 12) | (h1 << 8) | (h2 << 4) | h3);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A second high surrogate in a row leaves the first unpaired.
                    flush_high();
                    high = cp;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // "_xD83D__xDE00_" gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    if (high) append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
                    else append_utf8(out, 0xFFFD);
                    high = 0;
                } else {
                    flush_high();
                    append_utf8(out, cp);
                }
                i += 7;
                continue;
            }
        }
        // Any plain character breaks a pair, so the replacement must go out before it to keep the
        // order.
        flush_high();
        // Only one character is passed over, so an escape may start inside a failed one:
        // "_x_x0041_" gives "_xA".
        out += s[i++];
    }
    // The string may end on a high surrogate still waiting for its partner.
    flush_high();
    s.swap(out);
}

}  // namespace sheet::xlsx
