// What the files of the xlsx reader share. The reader keeps one file per package part:
// relationships.cpp (the _rels parts), styles.cpp (which cell formats show dates),
// shared_strings.cpp (the table of texts), sheet_cells.cpp (the cell scanner and where its
// cells go); reader.cpp walks the workbook part and reads its sheets in workbook order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/format.h"
#include "sheet/xlsx/package.h"
#include "sheet/xlsx/xml_scan.h"

namespace sheet::xlsx {

// ---- small helpers ---------------------------------------------------------------------------

inline bool ends_with(std::string_view s, std::string_view suf) {
    return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string_view trim(std::string_view s) {
    if (!s.empty() && !is_blank(s.front()) && !is_blank(s.back())) return s;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

inline bool parse_uint(std::string_view s, std::uint64_t& out) {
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

// The folder of a part, with its slash ("xl/workbook.xml" -> "xl/"; "" at the top).
inline std::string dir_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The name is this literal (compared without a call: these tests run for every element).
template <std::size_t N>
bool named(std::string_view name, const char (&literal)[N]) noexcept {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// ---- relationships (relationships.cpp) -------------------------------------------------------

struct Relationship {
    std::string type;
    std::string target;  // resolved part name
};

// More sheets than any workbook has: each one is a part to read (many may name the same one).
constexpr std::size_t kMaxSheets = 65536;
// Bytes of a sheet's name, at most: a hundred times what spreadsheet programs allow (31
// characters). The workbook part of a longer one is damaged.
constexpr std::size_t kMaxSheetName = 4096;

// Relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels") by id; an
// absent relationships part gives an empty map. Relationships that lead out of the package
// are left out. More than one for each of the most sheets a workbook may have, and the
// workbook's other parts, give TooLarge.
bool read_relationships(Package& pkg, std::string_view source_part, std::map<std::string, Relationship>& out,
                        OpenError& error, std::string& detail, bool* declaration = nullptr);

// The relationship type names this kind of part (".../relationships/worksheet").
inline bool is_type(std::string_view type, std::string_view last) {
    return ends_with(type, std::string("/") + std::string(last));
}

// ---- styles (styles.cpp) ---------------------------------------------------------------------

// For each cell format (the s attribute of a cell), the date or time format it shows numbers
// with (sheet/number_format.h), 0 where it shows them as plain numbers.
bool read_date_styles(Package& pkg, std::string_view part, std::vector<FormatId>& out, OpenError& error,
                      std::string& detail, bool* declaration);

// ---- what a part of values may hold ---------------------------------------------------------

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

inline std::uint64_t items_allowed(const Package& pkg, std::string_view part) {
    return std::max(kFreeItems, kItemsPerByte * pkg.compressed_size(part));
}

// ---- scanning a part on a second thread -----------------------------------------------------

// Runs produce() on a second thread while consume() runs on this one, the two exchanging
// through ring. An exception of produce() is kept in failure, and finish() (which tells the
// consumer that nothing more comes) runs after produce() either way. If consume() throws, the
// producer is stopped and joined before the exception goes on. False, with nothing run, when
// no thread can be started.
template <class Ring, class Produce, class Finish, class Consume>
bool run_aside(Ring& ring, Produce&& produce, Finish&& finish, Consume&& consume,
               std::exception_ptr& failure) {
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

// ---- scanning a part -------------------------------------------------------------------------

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

// Scans the part with the handler (UTF-16 parts are turned into UTF-8 as they stream); *root,
// when given, receives the root element's name. False with error and detail set when the part
// cannot be read, is malformed or has no root, or holds more than the scanner takes.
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

// ---- shared strings (shared_strings.cpp) -----------------------------------------------------

// Reads the table of shared strings from its part. False with error and detail set when the
// part is damaged, or (TooLarge, detail the part) when it holds more strings, or a longer one,
// than it can honestly carry.
bool read_shared_strings(Package& pkg, std::string_view part, std::vector<CellValue>& table, OpenError& error,
                         std::string& detail);

// ---- sheet cells (sheet_cells.cpp) -----------------------------------------------------------

// A sheet as the workbook lists it.
struct SheetPart {
    std::string name;      // the tab's name
    std::string part;      // where its cells are
    bool known_worksheet;  // the workbook's relationship says worksheet
};

// What the cells of every sheet are read with.
struct CellContext {
    const std::vector<FormatId>& date_styles;  // read_date_styles
    bool date1904;
};

// Reads the cells of one sheet into out, what it holds within area_left (SheetBuilder), which
// it then takes from area_left. The table of shared strings is freed once the part has been
// scanned when free_shared is set (the sheet is the last one to read: the cells hold their own
// references). *worksheet is false when the part turns out to hold some other kind of sheet
// (out is then left as it is). False with error and detail set when the part is damaged or
// the sheet too large.
bool read_sheet_cells(Package& pkg, const SheetPart& sheet, const CellContext& context,
                      std::vector<CellValue>& shared, bool free_shared, std::uint64_t& area_left, Sheet& out,
                      bool& worksheet, OpenError& error, std::string& detail);

}  // namespace sheet::xlsx
