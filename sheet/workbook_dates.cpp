/*
 * Tells date and time number formats from others, by id ranges or by one left-to-right scan of the
 * format code. The scan returns at the first date part it meets and steps over quoted text whole.
 * No state is kept between calls.
 */
#include "sheet/workbook_dates.h"

#include <cstring>

namespace sheet {

bool is_date_format_id(unsigned id) noexcept {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

namespace {

bool starts_with_utf8(std::string_view s, std::size_t i, const char* u) {
    // i must not exceed s.size(), or the unsigned subtraction below wraps.
    const std::size_t n = std::strlen(u);
    return s.size() - i >= n && std::memcmp(s.data() + i, u, n) == 0;
}

// [h], [hh], [m], [mm], [s], [ss] ... : one letter of h, m, s repeated.
bool is_elapsed(std::string_view inside) {
    if (inside.empty()) return false;
    char c = inside[0];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != 'h' && c != 'm' && c != 's') return false;
    // "Magenta" passes the first-letter test but fails here at 'a', so [Magenta] is not minutes.
    for (char k : inside) {
        if (k >= 'A' && k <= 'Z') k = char(k - 'A' + 'a');
        if (k != c) return false;
    }
    return true;
}

}  // namespace

bool is_date_format_code(std::string_view code) noexcept {
    static const char* const kCjk[] = {"年", "月", "日", "时", "時", "分", "秒"};
    std::size_t i = 0;
    const std::size_t n = code.size();
    while (i < n) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t e = code.find('"', i + 1);
            if (e == std::string_view::npos) return false;
            i = e + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {  // escaped character, width of a character, fill
            // This may step past n, which ends the loop, or into a multi-byte character, whose
            // remaining bytes cannot begin a kCjk entry.
            i += 2;
            continue;
        }
        if (c == '[') {
            const std::size_t e = code.find(']', i + 1);
            if (e == std::string_view::npos) return false;
            if (is_elapsed(code.substr(i + 1, e - i - 1))) return true;
            i = e + 1;
            continue;
        }
        switch (c) {
        case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
        case 'h': case 'H': case 's': case 'S':
            return true;
        default: break;
        }
        // Where char is signed, these bytes are negative without the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            for (const char* u : kCjk)
                if (starts_with_utf8(code, i, u)) return true;
        }
        ++i;
    }
    return false;
}

}  // namespace sheet
