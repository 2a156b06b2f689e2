// The xlsx reader: the package's relationships lead to the workbook part, which lists the
// sheets in workbook order; styles tell which cells show dates; shared strings and sheet cell
// data are read by the fast scanner, chunk by chunk, as they are inflated. A big part goes
// through three threads at once: one inflates it, one scans it, and the calling thread makes
// the values and rows (see StringOutput and CellOutput); the result and every failure are
// those of reading it on one thread.
//
// Choices on damaged input: a cell reference beyond the largest sheet (XFD1048576), a shared
// string index that is out of range, malformed XML and a missing worksheet part make the
// workbook Damaged (a reader that skipped them would silently lose data). A numeric cell whose
// value is not a number keeps its text; an error value that no older file format knows
// (such as #SPILL!) reads as #N/A.
//
// Hostile packages: every part is refused that declares a document type (so no entity is
// ever expanded and nothing outside the package is ever read; relationships that lead out of
// the package are not followed either); the package caps the bytes really inflated (see
// PackageLimits); a part of cells or shared strings may not hold more values than its
// compressed size can honestly carry, nor a text longer than 32 MiB (see kFreeItems); a
// workbook lists at most 65,536 sheets; and the sheets' extents share one limit
// (SheetBuilder::kMaxArea). Each gives TooLarge or
// Damaged, never a partial workbook.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sheet/workbook.h"
#include "sheet/workbook_dates.h"
#include "sheet/xlsx/expat_part.h"
#include "sheet/xlsx/handoff.h"
#include "sheet/xlsx/package.h"
#include "sheet/xlsx/xlsx_internal.h"
#include "sheet/xlsx/xml_scan.h"

namespace sheet {

namespace xlsx {

// ---- small helpers ---------------------------------------------------------------------------

namespace {

bool ends_with(std::string_view s, std::string_view suf) {
    return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
    if (!s.empty() && !is_blank(s.front()) && !is_blank(s.back())) return s;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool parse_uint(std::string_view s, std::uint64_t& out) {
    s = trim(s);
    if (s.empty() || s.size() > 18) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    out = v;
    return true;
}

std::string dir_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            auto hx = [](char c) {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int a = hx(s[i + 1]), b = hx(s[i + 2]);
            if (a >= 0 && b >= 0) {
                out += char(a * 16 + b);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Target of a relationship, relative to the folder of its source part or absolute.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
    std::string t(target);
    for (char& c : t)
        if (c == '\\') c = '/';
    std::string joined = (!t.empty() && t[0] == '/') ? t.substr(1) : std::string(base_dir) + t;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= joined.size()) {
        std::size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string seg = joined.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

struct Relationship {
    std::string type;
    std::string target;  // resolved part name
};

// More sheets than any workbook has: each one is a part to read (many may name the same one).
constexpr std::size_t kMaxSheets = 65536;

// Relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"); an absent
// relationships part gives an empty map. More than kMaxRelationships (one for each of the
// most sheets a workbook may have, and the workbook's other parts) give TooLarge.
constexpr std::size_t kMaxRelationships = kMaxSheets + 4096;

bool read_relationships(Package& pkg, std::string_view source_part, std::map<std::string, Relationship>& out,
                        OpenError& error, std::string& detail, bool* declaration = nullptr) {
    const std::string dir = dir_of(source_part);
    const std::string rels = dir + "_rels/" + std::string(source_part.substr(dir.size())) + ".rels";
    if (!pkg.has(rels)) return true;
    bool too_many = false;
    ExpatHandlers h;
    h.stop = &too_many;
    h.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (local != "Relationship") return;
        if (out.size() >= kMaxRelationships) {
            too_many = true;
            return;
        }
        const char* id = a.get("Id");
        const char* type = a.get("Type");
        const char* target = a.get("Target");
        const char* mode = a.get("TargetMode");
        if (!id || !target) return;
        if (mode && std::string_view(mode) == "External") return;
        Relationship r;
        r.type = type ? type : "";
        std::string t = resolve_target(dir, target);
        if (!pkg.has(t)) {
            std::string d = percent_decode(t);
            if (pkg.has(d)) t = d;
        }
        r.target = std::move(t);
        out.emplace(id, std::move(r));
    };
    const bool parsed = parse_part_with_expat(pkg, rels, h, error, detail, declaration);
    if (too_many) {
        error = OpenError::TooLarge;
        detail = rels;
        return false;
    }
    return parsed;
}

// ---- dates -----------------------------------------------------------------------------------

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

bool take_digits(std::string_view& s, int n, int& out) {
    if (s.size() < std::size_t(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    s.remove_prefix(std::size_t(n));
    return true;
}

}  // namespace

bool iso_to_serial(std::string_view s, bool date1904, double& out) {
    s = trim(s);
    int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
    double frac = 0;
    bool have_date = false, have_time = false;
    if (s.size() >= 10 && s[4] == '-') {
        std::string_view t = s;
        if (!take_digits(t, 4, y) || t.empty() || t[0] != '-') return false;
        t.remove_prefix(1);
        if (!take_digits(t, 2, mo) || t.empty() || t[0] != '-') return false;
        t.remove_prefix(1);
        if (!take_digits(t, 2, d)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        have_date = true;
        s = t;
        if (!s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == ' ')) s.remove_prefix(1);
    }
    if (s.size() >= 5 && s[2] == ':') {
        if (!take_digits(s, 2, hh) || s.empty() || s[0] != ':') return false;
        s.remove_prefix(1);
        if (!take_digits(s, 2, mi)) return false;
        if (!s.empty() && s[0] == ':') {
            s.remove_prefix(1);
            if (!take_digits(s, 2, ss)) return false;
            if (!s.empty() && s[0] == '.') {
                s.remove_prefix(1);
                double scale = 0.1;
                while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
                    frac += (s[0] - '0') * scale;
                    scale /= 10;
                    s.remove_prefix(1);
                }
            }
        }
        if (hh > 24 || mi > 59 || ss > 60) return false;
        have_time = true;
    }
    // A time zone designator is accepted and ignored (the cell shows local wall time).
    if (!s.empty()) {
        if (s == "Z" || s == "z") s = {};
        else if ((s[0] == '+' || s[0] == '-') && s.size() <= 6) s = {};
    }
    if (!s.empty() || (!have_date && !have_time)) return false;
    double serial = 0;
    if (have_date) {
        const std::int64_t days = days_from_civil(y, unsigned(mo), unsigned(d));
        if (date1904) {
            serial = double(days - days_from_civil(1904, 1, 1));
        } else {
            std::int64_t n = days - days_from_civil(1899, 12, 30);
            if (n < 61) n -= 1;  // the 1900 system counts a 29 February 1900 that never was
            serial = double(n);
        }
    }
    serial += (hh * 3600.0 + mi * 60.0 + ss + frac) / 86400.0;
    out = serial;
    return true;
}

int error_code(std::string_view text) {
    text = trim(text);
    static const std::pair<const char*, int> kCodes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A},
    };
    for (const auto& [t, c] : kCodes)
        if (text == t) return c;
    return 0x2A;
}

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
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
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

// ---- shared strings ----------------------------------------------------------------------------

namespace {

// The name is this literal (compared without a call: these tests run for every element).
template <std::size_t N>
bool named(std::string_view name, const char (&literal)[N]) noexcept {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// Runs produce() on a second thread while consume() runs on this one, the two exchanging
// through ring. An exception of produce() is kept in failure, and finish() (which tells the
// consumer that nothing more comes) runs after produce() either way. If consume() throws, the
// producer is stopped and joined before the exception goes on. False, with nothing run, when
// no thread can be started.
template <class Ring, class Produce, class Finish, class Consume>
bool run_aside(Ring& ring, Produce&& produce, Finish&& finish, Consume&& consume, std::exception_ptr& failure) {
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                produce();
            } catch (...) {
                failure = std::current_exception();
            }
            finish();
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        consume();
    } catch (...) {
        ring.stop();
        worker.join();
        throw;
    }
    worker.join();
    return true;
}

// Where the scan of the shared strings puts them: straight into the table, or, for a big
// table, in batches of decoded texts from a second thread that scans (and inflates) while
// the calling thread makes the values. The table comes out the same either way.
class StringOutput {
public:
    explicit StringOutput(std::vector<CellValue>& table) : table_(table) {}
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

    // Runs scan() on a second thread and fills the table here as the texts come; returns
    // what scan() returned. An exception of either thread is thrown here once both have
    // done. Without a thread to be had, all of it runs here.
    template <class Scan>
    bool scan_aside(Scan&& scan) {
        bool result = false;
        std::exception_ptr scan_failure;
        aside_ = true;
        const bool ran = run_aside(
            ring_, [&] { result = scan(); },
            [&] {
                if (!stopped_) {
                    batches_[tail_].end = true;
                    ring_.fill();
                }
            },
            [&] { fill_table(); }, scan_failure);
        if (!ran) {
            aside_ = false;
            return scan();
        }
        if (scan_failure) std::rethrow_exception(scan_failure);
        return result;
    }

    // The scanning side. False once the table's side has given up (the scan stops).
    void reserve(std::size_t n) {
        if (!aside_) table_.reserve(n);
        else batches_[tail_].reserve = std::max(batches_[tail_].reserve, n);
    }
    bool add(std::string_view text) {
        if (!aside_) {
            table_.push_back(CellValue::text(text));
            return true;
        }
        if (stopped_) return false;
        Batch& b = batches_[tail_];
        b.texts.append(text);
        b.ends.push_back(b.texts.size());
        if (b.texts.size() < kBatchBytes && b.ends.size() < kBatchTexts) return true;
        ring_.fill();
        tail_ = (tail_ + 1) % kSlots;
        if (!ring_.wait_free()) stopped_ = true;
        return !stopped_;
    }

private:
    struct Batch {
        std::size_t reserve = 0;  // table capacity asked for before these texts
        std::string texts;        // the texts, one after the other
        std::vector<std::size_t> ends;
        bool end = false;  // the scan's last batch
    };
    static constexpr std::size_t kBatchBytes = 32 * 1024, kBatchTexts = 2048, kSlots = 4;

    void fill_table() {
        for (std::size_t head = 0;; head = (head + 1) % kSlots) {
            ring_.wait_filled();  // only this side stops the exchange
            Batch& b = batches_[head];
            if (b.reserve) table_.reserve(b.reserve);
            std::size_t at = 0;
            for (const std::size_t e : b.ends) {
                table_.push_back(CellValue::text(std::string_view(b.texts.data() + at, e - at)));
                at = e;
            }
            if (b.end) return;
            b.reserve = 0;
            b.texts.clear();
            b.ends.clear();
            ring_.take();
        }
    }

    std::vector<CellValue>& table_;
    bool aside_ = false;
    bool stopped_ = false;  // the scanning side's
    Handoff<kSlots> ring_;
    Batch batches_[kSlots];
    std::size_t tail_ = 0;  // the batch being filled
};

// What one part of cells or shared strings may hold, so that a part that inflates (within the
// package's caps) to far more values than its compressed size can honestly carry fails fast:
// up to kFreeItems values whatever the part's size, beyond that kItemsPerByte values per
// compressed byte. Workbooks carry fewer than one value per compressed byte (references and
// varying content do not compress away); a bomb of identical cells carries dozens. And
// no text may pass kMaxText bytes (a cell holds at most 32,767 characters in the programs
// that write these files).
constexpr std::uint64_t kFreeItems = 4u << 20;
constexpr std::uint64_t kItemsPerByte = 2;
constexpr std::size_t kMaxText = 32u << 20;

std::uint64_t items_allowed(const Package& pkg, std::string_view part) {
    return std::max(kFreeItems, kItemsPerByte * pkg.compressed_size(part));
}

struct SharedStringsHandler {
    explicit SharedStringsHandler(StringOutput& o) : out(o) {}
    StringOutput& out;
    std::string cur;
    bool in_si = false, in_t = false;
    int rph = 0;
    std::uint64_t items_left = kFreeItems;
    bool too_large = false;  // more strings, or a longer one, than the part can honestly hold

    bool start(std::string_view q, const XmlAttr* attrs, int na, bool) {
        const std::string_view ln = local_name(q);
        if (named(ln, "si")) {
            in_si = true;
            in_t = false;
            rph = 0;
            cur.clear();
        } else if (named(ln, "rPh")) {
            ++rph;
        } else if (named(ln, "t")) {
            in_t = in_si && rph == 0;
        } else if (named(ln, "sst")) {
            for (int i = 0; i < na; ++i) {
                std::uint64_t n;
                if (attrs[i].name == "uniqueCount" && parse_uint(attrs[i].value, n))
                    out.reserve(std::size_t(std::min<std::uint64_t>(n, 1u << 20)));
            }
        }
        return true;
    }
    bool end(std::string_view q) {
        const std::string_view ln = local_name(q);
        if (named(ln, "t")) {
            in_t = false;
        } else if (named(ln, "rPh")) {
            if (rph > 0) --rph;
        } else if (named(ln, "si") && in_si) {
            decode_x_escapes(cur);
            in_si = false;
            in_t = false;
            if (items_left-- == 0) {
                too_large = true;
                return false;
            }
            return out.add(cur);
        }
        return true;
    }
    bool text(std::string_view raw, bool cdata) {
        if (!in_t) return true;
        if (cdata) cur.append(raw);
        else decode_xml_text(cur, raw);
        if (cur.size() > kMaxText) {
            too_large = true;
            return false;
        }
        return true;
    }
};

// ---- sheet cell data ---------------------------------------------------------------------------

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
    SheetHandler(CellOutput& o, const std::vector<CellValue>& s, const std::vector<bool>& ds, bool d1904)
        : out(o), sst(s), date_styles(ds), date1904(d1904) {}
    CellOutput& out;
    const std::vector<CellValue>& sst;
    const std::vector<bool>& date_styles;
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
    bool date_style = false;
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
                    if (parse_ref(trim(colon == std::string_view::npos ? ref : ref.substr(colon + 1)), r, c) && r > 0 &&
                        !out.reserve(std::uint32_t(std::min<std::uint64_t>(std::uint64_t(r) + 1, max_rows_hint))))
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
                    if (parse_uint(attrs[i].value, n) && n >= 1) r = std::int64_t(std::min<std::uint64_t>(n, 1ull << 40)) - 1;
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
        date_style = false;
        std::int64_t r = row < 0 ? 0 : row, c = next_col;
        for (int i = 0; i < na; ++i) {
            const std::string_view n = attrs[i].name;
            if (n.size() != 1) continue;
            const std::string_view val = attrs[i].value;
            if (n[0] == 'r') {
                std::int64_t rr, cc;
                if (parse_ref(trim(val), rr, cc)) {
                    if (rr >= 0) r = rr;
                    if (cc >= 0) c = cc;
                }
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
                if (parse_uint(val, idx) && idx < date_styles.size()) date_style = date_styles[std::size_t(idx)];
            }
        }
        if (r >= std::int64_t(kMaxRows) || c >= std::int64_t(kMaxCols)) return fail("cell beyond the sheet's limits");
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
            return put(CellValue::integer(error_code(v_text())), CellType::Error);
        case CellKind::Date: {
            if (!has_v) return true;
            const std::string_view t = v_text();
            double serial;
            if (iso_to_serial(t, date1904, serial)) return put(CellValue::decimal(serial), CellType::Date);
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
            if (quick_decimal(num, d)) return put(CellValue::decimal(d), date_style ? CellType::Date : CellType::Number);
            const auto res = std::from_chars(num.data(), num.data() + num.size(), d);
            if (res.ec == std::errc::result_out_of_range) {
                // Beyond the range of a double: std::strtod gives the infinity or zero.
                d = std::strtod(std::string(num).c_str(), nullptr);
            } else if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
                return put(CellValue::text(t), CellType::Text);
            }
            return put(CellValue::decimal(d), date_style ? CellType::Date : CellType::Number);
        }
        }
        return true;
    }
};

// Parts written in UTF-16 (with a byte order mark) are turned into UTF-8 as they stream.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool big_endian) : be_(big_endian) {}
    void convert(const char* data, std::size_t n, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < n; ++i) {
            pending_[npending_++] = static_cast<unsigned char>(data[i]);
            if (npending_ < 2) continue;
            npending_ = 0;
            const std::uint32_t u = be_ ? (pending_[0] << 8 | pending_[1]) : (pending_[1] << 8 | pending_[0]);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (high_) append_utf8(out, 0xFFFD);
                high_ = u;
                continue;
            }
            if (u >= 0xDC00 && u <= 0xDFFF) {
                if (high_) append_utf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
                else append_utf8(out, 0xFFFD);
                high_ = 0;
                continue;
            }
            if (high_) append_utf8(out, 0xFFFD);
            high_ = 0;
            append_utf8(out, u);
        }
    }

private:
    bool be_;
    std::uint32_t pending_[2] = {0, 0};
    int npending_ = 0;
    std::uint32_t high_ = 0;
};

template <class Handler>
bool scan_part(Package& pkg, std::string_view part, Handler& h, std::string* root, OpenError& error,
               std::string& detail) {
    XmlScanner<Handler> sc(h);
    bool first = true;
    std::unique_ptr<Utf16Decoder> utf16;
    std::string converted;
    const bool ok = pkg.read(
        part,
        [&](const char* data, std::size_t n, bool last) {
            if (first && n >= 2) {
                first = false;
                const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
                if (b0 == 0xFF && b1 == 0xFE) utf16 = std::make_unique<Utf16Decoder>(false);
                else if (b0 == 0xFE && b1 == 0xFF) utf16 = std::make_unique<Utf16Decoder>(true);
                if (utf16) {
                    data += 2;
                    n -= 2;
                }
            }
            if (utf16) {
                utf16->convert(data, n, converted);
                return sc.feed(converted.data(), converted.size(), last) == ScanStatus::Ok;
            }
            return sc.feed(data, n, last) == ScanStatus::Ok;
        },
        error, detail);
    if (!ok) return false;
    if (sc.status() == ScanStatus::TooLarge) {
        error = OpenError::TooLarge;
        detail = std::string(part);
        return false;
    }
    if (sc.status() == ScanStatus::Malformed || (sc.status() == ScanStatus::Ok && !sc.seen_root())) {
        error = OpenError::Damaged;
        detail = std::string(part);
        return false;
    }
    if (root) *root = sc.root();
    return true;
}

// ---- styles ------------------------------------------------------------------------------------

bool read_date_styles(Package& pkg, std::string_view part, std::vector<bool>& out, OpenError& error,
                      std::string& detail, bool* declaration) {
    std::map<int, std::string> custom;
    std::vector<int> xf_formats;
    bool in_cell_xfs = false;
    ExpatHandlers h;
    h.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (local == "numFmt") {
            const char* id = a.get("numFmtId");
            const char* code = a.get("formatCode");
            std::uint64_t n;
            if (id && code && parse_uint(id, n) && n < 100000) custom[int(n)] = code;
        } else if (local == "cellXfs") {
            in_cell_xfs = true;
        } else if (local == "xf" && in_cell_xfs) {
            const char* id = a.get("numFmtId");
            std::uint64_t n = 0;
            if (!id || !parse_uint(id, n) || n > 100000) n = 0;
            xf_formats.push_back(int(n));
        }
    };
    h.end = [&](std::string_view, std::string_view local) {
        if (local == "cellXfs") in_cell_xfs = false;
    };
    if (!parse_part_with_expat(pkg, part, h, error, detail, declaration)) return false;
    out.resize(xf_formats.size());
    for (std::size_t i = 0; i < xf_formats.size(); ++i) {
        const int id = xf_formats[i];
        auto it = custom.find(id);
        out[i] = it != custom.end() ? is_date_format_code(it->second) : is_date_format_id(unsigned(id));
    }
    return true;
}

OpenResult failure(OpenError e, std::string detail = {}) { return open_failure(e, std::move(detail)); }

bool is_type(std::string_view type, std::string_view last) {
    return ends_with(type, std::string("/") + std::string(last));
}

}  // namespace

namespace {
OpenResult read_package(Package& pkg, const OpenOptions& opt);
}

OpenResult open_memory(std::string_view bytes, const OpenOptions& opt, const PackageLimits& limits) {
    Package pkg;
    pkg.set_limits(limits);
    OpenError err = OpenError::None;
    std::string detail;
    if (!pkg.open(bytes, err, detail)) return failure(err, detail);
    return read_package(pkg, opt);
}

OpenResult open_fd(int fd, const OpenOptions& opt) {
    Package pkg;
    OpenError err = OpenError::None;
    std::string detail;
    if (!pkg.open_fd(fd, err, detail)) return failure(err, detail);
    return read_package(pkg, opt);
}

namespace {

OpenResult read_package(Package& pkg, const OpenOptions& opt) {
    OpenError err = OpenError::None;
    std::string detail;

    // The workbook part, from the package relationships (or where it usually is).
    std::map<std::string, Relationship> root_rels;
    bool declaration = false;
    if (!read_relationships(pkg, "", root_rels, err, detail, &declaration)) {
        // A package that declares a document type (to have entities expanded, or content
        // fetched from elsewhere) is refused in whichever part it does; a broken package
        // relationships part is not fatal: the workbook is looked for in the usual place.
        if (declaration || err == OpenError::TooLarge) return failure(err, detail);
        root_rels.clear();
    }
    std::string wb_part;
    for (const auto& [id, rel] : root_rels)
        if (is_type(rel.type, "officeDocument") && pkg.has(rel.target)) wb_part = rel.target;
    if (wb_part.empty()) {
        if (pkg.has("xl/workbook.xml")) wb_part = "xl/workbook.xml";
        else return failure(OpenError::Unrecognised, "no workbook part");
    }

    struct SheetEntry {
        std::string name, rid;
    };
    std::vector<SheetEntry> entries;
    bool too_many_sheets = false;
    bool date1904 = false;
    std::string wb_root;
    ExpatHandlers wh;
    wh.stop = &too_many_sheets;
    wh.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (wb_root.empty()) wb_root = std::string(local);
        if (local == "workbookPr") {
            if (const char* d = a.get("date1904")) {
                const std::string_view s = trim(d);
                date1904 = s == "1" || s == "true" || s == "on";
            }
        } else if (local == "sheet") {
            if (entries.size() >= kMaxSheets) {
                too_many_sheets = true;
                return;
            }
            SheetEntry e;
            const char* name = a.get("name");
            const char* rid = a.get("id", "relationships");
            if (!rid) rid = a.get("id");
            e.name = name ? name : "";
            e.rid = rid ? rid : "";
            entries.push_back(std::move(e));
        }
    };
    // A binary workbook (xlsb) or another kind of document (a text document's package has
    // the same outline) is not a workbook we read.
    if (ends_with(Package::normalise(wb_part), ".bin"))
        return open_failure(OpenError::Unrecognised, Reason::BinaryWorkbook, wb_part);
    const bool wb_parsed = parse_part_with_expat(pkg, wb_part, wh, err, detail);
    if (too_many_sheets) return failure(OpenError::TooLarge, wb_part + ": too many sheets");
    if (!wb_parsed) return failure(err, detail);
    if (wb_root != "workbook") return failure(OpenError::Unrecognised, "no workbook part");

    std::map<std::string, Relationship> wb_rels;
    if (!read_relationships(pkg, wb_part, wb_rels, err, detail)) return failure(err, detail);

    std::string sst_part, styles_part;
    for (const auto& [id, rel] : wb_rels) {
        if (is_type(rel.type, "sharedStrings") && pkg.has(rel.target)) sst_part = rel.target;
        else if (is_type(rel.type, "styles") && pkg.has(rel.target)) styles_part = rel.target;
    }
    const std::string dir = dir_of(wb_part);
    if (sst_part.empty() && pkg.has(dir + "sharedStrings.xml")) sst_part = dir + "sharedStrings.xml";
    if (styles_part.empty() && pkg.has(dir + "styles.xml")) styles_part = dir + "styles.xml";

    // Which sheets are worksheets, and where their parts are.
    struct Target {
        std::string name, part;
        bool known_worksheet;
    };
    std::vector<Target> targets;
    for (const auto& e : entries) {
        auto it = wb_rels.find(e.rid);
        std::string part;
        std::string type;
        if (it != wb_rels.end()) {
            part = it->second.target;
            type = it->second.type;
        }
        if (is_type(type, "chartsheet") || is_type(type, "dialogsheet") || is_type(type, "macrosheet") ||
            is_type(type, "xlMacrosheet") || is_type(type, "xlIntlMacrosheet"))
            continue;
        targets.push_back({e.name, part, is_type(type, "worksheet")});
    }

    std::vector<bool> date_styles;
    if (!styles_part.empty()) {
        OpenError serr;
        std::string sdetail;
        // Without readable styles the values are still right; only dates read as numbers.
        bool sdeclaration = false;
        if (!read_date_styles(pkg, styles_part, date_styles, serr, sdetail, &sdeclaration)) {
            if (serr == OpenError::TooLarge || sdeclaration) return failure(serr, sdetail);
            date_styles.clear();
        }
    }

    std::vector<CellValue> sst;
    if (!sst_part.empty()) {
        StringOutput texts(sst);
        SharedStringsHandler sh(texts);
        sh.items_left = items_allowed(pkg, sst_part);
        auto scan = [&] { return scan_part(pkg, sst_part, sh, nullptr, err, detail); };
        // A table of more than one chunk of XML is scanned on a second thread while this one
        // makes the values.
        const bool scanned = pkg.stated_size(sst_part) > Package::chunk_size() ? texts.scan_aside(scan) : scan();
        if (sh.too_large) return failure(OpenError::TooLarge, sst_part);
        if (!scanned) return failure(err, detail);
    }

    auto book = std::make_unique<Workbook>();
    book->date1904 = date1904;
    int ws_index = 0;
    // The sheets read share one limit on their extents (many sheets may point at one part).
    std::uint64_t area_left = SheetBuilder::kMaxArea;
    for (const auto& t : targets) {
        const bool wanted = opt.only_sheet < 0 || opt.only_sheet == ws_index;
        if (!wanted) {
            book->sheets.emplace_back(t.name);
            ++ws_index;
            continue;
        }
        if (t.part.empty() || !pkg.has(t.part))
            return sheet_failure(OpenError::Damaged, t.name, t.part.empty() ? "no sheet part" : t.part + " missing");
        SheetBuilder builder(t.name, area_left);
        CellOutput cells(builder, sst);
        SheetHandler h(cells, sst, date_styles, date1904);
        h.items_left = items_allowed(pkg, t.part);
        const std::uint64_t stated = pkg.stated_size(t.part);
        h.max_rows_hint = std::min<std::uint64_t>(stated / 16, kMaxRows);
        std::string root;
        const bool last_read = &t == &targets.back() || (opt.only_sheet >= 0 && ws_index >= opt.only_sheet);
        auto scan = [&] {
            const bool ok = scan_part(pkg, t.part, h, &root, err, detail);
            // After the last sheet to read, the table of shared strings is no longer needed
            // (the cells hold their own references): free it before the sheet takes its final
            // shape (while the rows are still being built, when that is done aside).
            if (ok && last_read && (t.known_worksheet || root == "worksheet")) std::vector<CellValue>().swap(sst);
            return ok;
        };
        // A sheet of more than one chunk of XML is scanned on a second thread while this
        // one builds its rows.
        const bool scanned = stated > Package::chunk_size() ? cells.scan_aside(scan) : scan();
        // A cell the builder refused, or one more than the part can hold, comes before
        // anything the scan found after it.
        if (cells.too_large() || h.too_large)
            return sheet_failure(OpenError::TooLarge, t.name, t.part + ": sheet too large");
        if (!scanned) {
            if (h.error) return sheet_failure(OpenError::Damaged, t.name, t.part + ": " + h.error);
            return sheet_failure(err, t.name, detail);
        }
        if (h.error) return sheet_failure(OpenError::Damaged, t.name, t.part + ": " + h.error);
        if (!t.known_worksheet && root != "worksheet") continue;  // some other kind of sheet
        Sheet sheet;
        std::string ferr;
        if (!builder.finish(sheet, ferr)) return sheet_failure(OpenError::TooLarge, t.name, t.part + ": " + ferr);
        area_left -= std::uint64_t(sheet.rows()) * std::uint64_t(sheet.cols());
        book->sheets.push_back(std::move(sheet));
        ++ws_index;
    }
    OpenResult r;
    r.book = std::move(book);
    return r;
}

}  // namespace
}  // namespace xlsx

namespace {
template <class F>
OpenResult guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return open_failure(OpenError::TooLarge, Reason::OutOfMemory, "out of memory");
    } catch (...) {
        return open_failure(OpenError::Damaged, "unexpected exception");
    }
}
}  // namespace

OpenResult open_xlsx_memory(std::string_view bytes, const OpenOptions& opt) {
    return guarded([&] { return xlsx::open_memory(bytes, opt, xlsx::PackageLimits{}); });
}

OpenResult open_xlsx_fd(int fd, const OpenOptions& opt) {
    return guarded([&] { return xlsx::open_fd(fd, opt); });
}

}  // namespace sheet
