// The sheet parts of an xlsx package: the fast scanner's handler for a sheet's cells (each
// cell's reference, type, style and value made into a cell value with its type code), and
// where the cells go: straight into the sheet being built, or, for a big sheet, in batches
// from a second thread that scans (and inflates) while this one builds the rows.
//
// Choices on damaged input: a cell reference that is not one (A0, 1A, a row or a column
// alone, letters past any column), one beyond the largest sheet (XFD1048576) and a shared
// string index that is out of range make the sheet Damaged (a reader that skipped them, or
// put the value in the next column, would silently lose or move data); a cell without a
// reference follows the one before it. A numeric cell whose value is not a number keeps its
// text; an error value that no older file format knows (such as #SPILL!) reads as #N/A.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "sheet/workbook_dates.h"
#include "sheet/xlsx/handoff.h"
#include "sheet/xlsx/parts.h"
#include "sheet/xlsx/xlsx_internal.h"

namespace sheet::xlsx {

// A1-style reference: column letters then row digits (either may be missing). False on
// anything else. Column and row are 0-based; -1 where absent.
bool parse_ref(std::string_view ref, std::int64_t& row, std::int64_t& col) {
    std::size_t i = 0;
    std::int64_t c = 0;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + (ch - 'A' + 1);
        if (c > 100000000) return false;
        ++i;
    }
    std::int64_t r = 0;
    const std::size_t digits_at = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > 100000000000LL) return false;
        ++i;
    }
    if (i != ref.size() || (digits_at == 0 && i == 0)) return false;
    col = digits_at > 0 ? c - 1 : -1;
    row = i > digits_at ? r - 1 : -1;
    if (i > digits_at && r == 0) return false;
    return true;
}

// Plain decimals of at most 15 significant digits and 22 fraction digits ("-123.45"), the
// usual content of a number cell: the digits as an integer are exact in a double, and so is
// the power of ten, so one division gives the correctly rounded value. Anything else (an
// exponent, more digits) is left to the general parser.
bool quick_decimal(std::string_view s, double& out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::size_t i = 0;
    const bool neg = !s.empty() && s[0] == '-';
    if (neg) ++i;
    std::uint64_t m = 0;
    int digits = 0, frac = -1;
    bool any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (m == 0 && c == '0') {
                if (frac >= 0) ++frac;
                continue;  // leading zeros are not significant
            }
            if (++digits > 15) return false;
            m = m * 10 + std::uint64_t(c - '0');
            if (frac >= 0) ++frac;
        } else if (c == '.' && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    if (!any || frac > 22) return false;
    double d = double(m);
    if (frac > 0) d /= kPow10[frac];
    out = neg ? -d : d;
    return true;
}

namespace {

// Where the scan of a sheet puts its cells: straight into the builder, or, for a big sheet,
// in batches from a second thread that scans (and inflates) while the calling thread builds
// the rows. Taking the rows' memory from the system costs about as much as the scan, and
// it is cheapest on the calling thread. Either way the builder sees the same calls in the
// same order, so the sheet and its failures are the same.
class CellOutput {
public:
    CellOutput(SheetBuilder& b, const std::vector<CellValue>& sst) : builder_(b), sst_(sst) {}
    CellOutput(const CellOutput&) = delete;
    CellOutput& operator=(const CellOutput&) = delete;

    // Runs scan() (which passes its cells to this output) on a second thread and builds the
    // cells on this one as they come; returns what scan() returned. An exception of either
    // thread is thrown here once both have done. Without a thread to be had, all of it runs
    // here.
    template <class Scan>
    bool scan_aside(Scan&& scan) {
        for (auto& b : batches_) b.reserve(kBatch);
        bool result = false;
        std::exception_ptr scan_failure;
        aside_ = true;
        const bool ran = run_aside(
            ring_, [&] { result = scan(); }, [&] { push_end(); }, [&] { build(); }, scan_failure);
        if (!ran) {
            aside_ = false;
            return scan();
        }
        // A refused cell came before whatever went wrong in the scan after it.
        if (scan_failure && !too_large_) std::rethrow_exception(scan_failure);
        return result;
    }

    // Each returns false once the builder has refused a cell (the sheet is too large): the
    // scan stops there.
    bool reserve(std::uint32_t rows) {
        if (!aside_) {
            builder_.reserve(rows, 0);
            return true;
        }
        return push({rows, 0, Cell::Reserve, CellType::Empty, {}});
    }
    bool set(std::uint32_t r, std::uint32_t c, CellValue v, CellType t) {
        if (!aside_) return apply_set(r, c, std::move(v), t);
        return push({r, std::uint16_t(c), Cell::Value, t, std::move(v)});
    }
    // The shared string at idx (< the table's size). Its copy is taken on the scanning side,
    // which has the time to spare.
    bool set_shared(std::uint32_t r, std::uint32_t c, std::size_t idx) {
        if (!aside_) return apply_set(r, c, sst_[idx], CellType::Text);
        return push({r, std::uint16_t(c), Cell::Value, CellType::Text, sst_[idx]});
    }

    // A cell was refused: the sheet is too large (this comes before any failure the scan
    // met after that cell).
    bool too_large() const { return too_large_; }

private:
    struct Cell {
        enum Kind : std::uint8_t { Value, Reserve, End };
        std::uint32_t row;  // Reserve: the row count hint
        std::uint16_t col;  // below kMaxCols
        static_assert(kMaxCols <= 65536);
        Kind kind;
        CellType type;
        CellValue value;
    };
    static constexpr std::size_t kBatch = 1024;  // cells handed over at once (24 KiB)
    static constexpr std::size_t kSlots = 8;

    bool apply_set(std::uint32_t r, std::uint32_t c, CellValue v, CellType t) {
        if (!builder_.set(r, c, std::move(v), t) && builder_.too_large()) too_large_ = true;
        return !too_large_;
    }

    // The scanning thread's side.
    bool push(Cell&& cell) {
        if (stopped_) return false;
        std::vector<Cell>& batch = batches_[tail_];
        batch.push_back(std::move(cell));
        if (batch.size() < kBatch) return true;
        ring_.fill();
        tail_ = (tail_ + 1) % kSlots;
        if (!ring_.wait_free()) stopped_ = true;  // the builder has stopped
        return !stopped_;
    }
    void push_end() {
        if (stopped_) return;
        batches_[tail_].push_back({0, 0, Cell::End, CellType::Empty, {}});
        ring_.fill();
    }

    // The building side: applies the batches in turn until the end or a refused cell.
    void build() {
        for (std::size_t head = 0;; head = (head + 1) % kSlots) {
            ring_.wait_filled();  // only this side stops the exchange
            std::vector<Cell>& batch = batches_[head];
            for (Cell& cell : batch) {
                switch (cell.kind) {
                case Cell::Reserve: builder_.reserve(cell.row, 0); break;
                case Cell::Value: apply_set(cell.row, cell.col, std::move(cell.value), cell.type); break;
                case Cell::End: return;
                }
                if (too_large_) {
                    ring_.stop();
                    return;
                }
            }
            batch.clear();
            ring_.take();
        }
    }

    SheetBuilder& builder_;
    const std::vector<CellValue>& sst_;
    bool aside_ = false;      // cells come in batches from the scanning thread
    bool too_large_ = false;  // the building side's
    bool stopped_ = false;    // the scanning side's: no more cells are handed over
    Handoff<kSlots> ring_;
    std::vector<Cell> batches_[kSlots];
    std::size_t tail_ = 0;  // the batch being filled
};

enum class CellKind : std::uint8_t { Number, Shared, Str, Inline, Bool, Error, Date };

struct SheetHandler {
    SheetHandler(CellOutput& o, const std::vector<CellValue>& s, const std::vector<FormatId>& ds, bool d1904)
        : out(o), sst(s), date_styles(ds), date1904(d1904) {}
    CellOutput& out;
    const std::vector<CellValue>& sst;
    const std::vector<FormatId>& date_styles;
    bool date1904;
    std::uint64_t max_rows_hint = 0;

    bool in_sheet_data = false;
    bool in_c = false, in_is = false;
    enum { kNone, kV, kT } capture = kNone;
    int rph = 0;
    std::int64_t row = -1;      // current row (0-based)
    std::int64_t next_col = 0;  // column of a cell without reference
    std::int64_t cell_row = 0, cell_col = 0;
    CellKind kind = CellKind::Number;
    FormatId date_style = 0;  // the cell's date or time format, 0 for none
    bool has_v = false, has_is = false;
    std::string v, is;
    std::string scratch;
    const char* error = nullptr;  // set when the data is damaged
    std::uint64_t items_left = kFreeItems;
    bool too_large = false;  // more cells, or a longer text, than the part can honestly hold

    bool fail(const char* why) {
        error = why;
        return false;
    }

    bool start(std::string_view q, const XmlAttr* attrs, int na, bool) {
        const std::string_view ln = local_name(q);
        if (!in_sheet_data) {
            if (named(ln, "sheetData")) {
                in_sheet_data = true;
            } else if (named(ln, "dimension")) {
                // Only a hint for the row count; it may lie, and it is capped by what the
                // part could hold (a row takes more than 16 bytes of XML).
                for (int i = 0; i < na; ++i) {
                    if (attrs[i].name != "ref") continue;
                    const std::string_view ref = attrs[i].value;
                    const std::size_t colon = ref.find(':');
                    std::int64_t r = -1, c = -1;
                    if (parse_ref(trim(colon == std::string_view::npos ? ref : ref.substr(colon + 1)), r,
                                  c) &&
                        r > 0 &&
                        !out.reserve(
                            std::uint32_t(std::min<std::uint64_t>(std::uint64_t(r) + 1, max_rows_hint))))
                        return false;
                }
            }
            return true;
        }
        if (named(ln, "c")) return start_cell(attrs, na);
        if (named(ln, "v")) {
            if (in_c) {
                capture = kV;
                has_v = true;
                v.clear();
            }
        } else if (named(ln, "t")) {
            if (in_is && rph == 0) capture = kT;
        } else if (named(ln, "is")) {
            if (in_c) {
                in_is = true;
                has_is = true;
                is.clear();
            }
        } else if (named(ln, "rPh")) {
            ++rph;
        } else if (named(ln, "row")) {
            std::int64_t r = row + 1;
            for (int i = 0; i < na; ++i) {
                if (named(attrs[i].name, "r")) {
                    std::uint64_t n;
                    if (parse_uint(attrs[i].value, n) && n >= 1)
                        r = std::int64_t(std::min<std::uint64_t>(n, 1ull << 40)) - 1;
                }
            }
            if (r >= std::int64_t(kMaxRows)) return fail("row beyond the sheet's limits");
            row = r;
            next_col = 0;
        }
        return true;
    }

    bool start_cell(const XmlAttr* attrs, int na) {
        in_c = true;
        in_is = false;
        capture = kNone;
        rph = 0;
        has_v = has_is = false;
        kind = CellKind::Number;
        date_style = 0;
        std::int64_t r = row < 0 ? 0 : row, c = next_col;
        for (int i = 0; i < na; ++i) {
            const std::string_view n = attrs[i].name;
            if (n.size() != 1) continue;
            const std::string_view val = attrs[i].value;
            if (n[0] == 'r') {
                // A reference the cell cannot be placed by would put its value in some other
                // cell: the sheet is damaged (a cell without one follows the cell before it).
                std::int64_t rr, cc;
                if (!parse_ref(trim(val), rr, cc) || rr < 0 || cc < 0) return fail("bad cell reference");
                r = rr;
                c = cc;
            } else if (n[0] == 't') {
                const std::string_view t = trim(val);
                if (named(t, "s")) kind = CellKind::Shared;
                else if (named(t, "str")) kind = CellKind::Str;
                else if (named(t, "inlineStr")) kind = CellKind::Inline;
                else if (named(t, "b")) kind = CellKind::Bool;
                else if (named(t, "e")) kind = CellKind::Error;
                else if (named(t, "d")) kind = CellKind::Date;
                else kind = CellKind::Number;
            } else if (n[0] == 's') {
                std::uint64_t idx;
                if (parse_uint(val, idx) && idx < date_styles.size())
                    date_style = date_styles[std::size_t(idx)];
            }
        }
        if (r >= std::int64_t(kMaxRows) || c >= std::int64_t(kMaxCols))
            return fail("cell beyond the sheet's limits");
        cell_row = r;
        cell_col = c;
        next_col = c + 1;
        return true;
    }

    bool end(std::string_view q) {
        const std::string_view ln = local_name(q);
        if (!in_sheet_data) return true;
        if (named(ln, "c")) return in_c ? end_cell() : true;
        if (named(ln, "v") || named(ln, "t")) {
            capture = kNone;
        } else if (named(ln, "is")) {
            in_is = false;
            capture = kNone;
        } else if (named(ln, "rPh")) {
            if (rph > 0) --rph;
        } else if (named(ln, "sheetData")) {
            in_sheet_data = false;
        }
        return true;
    }

    bool text(std::string_view raw, bool cdata) {
        if (capture == kV) {
            v.append(raw.data(), raw.size());
            cdata_v |= cdata;
            if (v.size() > kMaxText) return over();
        } else if (capture == kT) {
            if (cdata) is.append(raw);
            else decode_xml_text(is, raw);
            if (is.size() > kMaxText) return over();
        }
        return true;
    }
    bool over() {
        too_large = true;
        return false;
    }
    bool cdata_v = false;

    // The <v> text with references decoded.
    std::string_view v_text() {
        bool plain = !cdata_v;
        for (char ch : v)
            if (ch == '&' || ch == '\r') plain = false;
        if (plain) return v;
        scratch.clear();
        decode_xml_text(scratch, v);
        return scratch;
    }

    bool put(CellValue val, CellType t) {
        if (items_left-- == 0) return over();
        return out.set(std::uint32_t(cell_row), std::uint32_t(cell_col), std::move(val), t);
    }

    // A number; a date when the cell's format shows dates (the value then carries that format).
    bool put_number(double d) {
        CellValue v = CellValue::decimal(d);
        v.set_format(date_style);
        return put(std::move(v), date_style ? CellType::Date : CellType::Number);
    }

    bool end_cell() {
        in_c = false;
        in_is = false;
        capture = kNone;
        const bool had_cdata = cdata_v;
        cdata_v = false;
        (void)had_cdata;
        switch (kind) {
        case CellKind::Shared: {
            if (!has_v) return true;
            const std::string_view t = v_text();
            if (trim(t).empty()) return true;
            std::uint64_t idx;
            if (!parse_uint(t, idx)) return fail("bad shared string index");
            if (idx >= sst.size()) return fail("shared string index out of range");
            if (items_left-- == 0) return over();
            return out.set_shared(std::uint32_t(cell_row), std::uint32_t(cell_col), std::size_t(idx));
        }
        case CellKind::Inline: {
            std::string s;
            if (has_is) {
                s = std::move(is);
            } else if (has_v) {
                s = std::string(v_text());
            } else {
                return true;
            }
            decode_x_escapes(s);
            return put(CellValue::text(s), CellType::Text);
        }
        case CellKind::Str: {
            if (!has_v) return true;
            std::string s(v_text());
            decode_x_escapes(s);
            return put(CellValue::text(s), CellType::Text);
        }
        case CellKind::Bool: {
            if (!has_v) return true;
            const std::string_view t = trim(v_text());
            const bool b = t == "1" || t == "true" || t == "TRUE";
            return put(CellValue::integer(b ? 1 : 0), CellType::Boolean);
        }
        case CellKind::Error:
            if (!has_v) return true;
            return put(error_value(v_text()), CellType::Error);
        case CellKind::Date: {
            if (!has_v) return true;
            const std::string_view t = v_text();
            double serial;
            if (iso_to_serial(t, date1904, serial)) {
                CellValue d = CellValue::decimal(serial);
                d.set_format(date_style ? date_style : iso_date_format(serial));
                return put(std::move(d), CellType::Date);
            }
            if (trim(t).empty()) return true;
            return put(CellValue::text(t), CellType::Text);
        }
        case CellKind::Number: {
            if (!has_v) return true;
            std::string_view t = trim(v_text());
            if (t.empty()) return true;
            std::string_view num = t;
            if (num[0] == '+') num.remove_prefix(1);
            double d = 0;
            if (quick_decimal(num, d)) return put_number(d);
            const auto res = std::from_chars(num.data(), num.data() + num.size(), d);
            if (res.ec == std::errc::result_out_of_range) {
                // Beyond the range of a double: std::strtod gives the infinity or zero.
                d = std::strtod(std::string(num).c_str(), nullptr);
            } else if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
                return put(CellValue::text(t), CellType::Text);
            }
            return put_number(d);
        }
        }
        return true;
    }
};

}  // namespace

bool read_sheet_cells(Package& pkg, const SheetPart& t, const CellContext& context,
                      std::vector<CellValue>& shared, bool free_shared, std::uint64_t& area_left, Sheet& out,
                      bool& worksheet, OpenError& error, std::string& detail) {
    worksheet = true;
    SheetBuilder builder(t.name, area_left);
    CellOutput cells(builder, shared);
    SheetHandler h(cells, shared, context.date_styles, context.date1904);
    h.items_left = items_allowed(pkg, t.part);
    const std::uint64_t stated = pkg.stated_size(t.part);
    h.max_rows_hint = std::min<std::uint64_t>(stated / 16, kMaxRows);
    std::string root;
    auto scan = [&] {
        const bool ok = scan_part(pkg, t.part, h, &root, error, detail);
        // After the last sheet to read, the table of shared strings is no longer needed
        // (the cells hold their own references): free it before the sheet takes its final
        // shape (while the rows are still being built, when that is done aside).
        if (ok && free_shared && (t.known_worksheet || root == "worksheet"))
            std::vector<CellValue>().swap(shared);
        return ok;
    };
    // A sheet of more than one chunk of XML is scanned on a second thread while this
    // one builds its rows.
    const bool scanned = stated > Package::chunk_size() ? cells.scan_aside(scan) : scan();
    // A cell the builder refused, or one more than the part can hold, comes before
    // anything the scan found after it.
    if (cells.too_large() || h.too_large) {
        error = OpenError::TooLarge;
        detail = t.part + ": sheet too large";
        return false;
    }
    if (h.error) {
        error = OpenError::Damaged;
        detail = t.part + ": " + h.error;
        return false;
    }
    if (!scanned) return false;
    if (!t.known_worksheet && root != "worksheet") {  // some other kind of sheet
        worksheet = false;
        return true;
    }
    std::string fdetail;
    if (!builder.finish(out, error, fdetail)) {
        detail = t.part + ": " + fdetail;
        return false;
    }
    area_left -= std::min(area_left, builder.held());
    return true;
}

}  // namespace sheet::xlsx
