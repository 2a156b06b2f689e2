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

// Both brackets take three UTF-8 bytes. The label loop in prepare_label_condition steps over them
// with a literal 3, so a bracket of another length would need that loop changed too.
constexpr std::string_view kOpen = "\xE3\x80\x90";   // 【
constexpr std::string_view kClose = "\xE3\x80\x91";  // 】

// The code point at s[i], moving i past it; a byte that starts no UTF-8 sequence gives -1
// and moves one byte (such bytes are kept as they are).
long next_cp(std::string_view s, std::size_t& i) {
    char32_t cp;
    const std::size_t len = sheet::decode_utf8(s, i, cp);
    if (len == 0) {
        // The index moves even on a bad byte, so a loop that calls this until the end of s is sure
        // to finish.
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
    // The -1 that next_cp gives for a stray byte ends up here and is false, so strip never removes
    // such a byte.
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Returns a view into s, not a copy. check_label_syntax and syntax_refusal subtract data pointers
// to learn how many bytes were cut off the front, which works only while the result points into
// the same buffer.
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
        // The backward step goes by bytes, so the guess is decoded again to confirm it. For "a"
        // followed by U+3000, e is 4, k falls to 1, the decode ends at 4 and e becomes 1. If the
        // decode does not end exactly at e, the tail is not one whole character and is kept.
        std::size_t i = k;
        const long cp = next_cp(s, i);
        if (i != e || !is_py_space(cp)) break;
        e = k;
    }
    return s.substr(b, e - b);
}

// One pass from left to right; text put in from `to` is not searched again in that pass. `from`
// must not be empty, or p would stop moving and the loop would not end. `out` is cleared first, so
// it must be another string than `in`.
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

// Lower-cases by code point, without regard to the locale. The result may have another byte length
// than s, which check_x_syntax has to allow for when it maps places back.
std::string lower_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Pure ASCII text needs neither decoding nor tables.
    if (ascii) {
        for (char c : s) out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        return out;
    }
    // code points, -1 for a stray byte (kept as it is)
    std::vector<long> cps;
    // The whole text is decoded before anything is written because the sigma rule looks both back
    // and ahead. raw runs parallel to cps and holds the original byte wherever cps has -1.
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
        // The final form needs a cased letter before the sigma and none after it, not counting
        // case-ignorable characters between. In "ΟΔΟΣ" the last letter has Ο before it and nothing
        // after, so it becomes ς (0x3C2); a lone "Σ" has nothing before it and becomes σ (0x3C3).
        if (c == 0x3A3) {  // capital sigma: final form at the end of a word
            std::size_t j = k;
            long before = -1;
            while (j > 0) {
                --j;
                // A stray byte ends the walk back and leaves `before` negative, so it counts as no
                // letter at all.
                if (cps[j] < 0 || !case_ignorable(static_cast<char32_t>(cps[j]))) {
                    before = cps[j];
                    break;
                }
            }
            bool final_sigma = before >= 0 && cased(static_cast<char32_t>(before));
            if (final_sigma) {
                std::size_t m = k + 1;
                while (m < cps.size() && cps[m] >= 0 && case_ignorable(static_cast<char32_t>(cps[m]))) ++m;
                // The end of the text, a stray byte and an uncased character all count as the end
                // of the word.
                final_sigma = m == cps.size() || cps[m] < 0 || !cased(static_cast<char32_t>(cps[m]));
            }
            sheet::append_utf8(out, final_sigma ? 0x3C2 : 0x3C3);
            continue;
        }
        const auto* end = unicode::kLower + unicode::kLower_size;
        // The binary search needs kLower in ascending order of cp.
        const auto* it = std::lower_bound(unicode::kLower, end, c,
                                          [](const unicode::LowerPair& p, char32_t x) { return p.cp < x; });
        if (it != end && it->cp == c) {
            sheet::append_utf8(out, it->lower);
            continue;
        }
        // Characters whose lower case is several code points are looked up only after the
        // one-to-one table has no entry. Zeros in the entry are padding and are not written.
        bool multi = false;
        for (std::size_t m = 0; m < unicode::kLowerMulti_size; ++m) {
            if (unicode::kLowerMulti[m].cp == c) {
                for (char32_t l : unicode::kLowerMulti[m].lower)
                    if (l) sheet::append_utf8(out, l);
                multi = true;
                break;
            }
        }
        // In neither table: the character has no lower case of its own and is copied.
        if (!multi) sheet::append_utf8(out, c);
    }
    return out;
}

// ---- label scheme --------------------------------------------------------------------------

LabelPrepare prepare_label_condition(std::string_view text, const std::map<std::string, int>& label_columns) {
    // Strips and wraps the text, then collects each distinct token with its column for
    // splice_label_condition. The first label that is not in label_columns ends the work with
    // InvalidToken, and cond is then left unfilled.
    LabelPrepare r;
    const std::string_view body = strip(text);
    if (body.empty()) {
        r.status = LabelPrepare::Status::Empty;
        return r;
    }
    // Wrapped, the condition is an expression that gives a number: "【a】>3" with the cell text 5
    // becomes "1 if 5>3 else 0". check_label_syntax must use the same wrapper.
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
        // A token has to close on its own line. Otherwise the 【 stays in the text as an ordinary
        // character and the search resumes right after it.
        if (close == std::string::npos || (nl != std::string::npos && nl < close)) {
            p = open + kOpen.size();  // no token starts here
            continue;
        }
        const std::size_t end = close + kClose.size();
        std::string token = wrapped.substr(open, end - open);
        std::string label;
        // Every bracket inside the token is dropped, not just the outer pair: 【a【b】 looks up the
        // label "ab". The token keeps its exact spelling, since that is what has to be found again
        // in the text.
        for (std::size_t i = 0; i < token.size();) {
            if (token.compare(i, 3, kOpen) == 0 || token.compare(i, 3, kClose) == 0) {
                i += 3;
                continue;
            }
            label += token[i++];
        }
        // The match is exact, so spaces inside the brackets are part of the label.
        const auto it = label_columns.find(label);
        if (it == label_columns.end()) {
            r.status = LabelPrepare::Status::InvalidToken;
            r.invalid_token = token;
            return r;
        }
        // A repeated token is listed once, because replace_all fills in all its occurrences in one
        // pass. This also means cell_text is asked once per token and row.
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
// Tokens are replaced in order of first appearance, each pass working on the text the pass before
// left, so the order in c.tokens is part of the result. The final text ends up in `cur`.
void splice_label(const LabelCondition& c, const std::function<std::string(int)>& cell_text, std::string& cur,
                  std::string& next) {
    cur = c.wrapped;
    for (const auto& [token, column] : c.tokens) {
        const std::string cell = cell_text(column);
        replace_all(cur, token, cell, next);
        // The swap makes the result the next pass's input and keeps the memory of both strings for
        // reuse.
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
    // The buffers outlive the call, so testing many rows on one thread does not allocate afresh
    // for each. cell_text must not call this function again on the same thread, as it would
    // overwrite the text being built.
    thread_local std::string cur, next;
    splice_label(c, cell_text, cur, next);
    return evaluates_nonzero(cur);
}

// ---- x scheme ------------------------------------------------------------------------------

XCondition prepare_x_condition(std::string_view text, XMode mode) {
    // The text is lower-cased as a whole, so a typed X counts as x, and quoted text in the
    // condition is lower-cased as well. It is not stripped. The wrapper itself must stay free of
    // the letter x, because splice_x replaces every x in the wrapped text.
    XCondition c;
    c.wrapped = "1 if ( ";
    c.wrapped += lower_text(text);
    c.wrapped += " ) else 0";
    c.mode = mode;
    return c;
}

namespace {
// Every x is replaced, even inside a word: "x>3" with the value 12 gives "1 if ( 12>3 ) else 0",
// while "max" would become "ma12". Searching by byte is sound because no byte of a multi-byte
// UTF-8 character equals an ASCII letter.
void splice_x(const XCondition& c, std::string_view value_text, std::string& out) {
    // Has room for the 20 digits of the largest 64-bit count and the terminator. `rep` may point
    // into it, so it has to live until the splice is done.
    char count[24];
    std::string_view rep = value_text;
    if (c.mode == XMode::CharCount) {
        // Counts characters by skipping UTF-8 continuation bytes: "价格12" is 8 bytes long but
        // counts 4.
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
        // Only the template is searched, so an x inside the spliced value stays as it is.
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
    // This scheme asks for a result of one, where test_label_condition asks for a nonzero one; the
    // two tests are not interchangeable.
    return evaluates_to_one(buf);
}

// ---- syntax of a typed condition -------------------------------------------------------------

namespace {

// A typed text with stand-ins spliced in, and where each of its pieces came from.
class StandIns {
public:
    // A piece of the typed text from byte `from` on, `typedLength` bytes there (lower-casing
    // may have changed its length).
    void typed(std::string_view piece, std::size_t from) { typed(piece, from, piece.size()); }
    void typed(std::string_view piece, std::size_t from, std::size_t typedLength) {
        add(piece, from, false);
        pieces_.back().typedLength = typedLength;
    }
    void standIn(std::string_view piece, std::size_t from, std::size_t typedLength) {
        add(piece, from, true);
        pieces_.back().typedLength = typedLength;
    }
    // The typed text with its stand-ins, before it is wrapped.
    std::string_view bare() const {
        return std::string_view(text_).substr(before_, text_.size() - before_ - after_);
    }
    // Call this once, after the last piece. The starts in pieces_ count from before the prefix,
    // and typedOffset takes before_ off again to match them.
    void wrap(std::string_view before, std::string_view after, std::size_t typedEnd) {
        before_ = before.size();
        after_ = after.size();
        text_ = std::string(before) + text_ + std::string(after);
        typedEnd_ = typedEnd;
    }
    const std::string& text() const { return text_; }
    // The byte offset in the typed text of byte `at` of the splice.
    std::size_t typedOffset(std::size_t at) const {
        // A place in the prefix has no counterpart in the typed text and is shown at its
        // beginning.
        if (at < before_) return pieces_.empty() ? 0 : pieces_.front().from;
        at -= before_;
        for (const Piece& p : pieces_) {
            if (at >= p.start + p.length) continue;
            if (at < p.start) return p.from;
            if (p.standIn) return p.from;  // the token or x it stands for
            // A piece that lower-casing changed in length is one character: its start.
            return p.length == p.typedLength ? p.from + (at - p.start) : p.from;
        }
        return typedEnd_;
    }
    std::size_t bareStart() const { return before_; }
    bool pastTyped(std::size_t at) const { return at >= before_ + (text_.size() - before_ - after_); }
    std::string_view typedText_;

private:
    // start and length are places in the unwrapped splice, from and typedLength places in the
    // typed text. Where the two lengths agree, a piece maps byte for byte.
    struct Piece {
        std::size_t start, length, from, typedLength;
        bool standIn;
    };
    void add(std::string_view piece, std::size_t from, bool standIn) {
        // The piece is recorded before its text is appended, since the size of text_ at that
        // moment is its start.
        pieces_.push_back({text_.size(), piece.size(), from, piece.size(), standIn});
        text_.append(piece);
    }
    std::string text_;
    std::vector<Piece> pieces_;
    std::size_t before_ = 0, after_ = 0, typedEnd_ = 0;
};

// Columns count characters from 1, and a stray byte counts as one: for byte 3 of "价>3" the column
// is 2.
std::size_t columnOf(std::string_view typed, std::size_t at) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < typed.size();) {
        next_cp(typed, i);
        ++column;
    }
    return column;
}

// The first stand-in that reads wins; otherwise the first one's problem is the text's. Where
// the typed text does not read by itself either, the place is found in it alone: in
// "x>3)" the stray bracket, not the wrapper's bracket that it closes.
template <class Splice>
SyntaxCheck checkWith(std::string_view typed, const Splice& splice) {
    SyntaxCheck first;
    bool tried = false;
    // Whether a text reads can depend on what stands in the gap: "xb" becomes "1b", "0b" and "ab"
    // in turn, and only the last has the shape of a name.
    for (const char* standIn : {"1", "0", "a"}) {
        StandIns s;
        s.typedText_ = typed;
        splice(s, std::string_view(standIn));
        ReadProblem p = read_problem(s.text());
        if (p.ok()) return SyntaxCheck{};
        if (!tried && p.kind != ReadProblem::Kind::TooLong) {
            if (ReadProblem alone = read_problem(s.bare());
                !alone.ok() && alone.kind != ReadProblem::Kind::TooDeep) {
                p = alone;
                // The place found in the bare text is moved to its place in the wrapped one, which
                // typedOffset and pastTyped expect. If the reader stops at the end of "1>", that
                // is 2, plus 7 for "1 if ( " makes 9, and pastTyped counts it as past the text.
                p.at += s.bareStart();
            }
        }
        if (!tried) {
            first.problem = p;
            // Too great a length concerns the whole text, so it is placed at byte 0, column 1.
            first.at = p.kind == ReadProblem::Kind::TooLong ? 0 : s.typedOffset(p.at);
            // Stopped in the wrapper after the typed text: the text ends too soon.
            if (p.kind == ReadProblem::Kind::Misplaced && s.pastTyped(p.at))
                first.problem.kind = ReadProblem::Kind::Unfinished;
            first.column = columnOf(typed, first.at);
            tried = true;
        }
    }
    return first;
}

}  // namespace

SyntaxCheck check_label_syntax(std::string_view typed) {
    const std::string_view body = strip(typed);
    // The bytes stripped from the front; adding them turns places in body into places in the typed
    // text.
    const std::size_t offset = static_cast<std::size_t>(body.data() - typed.data());
    return checkWith(typed, [&](StandIns& s, std::string_view standIn) {
        // The tokens as prepare_label_condition finds them: from a 【 to the nearest 】 on its line.
        std::size_t p = 0, copied = 0;
        for (;;) {
            const std::size_t open = body.find(kOpen, p);
            if (open == std::string_view::npos) break;
            const std::size_t close = body.find(kClose, open + kOpen.size());
            const std::size_t nl = body.find('\n', open);
            if (close == std::string_view::npos || (nl != std::string_view::npos && nl < close)) {
                // `copied` stays where it is, so the unclosed 【 goes out later as part of a typed
                // piece.
                p = open + kOpen.size();
                continue;
            }
            const std::size_t end = close + kClose.size();
            s.typed(body.substr(copied, open - copied), offset + copied);
            s.standIn(standIn, offset + open, end - open);
            copied = p = end;
        }
        s.typed(body.substr(copied), offset + copied);
        // The end passed here is that of the stripped body, so a problem at the end is shown
        // before any trailing white space.
        s.wrap("1 if ", " else 0", offset + body.size());
    });
}

SyntaxCheck check_x_syntax(std::string_view typed) {
    return checkWith(typed, [&](StandIns& s, std::string_view standIn) {
        // Lower-cased as prepare_x_condition does; a character whose lower case has another
        // length (İ) is a piece of its own, so that places map back to the typed text.
        std::size_t copied = 0;
        // Every character in a flushed run keeps its byte length when lower-cased, so the run's
        // length in the splice also holds for the typed text.
        const auto flush = [&](std::size_t to) {
            if (to > copied) s.typed(lower_text(typed.substr(copied, to - copied)), copied);
            copied = to;
        };
        for (std::size_t i = 0; i < typed.size();) {
            if (typed[i] == 'x' || typed[i] == 'X') {
                flush(i);
                s.standIn(standIn, i, 1);
                copied = ++i;
                continue;
            }
            const std::size_t at = i;
            next_cp(typed, i);
            if (static_cast<unsigned char>(typed[at]) < 0x80) continue;
            // A sigma lower-cased alone may take another form than within its word, but both forms
            // are two bytes long, so the length test is not affected.
            const std::string lower = lower_text(typed.substr(at, i - at));
            if (lower.size() == i - at) continue;
            flush(at);
            // İ has 2 bytes and its lower case 3, so no byte-for-byte mapping exists and
            // typedOffset answers with the start of the character.
            s.typed(lower, at, i - at);
            copied = i;
        }
        flush(typed.size());
        s.wrap("1 if ( ", " ) else 0", typed.size());
    });
}

namespace {
// At most `chars` characters of s from byte `from` on (forwards) or before it (backwards),
// with "…" where the text goes on.
std::string excerpt(std::string_view s, std::size_t from, bool forwards, std::size_t chars) {
    std::size_t i = from, n = 0;
    if (forwards) {
        while (i < s.size() && n < chars) next_cp(s, i), ++n;
        return std::string(s.substr(from, i - from)) + (i < s.size() ? "…" : "");
    }
    // Going back, continuation bytes are stepped over until the lead byte, and only then does the
    // character count.
    while (i > 0 && n < chars) {
        --i;
        while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        ++n;
    }
    return (i > 0 ? "…" : "") + std::string(s.substr(i, from - i));
}

// The element of the typed text at byte `at`: a whole token 【…】, a word or number, a
// two-character operator, or one character.
std::string elementAt(std::string_view typed, std::size_t at) {
    if (at >= typed.size()) return {};
    // A 【 without a 】 after it falls through to the end and is shown as a single character.
    if (typed.substr(at, kOpen.size()) == kOpen) {
        const std::size_t close = typed.find(kClose, at);
        if (close != std::string_view::npos) return std::string(typed.substr(at, close + kClose.size() - at));
    }
    // Letters of any script, digits, '_' and '.'; not white space, CJK punctuation (【 （ ＞ ...).
    auto wordy = [](long cp) {
        if (cp < 0) return false;
        if (cp < 0x80)
            return cp == '_' || cp == '.' || (cp >= '0' && cp <= '9') ||
                   ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
        return !is_py_space(cp) && !(cp >= 0x3000 && cp <= 0x303F) && !(cp >= 0xFF00 && cp <= 0xFFEF);
    };
    std::size_t i = at, j = at;
    if (wordy(next_cp(typed, j))) {
        // i is the end of the last wordy character, while j has already read one further. In
        // "ab>3" i stops at 2 and j at 3, which gives "ab".
        do i = j;
        while (i < typed.size() && wordy(next_cp(typed, j)));
        return std::string(typed.substr(at, i - at));
    }
    const std::string_view two = typed.substr(at, 2);
    for (std::string_view op : {"==", "!=", "<=", ">=", "//"})
        if (two == op) return std::string(op);
    return std::string(typed.substr(at, j - at));
}
}  // namespace

std::string syntax_refusal(std::string_view subject, std::string_view typed, const SyntaxCheck& check) {
    constexpr std::size_t kAround = 30;  // characters shown on either side of the break
    const std::string_view body = strip(typed);
    const std::string whole = excerpt(body, 0, true, 2 * kAround);
    const std::string quoted = std::string(subject) + "“" + whole + "”";
    const std::string column = std::to_string(check.column);
    const std::size_t at = std::min(check.at, typed.size());
    const std::size_t bodyStart = static_cast<std::size_t>(body.data() - typed.data());
    // strip may have cut away the place of the break, as check_x_syntax checks the unstripped
    // text. A place in the leading white space becomes the start of the body, one in the trailing
    // white space its end.
    const std::size_t inBody = at < bodyStart ? 0 : std::min(at - bodyStart, body.size());
    const std::string marked =
        excerpt(body, inBody, false, kAround) + "▲" + excerpt(body, inBody, true, kAround);
    using K = ReadProblem::Kind;
    switch (check.problem.kind) {
    case K::None: return {};
    case K::TooLong:
        return std::string(subject) + "过长（超过" + std::to_string(kMaxTextLength) + "字节），不能使用。";
    case K::TooDeep:
        return quoted + "的括号或运算符嵌套超过" + std::to_string(kMaxDepth) + "层（第" + column +
               "个字符处）：" + marked;
    case K::Unfinished: return quoted + "不完整：写到末尾还缺少内容（如运算对象、右括号或引号）：" + marked;
    case K::Unreadable: {
        std::size_t j = at;
        if (j < typed.size()) next_cp(typed, j);
        const std::string c(typed.substr(at, j - at));
        // A break at a digit or a dot is reported as a badly written number, with elementAt
        // showing the number from there on and not just one character.
        if (c.size() == 1 && ((c[0] >= '0' && c[0] <= '9') || c[0] == '.'))
            return quoted + "有语法错误：第" + column + "个字符处的数“" + elementAt(typed, at) +
                   "”写法不对：" + marked;
        if (c.empty() || c == "\n" || c == "\r")
            return quoted + "有语法错误：第" + column + "个字符处换行了（换行只能在括号之内）：" + marked;
        if (c == "'" || c == "\"")
            return quoted + "有语法错误：第" + column + "个字符处的引号没有配对：" + marked;
        return quoted + "有语法错误：第" + column + "个字符“" + c + "”不能用在条件中：" + marked;
    }
    case K::Misplaced:
        return quoted + "有语法错误：第" + column + "个字符处的“" + elementAt(typed, at) + "”用得不对：" +
               marked;
    }
    return {};
}

}  // namespace sheet::cond
