/*
 * Decides whether a number format shows its value as a date, by built-in id or by scanning the
 * format code, and turns ISO text into a workbook serial number. The code scan works left to right
 * on UTF-8 bytes, steps over literal parts and stops at the first date or time part. The ISO
 * conversion consumes its text from the front, date first and then time, and accepts it only if
 * nothing is left over. Days are counted on a civil calendar from fixed epochs, then adjusted to
 * the date system. Nothing here keeps state between calls.
 */
#include "sheet/workbook_dates.h"

#include <cstdint>
#include <cstring>

namespace sheet {

bool is_date_format_id(unsigned id) noexcept {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

namespace {

// Needs i <= s.size(): the subtraction is unsigned and would wrap past the end.
bool starts_with_utf8(std::string_view s, std::size_t i, const char* u) {
    const std::size_t n = std::strlen(u);
    return s.size() - i >= n && std::memcmp(s.data() + i, u, n) == 0;
}

// [h], [hh], [m], [mm], [s], [ss] ... : one letter of h, m, s repeated.
bool is_elapsed(std::string_view inside) {
    // Empty brackets are no elapsed time, and c below needs a first character. Case is folded, so
    // [Hh] counts while [hm] does not.
    if (inside.empty()) return false;
    char c = inside[0];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != 'h' && c != 'm' && c != 's') return false;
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
            // An unclosed quote or bracket ends the scan with false, as no date part was met
            // before it.
            if (e == std::string_view::npos) return false;
            i = e + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {  // escaped character, width of a character, fill
            // This may step past the end, which the loop condition catches.
            i += 2;
            continue;
        }
        if (c == '[') {
            const std::size_t e = code.find(']', i + 1);
            if (e == std::string_view::npos) return false;
            // Other brackets are skipped whole, so the d in [Red] does not make a number format a
            // date.
            if (is_elapsed(code.substr(i + 1, e - i - 1))) return true;
            i = e + 1;
            continue;
        }
        switch (c) {
        case 'y':
        case 'Y':
        case 'm':
        case 'M':
        case 'd':
        case 'D':
        case 'h':
        case 'H':
        case 's':
        case 'S': return true;
        default: break;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            for (const char* u : kCjk)
                if (starts_with_utf8(code, i, u)) return true;
        }
        // Advancing by single bytes is enough: a UTF-8 continuation byte never matches the lead
        // byte that starts each kCjk entry.
        ++i;
    }
    return false;
}

// ---- ISO 8601 dates and times ---------------------------------------------------------------

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Days since 1970-01-01 in the Gregorian calendar, negative before it. Years are taken to begin in
// March, which puts the leap day last.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too: January of year 0 becomes y = -1, giving era -1 and yoe
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March: April has month index 1, and (153 + 2) / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// Takes exactly n leading digits off s; on failure both s and out stay as they were.
bool take_digits(std::string_view& s, int n, int& out) {
    if (s.size() < std::size_t(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    s.remove_prefix(std::size_t(n));
    return true;
}

}  // namespace

// On failure out is left untouched. A time without a date gives just the day's fraction: "10:30"
// is 37800 / 86400 = 0.4375.
bool iso_to_serial(std::string_view s, bool date1904, double& out) {
    s = trim(s);
    int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
    double frac = 0;
    bool have_date = false, have_time = false;
    if (s.size() >= 10 && s[4] == '-') {
        std::string_view t = s;
        if (!take_digits(t, 4, y) || t.empty() || t[0] != '-') return false;
        t.remove_prefix(1);
        if (!take_digits(t, 2, mo) || t.empty() || t[0] != '-') return false;
        t.remove_prefix(1);
        if (!take_digits(t, 2, d)) return false;
        // The month must be in range before it indexes kMonthDays below.
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        have_date = true;
        s = t;
        if (!s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == ' ')) s.remove_prefix(1);
    }
    if (s.size() >= 5 && s[2] == ':') {
        if (!take_digits(s, 2, hh) || s.empty() || s[0] != ':') return false;
        s.remove_prefix(1);
        if (!take_digits(s, 2, mi)) return false;
        if (!s.empty() && s[0] == ':') {
            s.remove_prefix(1);
            if (!take_digits(s, 2, ss)) return false;
            if (!s.empty() && s[0] == '.') {
                s.remove_prefix(1);
                double scale = 0.1;
                while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
                    frac += (s[0] - '0') * scale;
                    scale /= 10;
                    s.remove_prefix(1);
                }
            }
        }
        if (hh > 24 || mi > 59 || ss > 60) return false;
        have_time = true;
    }
    // A time zone designator is accepted and ignored (the cell shows local wall time).
    if (!s.empty()) {
        if (s == "Z" || s == "z") s = {};
        else if ((s[0] == '+' || s[0] == '-') && s.size() <= 6) s = {};
    }
    // Empty input and trailing text both fail here.
    if (!s.empty() || (!have_date && !have_time)) return false;
    double serial = 0;
    if (have_date) {
        // 29 February 1900 exists only in the 1900 date system, as serial 60; any other day
        // past its month's end is no date (it would read as a day of the next month).
        static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const bool fictitious = y == 1900 && mo == 2 && d == 29 && !date1904;
        if (!fictitious && d > kMonthDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
        const std::int64_t days = days_from_civil(y, unsigned(mo), unsigned(fictitious ? 28 : d));
        if (fictitious) {
            serial = 60;
        } else if (date1904) {
            serial = double(days - days_from_civil(1904, 1, 1));
        } else {
            // 1 March 1900 lies 61 days after this epoch and stays 61; 28 February gives 60 and
            // becomes 59, leaving 60 to the fictitious day.
            std::int64_t n = days - days_from_civil(1899, 12, 30);
            if (n < 61) n -= 1;  // the 1900 system counts a 29 February 1900 that never was
            serial = double(n);
        }
    }
    serial += (hh * 3600.0 + mi * 60.0 + ss + frac) / 86400.0;
    out = serial;
    return true;
}

}  // namespace sheet
