// A small, fast pull-through XML tokenizer for the big parts of a package (sheet cell data,
// shared strings). It is fed inflated chunks and reports start tags (with their attributes),
// end tags and text to a handler; it holds no more than one unfinished token (with the
// chunk that completes it, when that token is long); a text longer than 64 KiB may reach the
// handler in pieces, so that it is never held here whole. A tag, comment or CDATA section of
// more than 64 MiB is refused (status TooLarge). Document type declarations are refused
// outright, so no entity can be declared, let alone expanded; only the five predefined
// entities and character references are decoded (by decode_xml_text, when the handler wants
// the text).
//
// It checks the token syntax but not that tags nest properly: the handlers only look at the
// elements they know and stay correct whatever order those arrive in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace sheet::xlsx {

struct XmlAttr {
    std::string_view name;   // as written, prefix included
    std::string_view value;  // raw, entities not decoded
};

// Local part of a qualified name ("x:c" -> "c").
inline std::string_view local_name(std::string_view qname) noexcept {
    const std::size_t colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Appends text with the predefined entities and character references decoded and line
// ends normalised (CR LF and lone CR become LF), as any XML reader delivers them. An
// unknown or malformed reference is kept as written.
void decode_xml_text(std::string& out, std::string_view raw);
// Appends the code point as UTF-8 (invalid code points become U+FFFD).
void append_utf8(std::string& out, std::uint32_t cp);
// Decodes the _xHHHH_ escapes that spreadsheet writers use for characters XML cannot
// carry (control characters); _x005F_ stands for a literal underscore. In place.
void decode_x_escapes(std::string& s);

enum class ScanStatus { Ok, Stopped, Malformed, TooLarge };

// Handler requirements:
//   bool start(std::string_view qname, const XmlAttr* attrs, int nattrs, bool self_closing);
//   bool end(std::string_view qname);
//   bool text(std::string_view raw, bool cdata);   // raw: entities not decoded unless cdata;
//                                                  // a long text may come in several calls
// Returning false stops the scan (status Stopped).
template <class Handler>
class XmlScanner {
public:
    explicit XmlScanner(Handler& h) : h_(h) {}

    // Feeds the next chunk; last = no more data follows. Returns Ok while scanning may go on.
    // The chunk is scanned where it lies; only a token cut at its end is kept (copied) until
    // the next chunk completes it.
    ScanStatus feed(const char* data, std::size_t n, bool last) {
        if (status_ != ScanStatus::Ok) return status_;
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        if (!buf_.empty() && buf_.size() <= kJoin) {
            // A short token cut at the chunk boundary: complete it with the chunk's head.
            const std::size_t old = buf_.size();
            const std::size_t k = std::min(n, 4 * kJoin);
            buf_.append(data, k);
            const char* const b = buf_.data();
            const char* const p = scan(b, b + buf_.size(), last && k == n);
            if (status_ != ScanStatus::Ok) return status_;
            const std::size_t done = std::size_t(p - b);
            if (done < old) {
                // Still not complete: take the whole chunk in and go on as for a long token.
                buf_.append(data + k, n - k);
                pos_ = done;
                if (buf_.size() - pos_ > kMaxToken) return status_ = ScanStatus::TooLarge;
                return scan_buffered(last);
            }
            buf_.clear();
            want_ = 0;
            data += done - old;
            n -= done - old;
        }
        if (buf_.empty()) {
            const char* const p = scan(data, data + n, last);
            if (status_ == ScanStatus::Ok && p < data + n) {
                // Only an unfinished token can remain: at the end of the part, the part
                // ends in the middle of a tag.
                if (last) {
                    if (pending_tag_) status_ = ScanStatus::Malformed;
                } else {
                    buf_.assign(p, std::size_t(data + n - p));
                }
            }
            return status_;
        }
        buf_.append(data, n);
        if (buf_.size() - pos_ > kMaxToken) return status_ = ScanStatus::TooLarge;
        return scan_buffered(last);
    }
    ScanStatus status() const noexcept { return status_; }
    bool seen_root() const noexcept { return !root_.empty(); }
    const std::string& root() const noexcept { return root_; }  // local name of the first element

private:
    static bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    struct NameTable {
        bool t[256];
        constexpr NameTable() : t() {
            for (int i = 0; i < 256; ++i) t[i] = true;
            for (unsigned char c : {' ', '\t', '\n', '\r', '>', '/', '=', '<', '"', '\''}) t[c] = false;
        }
    };
    static bool is_name_char(char c) noexcept {
        static constexpr NameTable kTable;
        return kTable.t[static_cast<unsigned char>(c)];
    }
    // Like memchr, quicker for the short spans of cell data (values, attribute values).
    static const char* find_char(const char* p, const char* end, char c) noexcept {
        const char* stop = end - p > 24 ? p + 24 : end;
        for (; p < stop; ++p)
            if (*p == c) return p;
        if (p >= end) return nullptr;
        return static_cast<const char*>(std::memchr(p, c, std::size_t(end - p)));
    }

    // Where a text that the chunk's end cuts may be handed over in part: before a reference
    // that may not be complete yet (decode_xml_text knows none longer than 13 characters) and
    // before a final CR (CR LF is one line end).
    static const char* text_cut(const char* p, const char* end) noexcept {
        const char* cut = end;
        for (const char* q = end; q > p && end - q < 13;) {
            --q;
            if (*q == ';') break;
            if (*q == '&') {
                cut = q;
                break;
            }
        }
        if (cut > p && cut[-1] == '\r') --cut;
        return cut;
    }

    // A long unfinished token in buf_ (from pos_): scanned again only once it has had the
    // chance to double, so that a huge token costs linear time overall.
    ScanStatus scan_buffered(bool last) {
        if (!last && buf_.size() - pos_ < want_) return status_;
        want_ = 0;
        const char* const b = buf_.data();
        const char* const p = scan(b + pos_, b + buf_.size(), last);
        if (status_ != ScanStatus::Ok) return status_;
        pos_ = std::size_t(p - b);
        if (pos_ < buf_.size()) {
            if (last) {
                if (pending_tag_) status_ = ScanStatus::Malformed;
            } else {
                want_ = 2 * (buf_.size() - pos_);
            }
        }
        return status_;
    }

    // Scans the complete tokens of [p, end), handing them to the handler; returns where the
    // first unfinished token starts (end when none), or anything once the status is no
    // longer Ok. With last, trailing text is complete.
    const char* scan(const char* p, const char* const end, bool last) {
        pending_tag_ = false;
        while (p < end) {
            if (*p != '<') {
                const char* lt = find_char(p, end, '<');
                if (!lt) {
                    // The text goes on in the next chunk. A short one is completed first (it
                    // comes in one piece); of a long one, what is here is handed over now, all
                    // but a reference or a CR LF that the chunk's end may have cut in two, so
                    // that a long text is never held here whole.
                    if (!last && std::size_t(end - p) < kTextPiece) break;
                    const char* const cut = last ? end : text_cut(p, end);
                    if (cut > p && !h_.text(std::string_view(p, std::size_t(cut - p)), false))
                        return stop(cut);
                    p = cut;
                    break;
                }
                if (!h_.text(std::string_view(p, std::size_t(lt - p)), false)) return stop(lt);
                p = lt;
                continue;
            }
            const char* q = p + 1;
            if (q >= end) {
                pending_tag_ = true;
                break;
            }
            if (*q == '?') {
                const char* e = find(q + 1, end, "?>");
                if (!e) {
                    pending_tag_ = true;
                    break;
                }
                p = e + 2;
                continue;
            }
            if (*q == '!') {
                if (end - q < 3) {
                    pending_tag_ = true;
                    break;
                }
                if (q[1] == '-' && q[2] == '-') {
                    const char* e = find(q + 3, end, "-->");
                    if (!e) {
                        pending_tag_ = true;
                        break;
                    }
                    p = e + 3;
                    continue;
                }
                if (end - q < 8) {
                    pending_tag_ = true;
                    break;
                }
                if (std::memcmp(q, "![CDATA[", 8) == 0) {
                    const char* e = find(q + 8, end, "]]>");
                    if (!e) {
                        pending_tag_ = true;
                        break;
                    }
                    if (!h_.text(std::string_view(q + 8, std::size_t(e - (q + 8))), true)) return stop(e + 3);
                    p = e + 3;
                    continue;
                }
                // <!DOCTYPE ...> and anything else: no declarations in a workbook part.
                return malformed();
            }
            if (*q == '/') {
                const char* n0 = q + 1;
                const char* n = n0;
                while (n < end && is_name_char(*n)) ++n;
                const char* e = n;
                while (e < end && is_space(*e)) ++e;
                if (e >= end) {
                    pending_tag_ = true;
                    break;
                }
                if (*e != '>' || n == n0) return malformed();
                if (!h_.end(std::string_view(n0, std::size_t(n - n0)))) return stop(e + 1);
                p = e + 1;
                continue;
            }
            // Start tag.
            const char* n0 = q;
            const char* n = n0;
            while (n < end && is_name_char(*n)) ++n;
            if (n >= end) {
                pending_tag_ = true;
                break;
            }
            if (n == n0) return malformed();
            int na = 0;
            const char* a = n;
            bool complete = false, self_closing = false, bad = false;
            for (;;) {
                while (a < end && is_space(*a)) ++a;
                if (a >= end) break;
                if (*a == '>') {
                    complete = true;
                    ++a;
                    break;
                }
                if (*a == '/') {
                    if (a + 1 >= end) break;
                    if (a[1] != '>') {
                        bad = true;
                        break;
                    }
                    complete = true;
                    self_closing = true;
                    a += 2;
                    break;
                }
                const char* an = a;
                while (a < end && is_name_char(*a)) ++a;
                if (a >= end) break;
                if (a == an) {
                    bad = true;
                    break;
                }
                const char* ane = a;
                while (a < end && is_space(*a)) ++a;
                if (a >= end) break;
                if (*a != '=') {
                    bad = true;
                    break;
                }
                ++a;
                while (a < end && is_space(*a)) ++a;
                if (a >= end) break;
                if (*a != '"' && *a != '\'') {
                    bad = true;
                    break;
                }
                const char quote = *a++;
                const char* ve = find_char(a, end, quote);
                if (!ve) {
                    a = end;
                    break;
                }
                if (na < kMaxAttrs) {
                    attrs_[na].name = std::string_view(an, std::size_t(ane - an));
                    attrs_[na].value = std::string_view(a, std::size_t(ve - a));
                    ++na;
                }
                a = ve + 1;
            }
            if (bad) return malformed();
            if (!complete) {
                pending_tag_ = true;
                break;
            }
            const std::string_view qname(n0, std::size_t(n - n0));
            if (root_.empty()) {
                root_ = std::string(local_name(qname));
                if (root_.empty()) root_ = "?";
            }
            if (!h_.start(qname, attrs_, na, self_closing)) return stop(a);
            if (self_closing && !h_.end(qname)) return stop(a);
            p = a;
        }
        return p;
    }

    const char* stop(const char* at) {
        status_ = ScanStatus::Stopped;
        return at;
    }
    const char* malformed() {
        status_ = ScanStatus::Malformed;
        return nullptr;
    }

    static const char* find(const char* from, const char* end, const char* pat) {
        const std::size_t m = std::strlen(pat);
        while (from < end) {
            const char* c = static_cast<const char*>(std::memchr(from, pat[0], std::size_t(end - from)));
            if (!c || std::size_t(end - c) < m) return nullptr;
            if (std::memcmp(c, pat, m) == 0) return c;
            from = c + 1;
        }
        return nullptr;
    }

    static constexpr int kMaxAttrs = 32;
    static constexpr std::size_t kJoin = 4096;            // a token cut this short is completed by copying
    static constexpr std::size_t kTextPiece = 64 * 1024;  // a longer text may come in pieces
    static constexpr std::size_t kMaxToken = 64u << 20;   // longest tag, comment or CDATA section
    Handler& h_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t want_ = 0;
    bool pending_tag_ = false;
    ScanStatus status_ = ScanStatus::Ok;
    std::string root_;
    XmlAttr attrs_[kMaxAttrs];
};

}  // namespace sheet::xlsx
