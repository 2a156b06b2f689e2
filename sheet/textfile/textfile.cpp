/*
 * Tells from the content whether a workbook is a web page, an XML spreadsheet or delimited text,
 * and turns encoded bytes into UTF-8. sniff() first asks starts_with_markup() about the first
 * character that is not a blank, then reads the text through PieceDecoder until a marker settles
 * the kind. PieceDecoder keeps a view of the bytes, one converter and one output buffer, so the
 * bytes must outlive it and a converted piece must be used before the next call. to_utf8() joins
 * such pieces into one string.
 */
#include "sheet/textfile/textfile.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "sheet/value.h"
#include "sheet/xlsx/xlsx_internal.h"

namespace sheet::textfile {

namespace {

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// s starts with the ASCII word w, in any letter case.
bool starts_with_nocase(std::string_view s, std::string_view w) noexcept {
    if (s.size() < w.size()) return false;
    // Only s is lowered, so a capital in w would match nothing.
    for (std::size_t i = 0; i < w.size(); ++i)
        if (lower(s[i]) != w[i]) return false;
    return true;
}

// Where the ASCII word w (lower case) occurs in s, in any letter case; npos when nowhere.
std::size_t find_nocase(std::string_view s, std::string_view w, std::size_t from = 0) noexcept {
    if (w.empty() || s.size() < w.size()) return std::string_view::npos;
    const char first_lo = w[0];
    const char first_up = (first_lo >= 'a' && first_lo <= 'z') ? char(first_lo - 'a' + 'A') : first_lo;
    for (std::size_t i = from; i + w.size() <= s.size();) {
        // Only starts from which all of w still fits are scanned: s.size() - w.size() + 1 - i of
        // them. The search jumps to the nearer of the lower-case and upper-case first letters and
        // compares the whole word only there.
        const void* lo = std::memchr(s.data() + i, first_lo, s.size() - w.size() + 1 - i);
        const void* up =
            first_up == first_lo ? nullptr : std::memchr(s.data() + i, first_up, s.size() - w.size() + 1 - i);
        const char* hit = static_cast<const char*>(lo);
        if (up && (!hit || static_cast<const char*>(up) < hit)) hit = static_cast<const char*>(up);
        if (!hit) return std::string_view::npos;
        const std::size_t at = std::size_t(hit - s.data());
        if (starts_with_nocase(s.substr(at), w)) return at;
        i = at + 1;
    }
    return std::string_view::npos;
}

constexpr std::string_view kSpreadsheetNs = "urn:schemas-microsoft-com:office:spreadsheet";

}  // namespace

Bom bom_of(std::string_view b) noexcept {
    if (b.size() >= 3 && std::memcmp(b.data(), "\xEF\xBB\xBF", 3) == 0) return Bom::Utf8;
    if (b.size() >= 2 && std::memcmp(b.data(), "\xFF\xFE", 2) == 0) return Bom::Utf16LE;
    if (b.size() >= 2 && std::memcmp(b.data(), "\xFE\xFF", 2) == 0) return Bom::Utf16BE;
    return Bom::None;
}

std::size_t bom_size(Bom b) noexcept {
    switch (b) {
    case Bom::Utf8: return 3;
    case Bom::Utf16LE:
    case Bom::Utf16BE: return 2;
    case Bom::None: break;
    }
    return 0;
}

bool valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // The mask picks the top bit of each of the eight bytes. A set bit means a byte
            // outside ASCII, and the code below then goes up to it byte by byte.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if ((unsigned char)s[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decode_utf8(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool mostly_utf8(std::string_view s) noexcept {
    std::size_t multi = 0, misfits = 0;
    for (std::size_t i = 0; i < s.size();) {
        if ((unsigned char)s[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decode_utf8(s, i, cp);
        if (len == 0) {
            // One misfit: the byte and the continuation bytes after it (a cut character).
            ++misfits;
            ++i;
            while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) ++i;
        } else {
            ++multi;
            i += len;
        }
    }
    // Eight good characters allow two misfits but not three. Plain ASCII gives false, as it has no
    // multi-byte characters to count.
    return multi >= 4 && multi >= 4 * misfits;
}

namespace {
constexpr std::size_t kPieceIn = 1u << 20;  // bytes given to the converter at once
}  // namespace

PieceDecoder::PieceDecoder(std::string_view bytes, const char* from, bool strict)
    : rest_(bytes), strict_(strict) {
    // With no name, or with UTF-8 that proves valid, no converter is opened and cd_ stays null,
    // which the destructor checks. Strict UTF-8 that is not valid fails in the constructor;
    // lenient UTF-8 goes through iconv, so that misfits can be replaced one at a time.
    if (!from || (std::strcmp(from, "UTF-8") == 0 && valid_utf8(bytes))) {
        as_is_ = true;
        return;
    }
    if (std::strcmp(from, "UTF-8") == 0 && strict) {
        failed_ = true;
        return;
    }
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        failed_ = true;
        return;
    }
    cd_ = cd;
    wide_ = std::strncmp(from, "UTF-16", 6) == 0;
}

PieceDecoder::~PieceDecoder() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

bool PieceDecoder::next(std::string_view& piece) {
    piece = {};
    if (failed_) return false;
    if (as_is_ || done_) {
        // Unconverted text is handed over whole by the first call, which leaves rest_ empty, so
        // later calls give the empty piece that marks the end.
        piece = rest_;
        rest_ = {};
        return true;
    }
    const iconv_t cd = static_cast<iconv_t>(cd_);
    out_.resize(kPieceBytes);
    char* dst = out_.data();
    std::size_t room = out_.size();
    while (!rest_.empty()) {
        char* in = const_cast<char*>(rest_.data());
        const std::size_t window = std::min(rest_.size(), kPieceIn);
        std::size_t left = window;
        const std::size_t r = iconv(cd, &in, &left, &dst, &room);
        // iconv counts left down even when it stops with an error, so the converted bytes are
        // dropped first and rest_ then starts at the sequence that stopped it.
        rest_.remove_prefix(window - left);
        if (r != std::size_t(-1)) continue;
        if (errno == E2BIG) break;  // the piece is full
        // A character cut by the end of the window: the next window holds it whole.
        if (errno == EINVAL && rest_.size() > left) continue;
        // EILSEQ (a sequence not of this encoding) or EINVAL (one cut short at the end).
        if (strict_) {
            failed_ = true;
            return false;
        }
        // The misfit is still in rest_, so the next call meets it again with an empty buffer.
        if (room < 3) break;  // the replacement character goes into the next piece
        // In UTF-16 a whole unit is skipped to keep the following units aligned; the minimum
        // covers a lone odd byte at the end.
        rest_.remove_prefix(std::min<std::size_t>(rest_.size(), wide_ ? 2 : 1));
        std::memcpy(dst, "\xEF\xBF\xBD", 3);
        dst += 3;
        room -= 3;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    if (rest_.empty()) done_ = true;
    out_.resize(out_.size() - room);
    piece = out_;
    return true;
}

bool to_utf8(std::string_view bytes, const char* from, std::string& out, bool strict) {
    out.clear();
    PieceDecoder text(bytes, from, strict);
    std::string_view piece;
    while (text.next(piece)) {
        if (piece.empty()) return true;
        // Text that needs no conversion comes as one piece of the input's size, so a single
        // allocation holds it.
        if (out.empty() && piece.size() == bytes.size()) out.reserve(bytes.size());
        out.append(piece);
    }
    out.clear();
    return false;
}

const char* charset_iconv_name(std::string_view label, std::string& storage) {
    while (!label.empty() && blank(label.front())) label.remove_prefix(1);
    while (!label.empty() && blank(label.back())) label.remove_suffix(1);
    if (label.empty() || label.size() > 40) return nullptr;
    std::string l;
    for (char c : label) {
        // A slash is not allowed, so a label cannot bring along an iconv suffix such as //IGNORE.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok) return nullptr;
        l += lower(c);
    }
    static constexpr std::string_view kGb[] = {
        "gb2312", "gbk",         "x-gbk",  "gb18030",  "gb_2312-80", "gb_2312",   "cp936",
        "ms936",  "windows-936", "euc-cn", "csgb2312", "chinese",    "iso-ir-58", "csiso58gb231280"};
    for (std::string_view g : kGb)
        if (l == g) return "GB18030";
    // Web pages: a page that says UTF-16 without a byte order mark is read as UTF-8, and
    // Latin-1 and ASCII mean the Windows Western code page.
    if (l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8" || l.rfind("utf-16", 0) == 0 ||
        l == "unicode")
        return "UTF-8";
    if (l == "iso-8859-1" || l == "latin1" || l == "l1" || l == "us-ascii" || l == "ascii" ||
        l == "iso8859-1" || l == "cp1252" || l == "windows-1252")
        return "WINDOWS-1252";
    if (l == "big5" || l == "big5-hkscs" || l == "cn-big5" || l == "x-x-big5") return "BIG5-HKSCS";
    // The result points into storage and holds only while the caller keeps that string unchanged.
    // Whether iconv knows the name is not checked here; an unknown one fails at iconv_open() in
    // PieceDecoder.
    storage = l;
    return storage.c_str();
}

bool plain_number(std::string_view t, double& out) noexcept {
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (n > 40) return false;
    if (i < n && t[i] == '-') ++i;
    if (i >= n) return false;
    if (t[i] == '0') {
        // Only a point may follow a leading 0, so 0.5 goes on while 007 is refused by the test for
        // the point.
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    } else {
        return false;
    }
    if (i < n) {
        if (t[i] != '.') return false;
        ++i;
        if (i >= n) return false;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        if (i < n || t[i - 1] == '.') return false;
    }
    double d = 0;
    if (!xlsx::quick_decimal(t, d)) return false;  // more than 15 significant digits
    // The sign is read from the text, since d == 0 holds for 0.0 and -0.0 alike; -0.00 is refused
    // too.
    if (d == 0 && t[0] == '-') return false;       // -0 is no number anybody writes
    out = d;
    return true;
}

bool starts_with_markup(std::string_view bytes) {
    const Bom bom = bom_of(bytes);
    const std::string_view s = bytes.substr(bom_size(bom));
    if (bom == Bom::Utf16LE || bom == Bom::Utf16BE) {
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            const unsigned char lo = static_cast<unsigned char>(s[bom == Bom::Utf16LE ? i : i + 1]);
            const unsigned char hi = static_cast<unsigned char>(s[bom == Bom::Utf16LE ? i + 1 : i]);
            // The high byte has to be 0: U+2020 has the low byte 0x20 but is no blank.
            if (hi == 0 && blank(char(lo))) continue;
            return hi == 0 && lo == '<';
        }
        return false;
    }
    for (char c : s)
        if (!blank(c)) return c == '<';
    return false;
}

Kind sniff(std::string_view bytes) {
    if (!starts_with_markup(bytes)) return Kind::Delimited;
    // The text from its first '<': its first 64 KiB decide most; a table may stand anywhere.
    // UTF-16 is decoded a piece at a time (the reader decodes it again).
    const Bom bom = bom_of(bytes);
    const bool wide = bom == Bom::Utf16LE || bom == Bom::Utf16BE;
    // Without a UTF-16 mark the name is nullptr, so the bytes come unconverted, in one piece.
    // Decoding is lenient, so a damaged sequence does not end the search.
    PieceDecoder text(bytes.substr(bom_size(bom)),
                      wide ? (bom == Bom::Utf16LE ? "UTF-16LE" : "UTF-16BE") : nullptr, false);
    constexpr std::size_t kHead = 64 * 1024;
    std::string head;
    std::string_view piece;
    for (;;) {
        if (!text.next(piece)) return Kind::Unknown;
        if (piece.empty()) break;  // the text ends within its head
        if (head.empty()) {
            // Blanks are dropped only while head is empty, so after a piece of nothing but blanks
            // the next piece is stripped too. The head then starts with '<', as the test for <?xml
            // needs.
            std::size_t i = 0;
            while (i < piece.size() && blank(piece[i])) ++i;
            piece.remove_prefix(i);
        }
        const std::size_t take = std::min(piece.size(), kHead - head.size());
        head.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (head.size() == kHead) break;  // what is left of the piece comes after the head
    }
    const bool xml_decl = starts_with_nocase(head, "<?xml");
    const bool html_head = find_nocase(head, "<html") != std::string_view::npos ||
                           find_nocase(head, "<!doctype html") != std::string_view::npos;
    // Next to an html tag the namespace counts only when the text begins with an XML declaration;
    // otherwise the text is taken for a web page that merely mentions it.
    if (head.find(kSpreadsheetNs) != std::string_view::npos && (xml_decl || !html_head)) return Kind::Xml2003;
    if (html_head || find_nocase(head, "<table") != std::string_view::npos) return Kind::Html;
    // The rest, piece by piece; a word cut between two pieces is found across them.
    constexpr std::size_t kSeam = 5;  // "<table" less one
    // If the head ends in "<ta" and the rest begins with "ble", neither holds the word, but the
    // last five bytes of one joined to the first five of the other do.
    std::string seam = head.substr(head.size() - std::min(head.size(), kSeam));
    for (;;) {
        if (!piece.empty()) {
            seam.append(piece.substr(0, kSeam));
            if (find_nocase(seam, "<table") != std::string_view::npos ||
                find_nocase(piece, "<table") != std::string_view::npos)
                return Kind::Html;
            // Copied into a string, because next() may overwrite the buffer that piece points
            // into. A piece shorter than five bytes is already in seam whole, so keeping the end
            // of seam still finds a word spread over three pieces.
            seam = piece.size() >= kSeam ? std::string(piece.substr(piece.size() - kSeam))
                                         : seam.substr(seam.size() - std::min(seam.size(), kSeam));
        }
        // Also reached when the text ended within its head: next() may be called again after the
        // end and gives another empty piece.
        if (!text.next(piece) || piece.empty()) return Kind::Unknown;
    }
}

}  // namespace sheet::textfile
