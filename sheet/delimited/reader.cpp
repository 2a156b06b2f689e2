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
#include <type_traits>
#include <vector>

#include "sheet/textfile/textfile.h"
#include "sheet/format.h"

namespace sheet {

namespace delimited {

namespace {

using textfile::Bom;

constexpr std::size_t kMaxText = 32u << 20;
constexpr std::size_t kSample = 1000;  // records looked at to choose the delimiter

// Where the text is and how it is decoded: a file of many megabytes is never held twice, so
// the text is decoded a piece at a time (textfile::PieceDecoder) each time it is gone
// through, or read as it is where it is UTF-8 already.
struct Source {
    std::string_view body;  // the bytes after any byte order mark
    const char* from;       // the encoding (an iconv name); nullptr: UTF-8 as it is
    bool strict;            // a sequence not of the encoding makes the bytes no text
};

Source source_of(std::string_view bytes) {
    const Bom bom = textfile::bom_of(bytes);
    const std::string_view body = bytes.substr(textfile::bom_size(bom));
    switch (bom) {
    case Bom::Utf8: return {body, "UTF-8", true};
    case Bom::Utf16LE: return {body, "UTF-16LE", true};
    case Bom::Utf16BE: return {body, "UTF-16BE", true};
    case Bom::None: break;
    }
    if (textfile::valid_utf8(body)) return {body, nullptr, true};
    // A UTF-8 file with a stray byte or cut short: the misfits read as U+FFFD, the rest as
    // written, instead of the whole text read in the wrong encoding.
    if (textfile::mostly_utf8(body)) return {body, "UTF-8", false};
    return {body, "GB18030", true};
}

// Hands the text to piece(view) a piece at a time, the first `skip` bytes left out, until
// piece() returns false. False when the bytes are no text in the source's encoding.
template <class Piece>
bool each_piece(const Source& src, std::size_t skip, Piece&& piece) {
    textfile::PieceDecoder text(src.body, src.from, src.strict);
    std::string_view p;
    while (text.next(p)) {
        if (p.empty()) return true;
        const std::size_t cut = std::min(skip, p.size());
        p.remove_prefix(cut);
        skip -= cut;
        if (!p.empty() && !piece(p)) return true;
    }
    return false;
}

// No control characters but tab, line feed, carriage return and form feed (C1 controls are
// allowed: they are letters in some old code pages' round trips).
bool plain_text(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// each_piece for the pieces of text that is plain text in its encoding: nullptr when every
// piece was (or piece() stopped), else why the bytes are no text.
template <class Piece>
const char* each_text_piece(const Source& src, std::size_t skip, Piece&& piece) {
    bool control = false;
    const bool decoded = each_piece(src, skip, [&](std::string_view p) {
        control = !plain_text(p);
        return !control && piece(p);
    });
    if (!decoded) return "not text";
    return control ? "control characters" : nullptr;
}

// Splits text given in pieces into fields and records, the delimiter being d: calls
// field(text, quoted) for each field (false from it stops the splitting) and end_record() at
// the end of each record, then asks stop(). A field's text is a view of the piece where it
// lies in one, else gathered here; more than kMaxText bytes of it are never kept (the field
// then shows kMaxText + 1 of them).
template <class Field, class EndRecord, class Stop>
class Splitter {
public:
    Splitter(char d, Field& field, EndRecord& end_record, Stop& stop)
        : d_(d), field_(field), end_record_(end_record), stop_(stop) {}

    // The next piece of the text; false once the splitting has stopped (feed no more).
    bool feed(std::string_view s) {
        if (stopped_) return false;
        const std::size_t n = s.size();
        std::size_t i = 0, start = 0;  // start: where the plain part of the field began here
        while (i < n) {
            switch (state_) {
            case AfterCr:  // a record ended with CR: an LF after it belongs to that line end
                if (s[i] == '\n') ++i;
                state_ = RecordStart;
                break;
            case RecordStart:
            case FieldStart:
                buf_.clear();
                gathered_ = false;
                quoted_ = s[i] == '"';
                if (quoted_) {
                    state_ = Quoted;
                    ++i;
                } else {
                    state_ = Plain;
                    start = i;
                }
                break;
            case Quoted: {
                const char* q = static_cast<const char*>(std::memchr(s.data() + i, '"', n - i));
                const std::size_t at = q ? std::size_t(q - s.data()) : n;
                gather(s.substr(i, at - i));
                i = q ? at + 1 : n;
                if (q) state_ = QuoteInQuoted;
                break;
            }
            case QuoteInQuoted:
                if (s[i] == '"') {  // "" inside a quoted field is one quote
                    gather("\"");
                    ++i;
                    state_ = Quoted;
                } else {  // the closing quote: what follows it up to the delimiter is kept
                    state_ = Plain;
                    start = i;
                }
                break;
            case Plain: {
                std::size_t j = i;
                while (j < n && s[j] != d_ && s[j] != '\n' && s[j] != '\r') ++j;
                if (j == n) {  // the field goes on in the next piece
                    gather(s.substr(start, n - start));
                    i = n;
                    break;
                }
                if (!end_field(s.substr(start, j - start))) return false;
                i = j + 1;
                if (s[j] == d_) {
                    state_ = FieldStart;
                } else {
                    state_ = s[j] == '\r' ? AfterCr : RecordStart;
                    if (!end_record()) return false;
                }
                break;
            }
            }
        }
        return true;
    }

    // The end of the text ends the record it is in. False for a quoted field left open (its
    // text would swallow every line after it).
    bool finish() {
        if (stopped_) return true;
        switch (state_) {
        case Quoted: return false;
        case FieldStart:
        case Plain:
        case QuoteInQuoted:
            if (end_field({})) end_record();
            break;
        case RecordStart:
        case AfterCr: break;
        }
        return true;
    }

private:
    enum State { RecordStart, FieldStart, Plain, Quoted, QuoteInQuoted, AfterCr };

    void gather(std::string_view t) {
        gathered_ = true;
        if (buf_.size() <= kMaxText) buf_.append(t.substr(0, kMaxText + 1 - buf_.size()));
    }
    // The field ends with `tail`, the rest of its text in this piece.
    bool end_field(std::string_view tail) {
        std::string_view text = tail;
        if (gathered_ || quoted_) {
            gather(tail);
            text = buf_;
        }
        if (!field_(text, quoted_)) stopped_ = true;
        return !stopped_;
    }
    bool end_record() {
        end_record_();
        if (stop_()) stopped_ = true;
        return !stopped_;
    }

    const char d_;
    Field& field_;
    EndRecord& end_record_;
    Stop& stop_;
    State state_ = RecordStart;
    std::string buf_;        // the field's text, when it is quoted or lies in more than one piece
    bool gathered_ = false;  // some of the field's text is in buf_
    bool quoted_ = false;    // the field began with a quote
    bool stopped_ = false;
};

// Splits the text (the first `skip` bytes left out) with the delimiter d, as Splitter does.
// False for a quoted field left open at the end.
template <class Field, class EndRecord, class Stop>
bool split(const Source& src, std::size_t skip, char d, Field&& field, EndRecord&& end_record, Stop&& stop) {
    Splitter<std::remove_reference_t<Field>, std::remove_reference_t<EndRecord>,
             std::remove_reference_t<Stop>>
        splitter(d, field, end_record, stop);
    each_piece(src, skip, [&](std::string_view piece) { return splitter.feed(piece); });
    return splitter.finish();
}

// How well d splits the first records: the most records (blank lines aside) whose numbers of
// fields, two or more, lie within one of a number they share; 0 when fewer than two records
// do. A title line or a note above or below the
// table does not count against it. `looked` is the number of records looked at.
std::size_t score(const Source& src, std::size_t skip, char d, std::size_t& looked) {
    std::vector<std::size_t> counts;
    std::size_t fields = 0;
    bool blank_record = true;
    // A quoted field left open is judged by the records before it (reading fails on it).
    split(
        src, skip, d,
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
    const Source src = source_of(bytes);
    // The first piece refuses most of what is no text at once (a binary file); the others are
    // looked at as they are read. Its start may state the delimiter.
    std::string first;
    if (const char* why = each_text_piece(src, 0, [&](std::string_view p) {
            first.assign(p.substr(0, 8));
            return false;
        }))
        return open_failure({OpenError::Unrecognised, why});
    std::size_t skip = 0;
    char d = stated_delimiter(first, skip);
    if (d == 0) {
        // Tab, then comma, then semicolon when they split as well.
        std::size_t best = 0, looked = 0;
        for (char c : {'\t', ',', ';'}) {
            std::size_t seen = 0;
            const std::size_t sc = score(src, skip, c, seen);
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
        // Its cells are not wanted, but it must be text all the same.
        if (const char* why = each_text_piece(src, skip, [](std::string_view) { return true; }))
            return open_failure({OpenError::Unrecognised, why});
        return opened(std::move(book));
    }
    SheetBuilder builder("Sheet1");
    std::uint32_t row = 0, col = 0;
    OpenError error = OpenError::None;
    std::string formula;
    auto field = [&](std::string_view f, bool) {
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
    };
    auto end_record = [&] {
        ++row;
        col = 0;
    };
    auto stop = [&] { return error != OpenError::None; };
    Splitter splitter(d, field, end_record, stop);
    const char* why = each_text_piece(src, skip, [&](std::string_view p) { return splitter.feed(p); });
    if (why) return open_failure({OpenError::Unrecognised, why});
    const bool closed = splitter.finish();
    if (error != OpenError::None)
        return open_failure({.error = error, .detail = "sheet too large", .sheet = "Sheet1"});
    if (!closed) return open_failure({OpenError::Damaged, "a quoted field left open at the end"});
    OpenError ferr = OpenError::None;
    std::string fdetail;
    if (!builder.finish(book->sheets[0], ferr, fdetail))
        return open_failure({.error = ferr, .detail = fdetail, .sheet = "Sheet1"});
    return opened(std::move(book));
}

}  // namespace

}  // namespace delimited

OpenResult open_delimited_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return delimited::open_text(bytes, opt); });
}

}  // namespace sheet
