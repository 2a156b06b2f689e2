// BIFF5 / BIFF8 records of an xls workbook stream: the workbook globals (code page, date
// base, formats, cell styles, sheet list, shared strings), then each worksheet's cells.
// Every length and count read from the file is checked against the bytes really present.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "sheet/crypto/ecma376.h"
#include "sheet/number_format.h"
#include "sheet/workbook_dates.h"
#include "sheet/xls/decrypt.h"
#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

constexpr std::uint32_t kXlsRows = 65536;
constexpr std::uint32_t kXlsCols = 256;

// The sheet builder's rule for a full grid, applied before a single cell is stored: a grid
// the cells do not justify is held sparse (rows up to their last cell). The sheets of one
// workbook together may hold up to kWorkbookFreeArea slots (cells of grid, or rows and
// cells of a sparse sheet) whatever they hold, beyond it only as the cells justify.
constexpr std::uint64_t kFreeArea = 4u << 20;
constexpr std::uint64_t kSparseFactor = 16;
constexpr std::uint64_t kWorkbookFreeArea = 4 * kFreeArea;

inline double f64(const char* p) {
    double d;
    std::memcpy(&d, p, 8);  // little-endian host
    return d;
}

double rk_value(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        d = double(std::int32_t(rk) >> 2);
    } else {
        std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return (rk & 1) ? d / 100.0 : d;
}

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// Walks the records of the stream from a position. A stream still being decrypted (dec) is
// read only as far as its bytes are final.
class Records {
public:
    Records(std::string_view s, std::size_t pos, Decryption* dec = nullptr)
        : s_(s), pos_(pos), dec_(dec), ready_(dec ? 0 : std::numeric_limits<std::size_t>::max()) {}
    // False at the end of the stream; overrun() tells whether a record was cut short.
    bool next(Record& r) {
        if (pos_ + 4 > ready_) ready_ = dec_->wait_for(pos_ + 4);
        if (pos_ + 4 > s_.size()) {
            if (pos_ < s_.size()) overrun_ = true;
            pos_ = s_.size();
            return false;
        }
        const std::uint16_t type = u16(s_.data() + pos_);
        const std::uint16_t len = u16(s_.data() + pos_ + 2);
        if (pos_ + 4 + len > ready_) ready_ = dec_->wait_for(pos_ + 4 + len);
        if (pos_ + 4 + len > s_.size()) {
            overrun_ = true;
            pos_ = s_.size();
            return false;
        }
        r.type = type;
        r.data = s_.substr(pos_ + 4, len);
        pos_ += 4 + std::size_t(len);
        return true;
    }
    // Type of the next record without moving (0xFFFF... none: returns false).
    bool peek(std::uint16_t& type) {
        if (pos_ + 4 > ready_) ready_ = dec_->wait_for(pos_ + 4);
        if (pos_ + 4 > s_.size()) return false;
        type = u16(s_.data() + pos_);
        return true;
    }
    bool overrun() const { return overrun_; }
    std::size_t pos() const { return pos_; }

private:
    std::string_view s_;
    std::size_t pos_;
    Decryption* dec_;
    std::size_t ready_;  // bytes final from the start, as far as known
    bool overrun_ = false;
};

// A record's payload followed by the payloads of its CONTINUE records, read as one run of
// bytes, except that character data split between two parts resumes with a fresh option
// byte at the start of the next part.
class Parts {
public:
    explicit Parts(const std::vector<std::string_view>& parts) : p_(parts.data()), n_(parts.size()) {}
    explicit Parts(const std::string_view& one) : p_(&one), n_(1) {}

    bool get(unsigned char* out, std::size_t k) {
        while (k) {
            if (i_ >= n_) return false;
            std::size_t a = p_[i_].size() - pos_;
            if (a == 0) {
                ++i_;
                pos_ = 0;
                continue;
            }
            std::size_t t = std::min(a, k);
            std::memcpy(out, p_[i_].data() + pos_, t);
            out += t;
            pos_ += t;
            k -= t;
        }
        return true;
    }
    bool skip(std::uint64_t k) {
        while (k) {
            if (i_ >= n_) return false;
            std::size_t a = p_[i_].size() - pos_;
            if (a == 0) {
                ++i_;
                pos_ = 0;
                continue;
            }
            std::size_t t = std::size_t(std::min<std::uint64_t>(a, k));
            pos_ += t;
            k -= t;
        }
        return true;
    }
    bool u8(unsigned& v) {
        unsigned char b[1];
        if (!get(b, 1)) return false;
        v = b[0];
        return true;
    }
    bool u16v(unsigned& v) {
        unsigned char b[2];
        if (!get(b, 2)) return false;
        v = unsigned(b[0]) | (unsigned(b[1]) << 8);
        return true;
    }
    bool u32v(std::uint32_t& v) {
        unsigned char b[4];
        if (!get(b, 4)) return false;
        v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
            (std::uint32_t(b[3]) << 24);
        return true;
    }
    // cch characters, one byte (Latin-1) or two (UTF-16LE) each.
    bool chars(std::size_t cch, bool wide, std::string& out) {
        while (cch) {
            if (i_ >= n_) return false;
            std::size_t a = p_[i_].size() - pos_;
            if (a == 0) {
                // The characters go on in the next part, which starts with its option byte.
                do {
                    if (++i_ >= n_) return false;
                } while (p_[i_].empty());
                wide = (static_cast<unsigned char>(p_[i_][0]) & 1) != 0;
                pos_ = 1;
                continue;
            }
            const std::size_t w = wide ? 2 : 1;
            std::size_t take = std::min(cch, a / w);
            if (take == 0) return false;  // half a character: broken
            const auto* q = reinterpret_cast<const unsigned char*>(p_[i_].data() + pos_);
            if (wide) append_utf16le(q, take, out);
            else append_latin1(q, take, out);
            pos_ += take * w;
            cch -= take;
        }
        return true;
    }
    // A BIFF8 string: character count (1 or 2 bytes), option byte, optional run count and
    // phonetic size, the characters, then the runs and the phonetic block (skipped).
    bool unicode_string(int len_bytes, std::string& out) {
        unsigned cch = 0, opt = 0;
        if (len_bytes == 1 ? !u8(cch) : !u16v(cch)) return false;
        if (!u8(opt)) return cch == 0;  // some writers leave out the options of an empty text
        unsigned runs = 0;
        std::uint32_t ext = 0;
        if ((opt & 0x08) && !u16v(runs)) return false;
        if ((opt & 0x04) && !u32v(ext)) return false;
        if (!chars(cch, (opt & 1) != 0, out)) return false;
        // Runs and the phonetic block may be cut off at the very end of the data; the text
        // itself is complete by then.
        skip(std::uint64_t(runs) * 4);
        skip(ext);
        return true;
    }
    bool at_end() const {
        for (std::size_t j = i_; j < n_; ++j)
            if (p_[j].size() > (j == i_ ? pos_ : 0)) return false;
        return true;
    }

private:
    const std::string_view* p_;
    std::size_t n_;
    std::size_t i_ = 0, pos_ = 0;
};

struct SheetEntry {
    std::string name;
    std::uint32_t pos = 0;
    unsigned type = 0;  // 0 worksheet (or dialog sheet), 1 macro sheet, 2 chart, 6 VBA module
};

enum class CellKind : std::uint8_t { None, Number, Text, Bool, Error };

class Reader {
public:
    // dec: s is an encrypted workbook's stream decrypted (decrypt.cpp), whose FILEPASS
    // record is left in place; its bytes are read as far as they are final.
    Reader(std::string_view s, const OpenOptions& opt, Decryption* dec = nullptr)
        : s_(s), opt_(opt), steps_left_(2 * std::uint64_t(s.size()) + 1000), dec_(dec) {}

    OpenResult run();

private:
    bool globals(OpenError& err, std::string& detail);
    void read_sst(Records& recs, std::string_view first);
    void collect_continues(Records& recs, std::string_view first, std::vector<std::string_view>& parts);
    void byte_string(std::string_view bytes, std::string& out) { cp_.decode(bytes, out); }
    // Sheet substreams.
    struct Scan {
        bool ok = false;      // starts with a worksheet (or dialog sheet) BOF
        bool dialog = false;  // the sheet options say dialog sheet
        bool truncated = false;
        std::uint32_t max_row = 0, max_col = 0;
        std::uint64_t cells = 0;
    };
    Scan scan_sheet(std::uint32_t pos, bool full);
    // The slots a scanned sheet will hold once built: its grid, or its rows and cells.
    static std::uint64_t held_by(const Scan& sc) {
        if (!sc.cells) return 0;
        const std::uint64_t rows = std::uint64_t(sc.max_row) + 1;
        const std::uint64_t area = rows * (std::uint64_t(sc.max_col) + 1);
        return area <= kFreeArea || area <= kSparseFactor * sc.cells ? area : rows + sc.cells;
    }
    void read_sheet(std::uint32_t pos, const Scan& scan, SheetBuilder& b);
    // The style index of the oldest cell records: the low six bits of their first attribute
    // byte (63 points to an IXFE record, taken as no style).
    static unsigned attr_xf(const char* d) {
        const unsigned x = static_cast<unsigned char>(d[4]) & 0x3F;
        return x == 0x3F ? 0 : x;
    }
    // The value of a number cell of style xf and its type: a date when the style shows dates or
    // times (the value then carries the style's date format, its number unchanged), else a number.
    CellValue number(double d, unsigned xf, CellType& t) const {
        CellValue v = CellValue::decimal(d);
        const FormatId f = xf < xf_date_.size() ? xf_date_[xf] : 0;
        t = f ? CellType::Date : CellType::Number;
        v.set_format(f);
        return v;
    }

    // Sheets are walked a few times each (a look, a count, the reading). Entries that point
    // into one another could make that endless; no honest workbook needs more steps than this.
    bool step(Records& recs, Record& r) {
        if (steps_left_ == 0) {
            exhausted_ = true;
            return false;
        }
        --steps_left_;
        return recs.next(r);
    }

    std::string_view s_;
    const OpenOptions& opt_;
    std::uint64_t steps_left_ = 0;
    bool exhausted_ = false;
    Decryption* dec_ = nullptr;
    bool biff8_ = true;
    bool date1904_ = false;
    CodePage cp_;
    std::vector<std::uint16_t> xf_format_;
    // FORMAT records: index, and the code of a date or time format (empty for any other).
    std::vector<std::pair<std::uint16_t, std::string>> formats_;
    std::vector<FormatId> xf_date_;   // each style's date or time format, 0 where it shows none
    std::vector<SheetEntry> sheets_;  // every sheet of the workbook, worksheets or not
    std::size_t globals_end_ = 0;
    std::vector<CellValue> sst_;
    struct Pending {
        std::uint32_t col;
        CellType type;
        CellValue value;
    };
    std::vector<Pending> row_;             // cells of the row being read
    std::vector<std::string_view> parts_;  // scratch for CONTINUE runs
    std::string text_;                     // scratch for decoding
};

void Reader::collect_continues(Records& recs, std::string_view first, std::vector<std::string_view>& parts) {
    parts.clear();
    parts.push_back(first);
    std::uint16_t t;
    Record r;
    while (recs.peek(t) && t == rCONTINUE && recs.next(r)) parts.push_back(r.data);
}

void Reader::read_sst(Records& recs, std::string_view first) {
    collect_continues(recs, first, parts_);
    Parts p(parts_);
    std::uint32_t total = 0, unique = 0;  // counts as the file states them
    if (!p.u32v(total) || !p.u32v(unique)) return;
    std::size_t bytes = 0;
    for (auto& v : parts_) bytes += v.size();
    // Never trust the count: each string takes at least three bytes.
    sst_.reserve(std::min<std::size_t>(unique, bytes / 3));
    // Some writers get the count wrong: read every string there is.
    while (!p.at_end()) {
        text_.clear();
        if (!p.unicode_string(2, text_)) break;
        sst_.push_back(CellValue::text(text_));
    }
}

bool Reader::globals(OpenError& err, std::string& detail) {
    Records recs(s_, 0, dec_);
    Record r;
    if (!recs.next(r)) {
        err = OpenError::Damaged;
        detail = "no records";
        return false;
    }
    if (r.type == rBOF2 || r.type == rBOF3 || r.type == rBOF4) {
        err = OpenError::UnsupportedVersion;
        return false;
    }
    if (r.type != rBOF || r.data.size() < 4) {
        err = OpenError::Damaged;
        detail = "no BOF record";
        return false;
    }
    const std::uint16_t version = u16(r.data.data());
    if (version == 0x0600) {
        biff8_ = true;
    } else if (version == 0x0500) {
        biff8_ = false;
    } else {
        err = OpenError::UnsupportedVersion;
        return false;
    }
    if (!biff8_) cp_.set(1252);

    bool seen_eof = false;
    while (!seen_eof && recs.next(r)) {
        const char* d = r.data.data();
        const std::size_t n = r.data.size();
        switch (r.type) {
        case rEOF: seen_eof = true; break;
        case rFILEPASS:
            if (dec_) break;
            err = OpenError::PasswordProtected;
            return false;
        case rCODEPAGE:
            if (n >= 2 && !biff8_) cp_.set(u16(d));
            break;
        case rDATEMODE:
            if (n >= 2) date1904_ = u16(d) != 0;
            break;
        case rXF:
            if (n >= 4) xf_format_.push_back(u16(d + 2));
            break;
        case rFORMAT: {
            if (n < 3) break;
            const std::uint16_t idx = u16(d);
            text_.clear();
            if (biff8_) {
                const std::string_view one = r.data.substr(2);
                Parts p(one);
                if (!p.unicode_string(2, text_)) break;
            } else {
                const std::size_t len = static_cast<unsigned char>(d[2]);
                byte_string(r.data.substr(3, std::min(len, n - 3)), text_);
            }
            formats_.emplace_back(
                idx, is_date_format_code(text_) ? text_.substr(0, kMaxFormatCode + 1) : std::string());
            break;
        }
        case rBOUNDSHEET: {
            if (n < 8) break;
            const std::uint32_t pos = u32(d);
            SheetEntry e;
            e.pos = pos;
            e.type = static_cast<unsigned char>(d[5]);
            if (biff8_) {
                const std::string_view one = r.data.substr(6);
                Parts p(one);
                p.unicode_string(1, e.name);
            } else {
                const std::size_t len = static_cast<unsigned char>(d[6]);
                byte_string(r.data.substr(7, std::min(len, n - 7)), e.name);
            }
            sheets_.push_back(std::move(e));
            break;
        }
        case rSST:
            if (biff8_) read_sst(recs, r.data);
            break;
        default: break;
        }
    }
    globals_end_ = recs.pos();
    if (!seen_eof && recs.overrun()) {
        err = OpenError::Damaged;
        detail = "workbook records cut short";
        return false;
    }

    // Which cell styles show dates, and in which format: the format's own code where the
    // workbook defines it, the built-in table otherwise.
    // A code is interned only when a style uses it.
    xf_date_.assign(xf_format_.size(), 0);
    std::vector<std::int32_t> defined(65536, -1);  // the FORMAT record of each index (the last)
    for (std::size_t k = 0; k < formats_.size(); ++k) defined[formats_[k].first] = std::int32_t(k);
    WorkbookFormats formats;
    std::vector<std::int32_t> resolved(formats_.size(), -1);  // each record's id, once looked up
    for (std::size_t i = 0; i < xf_format_.size(); ++i) {
        const std::uint16_t f = xf_format_[i];
        if (defined[f] >= 0) {
            std::int32_t& id = resolved[std::size_t(defined[f])];
            if (id < 0) id = formats.intern(formats_[std::size_t(defined[f])].second);
            xf_date_[i] = FormatId(id);
        } else if (is_date_format_id(f)) {
            xf_date_[i] = builtin_date_format(f);
        }
    }
    formats_.clear();
    return true;
}

Reader::Scan Reader::scan_sheet(std::uint32_t pos, bool full) {
    Scan sc;
    if (pos >= s_.size()) return sc;
    Records recs(s_, pos, dec_);
    Record r;
    if (!recs.next(r) || r.type != rBOF || r.data.size() < 4) return sc;
    // The sheet list said worksheet; believe it unless the sheet's own BOF says chart,
    // macro sheet, module or workbook globals.
    const std::uint16_t dt = u16(r.data.data() + 2);
    if (dt == 0x0020 || dt == 0x0040 || dt == 0x0006 || dt == 0x0005 || dt == 0x0100) return sc;
    sc.ok = true;
    int depth = 1;
    bool any = false;
    auto cell = [&](std::uint32_t row, std::uint32_t col, std::size_t count) {
        if (row >= kXlsRows || col >= kXlsCols) return;
        if (!any || row > sc.max_row) sc.max_row = row;
        if (!any || col > sc.max_col) sc.max_col = col;
        any = true;
        sc.cells += count;
    };
    while (step(recs, r)) {
        const char* d = r.data.data();
        const std::size_t n = r.data.size();
        if (r.type == rBOF) {
            ++depth;
            continue;
        }
        if (r.type == rEOF) {
            if (--depth == 0) break;
            continue;
        }
        if (depth != 1) continue;
        switch (r.type) {
        case rWSBOOL:
            if (n >= 2 && (u16(d) & 0x0010)) sc.dialog = true;
            if (!full) return sc;
            break;
        case rNUMBER:
        case rRK:
        case rLABELSST:
        case rLABEL:
        case rRSTRING:
        case rBOOLERR:
        case rFORMULA:
        case rFORMULA3:
        case rFORMULA4:
        case rINTEGER2:
        case rNUMBER2:
        case rLABEL2:
        case rBOOLERR2:
            if (!full) return sc;
            if (n >= 6) cell(u16(d), u16(d + 2), 1);
            break;
        case rMULRK:
            if (!full) return sc;
            if (n >= 6) {
                const std::uint32_t row = u16(d), first = u16(d + 2);
                const std::size_t count = (n - 6) / 6;
                if (count && first < kXlsCols) {
                    const std::size_t inside = std::min<std::size_t>(count, kXlsCols - first);
                    cell(row, first + std::uint32_t(inside) - 1, inside);
                    cell(row, first, 0);
                }
            }
            break;
        default: break;
        }
    }
    if (depth > 0 && recs.overrun()) sc.truncated = true;
    if (!any) sc.max_row = sc.max_col = 0;
    return sc;
}

void Reader::read_sheet(std::uint32_t pos, const Scan& scan, SheetBuilder& b) {
    if (scan.cells) b.reserve(scan.max_row + 1, scan.max_col + 1);
    Records recs(s_, pos, dec_);
    Record r;
    recs.next(r);  // the BOF, checked by the scan
    int depth = 1;
    // A formula whose result is a string: the text follows in a STRING record.
    bool pending = false;
    std::uint32_t prow = 0, pcol = 0;

    // The cells of one row are gathered first and then handed over widest first, so that
    // each row of the sheet is allocated once at its full width instead of growing cell by
    // cell. A cell that appears twice keeps its later value.
    row_.clear();
    std::uint32_t cur_row = 0;
    auto flush = [&] {
        if (row_.empty()) return;
        std::size_t widest = 0;
        for (std::size_t i = 1; i < row_.size(); ++i)
            if (row_[i].col > row_[widest].col) widest = i;
        if (row_.size() > 1) b.set(cur_row, row_[widest].col, row_[widest].value, row_[widest].type);
        for (Pending& p : row_) b.set(cur_row, p.col, std::move(p.value), p.type);
        row_.clear();
    };
    auto put = [&](std::uint32_t row, std::uint32_t col, CellValue v, CellType t) {
        if (row >= kXlsRows || col >= kXlsCols) return;
        if (row != cur_row) {
            flush();
            cur_row = row;
        }
        row_.push_back(Pending{col, t, std::move(v)});
    };
    auto put_number = [&](std::uint32_t row, std::uint32_t col, double d, unsigned xf) {
        CellType t;
        CellValue v = number(d, xf, t);
        put(row, col, std::move(v), t);
    };
    while (step(recs, r)) {
        const char* d = r.data.data();
        const std::size_t n = r.data.size();
        if (r.type == rBOF) {
            ++depth;
            continue;
        }
        if (r.type == rEOF) {
            if (--depth == 0) break;
            continue;
        }
        if (depth != 1) continue;
        switch (r.type) {
        case rNUMBER:
            if (n >= 14) put_number(u16(d), u16(d + 2), f64(d + 6), u16(d + 4));
            pending = false;
            break;
        case rRK:
            if (n >= 10) put_number(u16(d), u16(d + 2), rk_value(u32(d + 6)), u16(d + 4));
            pending = false;
            break;
        case rMULRK: {
            pending = false;
            if (n < 6) break;
            const std::uint32_t row = u16(d), first = u16(d + 2);
            const std::size_t count = (n - 6) / 6;
            for (std::size_t i = 0; i < count; ++i) {
                const char* q = d + 4 + 6 * i;
                put_number(row, first + std::uint32_t(i), rk_value(u32(q + 2)), u16(q));
            }
            break;
        }
        case rLABELSST:
            pending = false;
            if (n >= 10) {
                const std::uint32_t i = u32(d + 6);
                if (i < sst_.size()) put(u16(d), u16(d + 2), sst_[i], CellType::Text);
            }
            break;
        case rLABEL:
        case rRSTRING: {
            pending = false;
            if (n < 8) break;
            text_.clear();
            if (biff8_) {
                // Some writers go past the record's size limit and continue the text in
                // CONTINUE records, as for shared strings.
                collect_continues(recs, r.data.substr(6), parts_);
                Parts p(parts_);
                if (!p.unicode_string(2, text_)) break;
            } else {
                const std::size_t len = u16(d + 6);
                byte_string(r.data.substr(8, std::min(len, n - 8)), text_);
            }
            put(u16(d), u16(d + 2), CellValue::text(text_), CellType::Text);
            break;
        }
        case rBOOLERR:
            pending = false;
            if (n >= 8) {
                const unsigned v = static_cast<unsigned char>(d[6]);
                if (d[7]) put(u16(d), u16(d + 2), error_value(v), CellType::Error);
                else put(u16(d), u16(d + 2), CellValue::integer(v ? 1 : 0), CellType::Boolean);
            }
            break;
        case rINTEGER2:
            pending = false;
            if (n >= 9) put_number(u16(d), u16(d + 2), u16(d + 7), attr_xf(d));
            break;
        case rNUMBER2:
            pending = false;
            if (n >= 15) put_number(u16(d), u16(d + 2), f64(d + 7), attr_xf(d));
            break;
        case rLABEL2: {
            pending = false;
            if (n < 8) break;
            const std::size_t len = static_cast<unsigned char>(d[7]);
            text_.clear();
            byte_string(r.data.substr(8, std::min(len, n - 8)), text_);
            put(u16(d), u16(d + 2), CellValue::text(text_), CellType::Text);
            break;
        }
        case rBOOLERR2:
            pending = false;
            if (n >= 9) {
                const unsigned v = static_cast<unsigned char>(d[7]);
                if (d[8]) put(u16(d), u16(d + 2), error_value(v), CellType::Error);
                else put(u16(d), u16(d + 2), CellValue::integer(v ? 1 : 0), CellType::Boolean);
            }
            break;
        case rFORMULA:
        case rFORMULA3:
        case rFORMULA4: {
            // The three kinds share their first 14 bytes: position, style, cached result.
            pending = false;
            if (n < 14) break;
            const std::uint32_t row = u16(d), col = u16(d + 2);
            if (u16(d + 12) != 0xFFFF) {
                put_number(row, col, f64(d + 6), u16(d + 4));
                break;
            }
            switch (static_cast<unsigned char>(d[6])) {
            case 0:  // text: in the STRING record that follows
                pending = true;
                prow = row;
                pcol = col;
                break;
            case 1: put(row, col, CellValue::integer(d[8] ? 1 : 0), CellType::Boolean); break;
            case 2:
                put(row, col, error_value(unsigned(static_cast<unsigned char>(d[8]))), CellType::Error);
                break;
            case 3:  // the empty text
                put(row, col, CellValue(), CellType::Text);
                break;
            default: break;
            }
            break;
        }
        case rSTRING2: {
            // The oldest form: a one-byte length and the bytes in the workbook's code page.
            if (!pending) break;
            pending = false;
            if (n < 1) break;
            const std::size_t len = static_cast<unsigned char>(d[0]);
            text_.clear();
            byte_string(r.data.substr(1, std::min(len, n - 1)), text_);
            put(prow, pcol, CellValue::text(text_), CellType::Text);
            break;
        }
        case rSTRING: {
            if (!pending) break;
            pending = false;
            text_.clear();
            if (biff8_) {
                collect_continues(recs, r.data, parts_);
                Parts p(parts_);
                if (!p.unicode_string(2, text_)) break;
            } else {
                if (n < 2) break;
                const std::size_t len = u16(d);
                byte_string(r.data.substr(2, std::min(len, n - 2)), text_);
            }
            put(prow, pcol, CellValue::text(text_), CellType::Text);
            break;
        }
        case rBLANK:
        case rMULBLANK:
            // A formatted cell without a value: it does not count.
            pending = false;
            break;
        default: break;  // shared formulas, arrays, notes... keep a pending string formula
        }
    }
    flush();
}

OpenResult Reader::run() {
    OpenError err = OpenError::None;
    std::string detail;
    if (!globals(err, detail)) return open_failure({err, detail});

    auto book = std::make_unique<Workbook>();
    book->date1904 = date1904_;
    // The sheets in workbook order as a desktop suite shows their tabs and as the user counts
    // them: worksheets and dialog sheets (worksheet substreams with the dialog flag in their
    // sheet options; their cells, if any, are read like a worksheet's). Charts, macro
    // sheets, VBA modules and entries that do not lead to a worksheet substream are left out;
    // so are dialog sheets where the caller asks for worksheets only.
    // Where a sheet's recorded position does not hold a BOF record (some writers get it
    // wrong), the sheet's substream is taken by its place in the stream instead.
    std::vector<std::uint32_t> found;
    {
        Records recs(s_, globals_end_, dec_);
        Record r;
        int depth = 0;
        std::size_t at = recs.pos();
        while (found.size() < sheets_.size() && step(recs, r)) {
            if (r.type == rBOF) {
                if (depth == 0) found.push_back(std::uint32_t(at));
                ++depth;
            } else if (r.type == rEOF && depth > 0) {
                --depth;
            }
            at = recs.pos();
        }
    }
    // First which entries are worksheets and how far their cells reach, so that an absurd
    // workbook is refused before anything is built.
    struct Planned {
        const SheetEntry* entry;
        bool read;
        Scan scan;
    };
    std::vector<Planned> plan;
    int index = 0;
    std::uint64_t total_held = 0, total_cells = 0;
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        SheetEntry& e = sheets_[i];
        if (dec_) dec_->wait_for(std::size_t(e.pos) + 4);
        const bool bof_there = e.pos < s_.size() && s_.size() - e.pos >= 4 && u16(s_.data() + e.pos) == rBOF;
        if (!bof_there && i < found.size()) e.pos = found[i];
        if (e.type != 0) continue;  // chart, macro sheet, VBA module: not worksheets
        // A quick look (up to the sheet options or the first cell): a chart substream behind
        // a worksheet entry is left out too, and it tells a dialog sheet.
        Scan sc = scan_sheet(e.pos, false);
        if (!sc.ok || (sc.dialog && opt_.worksheets_only)) continue;
        const bool read = opt_.only_sheet < 0 || index == opt_.only_sheet;
        ++index;
        if (read) {
            sc = scan_sheet(e.pos, true);
            if (sc.truncated)
                return open_failure(
                    {.error = OpenError::Damaged, .detail = "sheet records cut short", .sheet = e.name});
            if (sc.cells) {
                // What the sheet will hold, as the builder decides it: the full grid, or
                // where a few cells spread over a vast extent, its rows each up to their
                // last cell. One sheet is bounded by the format (65,536 x 256); the sheets
                // together may not hold far more than their cells justify (say a hundred
                // entries pointing at one sparse sheet).
                total_held += held_by(sc);
                total_cells += sc.cells;
                if (total_held > kWorkbookFreeArea && total_held > kSparseFactor * total_cells)
                    return open_failure({.error = OpenError::TooLarge,
                                         .detail = "sheets too large together",
                                         .sheet = e.name});
            }
        }
        plan.push_back(Planned{&e, read, sc});
    }
    if (exhausted_) return open_failure({OpenError::Damaged, "sheet records overlap"});
    // The sheets read share one limit on their extents.
    std::uint64_t area_left = SheetBuilder::kMaxArea;
    for (const Planned& p : plan) {
        SheetBuilder b(p.entry->name, area_left);
        if (p.read) read_sheet(p.entry->pos, p.scan, b);
        if (b.too_large())
            return open_failure(
                {.error = OpenError::TooLarge, .detail = "sheet too large", .sheet = p.entry->name});
        Sheet sh;
        OpenError ferr = OpenError::None;
        std::string why;
        if (!b.finish(sh, ferr, why))
            return open_failure({.error = ferr, .detail = why, .sheet = p.entry->name});
        area_left -= std::min(area_left, b.held());
        book->sheets.push_back(std::move(sh));
    }
    if (exhausted_) return open_failure({OpenError::Damaged, "sheet records overlap"});
    return opened(std::move(book));
}

}  // namespace

OpenResult read_biff(std::string_view stream, const OpenOptions& opt) {
    // An encrypted workbook is read from a decrypted copy of its stream, in memory, right
    // behind the decryption as it goes on.
    Decryption dec = decrypt_workbook_stream(stream, opt.password, true);
    if (dec.encrypted && dec.error != OpenError::None) {
        Failure f{dec.error, std::move(dec.detail)};
        if (dec.unsupported) f.reason = Reason::UnsupportedEncryption;
        return open_failure(std::move(f));
    }
    if (!dec.encrypted) return Reader(stream, opt).run();
    OpenResult read = Reader(dec.stream, opt, &dec).run();
    if (!dec.finish()) return open_failure({OpenError::Damaged, dec.detail + ": decryption failed"});
    return read;
}

}  // namespace sheet::xls

namespace sheet {

namespace {

OpenResult open_xls(std::string_view bytes, const OpenOptions& opt) {
    // BIFF2/3/4 workbooks are bare record streams without a compound document around them;
    // they begin with their BOF record. Read them (and any bare BIFF5/8 stream) as they are.
    static constexpr unsigned char kOle[4] = {0xD0, 0xCF, 0x11, 0xE0};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kOle, 4) != 0) {
        const std::uint16_t t = xls::u16(bytes.data());
        if (t == xls::rBOF || t == xls::rBOF2 || t == xls::rBOF3 || t == xls::rBOF4)
            return xls::read_biff(bytes, opt);
    }
    xls::StreamResult st = xls::read_workbook_stream(bytes);
    if (st.encrypted_package) return crypto::open_encrypted_package(st.encryption_info, st.package, opt);
    if (st.error != OpenError::None) return open_failure({st.error, std::move(st.detail)});
    return xls::read_biff(st.view, opt);
}

}  // namespace

OpenResult open_xls_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return open_xls(bytes, opt); });
}

}  // namespace sheet
