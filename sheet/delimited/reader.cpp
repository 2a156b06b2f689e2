// Delimited text saved as a workbook (tab- or comma-separated values, as many systems export
// them): one worksheet, Sheet1. Fields are quoted as RFC 4180 has it: a field that begins with
// a double quote runs to the next lone quote, "" inside it being one quote, and may hold the
// delimiter and line breaks; a quote inside an unquoted field is an ordinary character. Lines
// end with CR LF, LF or CR; an empty line is an empty row. Every cell is a text, except a plain
// number (see textfile::plain_number).
//
// A field written as a formula yielding a text, ="0012", is that text, as a spreadsheet shows
// it. A first line "sep=;" names the delimiter and is no row.
//
// What counts as delimited text, strictly, so that a damaged or binary file is never taken
// for one: the bytes decode as UTF-16 (with its byte order mark), UTF-8 (with or without; a
// few misfit bytes among many characters read as U+FFFD) or GB18030; no character is a
// control character other than tab, line feed, carriage return and form feed (in particular
// no NUL); and the delimiter is plausible: among the first
// records (blank lines aside), most split into about the same number of fields, two or more,
// and at least two records do; a title line or a note does not spoil it. Of tab, comma and
// semicolon the one that splits most records so wins, tab before comma before semicolon when
// they split as many.
//
// A quoted field left open at the end of the file is Damaged (its text would swallow every
// line after it).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sheet/textfile/textfile.h"
#include "sheet/format.h"

namespace sheet {

namespace delimited {

namespace {

using textfile::Bom;

constexpr std::size_t kMaxText = 32u << 20;
constexpr std::size_t kSample = 1000;  // records looked at to choose the delimiter

// The text as UTF-8, or false when the bytes are no text in any encoding taken here.
bool decode(std::string_view bytes, std::string& out) {
    const Bom bom = textfile::bom_of(bytes);
    const std::string_view body = bytes.substr(textfile::bom_size(bom));
    switch (bom) {
    case Bom::Utf8: return textfile::to_utf8(body, "UTF-8", out, true);
    case Bom::Utf16LE: return textfile::to_utf8(body, "UTF-16LE", out, true);
    case Bom::Utf16BE: return textfile::to_utf8(body, "UTF-16BE", out, true);
    case Bom::None: break;
    }
    if (textfile::valid_utf8(body)) {
        out.assign(body);
        return true;
    }
    // A UTF-8 file with a stray byte or cut short: the misfits read as U+FFFD, the rest as
    // written, instead of the whole text read in the wrong encoding.
    if (textfile::mostly_utf8(body)) return textfile::to_utf8(body, "UTF-8", out, false);
    return textfile::to_utf8(body, "GB18030", out, true);
}

// No control characters but tab, line feed, carriage return and form feed (C1 controls are
// allowed: they are letters in some old code pages' round trips).
bool plain_text(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// Calls field(text, quoted) for each field and end_record() at the end of each record, the
// delimiter being d. Returns false for a quoted field left open at the end. stop() is asked
// after each record.
template <class Field, class EndRecord, class Stop>
bool split(std::string_view s, char d, Field&& field, EndRecord&& end_record, Stop&& stop) {
    std::string buf;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // One record.
        for (;;) {
            // One field.
            if (i < n && s[i] == '"') {
                buf.clear();
                ++i;
                bool closed = false;
                while (i < n) {
                    const char* q = static_cast<const char*>(std::memchr(s.data() + i, '"', n - i));
                    if (!q) break;
                    const std::size_t at = std::size_t(q - s.data());
                    buf.append(s.data() + i, at - i);
                    if (at + 1 < n && s[at + 1] == '"') {
                        buf += '"';
                        i = at + 2;
                        continue;
                    }
                    i = at + 1;
                    closed = true;
                    break;
                }
                if (!closed) return false;
                // Characters after the closing quote belong to the field as they are.
                const std::size_t start = i;
                while (i < n && s[i] != d && s[i] != '\n' && s[i] != '\r') ++i;
                buf.append(s.data() + start, i - start);
                if (!field(std::string_view(buf), true)) return true;
            } else {
                const std::size_t start = i;
                while (i < n && s[i] != d && s[i] != '\n' && s[i] != '\r') ++i;
                if (!field(s.substr(start, i - start), false)) return true;
            }
            if (i < n && s[i] == d) {
                ++i;
                continue;
            }
            break;
        }
        if (i < n && s[i] == '\r') ++i;
        if (i < n && s[i] == '\n') ++i;
        end_record();
        if (stop()) return true;
    }
    return true;
}

// How well d splits the first records: the most records (blank lines aside) whose numbers of
// fields, two or more, lie within one of a number they share; 0 when fewer than two records
// do. A title line or a note above or below the
// table does not count against it. `looked` is the number of records looked at.
std::size_t score(std::string_view s, char d, std::size_t& looked) {
    std::vector<std::size_t> counts;
    std::size_t fields = 0;
    bool blank_record = true;
    // A quoted field left open is judged by the records before it (reading fails on it).
    split(
        s, d,
        [&](std::string_view f, bool quoted) {
            ++fields;
            if (!f.empty() || quoted) blank_record = false;
            return true;
        },
        [&] {
            if (!(fields == 1 && blank_record)) counts.push_back(fields);
            fields = 0;
            blank_record = true;
        },
        [&] { return counts.size() >= kSample; });
    looked = counts.size();
    // The number of fields c (two or more) that the most records have, give or take one.
    std::vector<std::size_t> distinct = counts;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::size_t best = 0;
    for (std::size_t c : distinct) {
        if (c < 2) continue;
        std::size_t near = 0;
        for (std::size_t n : counts)
            if (n >= 2 && n + 1 >= c && n <= c + 1) ++near;
        best = std::max(best, near);
    }
    return best >= 2 ? best : 0;
}

// The delimiter that a first line "sep=;" names (spreadsheet programs write and honour it),
// and the length of that line with its line end; 0 when the text has no such line.
char stated_delimiter(std::string_view s, std::size_t& line) {
    if (s.size() < 5 || (s.compare(0, 4, "sep=") != 0 && s.compare(0, 4, "SEP=") != 0)) return 0;
    const char d = s[4];
    if (d == '"' || d == '\r' || d == '\n' || (unsigned char)d >= 0x80) return 0;
    std::size_t i = 5;
    if (i < s.size() && s[i] == '\r') ++i;
    if (i < s.size() && s[i] == '\n') ++i;
    if (i == 5 && i < s.size()) return 0;  // more on the line: not a statement
    line = i;
    return d;
}

// A field written as a formula that yields a text, ="0012" (the quotes inside doubled), as
// systems export codes and identity numbers so that a spreadsheet keeps their digits: the
// text it yields; false for any other field.
bool formula_text(std::string_view f, std::string& out) {
    if (f.size() < 3 || f[0] != '=' || f[1] != '"' || f.back() != '"') return false;
    out.clear();
    for (std::size_t i = 2; i + 1 < f.size(); ++i) {
        if (f[i] == '"') {
            if (i + 2 >= f.size() || f[i + 1] != '"') return false;  // a lone quote: more than a text
            ++i;
        }
        out += f[i];
    }
    return true;
}

OpenResult open_text(std::string_view bytes, const OpenOptions& opt) {
    std::string text;
    if (!decode(bytes, text)) return open_failure({OpenError::Unrecognised, "not text"});
    if (!plain_text(text)) return open_failure({OpenError::Unrecognised, "control characters"});
    std::size_t skip = 0;
    char d = stated_delimiter(text, skip);
    const std::string_view body = std::string_view(text).substr(skip);
    if (d == 0) {
        // Tab, then comma, then semicolon when they split as well.
        std::size_t best = 0, looked = 0;
        for (char c : {'\t', ',', ';'}) {
            std::size_t seen = 0;
            const std::size_t sc = score(body, c, seen);
            if (sc > best) d = c, best = sc, looked = seen;
        }
        // Most records split alike, and at least two of them: a single line is a sentence as
        // much as a table.
        if (d == 0 || best < 2 || best * 2 < looked)
            return open_failure({OpenError::Unrecognised, "no plausible delimiter"});
    }

    auto book = std::make_unique<Workbook>();
    book->sheets.emplace_back("Sheet1");
    if (opt.only_sheet > 0) {
        return opened(std::move(book));
    }
    SheetBuilder builder("Sheet1");
    std::uint32_t row = 0, col = 0;
    OpenError error = OpenError::None;
    std::string formula;
    const bool closed = split(
        body, d,
        [&](std::string_view f, bool) {
            if (f.size() > kMaxText || row >= kMaxRows || col >= kMaxCols) {
                error = OpenError::TooLarge;
                return false;
            }
            if (formula_text(f, formula)) {
                if (!formula.empty() && !builder.set(row, col, CellValue::text(formula), CellType::Text)) {
                    error = OpenError::TooLarge;
                    return false;
                }
            } else if (!f.empty()) {
                double v = 0;
                const bool num = textfile::plain_number(f, v);
                if (!builder.set(row, col, num ? CellValue::decimal(v) : CellValue::text(f),
                                 num ? CellType::Number : CellType::Text)) {
                    error = OpenError::TooLarge;
                    return false;
                }
            }
            ++col;
            return true;
        },
        [&] {
            ++row;
            col = 0;
        },
        [&] { return error != OpenError::None; });
    if (error != OpenError::None)
        return open_failure({.error = error, .detail = "sheet too large", .sheet = "Sheet1"});
    if (!closed) return open_failure({OpenError::Damaged, "a quoted field left open at the end"});
    Sheet s;
    OpenError ferr = OpenError::None;
    std::string fdetail;
    if (!builder.finish(s, ferr, fdetail))
        return open_failure({.error = ferr, .detail = fdetail, .sheet = "Sheet1"});
    book->sheets[0] = std::move(s);
    return opened(std::move(book));
}

}  // namespace

}  // namespace delimited

OpenResult open_delimited_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return delimited::open_text(bytes, opt); });
}

}  // namespace sheet
