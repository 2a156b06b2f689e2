// Delimited text saved as a workbook (tab- or comma-separated values, as many systems export
// them): one worksheet, Sheet1. Fields are quoted as RFC 4180 has it: a field that begins with
// a double quote runs to the next lone quote, "" inside it being one quote, and may hold the
// delimiter and line breaks; a quote inside an unquoted field is an ordinary character. Lines
// end with CR LF, LF or CR; an empty line is an empty row. Every cell is a text, except a plain
// number (see textfile::plain_number).
//
// What counts as delimited text, strictly, so that a damaged or binary file is never taken
// for one: the bytes decode as UTF-16 (with its byte order mark), UTF-8 (with or without) or
// GB18030; no character is a control character other than tab, line feed, carriage return
// and form feed (in particular no NUL); and the delimiter is plausible: the first record is
// split by it, and so are most of the first records, at least two of them. Tab wins over comma when both qualify
// and tab splits at least as many of them consistently.
//
// A quoted field left open at the end of the file is Damaged (its text would swallow every
// line after it).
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

// How well d splits the first records: the records split into the first record's number of
// fields (more than one), out of the records looked at; 0 when the first record is not split.
std::size_t score(std::string_view s, char d, std::size_t& looked) {
    std::size_t fields = 0, first = 0, records = 0, consistent = 0;
    // A quoted field left open is judged by the records before it (reading fails on it).
    split(
        s, d, [&](std::string_view, bool) { ++fields; return true; },
        [&] {
            if (records == 0) first = fields;
            else if (fields == first || (fields > 1 && fields + 1 >= first && fields <= first + 1)) ++consistent;
            ++records;
            fields = 0;
        },
        [&] { return records >= kSample; });
    looked = records;
    if (records == 0 || first < 2) return 0;
    return consistent + 1;
}

OpenResult open_text(std::string_view bytes, const OpenOptions& opt) {
    std::string text;
    if (!decode(bytes, text)) return open_failure({OpenError::Unrecognised, "not text"});
    if (!plain_text(text)) return open_failure({OpenError::Unrecognised, "control characters"});
    std::size_t looked_tab = 0, looked_comma = 0;
    const std::size_t tab = score(text, '\t', looked_tab);
    const std::size_t comma = score(text, ',', looked_comma);
    char d = 0;
    std::size_t best = 0, looked = 0;
    if (tab > 0 && tab >= comma) d = '\t', best = tab, looked = looked_tab;
    else if (comma > 0) d = ',', best = comma, looked = looked_comma;
    // Most records split like the first (blank lines and a trailing note aside), and at least
    // one more than the first: a single line is a sentence as much as a table.
    if (d == 0 || best < 2 || best * 2 < looked) return open_failure({OpenError::Unrecognised, "no plausible delimiter"});

    auto book = std::make_unique<Workbook>();
    book->sheets.emplace_back("Sheet1");
    if (opt.only_sheet > 0) {
        OpenResult out;
        out.book = std::move(book);
        return out;
    }
    SheetBuilder builder("Sheet1");
    std::uint32_t row = 0, col = 0;
    OpenError error = OpenError::None;
    const bool closed = split(
        text, d,
        [&](std::string_view f, bool) {
            if (f.size() > kMaxText || row >= kMaxRows || col >= kMaxCols) {
                error = OpenError::TooLarge;
                return false;
            }
            if (!f.empty()) {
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
    if (error != OpenError::None) return open_failure({.error = error, .detail = "sheet too large", .sheet = "Sheet1"});
    if (!closed) return open_failure({OpenError::Damaged, "a quoted field left open at the end"});
    Sheet s;
    OpenError ferr = OpenError::None;
    std::string fdetail;
    if (!builder.finish(s, ferr, fdetail)) return open_failure({.error = ferr, .detail = fdetail, .sheet = "Sheet1"});
    book->sheets[0] = std::move(s);
    OpenResult out;
    out.book = std::move(book);
    return out;
}

}  // namespace

}  // namespace delimited

OpenResult open_delimited_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return delimited::open_text(bytes, opt); });
}

}  // namespace sheet
