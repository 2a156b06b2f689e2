// Output workbooks: the sheet's XML put together here row by row and deflated chunk by chunk
// (memory stays flat however big the output), every text written once in the shared strings,
// the sheet's head written last into room left for it, the shared strings spooled beside the
// workbook, the package saved to a temporary file beside the target and renamed into place.
#include "sheet/writer.h"

#include "sheet/format.h"
#include "sheet/number_format.h"
#include "sheet/reasons.h"
#include "sheet/writer_deflate.h"
#include "sheet/writer_package.h"
#include "sheet/writer_xml.h"

#include "sheet/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <string>
#include <thread>

namespace sheet {

namespace {

constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxCols = 16384;
constexpr std::size_t kMaxTextUnits = 32767;  // UTF-16 code units, as the format counts them

// Why a save failed: the user's reason (Chinese, naming no file) and, apart from it, the
// technical detail (the system's or the zip library's error text), which no window shows.
struct SaveError {
    std::string reason;
    std::string detail;

    void set(Reason r, std::initializer_list<std::string_view> args = {}, std::string technical = {}) {
        reason = reason_text(r, args);
        detail = std::move(technical);
    }
    // A step that failed with the system's error number err.
    void set_errno(int err, const std::string& step) {
        set(save_reason(err), {}, step + ": " + std::strerror(err));
    }
};

// A row or column number as the user counts: from 1.
std::string nth(std::size_t zeroBased) { return std::to_string(zeroBased + 1); }

// The extent of the values written so far.
struct Extent {
    std::size_t first_row = SIZE_MAX, last_row = 0, first_col = SIZE_MAX, last_col = 0;

    // "A1" for an empty sheet, "B3" for one cell, "A1:C20" otherwise.
    std::string dimension() const {
        auto ref = [](std::size_t r, std::size_t c) {
            char letters[4];
            return std::string(letters, xml::column_letters(c, letters)) + std::to_string(r + 1);
        };
        if (first_row == SIZE_MAX) return "A1";
        if (first_row == last_row && first_col == last_col) return ref(first_row, first_col);
        return ref(first_row, first_col) + ":" + ref(last_row, last_col);
    }
};

// A text's share of the sheet's XML, for the estimate of its size: a long text shared by many
// cells is written once.
constexpr std::size_t kLongText = 256;
std::size_t text_estimate(std::string_view t, std::unordered_set<const char*>& long_texts) {
    if (t.size() < kLongText) return t.size();
    return long_texts.insert(t.data()).second ? t.size() : 8;
}

// Checks that every value of row r lies within the sheet's rows and columns; sets error
// otherwise, naming the first that does not. (A text too long for a cell is written cut, with
// a warning: see SheetWriter.) Only a row beyond the last or longer than the columns there are
// is looked into.
bool check_row(const Row& row, std::size_t r, SaveError& error) {
    if (r < kMaxRows && row.size() <= kMaxCols) return true;
    for (std::size_t c = r < kMaxRows ? kMaxCols : 0; c < row.size(); ++c) {
        if (row[c].is_empty()) continue;
        error.set(Reason::CellBeyondSheet, {nth(r), nth(c), std::to_string(kMaxRows), std::to_string(kMaxCols)});
        return false;
    }
    return true;
}

// Checks that every value fits the sheet before anything is written; sets error otherwise.
// cells gets a bound of how many values the rows hold.
bool check_rows(const RowList& rows, std::size_t& cells, SaveError& error) {
    cells = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        cells += rows[r].size();
        if (!check_row(rows[r], r, error)) return false;
    }
    return true;
}

std::string parent_dir(const std::string& path) {
    std::size_t slash = path.find_last_of(platform::kSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of(platform::kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- saves under way ----------------------------------------------------------------------
// Every save writes into a temporary folder of its own beside the target; the folders of the
// saves under way are listed here, so that a program ending at once can remove them.
struct Unfinished {
    std::mutex lock;
    std::set<std::string> folders;
    bool closed = false;  // the program is ending: no new save may begin
};

Unfinished& unfinished() {
    static Unfinished* u = new Unfinished;  // never destroyed: writer threads may outlive main
    return *u;
}

// Empties a temporary folder and removes it. The save may still be writing into it from
// another thread and make a file anew after the folder was emptied: so again, until the
// folder itself is gone (after which nothing can be made in it).
bool remove_temp_folder(const std::string& folder) noexcept {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::vector<platform::Entry> entries;
        bool incomplete = false;
        int err = 0;
        try {
            if (platform::list_folder(folder, entries, incomplete, err))
                for (const platform::Entry& e : entries) platform::remove_file(folder + "/" + e.name);
        } catch (...) {  // no memory for the names: the folder is tried again
        }
        if (platform::remove_folder(folder, err) || err == ENOENT) return true;
    }
    return false;
}

// Creates a fresh temporary folder beside path, listed as a save under way, and in it an empty
// file of the target's name.
bool make_temp_beside(const std::string& path, std::string& folder, std::string& tmp, int& err) {
    std::string dir = parent_dir(path);
    std::string base = base_name(path);
    std::string shortBase = base.size() > 200 ? base.substr(0, 200) : base;
    const unsigned long long now = (unsigned long long)std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    unsigned long long seed = now ^ ((unsigned long long)platform::process_id() << 32);
    Unfinished& u = unfinished();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08llx", (seed >> 24) & 0xffffffffull);
        folder = (dir == "/" ? std::string("/") : dir + "/") + "." + shortBase + "." + suffix + ".tmp";
        {
            std::lock_guard<std::mutex> hold(u.lock);
            if (u.closed) {
                err = ECANCELED;
                return false;
            }
            if (!platform::make_private_folder(folder, err)) {
                if (err == EEXIST) continue;
                return false;
            }
            u.folders.insert(folder);
        }
        tmp = folder + "/" + base;
        if (platform::make_new_file(tmp, err)) return true;
        std::lock_guard<std::mutex> hold(u.lock);
        u.folders.erase(folder);
        remove_temp_folder(folder);
        return false;
    }
    err = EEXIST;
    return false;
}

// Removes a temporary folder that is no longer needed and takes it off the list.
void drop_temp_folder(const std::string& folder) {
    Unfinished& u = unfinished();
    std::lock_guard<std::mutex> hold(u.lock);
    if (u.folders.erase(folder)) remove_temp_folder(folder);
}

// Puts a finished save's file in place of its target, unless the program is ending (its
// temporaries then are removed, or about to be): under the list's lock, so that the file is
// either renamed whole or removed with the other temporaries, never renamed once removed.
bool rename_into_place(const std::string& folder, const std::string& tmp, const std::string& target,
                       int& err) {
    Unfinished& u = unfinished();
    std::lock_guard<std::mutex> hold(u.lock);
    if (u.closed) {
        err = ECANCELED;
        return false;
    }
    if (!platform::replace_file(tmp, target, err)) return false;
    if (u.folders.erase(folder)) remove_temp_folder(folder);  // empty now
    return true;
}

// The error of a save's step, or, once the program is ending (its temporaries removed under
// the save), that reason instead.
int ending_or(int err) {
    Unfinished& u = unfinished();
    std::lock_guard<std::mutex> hold(u.lock);
    return u.closed ? ECANCELED : err;
}

bool stop_asked(const WorkControl* control) { return control && control->stop_requested(); }

// The double that is exactly the integer v, when there is one (every integer up to 2^53, and
// beyond it those that a double holds, such as 2^60 or 10^20). An integer that no double
// holds (an 18-digit identity number) has none: rounded, it would change its last digits.
bool integer_as_exact_double(const CellValue& v, double& d) {
    if (v.is_small_integer()) {
        const std::int64_t i = v.small_integer();
        d = static_cast<double>(i);
        constexpr std::int64_t kExact = std::int64_t(1) << 53;
        if (i >= -kExact && i <= kExact) return true;
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
        return static_cast<std::int64_t>(d) == i;
    }
    const std::string digits = v.integer_digits();
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (r.ec != std::errc() || !std::isfinite(d)) return false;
    return integral_collapse(d).integer_digits() == digits;
}

// The texts of the sheet, written in the workbook's shared strings and referred to by their
// number from the cells that hold them, as spreadsheet programs write them. A text that
// several cells hold is written once: the texts seen are remembered in a table of bounded size
// (kSlots at most, fewer while few texts have come, so that a small save makes no big table;
// each text in one of the two slots of its hash, a new text taking the place of the one of the
// two used less recently), so that a text that keeps coming back (a department, a
// yes or no, a name) is recognised, while the memory stays the same however many texts a sheet
// holds, and a sheet of texts that are all different costs little more than writing them
// inline. A text that comes back only after its slot went to others is written again: the
// shared strings then hold it twice, which readers read the same. A long text shared by many
// cells as one block (as the readers give a workbook's shared strings) is recognised by its
// block, without reading its characters again.
class SharedTexts {
public:
    // 1 MB of slots: a table that stays in the processor's caches. Four times as many made a
    // save of texts that are all different a fifth slower, each text's slot a miss.
    static constexpr std::size_t kSlots = std::size_t(1) << 14;

    static constexpr std::uint16_t kUnknownWidth = 0xFFFF;
    struct Found {
        std::uint32_t index = 0;  // in the shared strings
        // How wide it shows: measured where its entry is written, for the column it was first
        // found in (column); for another column measured when asked for (kUnknownWidth: not yet).
        std::uint16_t width = kUnknownWidth;
        std::uint16_t column = 0;
        std::size_t written = 0;  // bytes of the text written (less than its size when cut)
        bool fresh = false;       // new: its entry is to be written
        bool cut = false;         // longer than a cell holds: written cut
    };

    SharedTexts() : by_block_(kBlockSlots), slots_(kFirstSlots), keeps_(kFirstSlots) {}

    // The hash of a text, and the slot it goes to fetched into the cache ahead of find():
    // the texts of a row are hashed first, so that their slots come in from memory together.
    static std::uint64_t hash(std::string_view t) noexcept { return std::hash<std::string_view>{}(t); }
    void prefetch(std::uint64_t h) const noexcept {
        const Slot* pair = &slots_[std::size_t(h) & mask_];
        __builtin_prefetch(pair);
        __builtin_prefetch(pair + 1);
    }

    // The shared string of t, the text of v (a non-empty text), h its hash (or 0 for one of
    // kLongText bytes or more, which is first looked for by its block).
    // column: where it is found.
    Found find(const CellValue& v, std::string_view t, std::uint64_t h, std::size_t column) {
        ++references_;
        BlockSlot* block = nullptr;
        if (t.size() >= kLongText) {
            BlockSlot& b = by_block_[(reinterpret_cast<std::uintptr_t>(t.data()) >> 4) % kBlockSlots];
            if (b.keep.text_view().data() == t.data()) {
                last_ = &b.slot;
                return b.slot.found();
            }
            block = &b;
            h = hash(t);
        } else if (h == 0) {
            h = hash(t);
        }
        // Two slots a hash: a text found is the more recent of its pair; a new text takes
        // the place of the less recent one, so that a text that keeps coming back stays.
        std::size_t pair = std::size_t(h) & mask_;
        for (std::size_t at = pair; at < pair + 2; ++at) {
            Slot& slot = slots_[at];
            if (slot.hash == h && (slot.length ? t.size() == slot.length &&
                                                     std::memcmp(slot.bytes, t.data(), t.size()) == 0
                                               : keeps_[at].text_view() == t)) {
                slot.recent = true;
                slots_[at ^ 1].recent = false;
                if (block) *block = BlockSlot{v, slot};
                last_ = &slot;
                return slot.found();
            }
        }
        if (unique_ >= slots_.size() && slots_.size() < kSlots) {
            grow();
            pair = std::size_t(h) & mask_;
        }
        const std::size_t at = slots_[pair].recent ? pair + 1 : pair;
        Slot& slot = slots_[at];
        slot.recent = true;
        slots_[at ^ 1].recent = false;
        Found f;
        f.written = t.size();
        // Counting the units needs a pass only when the bytes could exceed the limit.
        if (t.size() > kMaxTextUnits && xml::utf16_units(t) > kMaxTextUnits) {
            f.written = xml::prefix_of_units(t, kMaxTextUnits);
            f.cut = true;
        }
        f.index = std::uint32_t(unique_++);
        f.fresh = true;
        slot.hash = h;
        slot.index = f.index;
        slot.cut = f.cut;
        slot.width = kUnknownWidth;
        slot.column = std::uint16_t(column);
        f.column = slot.column;
        if (t.size() <= kShort) {
            if (slot.length == 0 && !keeps_[at].is_empty()) keeps_[at] = CellValue();
            slot.length = std::uint8_t(t.size());
            std::memcpy(slot.bytes, t.data(), t.size());
        } else {
            slot.length = 0;
            keeps_[at] = v;
        }
        if (block) *block = BlockSlot{v, slot};
        last_ = &slot;
        return f;
    }
    // The width of the text found last, measured.
    void measured(std::uint16_t width) noexcept { last_->width = width; }

    unsigned long long references() const { return references_; }
    unsigned long long unique() const { return unique_; }

private:
    static constexpr std::size_t kShort = 45;
    // A text remembered, in one cache line: a short one held in the slot itself (no block
    // kept, none let go when the slot is taken over), a longer one by its value in keeps_.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t index = 0;
        std::uint16_t width = kUnknownWidth;
        std::uint16_t column = 0;
        bool cut = false;
        bool recent = false;      // the one of its pair found or added last
        std::uint8_t length = 0;  // of a short text held in bytes; 0: held in keeps_ (or none)
        char bytes[kShort];

        Found found() const noexcept {
            Found f;
            f.index = index;
            f.width = width;
            f.column = column;
            f.cut = cut;
            return f;
        }
    };
    static_assert(sizeof(Slot) == 64);
    struct BlockSlot {
        CellValue keep;
        Slot slot;
    };
    static constexpr std::size_t kBlockSlots = 256;
    static constexpr std::size_t kFirstSlots = 1024;

    bool filled(std::size_t at) const noexcept { return slots_[at].length != 0 || !keeps_[at].is_empty(); }
    // Four times as many slots, each text remembered taken along to its place among them; a
    // text alone in its pair is the recent one, so that the next goes beside it.
    void grow() {
        const std::size_t size = std::min(kSlots, slots_.size() * 4);
        std::vector<Slot> slots(size);
        std::vector<CellValue> keeps(size);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!filled(i)) continue;
            const std::size_t pair = std::size_t(slots_[i].hash) & (size - 2);
            const std::size_t at = slots[pair].length != 0 || !keeps[pair].is_empty() ? pair + 1 : pair;
            slots[at] = slots_[i];
            keeps[at] = std::move(keeps_[i]);
        }
        slots_.swap(slots);
        keeps_.swap(keeps);
        mask_ = size - 2;
        for (std::size_t pair = 0; pair < size; pair += 2)
            if (filled(pair) != filled(pair + 1)) {
                slots_[pair].recent = filled(pair);
                slots_[pair + 1].recent = !filled(pair);
            }
    }

    std::vector<BlockSlot> by_block_;  // long texts by their block
    std::vector<Slot> slots_;          // texts by their hash
    std::vector<CellValue> keeps_;     // the longer texts of the slots
    std::size_t mask_ = kFirstSlots - 2;  // a hash's pair of slots: hash & mask_
    Slot* last_ = nullptr;             // the slot of the text found last
    unsigned long long references_ = 0;  // cells referring to shared strings
    unsigned long long unique_ = 0;      // shared strings written
};

// The width a value of a format code shows in: its first section with the quotes, the
// escapes and the bracketed parts ([Red], [$-804]) taken away.
std::size_t shown_width(std::string_view code) {
    std::string shown;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            shown.append(code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1));
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' && i + 1 < code.size()) {
            shown += code[++i];
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c != '_' && c != '*') {
            shown += c;
        }
    }
    return xml::display_width(shown, 60);
}


// The code a number format id names as the styles write it (empty for none): as the
// workbook gave it, or a plain date for a code longer than spreadsheet programs hold (255).
std::string written_code(FormatId f) {
    std::string code = format_code(f);
    if (xml::utf16_units(code) > 255) code = std::string(kFallbackDateCode);
    return code;
}

// How wide a number of format f shows, in digits: 0 for a plain number (General fits a
// number to the column), at least 1 for a date or time.
std::uint32_t format_width(FormatId f) {
    if (f == 0) return 0;
    const std::string code = written_code(f);
    return code.empty() ? 0 : std::uint32_t(std::max<std::size_t>(1, shown_width(code)));
}

// The cell formats the sheet's cells use, given out as the cells come (the styles are written
// after the sheet): the plain one (0), bold for the heading rows, and one for each number
// format the values carry (sheet/number_format.h), plain or bold.
class CellFormats {
public:
    // The cell format (its number in the styles) of a value of format f, bold or not.
    std::uint32_t of(FormatId f, bool bold) {
        if (f == 0 && !bold) return 0;
        std::vector<std::uint32_t>& by = bold ? bold_ : plain_;
        if (f < by.size() && by[f]) return by[f];
        if (f >= by.size()) by.resize(std::size_t(f) + 1, 0);
        const unsigned num = number_format(f);
        // A format that is no format after all (an id never given out) shares the plain xf.
        if (num == 0 && f != 0) return by[f] = of(0, bold);
        xfs_.push_back(package::CellFormat{num, bold});
        return by[f] = std::uint32_t(xfs_.size() - 1);
    }
    // How wide a number of format f shows, in digits (0 for a plain number).
    std::uint32_t width(FormatId f) {
        if (f == 0) return 0;
        if (f >= widths_.size() || widths_[f] == 0) number_format(f);
        return widths_[f];
    }

    const std::vector<std::string>& codes() const { return codes_; }
    const std::vector<package::CellFormat>& formats() const { return xfs_; }

private:
    // The number format id the styles give format f (0: none), defined on first use.
    unsigned number_format(FormatId f) {
        if (f < num_.size() && num_[f]) return num_[f];
        if (f >= num_.size()) num_.resize(std::size_t(f) + 1, 0), widths_.resize(std::size_t(f) + 1, 0);
        std::string code = written_code(f);
        if (code.empty()) return 0;
        widths_[f] = format_width(f);
        codes_.push_back(std::move(code));
        return num_[f] = unsigned(package::kFirstOwnFormat + codes_.size() - 1);
    }
    std::vector<std::uint32_t> plain_, bold_;  // xf by format id (0: not yet)
    std::vector<unsigned> num_;                // number format id by format id (0: not yet)
    std::vector<std::uint32_t> widths_;        // by format id
    std::vector<std::string> codes_;           // of the number formats kFirstOwnFormat, ...
    std::vector<package::CellFormat> xfs_{package::CellFormat{}};
};

// Column widths fitted to what the columns show: the widest text (or number) of each column,
// in the widths of a digit, with room at both sides; a column whose contents fit the default
// width keeps it, and none grows past kMaxColumnWidth (a long text then wraps out of view
// rather than making its column huge).
constexpr double kDefaultColumnWidth = 8.43;
constexpr std::size_t kMaxShownWidth = 255;  // past it, any width is the widest
constexpr double kMaxColumnWidth = 60;
double fitted_width(std::uint32_t shown) {
    const double w = double(shown) + 2;
    if (w <= kDefaultColumnWidth + 0.5) return 0;
    return std::min(w, kMaxColumnWidth);
}

// A part of the package put together in a buffer and handed over chunk by chunk to be deflated
// on other threads: into the package (the sheet's rows), or, for a part whose beginning is
// known only when its rest is written (the shared strings), into a spool file beside the
// workbook, copied into the package at the end after its beginning.
struct SpooledPart {
    explicit SpooledPart(package::ZipPackage& zip) : deflater(std::make_unique<package::PartDeflater>(zip)) {}
    ~SpooledPart() { close(); }
    SpooledPart(const SpooledPart&) = delete;
    SpooledPart& operator=(const SpooledPart&) = delete;

    bool open(const std::string& at, int& err, package::PartDeflater::Transform transform = {}) {
        path = at;
        errno = 0;
        file = platform::open_stream(path, "w+b");
        if (!file) {
            err = errno ? errno : EIO;
            return false;
        }
        buf.reset(new char[package::PartDeflater::kChunk]);
        cap = package::PartDeflater::kChunk;
        return deflater->begin_spool(file, std::move(transform));
    }
    // Closes and removes the spool file, its deflating threads ended first.
    void close() {
        deflater.reset();
        if (file) {
            std::fclose(file);
            file = nullptr;
            std::remove(path.c_str());
        }
    }

    std::unique_ptr<package::PartDeflater> deflater;  // null once closed
    std::string path;
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buf;
    std::size_t len = 0, cap = 0;
    unsigned long long size = 0;  // inflated, once ended
    unsigned long crc = 0;
    unsigned long long handed = 0;  // bytes handed to the deflater
    bool limit32 = false;           // written straight into a part without the 64-bit form
};

// The workbook's package: the small fixed parts first; then the sheet's rows as they come,
// straight into the package after room for the sheet's head, and the shared strings' entries
// into a part spooled beside the workbook (memory stays flat however many rows); at the end
// the sheet's head (its extent, frozen heading rows and column widths) in its room, the shared
// strings (with their counts) and the styles (the formats the cells used).
class SheetWriter {
public:
    SheetWriter() = default;
    // The parts' deflating threads ended first: they measure into string_widths_.
    ~SheetWriter() {
        rows_.close();
        strings_.close();
    }
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // expected: an estimate of the sheet's size (sheet_xml_estimate), by which the container's
    // 32-bit form is chosen for it (a sheet that outgrows it has the package put together anew).
    // The sheet's rows go straight into the package after room for its head, which is written
    // into it once the rows are known (their extent, their columns' widths); a head too big for
    // its room has the package put together anew too.
    bool open(const std::string& file, const SaveOptions& options, SaveError& error, std::size_t expected) {
        file_ = file;
        application_ = options.application;
        heading_rows_ = std::size_t(std::clamp<long long>(options.heading_rows, 0, kMaxRows - 1));
        if (!zip_.open(file) || !put_fixed_parts(zip_)) return package_failure(error);
        int err = 0;
        rows_.buf.reset(new char[package::PartDeflater::kChunk]);
        rows_.cap = package::PartDeflater::kChunk;
        rows_.limit32 = expected < 0xC0000000ull;
        if (!rows_.deflater->begin(package::kSheetPart, !rows_.limit32)) return package_failure(error);
        head_at_ = zip_.content_offset();
        if (head_at_ == 0) {  // after the fixed parts, never at the start
            error.set(Reason::SaveFailed, {}, "the place of the sheet in the package not known");
            return false;
        }
        if (!zip_.write(std::string(package::kHeadRoom, '\0'))) return package_failure(error);
        if (!strings_.open(spool(".strings"), err,
                           [this](const char* in, std::size_t len, std::unique_ptr<char[]>& out, std::size_t& cap) {
                               return string_entries(in, len, out, cap);
                           })) {
            if (err) error.set_errno(ending_or(err), "opening a spool file beside the workbook");
            else package_failure(error);
            return false;
        }
        return true;
    }

    // Row r (0-based) of the sheet; a row without values writes nothing.
    bool write_row(const Row& row, std::size_t r, SaveError& error) {
        char rowDigits[24];
        const std::size_t rowLen = std::size_t(xml::put_unsigned(rowDigits, r + 1) - rowDigits);
        const bool heading = r < heading_rows_;
        bool open = false;
        if (row.size() > widths_.size()) widths_.resize(std::min(row.size(), kMaxCols), 0);
        // The row's texts hashed first, their slots fetched together.
        hashes_.resize(row.size());
        views_.resize(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            hashes_[c] = 0;
            if (!row[c].is_text()) continue;
            views_[c] = row[c].text_view();
            if (views_[c].size() < kLongText) {
                hashes_[c] = SharedTexts::hash(views_[c]);
                texts_.prefetch(hashes_[c]);
            }
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            const CellValue& v = row[c];
            if (v.is_empty()) continue;
            extent_.first_col = std::min(extent_.first_col, c);
            extent_.last_col = std::max(extent_.last_col, c);
            if (!room(rows_, 128, error)) return false;
            char* p = rows_.buf.get() + rows_.len;
            if (!open) {
                p = copy(p, "<row r=\"");
                p = copy(p, rowDigits, rowLen);
                p = copy(p, "\">");
                open = true;
            }
            p = copy(p, "<c r=\"");
            p = copy(p, column(c));
            p = copy(p, rowDigits, rowLen);
            std::uint32_t shown = 0;
            switch (v.kind()) {
            case CellValue::Kind::Empty: break;
            case CellValue::Kind::Text:
                if (v.is_error() && is_error_text(views_[c])) {
                    // An error cell of the workbook read, written back as that error.
                    p = put_style(p, heading ? formats_.of(0, true) : 0);
                    p = copy(p, "\" t=\"e\"><v>");
                    p = copy(p, views_[c]);
                    p = copy(p, "</v></c>");
                    shown = std::uint32_t(views_[c].size());
                } else {
                    p = put_shared(p, v, views_[c], r, c, heading, shown, error, hashes_[c]);
                }
                break;
            case CellValue::Kind::Decimal: {
                const double d = v.decimal_value();
                if (std::isfinite(d)) {
                    p = put_number_start(p, v.format(), heading, shown);
                    p = xml::put_double(p, d);
                    p = copy(p, "</v></c>");
                } else {
                    static const CellValue kNan = CellValue::text("nan"), kInf = CellValue::text("inf"),
                                           kMinusInf = CellValue::text("-inf");
                    const CellValue& t = std::isnan(d) ? kNan : d > 0 ? kInf : kMinusInf;
                    p = put_shared(p, t, t.text_view(), r, c, heading, shown, error);
                }
                break;
            }
            case CellValue::Kind::Integer: {
                double d;
                if (integer_as_exact_double(v, d)) {
                    p = put_number_start(p, v.format(), heading, shown);
                    p = v.is_small_integer() ? xml::put_integer(p, v.small_integer()) : xml::put_double(p, d);
                    p = copy(p, "</v></c>");
                } else {
                    // No double holds it: the digits as text, so that none of them changes.
                    const CellValue digits = CellValue::text(v.integer_digits());
                    p = put_shared(p, digits, digits.text_view(), r, c, heading, shown, error);
                }
                break;
            }
            }
            if (!p) return false;
            if (shown > widths_[c]) widths_[c] = shown;
            rows_.len = std::size_t(p - rows_.buf.get());
        }
        if (open) {
            extent_.first_row = std::min(extent_.first_row, r);
            extent_.last_row = r;
            if (!room(rows_, 8, error)) return false;
            rows_.len = std::size_t(copy(rows_.buf.get() + rows_.len, "</row>") - rows_.buf.get());
        }
        return rows_.len < kFlushAt || flush(rows_, error);
    }

    // The shared strings and the styles after the sheet, and the package closed.
    bool finish_package(package::ZipPackage& zip, SaveError& error) {
        if (!put_spooled(zip, package::kSharedStringsPart,
                         package::shared_strings_head(texts_.references(), texts_.unique()), strings_,
                         package::shared_strings_tail(), error))
            return false;
        const package::Part styles = package::styles(formats_.codes(), formats_.formats());
        if (!zip.begin(styles.name, false) || !zip.write(styles.content) || !zip.end() || !zip.close())
            return package_failure(error, zip);
        if (cut_ > kNamedCuts)
            warnings_.push_back(
                reason_text(Reason::CellTextCutMore, {std::to_string(cut_ - kNamedCuts), std::to_string(kMaxTextUnits)}));
        return true;
    }

    // Ends the sheet (its extent: that of the values written), writes the shared strings and
    // the styles and closes the package: the sheet's head written into the room left for it at
    // its start, or, when it does not fit there (or the sheet outgrew its 32-bit part), the
    // package put together anew beside it with the sheet's rows copied after their head.
    bool finish(SaveError& error) {
        const std::string dimension = extent_.dimension();
        if (!flush(rows_, error) || !flush(strings_, error)) return false;
        // The texts' widths, measured where their entries were written.
        if (!rows_.deflater->end_spool(rows_.size, rows_.crc) ||
            !strings_.deflater->end_spool(strings_.size, strings_.crc))
            return package_failure(error);
        if (string_widths_.size() > widths_.size()) widths_.resize(string_widths_.size(), 0);
        for (std::size_t c = 0; c < string_widths_.size(); ++c) widths_[c] = std::max(widths_[c], string_widths_[c]);
        const std::string head = package::sheet_head(head_of(dimension, widths_));
        std::string room;
        unsigned long headCrc = 0;
        if (!repack_ && package::head_in_room(head, package::kHeadRoom, room, headCrc)) {
            if (!package::end_part(zip_, head.size(), headCrc, rows_.size, rows_.crc, package::sheet_tail()))
                return package_failure(error);
            rows_.close();
            if (!finish_package(zip_, error)) return false;
            // The head in its room: the file's sizes and CRC-32 already count it.
            errno = 0;
            std::FILE* f = platform::open_stream(file_, "r+b");
            bool ok = f && platform::seek_stream(f, head_at_) &&
                      std::fwrite(room.data(), 1, room.size(), f) == room.size();
            const int err = errno ? errno : EIO;
            if (f && std::fclose(f) != 0) ok = false;
            if (!ok) error.set_errno(ending_or(err), "writing the sheet's head into its room");
            return ok;
        }
        const unsigned long long rowsAt = head_at_ + package::kHeadRoom, rowsLength = zip_.part_bytes() - package::kHeadRoom;
        if (!zip_.end_deflated(0, 0) || !zip_.close()) return package_failure(error);
        rows_.close();
        const std::string again = spool(".sheet");
        if (!repacked_.open(again) || !put_fixed_parts(repacked_)) return package_failure(error, repacked_);
        errno = 0;
        std::FILE* first = platform::open_stream(file_, "rb");
        if (!first) {
            error.set_errno(ending_or(errno ? errno : EIO), "reading the sheet's rows back");
            return false;
        }
        const unsigned long long size = head.size() + rows_.size + package::sheet_tail().size();
        int readErr = 0;
        const bool copied = package::copy_spooled(repacked_, package::kSheetPart, size >= 0xFFFF0000ull, head, first,
                                                  rowsAt, rowsLength, rows_.size, rows_.crc, package::sheet_tail(),
                                                  &readErr);
        std::fclose(first);
        if (!copied) {
            if (readErr) {
                error.set_errno(ending_or(readErr), "reading the sheet's rows back");
                return false;
            }
            return package_failure(error, repacked_);
        }
        if (!finish_package(repacked_, error)) return false;
        int replaceErr = 0;
        if (!platform::replace_file(again, file_, replaceErr)) {
            error.set_errno(ending_or(replaceErr), "putting the package put together anew in place");
            return false;
        }
        return true;
    }

    // The sheet's head for its extent and its columns' widest values.
    package::SheetHead head_of(const std::string& dimension, const std::vector<std::uint32_t>& widths) const {
        package::SheetHead head;
        head.dimension = dimension;
        head.frozen_rows = heading_rows_;
        head.widths.resize(widths.size());
        for (std::size_t c = 0; c < widths.size(); ++c) head.widths[c] = fitted_width(widths[c]);
        return head;
    }

    // What the save had to change to fit the format (a text cut), one line each, for the log.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    static constexpr std::size_t kFlushAt = package::PartDeflater::kChunk - (std::size_t(64) << 10);
    // The cells named in the warnings of texts cut (one line each); the rest are counted.
    static constexpr std::size_t kNamedCuts = 100;

    template <std::size_t N>
    static char* copy(char* p, const char (&s)[N]) noexcept {
        std::memcpy(p, s, N - 1);
        return p + N - 1;
    }
    static char* copy(char* p, const char* s, std::size_t n) noexcept {
        std::memcpy(p, s, n);
        return p + n;
    }
    static char* copy(char* p, std::string_view s) noexcept { return copy(p, s.data(), s.size()); }

    // The rest of a cell whose reference is written: its format, if it has one.
    char* put_style(char* p, std::uint32_t xf) noexcept {
        if (xf == 0) return p;
        p = copy(p, "\" s=\"");
        return xml::put_unsigned(p, xf);
    }
    // A number's width is its format's (General fits a plain number to its column).
    char* put_number_start(char* p, FormatId f, bool heading, std::uint32_t& shown) {
        p = put_style(p, formats_.of(f, heading));
        shown = formats_.width(f);
        return copy(p, "\"><v>");
    }

    // A text cell (its reference written) referring to the shared string of v's text, which is
    // written into the shared strings when it is new. Null when the spool failed.
    char* put_shared(char* p, const CellValue& v, std::string_view t, std::size_t r, std::size_t c, bool heading,
                     std::uint32_t& shown, SaveError& error, std::uint64_t hash = 0) {
        const SharedTexts::Found f = texts_.find(v, t, hash, c);
        if (f.fresh) {
            // Escaped on a deflating thread, and measured there for its column.
            if (!put_string(t.substr(0, f.written), c, error)) return nullptr;
        } else if (f.column != c) {
            std::uint16_t width = f.width;
            if (width == SharedTexts::kUnknownWidth) {
                width = std::uint16_t(xml::display_width(t, kMaxShownWidth));
                texts_.measured(width);
            }
            shown = width;
        }
        if (f.cut && ++cut_ <= kNamedCuts) {
            char letters[4];
            const std::string cell = std::string(letters, xml::column_letters(c, letters)) + nth(r);
            warnings_.push_back(reason_text(Reason::CellTextCut, {cell, std::to_string(kMaxTextUnits)}));
        }
        p = put_style(p, heading ? formats_.of(0, true) : 0);
        p = copy(p, "\" t=\"s\"><v>");
        p = std::to_chars(p, p + 12, f.index).ptr;
        return copy(p, "</v></c>");
    }
    // An entry of the shared strings, found first in column c: handed over as it is (its
    // column, its length, its bytes) and turned into XML on a deflating thread (string_entries).
    bool put_string(std::string_view t, std::size_t c, SaveError& error) {
        if (!room(strings_, 8 + t.size(), error)) return false;
        char* p = strings_.buf.get() + strings_.len;
        const std::uint32_t head[2] = {std::uint32_t(c), std::uint32_t(t.size())};
        std::memcpy(p, head, sizeof head);
        std::memcpy(p + sizeof head, t.data(), t.size());
        strings_.len += sizeof head + t.size();
        return strings_.len < kFlushAt || flush(strings_, error);
    }
    // The XML of the shared strings' entries handed over in a chunk; the widest each column
    // shows among them goes into string_widths_.
    std::size_t string_entries(const char* in, std::size_t len, std::unique_ptr<char[]>& out, std::size_t& cap) {
        std::vector<std::uint32_t> widths;
        std::size_t need = 0;
        for (std::size_t at = 0; at + 8 <= len;) {
            std::uint32_t head[2];
            std::memcpy(head, in + at, sizeof head);
            need += 48 + xml::text_room(head[1]);
            at += sizeof head + head[1];
        }
        if (need > cap) {
            out.reset(new char[need]);
            cap = need;
        }
        char* const start = out.get();
        char* p = start;
        for (std::size_t at = 0; at + 8 <= len;) {
            std::uint32_t head[2];
            std::memcpy(head, in + at, sizeof head);
            const std::string_view t(in + at + sizeof head, head[1]);
            at += sizeof head + head[1];
            p = copy(p, xml::needs_preserve(t) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
            std::size_t width = 0;
            p = xml::put_text(p, t, width);
            p = copy(p, "</t></si>");
            if (head[0] >= widths.size()) widths.resize(head[0] + 1, 0);
            widths[head[0]] = std::max(widths[head[0]], std::uint32_t(std::min<std::size_t>(width, kMaxShownWidth)));
        }
        std::lock_guard<std::mutex> hold(string_widths_lock_);
        if (widths.size() > string_widths_.size()) string_widths_.resize(widths.size(), 0);
        for (std::size_t c = 0; c < widths.size(); ++c) string_widths_[c] = std::max(string_widths_[c], widths[c]);
        return std::size_t(p - start);
    }

    // The letters of column c.
    std::string_view column(std::size_t c) {
        if (c >= columns_.size()) {
            std::size_t from = columns_.size();
            columns_.resize(std::max(c + 1, std::min<std::size_t>(kMaxCols, from * 2 + 32)));
            for (std::size_t k = from; k < columns_.size(); ++k)
                columns_[k].len = char(xml::column_letters(k, columns_[k].letters));
        }
        return {columns_[c].letters, std::size_t(columns_[c].len)};
    }

    // Room for n more bytes in a part's buffer (a row begun may be handed over half-written:
    // the chunks are one stream).
    bool room(SpooledPart& part, std::size_t n, SaveError& error) {
        if (part.len + n <= part.cap) return true;
        if (!flush(part, error)) return false;
        if (n > part.cap) {
            part.buf.reset(new char[n]);
            part.cap = n;
        }
        return true;
    }
    bool put(SpooledPart& part, std::string_view s, SaveError& error) {
        if (!room(part, s.size(), error)) return false;
        std::memcpy(part.buf.get() + part.len, s.data(), s.size());
        part.len += s.size();
        return true;
    }
    bool flush(SpooledPart& part, SaveError& error) {
        if (part.len == 0 || !part.deflater) return true;
        part.handed += part.len;
        if (part.limit32 && part.handed >= 0xFF000000ull)
            repack_ = true;  // put together anew at the end, in the 64-bit form
        if (!part.deflater->hand_over(part.buf, part.cap, part.len)) return package_failure(error);
        part.len = 0;
        return true;
    }

    // The small fixed parts at the start of a package.
    bool put_fixed_parts(package::ZipPackage& zip) {
        for (const package::Part& p :
             {package::content_types(), package::root_relationships(), package::app_properties(application_),
              package::core_properties(), package::workbook(), package::workbook_relationships()})
            if (!zip.begin(p.name, false) || !zip.write(p.content) || !zip.end()) return false;
        return true;
    }

    // A file beside the one being written, in the save's temporary folder, under a name of its
    // own (never the file's).
    std::string spool(std::string name) const {
        const std::string folder = parent_dir(file_), base = base_name(file_);
        while (name == base) name += "~";
        return (folder == "/" ? folder : folder + "/") + name;
    }

    // A spooled part put into the package after its head.
    bool put_spooled(const char* name, const std::string& head, SpooledPart& part, std::string_view tail,
                     SaveError& error) {
        return put_spooled(zip_, name, head, part, tail, error);
    }
    bool put_spooled(package::ZipPackage& zip, const char* name, const std::string& head, SpooledPart& part,
                     std::string_view tail, SaveError& error) {
        const unsigned long long size = head.size() + part.size + tail.size();
        // A part of 4 GB or more (or near it: deflated, a part can grow a little) needs the
        // container's 64-bit form.
        const bool zip64 = size >= 0xFFFF0000ull;
        int spoolErr = 0;
        if (!package::copy_spooled(zip, name, zip64, head, part.file, part.size, part.crc, tail, &spoolErr)) {
            if (spoolErr) {
                error.set_errno(ending_or(spoolErr), "short read of a spool file beside the workbook");
                return false;
            }
            return package_failure(error, zip);
        }
        part.close();
        return true;
    }

    // A step of writing the package that failed: the system's reason when it gave one, else a
    // disk without room for what was to be written is full.
    bool package_failure(SaveError& error) const { return package_failure(error, zip_); }
    bool package_failure(SaveError& error, const package::ZipPackage& zip) const {
        for (const SpooledPart* part : {&rows_, &strings_}) {
            if (!part->deflater) continue;
            if (part->deflater->error_number()) {
                error.set_errno(ending_or(part->deflater->error_number()),
                                "short write of a spool file beside the workbook");
                return false;
            }
            if (zip.failure().empty() && !part->deflater->failure().empty()) {
                error.set(Reason::SaveOutOfMemory, {}, part->deflater->failure());
                return false;
            }
        }
        const int err = zip.error_number();
        Reason r = err ? save_reason(err) : Reason::SaveFailed;
        if (!err && platform::no_room_left(parent_dir(file_))) r = Reason::SaveDiskFull;
        error.set(r, {},
                  "short write of the workbook's package, " + zip.failure() +
                      (err ? std::string(": ") + std::strerror(err) : std::string()));
        return false;
    }

    struct Letters {
        char letters[3];
        char len;
    };

    std::string file_;
    std::string application_;
    std::size_t heading_rows_ = 0;
    bool repack_ = false;     // the package to be put together anew at the end
    unsigned long long head_at_ = 0;  // where the room for the head begins in the file
    package::ZipPackage zip_;
    package::ZipPackage repacked_;  // the package put together anew
    SpooledPart rows_{zip_};     // the sheet's rows; ended before the package
    SpooledPart strings_{zip_};  // the shared strings' entries
    std::vector<Letters> columns_;
    std::vector<std::uint32_t> widths_;  // the widest each column shows
    std::mutex string_widths_lock_;
    std::vector<std::uint32_t> string_widths_;  // the same for the texts first found in each
    std::vector<std::uint64_t> hashes_;  // of the texts of the row being written
    std::vector<std::string_view> views_;
    SharedTexts texts_;
    CellFormats formats_;
    Extent extent_;
    std::vector<std::string> warnings_;
    std::size_t cut_ = 0;  // cells whose text was cut
};

// A save that replaces the target only when it is complete: the workbook is written to a
// temporary file beside the target, flushed to the disk and renamed into place. A target that
// is a symbolic link is written through: the file at the end of its links is replaced.
class AtomicTarget {
public:
    AtomicTarget(std::string path, const WorkControl* control) : path_(std::move(path)), control_(control) {}
    AtomicTarget(const AtomicTarget&) = delete;
    AtomicTarget& operator=(const AtomicTarget&) = delete;
    ~AtomicTarget() {
        if (!folder_.empty()) drop_temp_folder(folder_);
    }

    bool begin(SaveError& error) {
        if (path_.empty()) {
            error.set(Reason::SaveNoName);
            return false;
        }
        int err = 0;
        if (!platform::follow_links(path_, file_, err)) {
            error.set_errno(err, "following the target's links");
            return false;
        }
        // Only a file is replaced (or a folder refused when the rename meets it): a device or a
        // pipe of the name stays what it is.
        int asked = 0;
        const platform::Kind existing = platform::kind_of(file_, asked);
        if (existing == platform::Kind::Other) {
            error.set(Reason::SaveFailed, {}, "the target is neither a file nor a folder");
            return false;
        }
        if (!make_temp_beside(file_, folder_, tmp_, err)) {
            folder_.clear();
            tmp_.clear();
            if (err == EEXIST)  // no fresh name for the temporary folder
                error.set(Reason::SaveFailed, {}, "temporary folder beside the target: no free name");
            else error.set_errno(err, "temporary folder beside the target");
            return false;
        }
        // A replaced file keeps its permissions.
        if (existing == platform::Kind::File) platform::copy_permissions(file_, tmp_);
        return true;
    }
    const std::string& temp() const { return tmp_; }
    bool stopped() const { return stop_asked(control_); }

    bool commit(SaveError& error) {
        if (stopped()) {
            error.reason = kSaveStopped;
            return false;
        }
        // On the disk before it takes the target's name, so that a power cut cannot leave a
        // short file under that name.
        int err = 0;
        if (!platform::flush_file(tmp_, err)) {
            error.set_errno(ending_or(err), "flushing the workbook to the disk");
            return false;
        }
        if (!rename_into_place(folder_, tmp_, file_, err)) {
            if (err == EEXIST)  // a folder of the name, not empty
                error.set(Reason::SaveNameIsFolder, {},
                          std::string("rename into place: ") + std::strerror(err));
            else error.set_errno(err, "rename into place");
            return false;
        }
        folder_.clear();
        tmp_.clear();
        // The new name on the disk too.
        if (!platform::flush_folder(parent_dir(file_), err)) {
            error.set_errno(err, "flushing the folder to the disk");
            return false;
        }
        return true;
    }
    // The description of a failed save: why, without the file, which the message around it
    // names. A save stopped on request says only that.
    SaveError failure(const SaveError& error) const {
        if (stopped()) return SaveError{kSaveStopped, error.detail};
        // Whatever step failed once the program's end took the temporary away (a file of the
        // save made after that, say), the save failed because the program is ending.
        if (ending_or(0) == ECANCELED && !error.reason.empty()) {
            SaveError ending;
            ending.set(Reason::SaveProgramEnding, {}, error.detail);
            return ending;
        }
        return error;
    }

private:
    std::string path_;
    const WorkControl* control_;
    std::string file_;  // path, or the file at the end of its links
    std::string folder_;
    std::string tmp_;
};

bool save_rows(const std::string& path, const RowList& rows, SaveError& error, const WorkControl* control,
               const SaveOptions& options, std::vector<std::string>* warnings) {
    error = SaveError{};
    if (path.empty()) {
        error.set(Reason::SaveNoName);
        return false;
    }
    std::size_t cells = 0;
    if (!check_rows(rows, cells, error)) return false;

    AtomicTarget target(path, control);
    if (!target.begin(error)) return false;
    bool ok;
    {
        SheetWriter out;
        ok = out.open(target.temp(), options, error, cells * 80 + rows.size() * 40);
        for (std::size_t r = 0; ok && r < rows.size(); ++r)
            ok = !target.stopped() && out.write_row(rows[r], r, error);
        ok = ok && !target.stopped() && out.finish(error);
        if (ok && warnings) *warnings = out.warnings();
    }
    ok = ok && target.commit(error);
    if (!ok) error = target.failure(error);
    return ok;
}

}  // namespace

struct XlsxRowStream::State {
    std::string path;
    SaveOptions options;
    std::size_t expected = 0;
    const WorkControl* control = nullptr;
    std::mutex lock;
    std::condition_variable more;
    std::deque<RowList> queue;
    bool closing = false;
    bool abandoned = false;
    bool ok = true;
    SaveError error;
    std::vector<std::string> warnings;
    std::thread writer;

    void run() {
        AtomicTarget target(path, control);
        SheetWriter out;
        SaveError failed;
        // The sheet's extent, its column widths and the formats its cells use are known once
        // its rows are written: the sheet's rows are spooled and the parts put together then.
        bool good = target.begin(failed) && out.open(target.temp(), options, failed, expected);
        std::size_t r = 0;
        for (;;) {
            RowList batch;
            {
                std::unique_lock<std::mutex> hold(lock);
                more.wait(hold, [&] { return !queue.empty() || closing; });
                if (abandoned) return;  // the temporary file goes with the target
                if (queue.empty()) break;
                batch = std::move(queue.front());
                queue.pop_front();
            }
            // After a failure the rest is only taken off the queue.
            for (std::size_t i = 0; good && i < batch.size(); ++i, ++r)
                good = !target.stopped() && check_row(batch[i], r, failed) &&
                       out.write_row(batch[i], r, failed);
        }
        good = good && !target.stopped() && out.finish(failed) && target.commit(failed);
        std::lock_guard<std::mutex> hold(lock);
        ok = good;
        if (good) warnings = out.warnings();
        if (!good) error = target.failure(failed);
    }
};

XlsxRowStream::XlsxRowStream(const std::string& path, std::size_t expected_xml_bytes,
                             const WorkControl* control, const SaveOptions& options)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->options = options;
    state_->expected = expected_xml_bytes;
    state_->control = control;
    State* s = state_.get();
    s->writer = std::thread([s] {
        try {
            s->run();
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> hold(s->lock);
            s->ok = false;
            s->error.set(
                dynamic_cast<const std::bad_alloc*>(&e) ? Reason::SaveOutOfMemory : Reason::SaveFailed, {},
                e.what());
        }
    });
}

XlsxRowStream::~XlsxRowStream() {
    if (!state_->writer.joinable()) return;
    {
        // Abandoned: whatever is still queued is dropped and the file is not put in place.
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->queue.clear();
        state_->abandoned = true;
        state_->closing = true;
    }
    state_->more.notify_one();
    state_->writer.join();
}

void XlsxRowStream::add_rows(RowList rows) {
    if (rows.empty()) return;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->queue.push_back(std::move(rows));
    }
    state_->more.notify_one();
}

bool XlsxRowStream::finish(std::string* error_out, std::string* detail, std::vector<std::string>* warnings) {
    std::string scratch;
    std::string& error = error_out ? *error_out : scratch;
    if (state_->writer.joinable()) {  // not finished before
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            state_->closing = true;
        }
        state_->more.notify_one();
        state_->writer.join();
    }
    error = state_->error.reason;
    if (detail) *detail = state_->error.detail;
    if (warnings) *warnings = state_->warnings;
    return state_->ok;
}

std::size_t sheet_xml_estimate(const RowList& rows) {
    std::size_t bytes = 0;
    std::unordered_set<const char*> long_texts;
    for (const Row& row : rows)
        for (const CellValue& v : row)
            if (!v.is_empty()) bytes += 40 + (v.is_text() ? text_estimate(v.text_view(), long_texts) : 0);
    return bytes;
}

bool save_xlsx(const std::string& path, const RowList& rows, std::string* error_out,
               const WorkControl* control, std::string* detail) {
    return save_xlsx(path, rows, SaveOptions{}, error_out, control, detail);
}

bool save_xlsx(const std::string& path, const RowList& rows, const SaveOptions& options, std::string* error_out,
               const WorkControl* control, std::string* detail, std::vector<std::string>* warnings) {
    std::string scratch;
    std::string& error = error_out ? *error_out : scratch;
    SaveError failed;
    bool ok;
    try {
        if (warnings) warnings->clear();
        ok = save_rows(path, rows, failed, control, options, warnings);
    } catch (const std::bad_alloc& e) {
        ok = false;
        failed.set(Reason::SaveOutOfMemory, {}, e.what());
    }
    error = std::move(failed.reason);
    if (detail) *detail = std::move(failed.detail);
    return ok;
}

bool save_file(const std::string& path, std::string_view bytes, std::string* error_out, std::string* detail) {
    SaveError failed;
    bool ok = false;
    try {
        AtomicTarget target(path, nullptr);
        if (target.begin(failed)) {
            std::FILE* out = platform::open_stream(target.temp(), "wb");
            if (!out) {
                failed.set_errno(errno, "opening the temporary file");
            } else {
                ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
                if (!ok) failed.set_errno(errno ? errno : ENOSPC, "writing the temporary file");
                if (std::fclose(out) != 0 && ok) {
                    failed.set_errno(errno, "closing the temporary file");
                    ok = false;
                }
            }
            ok = ok && target.commit(failed);
            if (!ok) failed = target.failure(failed);
        }
    } catch (const std::bad_alloc& e) {
        ok = false;
        failed.set(Reason::SaveOutOfMemory, {}, e.what());
    }
    if (error_out) *error_out = std::move(failed.reason);
    if (detail) *detail = std::move(failed.detail);
    return ok;
}

std::size_t remove_unfinished_saves() noexcept {
    Unfinished& u = unfinished();
    std::lock_guard<std::mutex> hold(u.lock);
    u.closed = true;
    std::size_t removed = 0;
    for (const std::string& folder : u.folders)
        if (remove_temp_folder(folder)) ++removed;
    u.folders.clear();
    return removed;
}

}  // namespace sheet
