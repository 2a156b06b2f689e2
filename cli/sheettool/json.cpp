/*
 * Turns UTF-8 text into JSON string literals and back. Writing goes code point by code point and
 * escapes what JSON does not allow raw; reading copies plain bytes as they are and decodes the
 * escapes. The two are not exact inverses, since broken bytes and lone surrogates both come out as
 * U+FFFD.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "command.h"
#include "sheet/value.h"

namespace sheettool {

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string json_string(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const std::size_t len = sheet::decode_utf8(s, i, cp);
        if (len == 0) {
            cp = 0xFFFD;  // a byte that starts no UTF-8 sequence: one replacement character
            i += 1;
        } else {
            i += len;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (cp < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04lx", static_cast<unsigned long>(cp));
                out += buf;
            } else {
                sheet::append_utf8(out, cp);
            }
        }
    }
    out += '"';
    return out;
}

bool parse_json_string(const std::string& line, std::string& out) {
    // Cleared first and then filled as parsing goes, so after a false return it may hold the start
    // of the text.
    out.clear();
    std::size_t b = 0, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
    // The length test keeps a single quote character from serving as both the opening and the
    // closing one. From here on e - 1 is the closing quote's position.
    if (e - b < 2 || line[b] != '"' || line[e - 1] != '"') return false;
    for (std::size_t i = b + 1; i < e - 1; ++i) {
        char c = line[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash just before the last quote escapes that quote, which leaves the literal
        // unclosed.
        if (++i >= e - 1) return false;
        switch (line[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            auto read4 = [&](std::size_t at, unsigned long& v) {
                // The four digits must end before the closing quote.
                if (at + 4 > e - 1) return false;
                v = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    int h = hexval(line[at + k]);
                    if (h < 0) return false;
                    v = v * 16 + unsigned(h);
                }
                return true;
            };
            unsigned long cp;
            if (!read4(i + 1, cp)) return false;
            // Leaves i on the last digit; the loop's own increment steps past it.
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < e - 1 && line[i + 1] == '\\' && line[i + 2] == 'u') {
                unsigned long lo;
                if (read4(i + 3, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600
                    // (hex). When the second escape is no low surrogate, i stays put, so that
                    // escape is decoded on its own in the next round.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
            sheet::append_utf8(out, char32_t(cp));
            break;
        }
        default: return false;
        }
    }
    return true;
}

}  // namespace sheettool
