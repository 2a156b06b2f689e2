// The condition reader's lexer: the next token of the text, with numbers and texts decoded
// the way Python reads them. See condition.h for the language.
#include <charconv>
#include <cstdlib>

#include "sheet/condition/internal.h"
#include "sheet/condition/unicode.h"
#include "sheet/platform.h"
#include "sheet/value.h"

namespace sheet::cond::detail {

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII comparisons only, so the result does not depend on the locale and a byte of 0x80 or more,
// negative where char is signed, is simply no digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ascii_id_char(char c) { return is_ascii_id_start(c) || is_digit(c); }

// Words that Python reserves and this language has no use for. lex_name asks only after its own
// operator words and True/False have been ruled out, so those are not listed.
bool is_hard_keyword(std::string_view w) {
    static constexpr std::string_view kw[] = {
        "as",       "assert", "async",   "await",  "break", "class",  "continue", "def",  "del",
        "elif",     "except", "finally", "for",    "from",  "global", "import",   "is",   "lambda",
        "nonlocal", "pass",   "raise",   "return", "try",   "while",  "with",     "yield"};
    for (auto k : kw)
        if (k == w) return true;
    return false;
}

}  // namespace

// Every token is fetched through here, so lex_failed_ tells an element that could not be read from
// a well-formed token the parser had no place for, which leaves the flag false.
bool Engine::lex() {
    if (lex_one()) return true;
    lex_failed_ = true;
    return false;
}

bool Engine::lex_one() {
    const std::string_view s = src_;
    for (;;) {
        // Set again after each skipped blank, so it ends on the first byte of the token, or on the
        // text's length at the end. Error positions come from it.
        tok_start_ = pos_;
        if (pos_ >= s.size()) {
            tok_ = T::End;
            return true;
        }
        const char c = s[pos_];
        if (c == ' ' || c == '\t') {
            ++pos_;
            continue;
        }
        if (c == '\n' || c == '\r') {
            // A line break counts as a blank only inside brackets: "(1\n+ 2)" reads, "1\n+ 2"
            // fails. The test is <= 0 because an unmatched closing bracket takes level_ below
            // zero.
            if (level_ <= 0) return false;
            ++pos_;
            continue;
        }
        break;
    }
    const char c = s[pos_];
    // Past the end the lookahead is a NUL, which matches none of the second characters tested
    // below, so no case needs its own bounds check.
    const char n1 = pos_ + 1 < s.size() ? s[pos_ + 1] : '\0';
    // A point starts a number only with a digit behind it: ".5" goes to lex_number, a lone "."
    // falls through to the default case and fails.
    if (is_digit(c) || (c == '.' && is_digit(n1))) return lex_number();
    if (c == '\'' || c == '"') return lex_string(c);
    if (is_ascii_id_start(c) || static_cast<unsigned char>(c) >= 0x80) return lex_name();
    // One character is consumed for every operator; the two-character ones step once more. On
    // failure pos_ has moved, but tok_start_ still marks the operator.
    ++pos_;
    switch (c) {
    case '+': tok_ = T::Plus; return true;
    case '-': tok_ = T::Minus; return true;
    case '*': tok_ = T::Star; return true;
    case '%': tok_ = T::Percent; return true;
    case ',': tok_ = T::Comma; return true;
    case '/':
        if (n1 == '/') {
            ++pos_;
            tok_ = T::DSlash;
        } else tok_ = T::Slash;
        return true;
    case '=':
        if (n1 != '=') return false;
        ++pos_;
        tok_ = T::Eq;
        return true;
    case '!':
        if (n1 != '=') return false;
        ++pos_;
        tok_ = T::Ne;
        return true;
    case '<':
        if (n1 == '=') {
            ++pos_;
            tok_ = T::Le;
        } else tok_ = T::Lt;
        return true;
    case '>':
        if (n1 == '=') {
            ++pos_;
            tok_ = T::Ge;
        } else tok_ = T::Gt;
        return true;
    case '(':
        // Counts both kinds of bracket together, only for the line break rule. Whether "(" is
        // closed by ")" and not by "]" is checked in parse_atom.
        ++level_;
        tok_ = T::LParen;
        return true;
    case '[':
        ++level_;
        tok_ = T::LBrack;
        return true;
    case ')':
        --level_;
        tok_ = T::RParen;
        return true;
    case ']':
        --level_;
        tok_ = T::RBrack;
        return true;
    default: return false;
    }
}

// Reads the number at pos_. Integers that fit go to tok_i_ with tok_big_ at -1, larger ones to a
// bigs_ slot whose index goes to tok_big_. Each small path must reset tok_big_, since parse_atom
// looks at it first and would otherwise pick up an earlier literal's slot.
bool Engine::lex_number() {
    const std::string_view s = src_;
    std::size_t p = pos_;
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    digits_.clear();
    if (s[p] == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X' || at(p + 1) == 'o' || at(p + 1) == 'O' ||
                        at(p + 1) == 'b' || at(p + 1) == 'B')) {
        // Setting bit 0x20 lowers the ASCII letter, so "0X" and "0x" give the same base.
        const char pc = at(p + 1) | 0x20;
        const int base = pc == 'x' ? 16 : pc == 'o' ? 8 : 2;
        auto ok_digit = [&](char d) {
            const int v = hexval(d);
            return v >= 0 && v < base;
        };
        p += 2;
        // Each round takes at most one underscore and then needs a digit, so "0x_ff" and "0xf_f"
        // read while "0x__f" and "0xf_" fail.
        do {
            if (at(p) == '_') ++p;
            if (!ok_digit(at(p))) return false;
            while (ok_digit(at(p))) digits_ += s[p++];
        } while (at(p) == '_');
        // In "0b12" the 1 is taken and the 2 is left over; without this test it would start a
        // second number.
        if (is_digit(at(p))) return false;  // 0o8, 0b2
        pos_ = p;
        tok_ = T::Int;
        // value
        const std::size_t bits_per = base == 16 ? 4 : base == 8 ? 3 : 1;
        // Skips leading zeros but keeps the last digit, so "0x00" still has one digit to convert.
        std::size_t z = 0;
        while (z + 1 < digits_.size() && digits_[z] == '0') ++z;
        // At most 62 bits cannot overflow the signed 64-bit v. Fifteen hex digits make 60 bits and
        // stay here; sixteen make 64 and go to GMP. For "0x0ff", z is 1, two digits remain and v
        // becomes 15 * 16 + 15 = 255.
        if ((digits_.size() - z) * bits_per <= 62) {
            std::int64_t v = 0;
            for (std::size_t k = z; k < digits_.size(); ++k) v = v * base + hexval(digits_[k]);
            tok_i_ = v;
            tok_big_ = -1;
            return true;
        }
        // A cheap bound on the digit count, so an enormous literal is refused before GMP converts
        // it. The first digit may carry fewer bits than bits_per, hence the slack of 4; the exact
        // size is tested after conversion.
        if ((digits_.size() - z) * bits_per > kMaxIntegerBits + 4) return false;
        const std::size_t slot = new_big();
        if (bigs_[slot].set_str(digits_.c_str() + z, base) != 0) return false;
        if (mpz_sizeinbase(bigs_[slot].get_mpz_t(), 2) > kMaxIntegerBits) return false;
        tok_big_ = static_cast<std::int64_t>(slot);
        return true;
    }
    // plain decimal integer of up to 18 digits (the common case)
    if (s[p] != '0') {
        // Eighteen digits stay below 10^18, well inside 64 bits. If the character after them shows
        // the number goes on, nothing has been stored yet and the general path below starts again
        // from p. A number such as ".5" takes no digit here and goes the same way.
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
    // A leading zero is refused only for a nonzero integer, so the verdict waits until the whole
    // number is seen: "000" is 0 and "0123.5" is a float, but "0123" fails.
    const bool leading_zero = s[p] == '0';
    while (is_digit(at(p))) {
        if (s[p] != '0') nonzero = true;
        digits_ += s[p++];
        // An underscore must stand between two digits: "1_000" leaves "1000" in digits_, while
        // "1__0" and "1_" fail. Fraction and exponent follow the same rule.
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
        // Looks beyond the e without moving p, which advances only once an exponent digit is
        // found. "1e+" fails outright, since a sign was promised digits. "1_0e+2" leaves "10e2" in
        // digits_.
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
        // Besides the error code, the end pointer must reach the end of digits_, so that no part
        // of the literal is silently dropped. "1e999" is an example that takes the fallback.
        if (r.ec != std::errc() || r.ptr != e) {
            // out of range: strtod in the C locale gives inf or the (sub)normal rounding
            char* end = nullptr;
            d = platform::strtod_c(digits_.c_str(), &end);
            if (end != digits_.c_str() + digits_.size()) return false;
        }
        tok_f_ = d;
        return true;
    }
    if (leading_zero && nonzero) return false;  // 0123
    tok_ = T::Int;
    std::size_t z = 0;
    while (z + 1 < digits_.size() && digits_[z] == '0') ++z;
    // Short integers arrive here when they hold underscores or start with zero. For "000", z stops
    // at 2 and the single digit left gives 0.
    if (digits_.size() - z <= 18) {
        std::int64_t v = 0;
        for (std::size_t k = z; k < digits_.size(); ++k) v = v * 10 + (digits_[k] - '0');
        tok_i_ = v;
        tok_big_ = -1;
        return true;
    }
    // A decimal digit carries more than 3 bits, so this bound lets through every number that could
    // fit. Were the limit 300 bits, it would allow 102 digits where 91 suffice. The exact test
    // follows the conversion.
    if ((digits_.size() - z) > kMaxIntegerBits / 3 + 2) return false;
    const std::size_t slot = new_big();
    if (bigs_[slot].set_str(digits_.c_str() + z, 10) != 0) return false;
    if (mpz_sizeinbase(bigs_[slot].get_mpz_t(), 2) > kMaxIntegerBits) return false;
    tok_big_ = static_cast<std::int64_t>(slot);
    return true;
}

// Reads the text whose opening quote is at pos_. Without a backslash tok_s_ points into src_,
// otherwise into a strs_ slot, so the source and the pool must both outlive the tokens and nodes
// that hold the view.
bool Engine::lex_string(char quote) {
    const std::string_view s = src_;
    std::size_t p = pos_ + 1;
    // Three quotes in a row are refused; an empty text, two quotes with something else behind
    // them, goes on to the fast path with a length of zero.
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
    // The pool is a deque, so adding later slots does not move this string and views into it stay
    // valid.
    const std::size_t slot = new_str();
    std::string& out = strs_[slot];
    // Keeps what the fast path already scanned; p is now on the first backslash.
    out.assign(s.data() + body, p - body);
    while (true) {
        if (p >= s.size()) return false;
        const char c = s[p];
        if (c == quote) break;
        if (c == '\n' || c == '\r') return false;
        if (c != '\\') {
            out += c;
            ++p;
            continue;
        }
        ++p;
        if (p >= s.size()) return false;
        const char e = s[p];
        switch (e) {
        case '\\':
            out += '\\';
            ++p;
            break;
        case '\'':
            out += '\'';
            ++p;
            break;
        case '"':
            out += '"';
            ++p;
            break;
        case 'a':
            out += '\a';
            ++p;
            break;
        case 'b':
            out += '\b';
            ++p;
            break;
        case 'f':
            out += '\f';
            ++p;
            break;
        case 'n':
            out += '\n';
            ++p;
            break;
        case 'r':
            out += '\r';
            ++p;
            break;
        case 't':
            out += '\t';
            ++p;
            break;
        case 'v':
            out += '\v';
            ++p;
            break;
        case '\n':
        case '\r': return false;  // continuation: a text stays on one line
        case 'N': return false;   // named characters are not supported
        case 'x':
        case 'u':
        case 'U': {
            // The digit count is fixed, and fewer hex digits fail. The value is a code point, not
            // a raw byte: "\x41" gives 4 * 16 + 1 = 65, the letter A.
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
            // Takes one to three octal digits: "\101" is 64 + 0 + 1 = 65, again A, and in "\1018"
            // the 8 is ordinary text. The largest, "\777", is code point 511.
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

// Takes the longest run of ASCII name characters and bytes from 0x80 up, then checks it. Only a
// run with non-ASCII bytes needs decoding. The spelling is not stored: a name yields just T::Name.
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
                char32_t c;
                const std::size_t len = sheet::decode_utf8(w, i, c);
                if (len == 0) return false;
                const bool ok = first
                                    ? unicode::in_ranges(unicode::kIdStart, unicode::kIdStart_size, c)
                                    : unicode::in_ranges(unicode::kIdContinue, unicode::kIdContinue_size, c);
                if (!ok) {
                    // Moves the error position from the start of the name to the offending
                    // character: in "ab€" it is two bytes further on.
                    tok_start_ = pos_ + i;  // the character that is no letter of a name
                    return false;
                }
                i += len;
            }
            first = false;
        }
        pos_ = p;
        tok_ = T::Name;
        return true;
    }
    pos_ = p;
    tok_ = T::Name;
    // The words are case-sensitive, so "true" stays a plain name. "not in" comes out as two
    // tokens, which parse_cmp joins.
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

}  // namespace sheet::cond::detail
