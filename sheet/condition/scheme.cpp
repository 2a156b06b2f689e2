// The two ways a row's texts are spliced into a typed condition: label tokens 【label】 and
// the letter x. Preparation happens once per operation; every row gets a freshly spliced text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sheet/condition/condition.h"
#include "sheet/value.h"
#include "sheet/condition/unicode.h"

namespace sheet::cond {

namespace {

constexpr std::string_view kOpen = "\xE3\x80\x90";   // 【
constexpr std::string_view kClose = "\xE3\x80\x91";  // 】

// The code point at s[i], moving i past it; a byte that starts no UTF-8 sequence gives -1
// and moves one byte (such bytes are kept as they are).
long next_cp(std::string_view s, std::size_t& i) {
    char32_t cp;
    const std::size_t len = sheet::decode_utf8(s, i, cp);
    if (len == 0) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<long>(cp);
}

// The white space Python's str.strip() removes.
bool is_py_space(long cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view strip(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t i = b;
        const long cp = next_cp(s, i);
        if (!is_py_space(cp)) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b) {
        // step back to the start of the last code point
        std::size_t k = e - 1;
        while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) --k;
        std::size_t i = k;
        const long cp = next_cp(s, i);
        if (i != e || !is_py_space(cp)) break;
        e = k;
    }
    return s.substr(b, e - b);
}

void replace_all(const std::string& in, std::string_view from, std::string_view to, std::string& out) {
    out.clear();
    std::size_t p = 0;
    for (;;) {
        const std::size_t f = in.find(from, p);
        if (f == std::string::npos) break;
        out.append(in, p, f - p);
        out.append(to);
        p = f + from.size();
    }
    out.append(in, p, std::string::npos);
}

bool case_ignorable(char32_t c) {
    return unicode::in_ranges(unicode::kCaseIgnorable, unicode::kCaseIgnorable_size, c);
}
bool cased(char32_t c) { return unicode::in_ranges(unicode::kCased, unicode::kCased_size, c); }

}  // namespace

std::string lower_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char c : s) out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        return out;
    }
    // code points, -1 for a stray byte (kept as it is)
    std::vector<long> cps;
    std::vector<char> raw;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const long cp = next_cp(s, i);
        cps.push_back(cp);
        raw.push_back(cp < 0 ? s[at] : 0);
    }
    for (std::size_t k = 0; k < cps.size(); ++k) {
        const long cp = cps[k];
        if (cp < 0) {
            out += raw[k];
            continue;
        }
        if (cp < 0x80) {
            out += (cp >= 'A' && cp <= 'Z') ? char(cp + 32) : char(cp);
            continue;
        }
        const char32_t c = static_cast<char32_t>(cp);
        if (c == 0x3A3) {  // capital sigma: final form at the end of a word
            std::size_t j = k;
            long before = -1;
            while (j > 0) {
                --j;
                if (cps[j] < 0 || !case_ignorable(static_cast<char32_t>(cps[j]))) {
                    before = cps[j];
                    break;
                }
            }
            bool final_sigma = before >= 0 && cased(static_cast<char32_t>(before));
            if (final_sigma) {
                std::size_t m = k + 1;
                while (m < cps.size() && cps[m] >= 0 && case_ignorable(static_cast<char32_t>(cps[m]))) ++m;
                final_sigma = m == cps.size() || cps[m] < 0 || !cased(static_cast<char32_t>(cps[m]));
            }
            sheet::append_utf8(out, final_sigma ? 0x3C2 : 0x3C3);
            continue;
        }
        const auto* end = unicode::kLower + unicode::kLower_size;
        const auto* it = std::lower_bound(unicode::kLower, end, c,
                                          [](const unicode::LowerPair& p, char32_t x) { return p.cp < x; });
        if (it != end && it->cp == c) {
            sheet::append_utf8(out, it->lower);
            continue;
        }
        bool multi = false;
        for (std::size_t m = 0; m < unicode::kLowerMulti_size; ++m) {
            if (unicode::kLowerMulti[m].cp == c) {
                for (char32_t l : unicode::kLowerMulti[m].lower)
                    if (l) sheet::append_utf8(out, l);
                multi = true;
                break;
            }
        }
        if (!multi) sheet::append_utf8(out, c);
    }
    return out;
}

// ---- label scheme --------------------------------------------------------------------------

LabelPrepare prepare_label_condition(std::string_view text, const std::map<std::string, int>& label_columns) {
    LabelPrepare r;
    const std::string_view body = strip(text);
    if (body.empty()) {
        r.status = LabelPrepare::Status::Empty;
        return r;
    }
    std::string wrapped = "1 if ";
    wrapped.append(body);
    wrapped.append(" else 0");
    std::vector<std::pair<std::string, int>> tokens;
    std::size_t p = 0;
    for (;;) {
        const std::size_t open = wrapped.find(kOpen, p);
        if (open == std::string::npos) break;
        const std::size_t close = wrapped.find(kClose, open + kOpen.size());
        const std::size_t nl = wrapped.find('\n', open);
        if (close == std::string::npos || (nl != std::string::npos && nl < close)) {
            p = open + kOpen.size();  // no token starts here
            continue;
        }
        const std::size_t end = close + kClose.size();
        std::string token = wrapped.substr(open, end - open);
        std::string label;
        for (std::size_t i = 0; i < token.size();) {
            if (token.compare(i, 3, kOpen) == 0 || token.compare(i, 3, kClose) == 0) {
                i += 3;
                continue;
            }
            label += token[i++];
        }
        const auto it = label_columns.find(label);
        if (it == label_columns.end()) {
            r.status = LabelPrepare::Status::InvalidToken;
            r.invalid_token = token;
            return r;
        }
        const bool seen =
            std::any_of(tokens.begin(), tokens.end(), [&](const auto& t) { return t.first == token; });
        if (!seen) tokens.emplace_back(std::move(token), it->second);
        p = end;
    }
    r.status = LabelPrepare::Status::Ok;
    r.cond.wrapped = std::move(wrapped);
    r.cond.tokens = std::move(tokens);
    return r;
}

namespace {
void splice_label(const LabelCondition& c, const std::function<std::string(int)>& cell_text, std::string& cur,
                  std::string& next) {
    cur = c.wrapped;
    for (const auto& [token, column] : c.tokens) {
        const std::string cell = cell_text(column);
        replace_all(cur, token, cell, next);
        cur.swap(next);
    }
}
}  // namespace

std::string splice_label_condition(const LabelCondition& c,
                                   const std::function<std::string(int)>& cell_text) {
    std::string cur, next;
    splice_label(c, cell_text, cur, next);
    return cur;
}

bool test_label_condition(const LabelCondition& c, const std::function<std::string(int)>& cell_text) {
    thread_local std::string cur, next;
    splice_label(c, cell_text, cur, next);
    return evaluates_nonzero(cur);
}

// ---- x scheme ------------------------------------------------------------------------------

XCondition prepare_x_condition(std::string_view text, XMode mode) {
    XCondition c;
    c.wrapped = "1 if ( ";
    c.wrapped += lower_text(text);
    c.wrapped += " ) else 0";
    c.mode = mode;
    return c;
}

namespace {
void splice_x(const XCondition& c, std::string_view value_text, std::string& out) {
    char count[24];
    std::string_view rep = value_text;
    if (c.mode == XMode::CharCount) {
        std::size_t n = 0;
        for (char ch : value_text)
            if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
        const int len = std::snprintf(count, sizeof count, "%zu", n);
        rep = std::string_view(count, static_cast<std::size_t>(len));
    }
    out.clear();
    std::size_t p = 0;
    const std::string& w = c.wrapped;
    for (;;) {
        const std::size_t f = w.find('x', p);
        if (f == std::string::npos) break;
        out.append(w, p, f - p);
        out.append(rep);
        p = f + 1;
    }
    out.append(w, p, std::string::npos);
}
}  // namespace

std::string splice_x_condition(const XCondition& c, std::string_view value_text) {
    std::string out;
    splice_x(c, value_text, out);
    return out;
}

bool test_x_condition(const XCondition& c, std::string_view value_text) {
    thread_local std::string buf;
    splice_x(c, value_text, buf);
    return evaluates_to_one(buf);
}

}  // namespace sheet::cond
