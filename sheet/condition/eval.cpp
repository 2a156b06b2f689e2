// The condition evaluator: reads a text into a compact tree held in reused buffers, then
// computes it. See condition.h for the language it reads.
#include "sheet/condition/condition.h"
#include "sheet/value.h"

#include <gmpxx.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <locale.h>

#include "sheet/condition/unicode.h"

namespace sheet::cond {

namespace {

// ---- UTF-8 ---------------------------------------------------------------------------------

// Decodes one well-formed UTF-8 sequence at s[i] (no surrogates, no overlongs); -1 if invalid.
long decode_utf8(std::string_view s, std::size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) { ++i; return c; }
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
        long cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        i += 2;
        return cp;
    }
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        long cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        if (cp >= 0x800 && !(cp >= 0xD800 && cp <= 0xDFFF)) { i += 3; return cp; }
        return -1;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        long cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                  (s[i + 3] & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF) { i += 4; return cp; }
    }
    return -1;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_id_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_id_char(char c) { return is_ascii_id_start(c) || is_digit(c); }

// ---- exact integer to double, rounded to nearest even ---------------------------------------

// Rounds q * 2^e2 (q > 0; sticky: the true value lies a little above q) to a double.
// Returns false when the result does not fit (Python's OverflowError).
bool round_to_double(const mpz_t q, bool sticky, long e2, double& out) {
    const long L = static_cast<long>(mpz_sizeinbase(q, 2));
    const long top = L - 1 + e2;
    if (top >= 1024) return false;
    const long qe = std::max(top - 52, -1074L);
    const long k = qe - e2;  // low bits of q to drop
    if (k <= 0) {
        // q has at most 53 bits here, exact in a double; sticky cannot be set when k <= 0
        // for the callers below (they always give q at least 64 bits or no sticky).
        out = std::ldexp(mpz_get_d(q), static_cast<int>(e2));
        return std::isfinite(out);
    }
    mpz_t m;
    mpz_init(m);
    mpz_fdiv_q_2exp(m, q, static_cast<mp_bitcnt_t>(k));
    const bool half = mpz_tstbit(q, static_cast<mp_bitcnt_t>(k - 1)) != 0;
    bool below = sticky;
    if (!below && k >= 2) {
        const mp_bitcnt_t low = mpz_scan1(q, 0);
        below = low < static_cast<mp_bitcnt_t>(k - 1);
    }
    if (half && (below || mpz_odd_p(m))) mpz_add_ui(m, m, 1);
    const double dm = mpz_get_d(m);  // m <= 2^53: exact
    mpz_clear(m);
    out = std::ldexp(dm, static_cast<int>(qe));
    return std::isfinite(out);
}

bool mpz_to_double(const mpz_t z, double& out) {
    const int sg = mpz_sgn(z);
    if (sg == 0) { out = 0.0; return true; }
    mpz_t a;
    mpz_init(a);
    mpz_abs(a, z);
    const bool ok = round_to_double(a, false, 0, out);
    mpz_clear(a);
    if (sg < 0) out = -out;
    return ok;
}

// a / b correctly rounded (b != 0); false when the quotient is too large for a double.
bool true_divide(const mpz_t a, const mpz_t b, double& out) {
    const bool negative = (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0);
    if (mpz_sgn(a) == 0) { out = negative ? -0.0 : 0.0; return true; }
    mpz_t x, y, q, r;
    mpz_inits(x, y, q, r, nullptr);
    mpz_abs(x, a);
    mpz_abs(y, b);
    const long na = static_cast<long>(mpz_sizeinbase(x, 2));
    const long nb = static_cast<long>(mpz_sizeinbase(y, 2));
    const long s = 64 - (na - nb);  // quotient gets 64 or 65 bits
    if (s > 0) mpz_mul_2exp(x, x, static_cast<mp_bitcnt_t>(s));
    else if (s < 0) mpz_mul_2exp(y, y, static_cast<mp_bitcnt_t>(-s));
    mpz_tdiv_qr(q, r, x, y);
    const bool ok = round_to_double(q, mpz_sgn(r) != 0, -s, out);
    mpz_clears(x, y, q, r, nullptr);
    if (negative) out = -out;
    return ok;
}

// Exact comparison of an int64 with a finite or infinite double (not NaN): -1, 0, 1.
int cmp_i64_double(std::int64_t i, double d) {
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double t = std::trunc(d);
    const auto ti = static_cast<std::int64_t>(t);
    if (i < ti) return -1;
    if (i > ti) return 1;
    if (d > t) return -1;
    if (d < t) return 1;
    return 0;
}

// ---- tokens ----------------------------------------------------------------------------------

enum class T : std::uint8_t {
    End, Int, Float, Str, Name, True_, False_, And, Or, Not, In, If, Else,
    Plus, Minus, Star, Slash, DSlash, Percent, Eq, Ne, Lt, Le, Gt, Ge,
    LParen, RParen, LBrack, RBrack, Comma
};

enum class NK : std::uint8_t {
    Int, Big, Float, Str, Bool, Name, List, Cond, Or, And, Not, Cmp, Sum, Term, Neg, Pos
};

struct Node {
    NK kind;
    std::uint32_t first = 0;  // children: kids[first .. first+count); Cond: c, a, b
    std::uint32_t count = 0;
    union {
        std::int64_t i;  // Int, Bool; Big: pool index
        double f;
    };
    std::string_view s;  // Str
    Node() : kind(NK::Int), i(0) {}
};

enum class VK : std::uint8_t { Int, Float, Bool, Str };

struct Val {
    VK k = VK::Int;
    bool big = false;        // Int held as an mpz
    std::int32_t owned = -1; // pool slot this temporary may change in place (Str or big Int)
    std::int64_t i = 0;      // Int (small), Bool
    double f = 0;
    std::string_view s;
    const mpz_class* z = nullptr;
};

// Comparison operator codes kept in Node-parallel op arrays.
enum Op : std::uint8_t {
    OpAdd, OpSub, OpMul, OpDiv, OpFloorDiv, OpMod,
    OpEq, OpNe, OpLt, OpLe, OpGt, OpGe, OpIn, OpNotIn
};

class Engine {
public:
    bool run(std::string_view text, Val& out);
    std::string_view src_;

private:
    // lexer
    bool lex();
    bool lex_number();
    bool lex_string(char quote);
    bool lex_name();
    std::size_t pos_ = 0;
    int level_ = 0;  // open brackets, for line breaks
    T tok_ = T::End;
    std::int64_t tok_i_ = 0;
    double tok_f_ = 0;
    std::int64_t tok_big_ = -1;
    std::string_view tok_s_;

    // parser
    bool parse_expr(std::uint32_t& n);
    bool parse_or(std::uint32_t& n);
    bool parse_and(std::uint32_t& n);
    bool parse_not(std::uint32_t& n);
    bool parse_cmp(std::uint32_t& n);
    bool parse_sum(std::uint32_t& n);
    bool parse_term(std::uint32_t& n);
    bool parse_factor(std::uint32_t& n);
    bool parse_atom(std::uint32_t& n);
    bool enter() { return ++depth_ <= kMaxDepth; }
    void leave() { --depth_; }
    bool is_list(std::uint32_t n) const { return nodes_[n].kind == NK::List; }
    std::uint32_t add(NK k) {
        nodes_.emplace_back();
        nodes_.back().kind = k;
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    // closes an n-ary node from the scratch stack
    void close_kids(std::uint32_t n, std::size_t mark) {
        nodes_[n].first = static_cast<std::uint32_t>(kids_.size());
        nodes_[n].count = static_cast<std::uint32_t>(scratch_.size() - mark);
        kids_.insert(kids_.end(), scratch_.begin() + mark, scratch_.end());
        ops_.insert(ops_.end(), scratch_ops_.begin() + mark, scratch_ops_.end());
        scratch_.resize(mark);
        scratch_ops_.resize(mark);
    }
    int depth_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> kids_;
    std::vector<std::uint8_t> ops_;
    std::vector<std::uint32_t> scratch_;
    std::vector<std::uint8_t> scratch_ops_;

    // pools, reset for every text
    std::deque<std::string> strs_;
    std::size_t strs_used_ = 0;
    std::deque<mpz_class> bigs_;
    std::size_t bigs_used_ = 0;
    std::size_t new_str() {
        if (strs_used_ == strs_.size()) strs_.emplace_back();
        strs_[strs_used_].clear();
        return strs_used_++;
    }
    std::size_t new_big() {
        if (bigs_used_ == bigs_.size()) bigs_.emplace_back();
        return bigs_used_++;
    }
    std::string digits_;  // literal digits without underscores
    mpz_class ta_, tb_;   // operands widened to mpz

    // evaluation
    bool eval(std::uint32_t n, Val& v);
    bool arith(std::uint8_t op, Val& a, const Val& b);
    bool int_arith(std::uint8_t op, Val& a, const Val& b);
    bool float_arith(std::uint8_t op, double x, double y, Val& out);
    bool to_double(const Val& v, double& d);
    int compare(std::uint8_t op, const Val& a, const Val& b);  // -1 failure, 0, 1
    bool equal(const Val& a, const Val& b);
    bool set_big_result(Val& a, std::size_t slot);
    const mpz_class& as_mpz(const Val& v, mpz_class& tmp) {
        if (v.big) return *v.z;
        tmp = static_cast<long>(v.i);
        return tmp;
    }
};

// ---- lexer -----------------------------------------------------------------------------------

bool is_hard_keyword(std::string_view w) {
    static constexpr std::string_view kw[] = {
        "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif",
        "except", "finally", "for", "from", "global", "import", "is", "lambda", "nonlocal",
        "pass", "raise", "return", "try", "while", "with", "yield"};
    for (auto k : kw)
        if (k == w) return true;
    return false;
}

bool Engine::lex() {
    const std::string_view s = src_;
    for (;;) {
        if (pos_ >= s.size()) { tok_ = T::End; return true; }
        const char c = s[pos_];
        if (c == ' ' || c == '\t') { ++pos_; continue; }
        if (c == '\n' || c == '\r') {
            if (level_ <= 0) return false;
            ++pos_;
            continue;
        }
        break;
    }
    const char c = s[pos_];
    const char n1 = pos_ + 1 < s.size() ? s[pos_ + 1] : '\0';
    if (is_digit(c) || (c == '.' && is_digit(n1))) return lex_number();
    if (c == '\'' || c == '"') return lex_string(c);
    if (is_ascii_id_start(c) || static_cast<unsigned char>(c) >= 0x80) return lex_name();
    ++pos_;
    switch (c) {
    case '+': tok_ = T::Plus; return true;
    case '-': tok_ = T::Minus; return true;
    case '*': tok_ = T::Star; return true;
    case '%': tok_ = T::Percent; return true;
    case ',': tok_ = T::Comma; return true;
    case '/':
        if (n1 == '/') { ++pos_; tok_ = T::DSlash; } else tok_ = T::Slash;
        return true;
    case '=':
        if (n1 != '=') return false;
        ++pos_; tok_ = T::Eq; return true;
    case '!':
        if (n1 != '=') return false;
        ++pos_; tok_ = T::Ne; return true;
    case '<':
        if (n1 == '=') { ++pos_; tok_ = T::Le; } else tok_ = T::Lt;
        return true;
    case '>':
        if (n1 == '=') { ++pos_; tok_ = T::Ge; } else tok_ = T::Gt;
        return true;
    case '(': ++level_; tok_ = T::LParen; return true;
    case '[': ++level_; tok_ = T::LBrack; return true;
    case ')': --level_; tok_ = T::RParen; return true;
    case ']': --level_; tok_ = T::RBrack; return true;
    default: return false;
    }
}

bool Engine::lex_number() {
    const std::string_view s = src_;
    std::size_t p = pos_;
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    digits_.clear();
    if (s[p] == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X' || at(p + 1) == 'o' ||
                        at(p + 1) == 'O' || at(p + 1) == 'b' || at(p + 1) == 'B')) {
        const char pc = at(p + 1) | 0x20;
        const int base = pc == 'x' ? 16 : pc == 'o' ? 8 : 2;
        auto ok_digit = [&](char d) {
            const int v = hexval(d);
            return v >= 0 && v < base;
        };
        p += 2;
        do {
            if (at(p) == '_') ++p;
            if (!ok_digit(at(p))) return false;
            while (ok_digit(at(p))) digits_ += s[p++];
        } while (at(p) == '_');
        if (is_digit(at(p))) return false;  // 0o8, 0b2
        pos_ = p;
        tok_ = T::Int;
        // value
        const std::size_t bits_per = base == 16 ? 4 : base == 8 ? 3 : 1;
        std::size_t z = 0;
        while (z + 1 < digits_.size() && digits_[z] == '0') ++z;
        if ((digits_.size() - z) * bits_per <= 62) {
            std::int64_t v = 0;
            for (std::size_t k = z; k < digits_.size(); ++k) v = v * base + hexval(digits_[k]);
            tok_i_ = v;
            tok_big_ = -1;
            return true;
        }
        if ((digits_.size() - z) * bits_per > kMaxIntegerBits + 4) return false;
        const std::size_t slot = new_big();
        if (bigs_[slot].set_str(digits_.c_str() + z, base) != 0) return false;
        if (mpz_sizeinbase(bigs_[slot].get_mpz_t(), 2) > kMaxIntegerBits) return false;
        tok_big_ = static_cast<std::int64_t>(slot);
        return true;
    }
    // plain decimal integer of up to 18 digits (the common case)
    if (s[p] != '0') {
        std::size_t q = p;
        std::int64_t v = 0;
        while (q < s.size() && q - p < 18 && is_digit(s[q])) v = v * 10 + (s[q++] - '0');
        const char nx = at(q);
        if (!is_digit(nx) && nx != '_' && nx != '.' && nx != 'e' && nx != 'E') {
            pos_ = q;
            tok_ = T::Int;
            tok_i_ = v;
            tok_big_ = -1;
            return true;
        }
    }
    // decimal: integer part, fraction, exponent
    bool nonzero = false, is_float = false;
    const bool leading_zero = s[p] == '0';
    while (is_digit(at(p))) {
        if (s[p] != '0') nonzero = true;
        digits_ += s[p++];
        if (at(p) == '_') {
            ++p;
            if (!is_digit(at(p))) return false;
        }
    }
    if (at(p) == '.') {
        is_float = true;
        digits_ += '.';
        ++p;
        if (is_digit(at(p))) {
            while (is_digit(at(p))) {
                digits_ += s[p++];
                if (at(p) == '_') {
                    ++p;
                    if (!is_digit(at(p))) return false;
                }
            }
        }
    }
    if (at(p) == 'e' || at(p) == 'E') {
        std::size_t q = p + 1;
        if (at(q) == '+' || at(q) == '-') {
            if (!is_digit(at(q + 1))) return false;
            ++q;
        }
        if (is_digit(at(q))) {
            is_float = true;
            digits_ += 'e';
            if (at(p + 1) == '-') digits_ += '-';
            p = q;
            while (is_digit(at(p))) {
                digits_ += s[p++];
                if (at(p) == '_') {
                    ++p;
                    if (!is_digit(at(p))) return false;
                }
            }
        }
        // else: the e starts the next element (1else)
    }
    pos_ = p;
    if (is_float) {
        tok_ = T::Float;
        const char* b = digits_.data();
        const char* e = b + digits_.size();
        double d = 0;
        auto r = std::from_chars(b, e, d, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != e) {
            // out of range: strtod in the C locale gives inf or the (sub)normal rounding
            static locale_t c_loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            char* end = nullptr;
            d = strtod_l(digits_.c_str(), &end, c_loc);
            if (end != digits_.c_str() + digits_.size()) return false;
        }
        tok_f_ = d;
        return true;
    }
    if (leading_zero && nonzero) return false;  // 0123
    tok_ = T::Int;
    std::size_t z = 0;
    while (z + 1 < digits_.size() && digits_[z] == '0') ++z;
    if (digits_.size() - z <= 18) {
        std::int64_t v = 0;
        for (std::size_t k = z; k < digits_.size(); ++k) v = v * 10 + (digits_[k] - '0');
        tok_i_ = v;
        tok_big_ = -1;
        return true;
    }
    if ((digits_.size() - z) > kMaxIntegerBits / 3 + 2) return false;
    const std::size_t slot = new_big();
    if (bigs_[slot].set_str(digits_.c_str() + z, 10) != 0) return false;
    if (mpz_sizeinbase(bigs_[slot].get_mpz_t(), 2) > kMaxIntegerBits) return false;
    tok_big_ = static_cast<std::int64_t>(slot);
    return true;
}

bool Engine::lex_string(char quote) {
    const std::string_view s = src_;
    std::size_t p = pos_ + 1;
    if (p + 1 < s.size() && s[p] == quote && s[p + 1] == quote) return false;  // triple quotes
    // fast path: no backslash
    const std::size_t body = p;
    while (p < s.size() && s[p] != quote && s[p] != '\\' && s[p] != '\n' && s[p] != '\r') ++p;
    if (p >= s.size() || s[p] == '\n' || s[p] == '\r') return false;
    if (s[p] == quote) {
        tok_s_ = s.substr(body, p - body);
        pos_ = p + 1;
        tok_ = T::Str;
        return true;
    }
    const std::size_t slot = new_str();
    std::string& out = strs_[slot];
    out.assign(s.data() + body, p - body);
    while (true) {
        if (p >= s.size()) return false;
        const char c = s[p];
        if (c == quote) break;
        if (c == '\n' || c == '\r') return false;
        if (c != '\\') { out += c; ++p; continue; }
        ++p;
        if (p >= s.size()) return false;
        const char e = s[p];
        switch (e) {
        case '\\': out += '\\'; ++p; break;
        case '\'': out += '\''; ++p; break;
        case '"': out += '"'; ++p; break;
        case 'a': out += '\a'; ++p; break;
        case 'b': out += '\b'; ++p; break;
        case 'f': out += '\f'; ++p; break;
        case 'n': out += '\n'; ++p; break;
        case 'r': out += '\r'; ++p; break;
        case 't': out += '\t'; ++p; break;
        case 'v': out += '\v'; ++p; break;
        case '\n': case '\r': return false;  // continuation: a text stays on one line
        case 'N': return false;               // named characters are not supported
        case 'x': case 'u': case 'U': {
            const int len = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            unsigned long cp = 0;
            for (int k = 1; k <= len; ++k) {
                const int h = p + k < s.size() ? hexval(s[p + k]) : -1;
                if (h < 0) return false;
                cp = cp * 16 + static_cast<unsigned long>(h);
            }
            if (cp > 0x10FFFF) return false;
            sheet::append_utf8(out, char32_t(cp));
            p += static_cast<std::size_t>(len) + 1;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned long cp = 0;
                int k = 0;
                while (k < 3 && p < s.size() && s[p] >= '0' && s[p] <= '7') {
                    cp = cp * 8 + static_cast<unsigned long>(s[p] - '0');
                    ++p;
                    ++k;
                }
                sheet::append_utf8(out, char32_t(cp));
            } else {
                out += '\\';  // unknown escape: kept as written; the character follows
            }
        }
        if (out.size() > kMaxTextResult) return false;
    }
    tok_s_ = out;
    pos_ = p + 1;
    tok_ = T::Str;
    return true;
}

bool Engine::lex_name() {
    const std::string_view s = src_;
    std::size_t p = pos_;
    bool ascii = true;
    while (p < s.size() && (is_ascii_id_char(s[p]) || static_cast<unsigned char>(s[p]) >= 0x80)) {
        if (static_cast<unsigned char>(s[p]) >= 0x80) ascii = false;
        ++p;
    }
    const std::string_view w = s.substr(pos_, p - pos_);
    if (!ascii) {
        std::size_t i = 0;
        bool first = true;
        while (i < w.size()) {
            if (static_cast<unsigned char>(w[i]) < 0x80) {
                if (first && is_digit(w[i])) return false;
                ++i;
            } else {
                const long cp = decode_utf8(w, i);
                if (cp < 0) return false;
                const char32_t c = static_cast<char32_t>(cp);
                const bool ok = first ? unicode::in_ranges(unicode::kIdStart, unicode::kIdStart_size, c)
                                      : unicode::in_ranges(unicode::kIdContinue,
                                                           unicode::kIdContinue_size, c);
                if (!ok) return false;
            }
            first = false;
        }
        pos_ = p;
        tok_ = T::Name;
        return true;
    }
    pos_ = p;
    tok_ = T::Name;
    switch (w.size()) {
    case 2:
        if (w == "or") tok_ = T::Or;
        else if (w == "in") tok_ = T::In;
        else if (w == "if") tok_ = T::If;
        break;
    case 3:
        if (w == "and") tok_ = T::And;
        else if (w == "not") tok_ = T::Not;
        break;
    case 4:
        if (w == "True") tok_ = T::True_;
        else if (w == "else") tok_ = T::Else;
        break;
    case 5:
        if (w == "False") tok_ = T::False_;
        break;
    default: break;
    }
    if (tok_ == T::Name && is_hard_keyword(w)) return false;
    return true;
}

// ---- parser ----------------------------------------------------------------------------------

bool Engine::parse_expr(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_or(a)) return false;
    if (tok_ != T::If) { n = a; return true; }
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t c, b;
    if (!parse_or(c)) return false;
    if (tok_ != T::Else) return false;
    if (!lex()) return false;
    if (!parse_expr(b)) return false;
    if (is_list(a) || is_list(b) || is_list(c)) return false;
    leave();
    n = add(NK::Cond);
    const std::size_t mark = scratch_.size();
    scratch_.push_back(c); scratch_ops_.push_back(0);
    scratch_.push_back(a); scratch_ops_.push_back(0);
    scratch_.push_back(b); scratch_ops_.push_back(0);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_or(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_and(a)) return false;
    if (tok_ != T::Or) { n = a; return true; }
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a); scratch_ops_.push_back(0);
    while (tok_ == T::Or) {
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_and(b)) return false;
        scratch_.push_back(b); scratch_ops_.push_back(0);
    }
    for (std::size_t k = mark; k < scratch_.size(); ++k)
        if (is_list(scratch_[k])) return false;
    n = add(NK::Or);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_and(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_not(a)) return false;
    if (tok_ != T::And) { n = a; return true; }
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a); scratch_ops_.push_back(0);
    while (tok_ == T::And) {
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_not(b)) return false;
        scratch_.push_back(b); scratch_ops_.push_back(0);
    }
    for (std::size_t k = mark; k < scratch_.size(); ++k)
        if (is_list(scratch_[k])) return false;
    n = add(NK::And);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_not(std::uint32_t& n) {
    if (tok_ != T::Not) return parse_cmp(n);
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t a;
    if (!parse_not(a)) return false;
    if (is_list(a)) return false;
    leave();
    n = add(NK::Not);
    nodes_[n].first = a;
    return true;
}

bool Engine::parse_cmp(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_sum(a)) return false;
    auto op_of = [](T t, std::uint8_t& op) {
        switch (t) {
        case T::Eq: op = OpEq; return true;
        case T::Ne: op = OpNe; return true;
        case T::Lt: op = OpLt; return true;
        case T::Le: op = OpLe; return true;
        case T::Gt: op = OpGt; return true;
        case T::Ge: op = OpGe; return true;
        case T::In: op = OpIn; return true;
        case T::Not: op = OpNotIn; return true;
        default: return false;
        }
    };
    std::uint8_t op;
    if (!op_of(tok_, op)) { n = a; return true; }
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a); scratch_ops_.push_back(0);
    while (op_of(tok_, op)) {
        if (tok_ == T::Not) {
            if (!lex()) return false;
            if (tok_ != T::In) return false;
        }
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_sum(b)) return false;
        scratch_.push_back(b); scratch_ops_.push_back(op);
    }
    // a list only as the last operand, right of in / not in
    for (std::size_t k = mark; k < scratch_.size(); ++k) {
        if (!is_list(scratch_[k])) continue;
        if (k + 1 != scratch_.size() || k == mark) return false;
        if (scratch_ops_[k] != OpIn && scratch_ops_[k] != OpNotIn) return false;
    }
    n = add(NK::Cmp);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_sum(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_term(a)) return false;
    if (tok_ != T::Plus && tok_ != T::Minus) { n = a; return true; }
    if (is_list(a)) return false;
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a); scratch_ops_.push_back(0);
    while (tok_ == T::Plus || tok_ == T::Minus) {
        const std::uint8_t op = tok_ == T::Plus ? OpAdd : OpSub;
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_term(b)) return false;
        if (is_list(b)) return false;
        scratch_.push_back(b); scratch_ops_.push_back(op);
    }
    n = add(NK::Sum);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_term(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_factor(a)) return false;
    auto is_mul = [](T t) { return t == T::Star || t == T::Slash || t == T::DSlash || t == T::Percent; };
    if (!is_mul(tok_)) { n = a; return true; }
    if (is_list(a)) return false;
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a); scratch_ops_.push_back(0);
    while (is_mul(tok_)) {
        const std::uint8_t op = tok_ == T::Star ? OpMul : tok_ == T::Slash ? OpDiv
                              : tok_ == T::DSlash ? OpFloorDiv : OpMod;
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_factor(b)) return false;
        if (is_list(b)) return false;
        scratch_.push_back(b); scratch_ops_.push_back(op);
    }
    n = add(NK::Term);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_factor(std::uint32_t& n) {
    if (tok_ != T::Plus && tok_ != T::Minus) return parse_atom(n);
    const bool neg = tok_ == T::Minus;
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t a;
    if (!parse_factor(a)) return false;
    if (is_list(a)) return false;
    leave();
    n = add(neg ? NK::Neg : NK::Pos);
    nodes_[n].first = a;
    return true;
}

bool Engine::parse_atom(std::uint32_t& n) {
    switch (tok_) {
    case T::Int:
        if (tok_big_ >= 0) {
            n = add(NK::Big);
            nodes_[n].i = tok_big_;
        } else {
            n = add(NK::Int);
            nodes_[n].i = tok_i_;
        }
        return lex();
    case T::Float:
        n = add(NK::Float);
        nodes_[n].f = tok_f_;
        return lex();
    case T::Str:
        n = add(NK::Str);
        nodes_[n].s = tok_s_;
        return lex();
    case T::True_:
    case T::False_:
        n = add(NK::Bool);
        nodes_[n].i = tok_ == T::True_ ? 1 : 0;
        return lex();
    case T::Name:
        n = add(NK::Name);
        return lex();
    case T::LParen:
    case T::LBrack: {
        const T close = tok_ == T::LParen ? T::RParen : T::RBrack;
        const bool paren = tok_ == T::LParen;
        if (!enter()) return false;
        if (!lex()) return false;
        const std::size_t mark = scratch_.size();
        bool list = !paren;
        if (tok_ == close) {
            list = true;
        } else {
            std::uint32_t e;
            if (!parse_expr(e)) return false;
            if (paren && tok_ == close) {  // parenthesised expression
                leave();
                n = e;
                return lex();
            }
            if (is_list(e)) return false;
            scratch_.push_back(e); scratch_ops_.push_back(0);
            list = true;
            while (tok_ == T::Comma) {
                if (!lex()) return false;
                if (tok_ == close) break;
                if (!parse_expr(e)) return false;
                if (is_list(e)) return false;
                scratch_.push_back(e); scratch_ops_.push_back(0);
            }
        }
        if (tok_ != close || !list) return false;
        leave();
        n = add(NK::List);
        close_kids(n, mark);
        return lex();
    }
    default:
        return false;
    }
}

// ---- evaluation --------------------------------------------------------------------------------

bool truthy(const Val& v) {
    switch (v.k) {
    case VK::Int: return v.big ? mpz_sgn(v.z->get_mpz_t()) != 0 : v.i != 0;
    case VK::Bool: return v.i != 0;
    case VK::Float: return v.f != 0.0;
    case VK::Str: return !v.s.empty();
    }
    return false;
}

bool Engine::to_double(const Val& v, double& d) {
    if (v.k == VK::Float) { d = v.f; return true; }
    if (v.big) return mpz_to_double(v.z->get_mpz_t(), d);
    d = static_cast<double>(v.i);
    return true;
}

// Stores the mpz in slot as a's value, back to 64 bits when it fits.
bool Engine::set_big_result(Val& a, std::size_t slot) {
    const mpz_class& r = bigs_[slot];
    a.k = VK::Int;
    if (mpz_fits_slong_p(r.get_mpz_t())) {
        a.big = false;
        a.i = mpz_get_si(r.get_mpz_t());
        a.owned = -1;
        a.z = nullptr;
        return true;
    }
    if (mpz_sizeinbase(r.get_mpz_t(), 2) > kMaxIntegerBits) return false;
    a.big = true;
    a.z = &r;
    a.owned = static_cast<std::int32_t>(slot);
    return true;
}

bool Engine::float_arith(std::uint8_t op, double x, double y, Val& out) {
    double r = 0;
    switch (op) {
    case OpAdd: r = x + y; break;
    case OpSub: r = x - y; break;
    case OpMul: r = x * y; break;
    case OpDiv:
        if (y == 0.0) return false;
        r = x / y;
        break;
    case OpMod: {
        if (y == 0.0) return false;
        double mod = std::fmod(x, y);
        if (mod != 0.0) {
            if ((y < 0) != (mod < 0)) mod += y;
        } else {
            mod = std::copysign(0.0, y);
        }
        r = mod;
        break;
    }
    case OpFloorDiv: {
        if (y == 0.0) return false;
        double mod = std::fmod(x, y);
        double div = (x - mod) / y;
        if (mod != 0.0 || std::isnan(mod)) {
            if ((y < 0) != (mod < 0)) div -= 1.0;
        }
        double floordiv;
        if (div != 0.0 || std::isnan(div)) {
            floordiv = std::floor(div);
            if (div - floordiv > 0.5) floordiv += 1.0;
        } else {
            floordiv = std::copysign(0.0, x / y);
        }
        r = floordiv;
        break;
    }
    default: return false;
    }
    out = Val{};
    out.k = VK::Float;
    out.f = r;
    return true;
}

bool Engine::int_arith(std::uint8_t op, Val& a, const Val& b) {
    if (!a.big && !b.big) {
        const std::int64_t x = a.i, y = b.i;
        std::int64_t r;
        switch (op) {
        case OpAdd:
            if (!__builtin_add_overflow(x, y, &r)) { a.k = VK::Int; a.i = r; return true; }
            break;
        case OpSub:
            if (!__builtin_sub_overflow(x, y, &r)) { a.k = VK::Int; a.i = r; return true; }
            break;
        case OpMul:
            if (!__builtin_mul_overflow(x, y, &r)) { a.k = VK::Int; a.i = r; return true; }
            break;
        case OpFloorDiv:
        case OpMod:
            if (y == 0) return false;
            if (!(x == std::numeric_limits<std::int64_t>::min() && y == -1)) {
                std::int64_t q = x / y, m = x % y;
                if (m != 0 && ((m < 0) != (y < 0))) { --q; m += y; }
                a.k = VK::Int;
                a.i = op == OpFloorDiv ? q : m;
                return true;
            }
            break;
        case OpDiv: {
            if (y == 0) return false;
            constexpr std::int64_t lim = std::int64_t(1) << 53;
            if (x <= lim && x >= -lim && y <= lim && y >= -lim) {
                a = Val{};
                a.k = VK::Float;
                a.f = static_cast<double>(x) / static_cast<double>(y);
                return true;
            }
            break;
        }
        default: return false;
        }
    }
    const mpz_class& x = as_mpz(a, ta_);
    const mpz_class& y = as_mpz(b, tb_);
    if (op == OpDiv) {
        if (mpz_sgn(y.get_mpz_t()) == 0) return false;
        double d;
        if (!true_divide(x.get_mpz_t(), y.get_mpz_t(), d)) return false;
        a = Val{};
        a.k = VK::Float;
        a.f = d;
        return true;
    }
    if ((op == OpFloorDiv || op == OpMod) && mpz_sgn(y.get_mpz_t()) == 0) return false;
    if (op == OpMul) {
        const std::size_t bits = mpz_sizeinbase(x.get_mpz_t(), 2) + mpz_sizeinbase(y.get_mpz_t(), 2);
        if (bits > kMaxIntegerBits + 1) {
            if (mpz_sgn(x.get_mpz_t()) != 0 && mpz_sgn(y.get_mpz_t()) != 0) return false;
        }
    }
    std::size_t slot;
    if (a.owned >= 0 && a.big) slot = static_cast<std::size_t>(a.owned);
    else if (b.owned >= 0 && b.big) slot = static_cast<std::size_t>(b.owned);
    else slot = new_big();
    mpz_ptr r = bigs_[slot].get_mpz_t();
    switch (op) {
    case OpAdd: mpz_add(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpSub: mpz_sub(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpMul: mpz_mul(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpFloorDiv: mpz_fdiv_q(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpMod: mpz_fdiv_r(r, x.get_mpz_t(), y.get_mpz_t()); break;
    default: return false;
    }
    return set_big_result(a, slot);
}

// a = a op b
bool Engine::arith(std::uint8_t op, Val& a, const Val& b) {
    if (a.k == VK::Str || b.k == VK::Str) {
        if (op != OpAdd || a.k != VK::Str || b.k != VK::Str) return false;
        if (a.s.size() + b.s.size() > kMaxTextResult) return false;
        if (a.owned >= 0) {
            std::string& t = strs_[static_cast<std::size_t>(a.owned)];
            t.append(b.s);
            a.s = t;
            return true;
        }
        const std::size_t slot = new_str();
        std::string& t = strs_[slot];
        t.reserve(a.s.size() + b.s.size());
        t.append(a.s);
        t.append(b.s);
        a.s = t;
        a.owned = static_cast<std::int32_t>(slot);
        return true;
    }
    if (a.k == VK::Float || b.k == VK::Float) {
        double x, y;
        if (!to_double(a, x) || !to_double(b, y)) return false;
        return float_arith(op, x, y, a);
    }
    return int_arith(op, a, b);
}

bool Engine::equal(const Val& a, const Val& b) {
    return compare(OpEq, a, b) == 1;
}

// -1 failure, 0 false, 1 true
int Engine::compare(std::uint8_t op, const Val& a, const Val& b) {
    const bool as = a.k == VK::Str, bs = b.k == VK::Str;
    if (op == OpIn || op == OpNotIn) {
        if (!bs || !as) return -1;
        const bool found = b.s.find(a.s) != std::string_view::npos;
        return (op == OpIn) == found ? 1 : 0;
    }
    int c;  // -1, 0, 1; 2 = unordered
    if (as || bs) {
        if (as != bs) {
            if (op == OpEq) return 0;
            if (op == OpNe) return 1;
            return -1;
        }
        const int r = a.s.compare(b.s);
        c = r < 0 ? -1 : r > 0 ? 1 : 0;
    } else if (a.k == VK::Float && b.k == VK::Float) {
        if (std::isnan(a.f) || std::isnan(b.f)) c = 2;
        else c = a.f < b.f ? -1 : a.f > b.f ? 1 : 0;
    } else if (a.k == VK::Float || b.k == VK::Float) {
        const bool af = a.k == VK::Float;
        const double d = af ? a.f : b.f;
        const Val& iv = af ? b : a;
        if (std::isnan(d)) {
            c = 2;
        } else {
            int ci;  // int compared with the double
            if (iv.big) {
                const int r = mpz_cmp_d(iv.z->get_mpz_t(), d);
                ci = r < 0 ? -1 : r > 0 ? 1 : 0;
            } else {
                ci = cmp_i64_double(iv.i, d);
            }
            c = af ? -ci : ci;
        }
    } else {
        if (!a.big && !b.big) {
            c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        } else {
            const int r = mpz_cmp(as_mpz(a, ta_).get_mpz_t(), as_mpz(b, tb_).get_mpz_t());
            c = r < 0 ? -1 : r > 0 ? 1 : 0;
        }
    }
    if (c == 2) return op == OpNe ? 1 : 0;
    switch (op) {
    case OpEq: return c == 0;
    case OpNe: return c != 0;
    case OpLt: return c < 0;
    case OpLe: return c <= 0;
    case OpGt: return c > 0;
    case OpGe: return c >= 0;
    default: return -1;
    }
}

bool Engine::eval(std::uint32_t n, Val& v) {
    const Node& nd = nodes_[n];
    switch (nd.kind) {
    case NK::Int:
        v = Val{};
        v.k = VK::Int;
        v.i = nd.i;
        return true;
    case NK::Big:
        v = Val{};
        v.k = VK::Int;
        v.big = true;
        v.z = &bigs_[static_cast<std::size_t>(nd.i)];
        return true;
    case NK::Float:
        v = Val{};
        v.k = VK::Float;
        v.f = nd.f;
        return true;
    case NK::Str:
        v = Val{};
        v.k = VK::Str;
        v.s = nd.s;
        return true;
    case NK::Bool:
        v = Val{};
        v.k = VK::Bool;
        v.i = nd.i;
        return true;
    case NK::Name:
    case NK::List:
        return false;
    case NK::Cond: {
        Val c;
        if (!eval(kids_[nd.first], c)) return false;
        return eval(truthy(c) ? kids_[nd.first + 1] : kids_[nd.first + 2], v);
    }
    case NK::Or:
    case NK::And: {
        const bool is_or = nd.kind == NK::Or;
        for (std::uint32_t k = 0; k < nd.count; ++k) {
            if (!eval(kids_[nd.first + k], v)) return false;
            if (truthy(v) == is_or) return true;
        }
        return true;
    }
    case NK::Not: {
        Val a;
        if (!eval(nd.first, a)) return false;
        v = Val{};
        v.k = VK::Bool;
        v.i = truthy(a) ? 0 : 1;
        return true;
    }
    case NK::Neg:
    case NK::Pos: {
        if (!eval(nd.first, v)) return false;
        if (v.k == VK::Str) return false;
        if (v.k == VK::Float) {
            if (nd.kind == NK::Neg) v.f = -v.f;
            return true;
        }
        v.k = VK::Int;  // a boolean becomes an integer
        if (nd.kind == NK::Pos) return true;
        if (!v.big) {
            if (v.i != std::numeric_limits<std::int64_t>::min()) { v.i = -v.i; return true; }
        }
        const mpz_class& x = as_mpz(v, ta_);
        std::size_t slot = (v.big && v.owned >= 0) ? static_cast<std::size_t>(v.owned) : new_big();
        mpz_neg(bigs_[slot].get_mpz_t(), x.get_mpz_t());
        return set_big_result(v, slot);
    }
    case NK::Sum:
    case NK::Term: {
        if (!eval(kids_[nd.first], v)) return false;
        for (std::uint32_t k = 1; k < nd.count; ++k) {
            Val b;
            if (!eval(kids_[nd.first + k], b)) return false;
            if (!arith(ops_[nd.first + k], v, b)) return false;
        }
        return true;
    }
    case NK::Cmp: {
        Val a;
        if (!eval(kids_[nd.first], a)) return false;
        bool holds = true;
        for (std::uint32_t k = 1; k < nd.count; ++k) {
            const std::uint8_t op = ops_[nd.first + k];
            const std::uint32_t rn = kids_[nd.first + k];
            const Node& r = nodes_[rn];
            if (r.kind == NK::List) {
                bool found = false;
                for (std::uint32_t e = 0; e < r.count; ++e) {
                    Val el;
                    if (!eval(kids_[r.first + e], el)) return false;
                    if (!found && equal(a, el)) found = true;
                }
                holds = (op == OpIn) == found;
                break;  // a list is always the last operand
            }
            Val b;
            if (!eval(rn, b)) return false;
            const int c = compare(op, a, b);
            if (c < 0) return false;
            if (c == 0) { holds = false; break; }
            a = b;
        }
        v = Val{};
        v.k = VK::Bool;
        v.i = holds ? 1 : 0;
        return true;
    }
    }
    return false;
}

bool Engine::run(std::string_view text, Val& out) {
    if (text.size() > kMaxTextLength) return false;
    if (text.find('\0') != std::string_view::npos) return false;
    // a text is read as UTF-8 (a stray byte anywhere fails it)
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) { ++i; continue; }
        if (decode_utf8(text, i) < 0) return false;
    }
    src_ = text;
    pos_ = 0;
    level_ = 0;
    depth_ = 0;
    nodes_.clear();
    kids_.clear();
    ops_.clear();
    scratch_.clear();
    scratch_ops_.clear();
    // a buffer that once held a very large text or integer gives its memory back
    for (std::size_t k = 0; k < strs_used_; ++k)
        if (strs_[k].capacity() > (1u << 16)) std::string().swap(strs_[k]);
    for (std::size_t k = 0; k < bigs_used_; ++k)
        if (mpz_size(bigs_[k].get_mpz_t()) > 1024) bigs_[k] = 0, mpz_realloc2(bigs_[k].get_mpz_t(), 64);
    strs_used_ = 0;
    bigs_used_ = 0;
    if (!lex()) return false;
    std::uint32_t root;
    if (!parse_expr(root)) return false;
    if (tok_ != T::End) return false;
    if (is_list(root)) return false;
    return eval(root, out);
}

Engine& engine() {
    thread_local Engine e;
    return e;
}

}  // namespace

Value evaluate(std::string_view text) {
    Value r;
    Engine& e = engine();
    Val v;
    if (!e.run(text, v)) return r;
    switch (v.k) {
    case VK::Int:
        r.kind = Value::Kind::Int;
        if (v.big) r.int_digits = v.z->get_str(10);
        else r.int_digits = std::to_string(v.i);
        break;
    case VK::Float:
        r.kind = Value::Kind::Float;
        r.f = v.f;
        break;
    case VK::Bool:
        r.kind = Value::Kind::Bool;
        r.b = v.i != 0;
        break;
    case VK::Str:
        r.kind = Value::Kind::Str;
        r.s.assign(v.s);
        break;
    }
    return r;
}

bool evaluates_nonzero(std::string_view text) {
    Val v;
    if (!engine().run(text, v)) return false;
    if (v.k == VK::Str) return true;  // a text never equals 0
    if (v.k == VK::Float) return v.f != 0.0;
    return truthy(v);
}

bool evaluates_to_one(std::string_view text) {
    Val v;
    if (!engine().run(text, v)) return false;
    switch (v.k) {
    case VK::Int: return !v.big && v.i == 1;
    case VK::Bool: return v.i == 1;
    case VK::Float: return v.f == 1.0;
    case VK::Str: return false;
    }
    return false;
}

}  // namespace sheet::cond
