// Cell values and the value rules. These run for every cell of every table, so the common
// cases (ASCII texts, short numbers) take paths without allocation.
#include "sheet/value.h"

#include <gmp.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "sheet/unicode_tables.h"

namespace sheet {

// ---- shared immutable blocks --------------------------------------------------------------

namespace detail {
struct SharedBlock {
    std::atomic<std::uint32_t> refs;
    std::size_t size;
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::string_view view() noexcept { return {data(), size}; }

    static SharedBlock* make(std::string_view bytes) {
        void* mem = std::malloc(sizeof(SharedBlock) + bytes.size());
        if (!mem) throw std::bad_alloc();
        auto* b = new (mem) SharedBlock;
        b->refs.store(1, std::memory_order_relaxed);
        b->size = bytes.size();
        if (!bytes.empty()) std::memcpy(b->data(), bytes.data(), bytes.size());
        return b;
    }
    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void drop() noexcept {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~SharedBlock();
            std::free(this);
        }
    }
};
}  // namespace detail

void CellValue::retain() noexcept { block_->retain(); }

void CellValue::release() noexcept {
    if (has_block()) block_->drop();
    reset();
}

CellValue& CellValue::operator=(const CellValue& o) noexcept {
    if (this != &o) {
        if (o.has_block()) o.block_->retain();
        release();
        bits_ = o.bits_;
        kind_ = o.kind_;
        big_ = o.big_;
        format_ = o.format_;
    }
    return *this;
}

CellValue& CellValue::operator=(CellValue&& o) noexcept {
    if (this != &o) {
        release();
        bits_ = o.bits_;
        kind_ = o.kind_;
        big_ = o.big_;
        format_ = o.format_;
        o.reset();
    }
    return *this;
}

CellValue CellValue::text(std::string_view utf8) {
    CellValue v;
    if (utf8.empty()) return v;
    v.block_ = detail::SharedBlock::make(utf8);
    v.kind_ = Kind::Text;
    return v;
}

CellValue CellValue::decimal(double d) noexcept {
    CellValue v;
    v.d_ = d;
    v.kind_ = Kind::Decimal;
    return v;
}

CellValue CellValue::integer(std::int64_t i) noexcept {
    CellValue v;
    v.i_ = i;
    v.kind_ = Kind::Integer;
    return v;
}

CellValue CellValue::integer_from_digits(std::string_view digits) {
    bool neg = !digits.empty() && digits.front() == '-';
    std::string_view mag = neg ? digits.substr(1) : digits;
    // Leading zeros are tolerated and dropped, so that one value has one form.
    while (mag.size() > 1 && mag.front() == '0') mag.remove_prefix(1);
    if (mag.empty()) return integer(0);
    std::int64_t small = 0;
    std::string tmp;
    std::string_view candidate = mag;
    if (neg) {
        tmp.reserve(mag.size() + 1);
        tmp.push_back('-');
        tmp.append(mag);
        candidate = tmp;
    }
    auto [p, ec] = std::from_chars(candidate.data(), candidate.data() + candidate.size(), small);
    if (ec == std::errc() && p == candidate.data() + candidate.size()) {
        return integer(small);  // "-0" gives 0
    }
    CellValue v;
    v.block_ = detail::SharedBlock::make(neg ? std::string_view(tmp) : mag);
    v.kind_ = Kind::Integer;
    v.big_ = true;
    return v;
}

std::string_view CellValue::text_view() const noexcept {
    return kind_ == Kind::Text ? block_->view() : std::string_view();
}

std::string CellValue::integer_digits() const {
    if (kind_ != Kind::Integer) return std::string();
    if (big_) return std::string(block_->view());
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i_);
    return std::string(buf, r.ptr);
}

bool operator==(const CellValue& a, const CellValue& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
    case CellValue::Kind::Empty: return true;
    case CellValue::Kind::Text: return a.block_ == b.block_ || a.block_->view() == b.block_->view();
    case CellValue::Kind::Decimal: return a.d_ == b.d_ || (std::isnan(a.d_) && std::isnan(b.d_));
    case CellValue::Kind::Integer:
        if (a.big_ != b.big_) return false;
        return a.big_ ? a.block_->view() == b.block_->view() : a.i_ == b.i_;
    }
    return false;
}

// ---- text of a value ----------------------------------------------------------------------

namespace {

// Longest decimal text: "-0.0001" + 17 digits, or "-" + 17 digits + ".0", or the scientific
// form "-1.2345678901234567e-308".
constexpr std::size_t kDecimalBuf = 40;

// Writes the text of d into buf (at least kDecimalBuf bytes); returns its length.
std::size_t format_decimal(double d, char* buf) noexcept {
    if (std::isnan(d)) {
        std::memcpy(buf, "nan", 3);
        return 3;
    }
    char* p = buf;
    if (std::signbit(d)) {
        *p++ = '-';
        d = -d;
    }
    if (std::isinf(d)) {
        std::memcpy(p, "inf", 3);
        return std::size_t(p - buf) + 3;
    }
    // Whole numbers below 10^15 (most numbers in a sheet): digits of the integer and ".0".
    if (d < 1e15) {
        auto whole = static_cast<std::int64_t>(d);
        if (static_cast<double>(whole) == d) {
            p = std::to_chars(p, buf + kDecimalBuf, whole).ptr;
            *p++ = '.';
            *p++ = '0';
            return std::size_t(p - buf);
        }
    }
    // Few decimals (money, percentages, measures): find the fewest fraction digits k for
    // which some integer m gives m / 10^k == d. The division of two exact doubles is
    // correctly rounded, so the decimal m x 10^-k reads back as d; while d x 10^k < 2^52 the
    // steps of 10^-k are wider than d's own spacing, so m is the only such decimal with k
    // digits, and with k the fewest it is the shortest text of d.
    if (d >= 1e-4 && d < 1e15) {
        static constexpr double kPow[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
        for (int k = 1; k <= 4; ++k) {
            double scaled = d * kPow[k];
            if (scaled >= 4503599627370496.0) break;  // 2^52
            auto m = static_cast<std::int64_t>(scaled + 0.5);
            if (static_cast<double>(m) / kPow[k] != d) continue;
            char digits[24];
            char* de = std::to_chars(digits, digits + sizeof digits, m).ptr;
            int nd = int(de - digits);
            if (nd <= k) {
                *p++ = '0';
                *p++ = '.';
                for (int i = nd; i < k; ++i) *p++ = '0';
                std::memcpy(p, digits, std::size_t(nd));
                p += nd;
            } else {
                std::memcpy(p, digits, std::size_t(nd - k));
                p += nd - k;
                *p++ = '.';
                std::memcpy(p, digits + nd - k, std::size_t(k));
                p += k;
            }
            return std::size_t(p - buf);
        }
    }
    // Shortest round-trip digits in scientific form: "d[.ddd]e±XX".
    char sci[32];
    char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    char* epos = static_cast<char*>(std::memchr(sci, 'e', std::size_t(end - sci)));
    int exp = 0;
    std::from_chars(epos[1] == '+' ? epos + 2 : epos + 1, end, exp);
    if (exp < -4 || exp >= 16) {
        std::size_t n = std::size_t(end - sci);
        std::memcpy(p, sci, n);
        return std::size_t(p - buf) + n;
    }
    // Positional: gather the digits without the point.
    char digits[20];
    int nd = 0;
    for (char* q = sci; q < epos; ++q)
        if (*q != '.') digits[nd++] = *q;
    if (exp < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -exp - 1; ++i) *p++ = '0';
        std::memcpy(p, digits, std::size_t(nd));
        p += nd;
    } else if (nd <= exp + 1) {
        std::memcpy(p, digits, std::size_t(nd));
        p += nd;
        for (int i = nd; i < exp + 1; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
    } else {
        std::memcpy(p, digits, std::size_t(exp + 1));
        p += exp + 1;
        *p++ = '.';
        std::memcpy(p, digits + exp + 1, std::size_t(nd - exp - 1));
        p += nd - exp - 1;
    }
    return std::size_t(p - buf);
}

std::size_t format_int(std::int64_t i, char* buf) noexcept {
    return std::size_t(std::to_chars(buf, buf + 24, i).ptr - buf);
}

}  // namespace

std::string decimal_text(double d) {
    char buf[kDecimalBuf];
    return std::string(buf, format_decimal(d, buf));
}

void append_decimal_text(std::string& out, double d) {
    char buf[kDecimalBuf];
    out.append(buf, format_decimal(d, buf));
}

void append_text_of(std::string& out, const CellValue& v) {
    switch (v.kind()) {
    case CellValue::Kind::Empty: return;
    case CellValue::Kind::Text: out.append(v.text_view()); return;
    case CellValue::Kind::Decimal: append_decimal_text(out, v.decimal_value()); return;
    case CellValue::Kind::Integer:
        if (v.is_small_integer()) {
            char buf[24];
            out.append(buf, format_int(v.small_integer(), buf));
        } else {
            out.append(v.integer_digits());
        }
        return;
    }
}

std::string text_of(const CellValue& v) {
    switch (v.kind()) {
    case CellValue::Kind::Empty: return std::string();
    case CellValue::Kind::Text: return std::string(v.text_view());
    case CellValue::Kind::Decimal: return decimal_text(v.decimal_value());
    case CellValue::Kind::Integer: return v.integer_digits();
    }
    return std::string();
}

std::size_t code_points(std::string_view utf8) noexcept {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// ---- parse as number ----------------------------------------------------------------------

namespace {

inline bool ascii_space(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');  // blank, tab, LF, VT, FF, CR
}

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when malformed).
inline std::size_t decode_utf8(const unsigned char* s, std::size_t n, std::size_t i,
                               std::uint32_t& cp) noexcept {
    unsigned char c = s[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    std::uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

inline bool unicode_space(std::uint32_t cp) noexcept {
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the non-ASCII white space character ending at s[end-1], or 0.
std::size_t trailing_unicode_space(const unsigned char* s, std::size_t begin, std::size_t end) noexcept {
    // Back up over continuation bytes to the lead byte (at most 3 of them).
    std::size_t i = end - 1;
    std::size_t steps = 0;
    while (i > begin && (s[i] & 0xC0) == 0x80 && steps < 3) --i, ++steps;
    std::uint32_t cp;
    std::size_t len = decode_utf8(s, end, i, cp);
    if (len == 0 || i + len != end) return 0;
    return unicode_space(cp) ? len : 0;
}

// Removes white space from both ends.
std::string_view strip_space(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t b = 0, e = text.size();
    while (b < e) {
        if (ascii_space(s[b])) {
            ++b;
        } else if (s[b] >= 0x80) {
            std::uint32_t cp;
            std::size_t len = decode_utf8(s, e, b, cp);
            if (len == 0 || !unicode_space(cp)) break;
            b += len;
        } else {
            break;
        }
    }
    while (e > b) {
        if (ascii_space(s[e - 1])) {
            --e;
        } else if (s[e - 1] >= 0x80) {
            std::size_t len = trailing_unicode_space(s, b, e);
            if (len == 0) break;
            e -= len;
        } else {
            break;
        }
    }
    return text.substr(b, e - b);
}

inline char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool equals_word(std::string_view s, std::string_view word) noexcept {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

// A small output buffer for the plain ASCII form of a number written with underscores or
// non-ASCII digits; it grows on the heap only for very long texts.
class AsciiBuf {
public:
    ~AsciiBuf() {
        if (data_ != local_) std::free(data_);
    }
    bool push(char c) noexcept {
        if (size_ == cap_ && !grow()) return false;
        data_[size_++] = c;
        return true;
    }
    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    bool grow() noexcept {
        std::size_t nc = cap_ * 2;
        char* nd = static_cast<char*>(std::malloc(nc));
        if (!nd) return false;
        std::memcpy(nd, data_, size_);
        if (data_ != local_) std::free(data_);
        data_ = nd;
        cap_ = nc;
        return true;
    }
    char local_[128];
    char* data_ = local_;
    std::size_t size_ = 0;
    std::size_t cap_ = sizeof local_;
};

}  // namespace

bool parse_number(std::string_view text, double& out) noexcept {
    std::string_view s = strip_space(text);
    if (s.empty()) return false;
    bool neg = false;
    if (s.front() == '+' || s.front() == '-') {
        neg = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty()) return false;
    }
    char first = lower(s.front());
    if (first == 'i' || first == 'n') {
        if (equals_word(s, "inf") || equals_word(s, "infinity")) {
            out = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return true;
        }
        if (equals_word(s, "nan")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return false;
    }

    // One pass checks the form: digits [. digits] [e [sign] digits], where a digit is any
    // Unicode decimal digit and a single underscore may stand between two digits.
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    bool plain = true;              // only ASCII digits, '.', 'e', signs: from_chars reads s itself
    bool nonzero = false;           // a digit other than 0 in the mantissa
    long long int_digits = 0;       // digits before the point, after leading zeros
    long long lead_frac_zeros = 0;  // zeros right after the point before any other digit
    long long exp_value = 0;        // the exponent, saturated
    bool exp_neg = false;
    int part = 0;              // 0 whole, 1 fraction, 2 exponent
    std::size_t run = 0;       // digits in the current run
    bool mant_digits = false;  // at least one digit in whole or fraction
    bool after_us = false;     // the previous character was an underscore
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = u[i];
        int dv = -1;
        std::size_t len = 1;
        if (c >= '0' && c <= '9') {
            dv = c - '0';
        } else if (c >= 0x80) {
            std::uint32_t cp;
            len = decode_utf8(u, n, i, cp);
            if (len == 0) return false;
            dv = unicode::decimal_digit_value(cp);
            if (dv < 0) return false;
            plain = false;
        }
        if (dv >= 0) {
            if (part == 0) {
                if (dv != 0 || int_digits > 0) ++int_digits;
                if (dv != 0) nonzero = true;
                mant_digits = true;
            } else if (part == 1) {
                if (dv != 0) nonzero = true;
                else if (!nonzero) ++lead_frac_zeros;
                mant_digits = true;
            } else {
                if (exp_value < 1000000000) exp_value = exp_value * 10 + dv;
            }
            ++run;
            after_us = false;
            i += len;
            continue;
        }
        if (c == '_') {
            // Needs a digit before it and a digit after it.
            if (run == 0 || after_us) return false;
            after_us = true;
            plain = false;
            ++i;
            continue;
        }
        if (after_us) return false;
        if (c == '.') {
            if (part != 0) return false;
            part = 1;
            run = 0;
            ++i;
            continue;
        }
        if (c == 'e' || c == 'E') {
            if (part == 2 || !mant_digits) return false;
            part = 2;
            run = 0;
            ++i;
            if (i < n && (u[i] == '+' || u[i] == '-')) {
                exp_neg = u[i] == '-';
                ++i;
            }
            continue;
        }
        return false;
    }
    if (after_us || !mant_digits) return false;
    if (part == 2 && run == 0) return false;

    if (!nonzero) {
        out = neg ? -0.0 : 0.0;
        return true;
    }

    double v = 0;
    std::from_chars_result r;
    const char* end;
    if (plain) {
        end = s.data() + n;
        r = std::from_chars(s.data(), end, v, std::chars_format::general);
    } else {
        AsciiBuf buf;
        for (std::size_t k = 0; k < n;) {
            unsigned char c = u[k];
            if (c == '_') {
                ++k;
                continue;
            }
            if (c < 0x80) {
                if (!buf.push(char(c))) return false;
                ++k;
                continue;
            }
            std::uint32_t cp = 0;
            std::size_t len = decode_utf8(u, n, k, cp);
            if (!buf.push(char('0' + unicode::decimal_digit_value(cp)))) return false;
            k += len;
        }
        end = buf.data() + buf.size();
        r = std::from_chars(buf.data(), end, v, std::chars_format::general);
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Position of the leading digit relative to the point decides between overflow and
        // underflow; the value is far beyond either limit when this is reached.
        long long e = exp_neg ? -exp_value : exp_value;
        long long magnitude = (int_digits > 0 ? int_digits : -lead_frac_zeros) + e;
        v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != end) {
        return false;
    }
    out = neg ? -v : v;
    return true;
}

// ---- integral collapse ----------------------------------------------------------------------

namespace {
bool integral(double d) noexcept { return std::isfinite(d) && std::trunc(d) == d; }

CellValue collapse_integral(double d) {
    // d is finite and whole.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return CellValue::integer(static_cast<std::int64_t>(d));  // -0.0 gives 0
    }
    mpz_t z;
    mpz_init_set_d(z, d);  // exact: d is a whole finite double
    std::size_t cap = mpz_sizeinbase(z, 10) + 2;
    char stackbuf[400];
    char* buf = cap <= sizeof stackbuf ? stackbuf : static_cast<char*>(std::malloc(cap));
    if (!buf) {
        mpz_clear(z);
        throw std::bad_alloc();
    }
    mpz_get_str(buf, 10, z);
    mpz_clear(z);
    CellValue v = CellValue::integer_from_digits(buf);
    if (buf != stackbuf) std::free(buf);
    return v;
}
}  // namespace

CellValue integral_collapse(double d) {
    if (integral(d)) return collapse_integral(d);
    return CellValue::decimal(d);
}

CellValue integral_collapse(const CellValue& v) {
    if (v.is_decimal() && integral(v.decimal_value())) {
        CellValue out = collapse_integral(v.decimal_value());
        out.set_format(v.format());
        return out;
    }
    return v;
}

// ---- try-number with a gate -----------------------------------------------------------------

bool Gate::holds(std::string_view t) const noexcept {
    if (always) return true;
    if (dot && t.find('.') != std::string_view::npos) return true;
    if (max_len > 0) {
        // Fewer bytes than N means fewer code points than N.
        if (t.size() < std::size_t(max_len)) return true;
        if (code_points(t) < std::size_t(max_len)) return true;
    }
    return false;
}

Gate Gate::all() {
    Gate g;
    g.always = true;
    return g;
}

namespace {

// A text of an integer's form (an optional sign and digits, with the parse's white space at
// the ends, Unicode digits and single underscores between digits) as the integer of exactly
// its digits: an identification number of 18 digits keeps every one, where the nearest double
// would change the last ones. False for any other text.
bool exact_integer(std::string_view text, CellValue& out) {
    std::string_view s = strip_space(text);
    std::size_t i = 0;
    const bool neg = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) i = 1;
    if (i >= s.size()) return false;
    // The common case first: plain ASCII digits that fit 64 bits.
    std::size_t k = i;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == s.size() && k - i <= 18) {
        std::int64_t v = 0;
        for (std::size_t j = i; j < k; ++j) v = v * 10 + (s[j] - '0');
        out = CellValue::integer(neg ? -v : v);
        return true;
    }
    std::string digits;
    digits.reserve(s.size() + 1);
    if (neg) digits += '-';
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    bool after_digit = false, after_us = false;
    while (i < s.size()) {
        const unsigned char c = u[i];
        if (c == '_') {
            if (!after_digit || after_us) return false;
            after_us = true;
            ++i;
            continue;
        }
        int dv = -1;
        std::size_t len = 1;
        if (c >= '0' && c <= '9') {
            dv = c - '0';
        } else if (c >= 0x80) {
            std::uint32_t cp = 0;
            len = decode_utf8(u, s.size(), i, cp);
            if (len == 0) return false;
            dv = unicode::decimal_digit_value(cp);
        }
        if (dv < 0) return false;
        digits += char('0' + dv);
        after_digit = true;
        after_us = false;
        i += len;
    }
    if (after_us) return false;
    out = CellValue::integer_from_digits(digits);
    return true;
}

// The gate and parse applied to a text t; true with the number in out on success.
inline bool number_from_text(std::string_view t, const Gate& g, CellValue& out) {
    if (!g.holds(t)) return false;
    if (exact_integer(t, out)) return true;
    double d;
    if (!parse_number(t, d)) return false;
    out = integral_collapse(d);
    return true;
}

// For a number: does the gate hold for its text? (A number always parses as itself.)
bool gate_holds_for_number(const CellValue& v, const Gate& g) {
    if (g.always) return true;
    if (v.is_decimal()) {
        // The positional form (every decimal from 0.0001 to below 10^16, and zero) always
        // has a point: the dot rule holds without writing the text.
        const double a = std::fabs(v.decimal_value());
        if (g.dot && (a == 0 || (a >= 1e-4 && a < 1e16))) return true;
        char buf[kDecimalBuf];
        std::size_t n = format_decimal(v.decimal_value(), buf);
        return g.holds(std::string_view(buf, n));
    }
    if (v.is_small_integer()) {
        char buf[24];
        std::size_t n = format_int(v.small_integer(), buf);
        return g.holds(std::string_view(buf, n));
    }
    return g.holds(v.integer_digits());
}

}  // namespace

CellValue try_number(const CellValue& v, const Gate& g) {
    if (v.is_number()) return gate_holds_for_number(v, g) ? integral_collapse(v) : v;
    CellValue out;
    if (number_from_text(v.text_view(), g, out)) return out;
    return v;
}

CellValue try_number_or_text(const CellValue& v, const Gate& g) {
    if (v.is_number()) {
        if (gate_holds_for_number(v, g)) return integral_collapse(v);
        return CellValue::text(text_of(v));
    }
    CellValue out;
    if (number_from_text(v.text_view(), g, out)) return out;
    return v;
}

CellValue try_number_text(std::string_view t, const Gate& g) {
    CellValue out;
    if (number_from_text(t, g, out)) return out;
    return CellValue::text(t);
}

// ---- cell text and normalised text ------------------------------------------------------------

std::string cell_text(const CellValue& v, int type_code) {
    if (type_code == 2 && v.is_decimal() && integral(v.decimal_value()))
        return text_of(collapse_integral(v.decimal_value()));
    return text_of(v);
}

std::string normalised_text(const CellValue& v) {
    if (v.is_textual()) {
        CellValue exact;
        if (exact_integer(v.text_view(), exact)) return text_of(exact);
        double d;
        if (!parse_number(v.text_view(), d)) return std::string(v.text_view());
        if (integral(d)) {
            if (d >= -1e18 && d <= 1e18) {
                char buf[24];
                return std::string(buf, format_int(static_cast<std::int64_t>(d), buf));
            }
            return text_of(collapse_integral(d));
        }
        return decimal_text(d);
    }
    return text_of(integral_collapse(v));
}

std::size_t decode_utf8(std::string_view utf8, std::size_t i, char32_t& cp) noexcept {
    std::uint32_t v = 0;
    const std::size_t len =
        decode_utf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), i, v);
    cp = v;
    return len;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace sheet
