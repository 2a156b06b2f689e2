// Output workbooks: the sheet's XML put together here row by row and deflated into the package
// chunk by chunk (memory stays flat however big the output), long repeated texts written once
// in the shared strings, the package saved to a temporary file beside the target and renamed
// into place.
#include "sheet/writer.h"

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

// The long texts (over kMaxTextUnits bytes) already found to fit, by their block: a text
// shared by many cells is counted once, not once per cell. Each slot holds its text, so that a
// block freed meanwhile cannot come back at the same address with other characters.
class FittingTexts {
public:
    bool known(std::string_view t) const noexcept { return slot(t).text_view().data() == t.data(); }
    void remember(const CellValue& v) { const_cast<CellValue&>(slot(v.text_view())) = v; }

private:
    const CellValue& slot(std::string_view t) const noexcept {
        return slots_[(reinterpret_cast<std::uintptr_t>(t.data()) >> 4) % kSlots];
    }
    static constexpr std::size_t kSlots = 64;
    CellValue slots_[kSlots];
};

// What the rows checked so far hold: the sheet's extent, and an estimate of the sheet's XML
// (a long text counted once however many cells share it).
struct Checked {
    std::size_t xml_bytes = 0;
    std::size_t first_row = SIZE_MAX, last_row = 0, first_col = SIZE_MAX, last_col = 0;
    FittingTexts fitting;
    bool estimating = true;  // estimating the XML's size (a save of rows given all at once)
    std::unordered_set<const char*> long_texts;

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

// A text's share of the sheet's XML: a long text shared by many cells is written once.
constexpr std::size_t kLongText = 256;
std::size_t text_estimate(std::string_view t, std::unordered_set<const char*>& long_texts) {
    if (t.size() < kLongText) return t.size();
    return long_texts.insert(t.data()).second ? t.size() : 8;
}

// Checks that every value of row r fits the sheet; sets error otherwise.
bool check_row(const Row& row, std::size_t r, Checked& seen, SaveError& error) {
    for (std::size_t c = 0; c < row.size(); ++c) {
        const CellValue& v = row[c];
        if (v.is_empty()) continue;
        if (r >= kMaxRows || c >= kMaxCols) {
            error.set(Reason::CellBeyondSheet,
                      {nth(r), nth(c), std::to_string(kMaxRows), std::to_string(kMaxCols)});
            return false;
        }
        seen.first_row = std::min(seen.first_row, r);
        seen.last_row = r;
        seen.first_col = std::min(seen.first_col, c);
        seen.last_col = std::max(seen.last_col, c);
        seen.xml_bytes += 40;
        if (v.is_text()) {
            std::string_view t = v.text_view();
            if (seen.estimating) seen.xml_bytes += text_estimate(t, seen.long_texts);
            // Counting the units needs a pass only when the bytes could exceed the limit.
            if (t.size() > kMaxTextUnits && !seen.fitting.known(t)) {
                if (xml::utf16_units(t) > kMaxTextUnits) {
                    error.set(Reason::CellTextTooLong, {nth(r), nth(c), std::to_string(kMaxTextUnits)});
                    return false;
                }
                seen.fitting.remember(v);
            }
        }
    }
    return true;
}

// Checks that every value fits the sheet before anything is written; sets error otherwise.
bool check_rows(const RowList& rows, Checked& seen, SaveError& error) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!check_row(rows[r], r, seen, error)) return false;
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

// Nearest double of an integer of any size; false when it lies beyond the doubles.
bool integer_as_double(const CellValue& v, double& d) {
    if (v.is_small_integer()) {
        d = static_cast<double>(v.small_integer());
        return true;
    }
    std::string digits = v.integer_digits();
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    return r.ec == std::errc() && std::isfinite(d);
}

// Beyond 4 GB of sheet XML the container needs its 64-bit form.
bool needs_zip64(std::size_t xml_bytes) { return xml_bytes > (std::size_t(3) << 30); }

// The long texts that several cells hold, written once in the workbook's shared strings and
// referred to by number from those cells: the first cell of a text holds it itself (a text
// that no other cell repeats stays in its cell), every later cell of the same text refers to
// it. A text shared by a million cells is thus written once, whatever its length.
// Only texts of kMinLength bytes or more: for shorter ones, remembering every text costs more
// than writing it again (a result of 200,000 x 20 typical cells: twice the time, for a file
// 2 % smaller; 2,000,000 distinct short texts: ten times the time, for the same file).
// Texts are recognised by their characters; a text shared by many cells as one block (as the
// readers give a workbook's shared strings) is recognised by its block, without reading its
// characters again. Memory stays bounded: the texts remembered (held, not copied) come to at
// most kBudgetBytes and kBudgetTexts; when that is full, the texts seen only once are
// forgotten, and when the shared texts alone fill it, further texts stay in their cells.
class SharedTexts {
public:
    static constexpr std::size_t kMinLength = 64;
    static constexpr std::size_t kBudgetBytes = std::size_t(128) << 20;
    static constexpr std::size_t kBudgetTexts = std::size_t(1) << 20;

    SharedTexts() : by_block_(kBlockSlots) {}

    // The number in the shared strings of the text of v (non-empty text), or -1 when the cell
    // holds it itself.
    std::int64_t index_of(const CellValue& v) {
        const std::string_view t = v.text_view();
        if (t.size() < kMinLength) return -1;
        Entry* e = nullptr;
        Slot* slot = nullptr;
        if (t.size() >= kLongText) {
            slot = &by_block_[(reinterpret_cast<std::uintptr_t>(t.data()) >> 4) % kBlockSlots];
            if (slot->entry && slot->keep.text_view().data() == t.data()) e = slot->entry;
        }
        if (!e) {
            auto it = by_text_.find(t);
            if (it == by_text_.end()) {
                if (!room_for(t.size())) return -1;
                it = by_text_.emplace(t, Entry{v, -1}).first;  // the key looks into the block kept
                bytes_ += t.size();
                if (slot) *slot = Slot{v, &it->second};
                return -1;
            }
            e = &it->second;
            if (slot) *slot = Slot{v, e};
        }
        if (e->index < 0) {
            e->index = std::int64_t(shared_.size());
            shared_.push_back(e->keep);
            shared_bytes_ += t.size();
        }
        ++references_;
        return e->index;
    }

    const std::vector<CellValue>& shared() const { return shared_; }
    unsigned long long references() const { return references_; }

private:
    struct Entry {
        CellValue keep;
        std::int64_t index;  // -1: seen once, held by its cell
    };
    struct Slot {
        CellValue keep;
        Entry* entry = nullptr;
    };
    static constexpr std::size_t kBlockSlots = 256;

    bool room_for(std::size_t n) {
        if (bytes_ + n <= kBudgetBytes && by_text_.size() < kBudgetTexts) return true;
        // Full: forget the texts seen once, if they are worth it.
        if (bytes_ - shared_bytes_ < kBudgetBytes / 2 && by_text_.size() - shared_.size() < kBudgetTexts / 2)
            return false;
        for (Slot& s : by_block_) s = Slot{};
        for (auto it = by_text_.begin(); it != by_text_.end();) {
            if (it->second.index < 0) it = by_text_.erase(it);
            else ++it;
        }
        bytes_ = shared_bytes_;
        return bytes_ + n <= kBudgetBytes && by_text_.size() < kBudgetTexts;
    }

    std::unordered_map<std::string_view, Entry> by_text_;
    std::vector<Slot> by_block_;     // the entries of long texts by the block last seen with them
    std::vector<CellValue> shared_;  // the shared strings in order
    std::size_t bytes_ = 0;          // of the texts remembered
    std::size_t shared_bytes_ = 0;   // of those shared
    unsigned long long references_ = 0;
};

// The workbook's package written as the rows come: the small parts first, then the sheet's
// XML put together in a buffer and handed over chunk by chunk to be deflated on other threads
// (memory stays flat however many rows), then the shared strings.
class SheetWriter {
public:
    SheetWriter() = default;
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // dimension: the sheet's extent when known ("" when the rows are still to come).
    bool open(const std::string& file, bool zip64, const std::string& dimension, SaveError& error,
              std::string_view application = package::kApplication) {
        file_ = file;
        zip64_ = zip64;
        if (!zip_.open(file)) return package_failure(error);
        for (const package::Part& p :
             {package::content_types(), package::root_relationships(), package::app_properties(application),
              package::core_properties(), package::workbook(), package::workbook_relationships(),
              package::styles()})
            if (!zip_.begin(p.name, false) || !zip_.write(p.content) || !zip_.end())
                return package_failure(error);
        if (!chunks_.begin(package::kSheetPart, zip64_)) return package_failure(error);
        part_bytes_ = 0;
        buf_.reset(new char[package::PartDeflater::kChunk]);
        cap_ = package::PartDeflater::kChunk;
        return put(package::sheet_head(dimension), error);
    }

    // Row r (0-based) of the sheet; a row without values writes nothing.
    bool write_row(const Row& row, std::size_t r, SaveError& error) {
        char rowDigits[24];
        const std::size_t rowLen = std::size_t(xml::put_unsigned(rowDigits, r + 1) - rowDigits);
        bool open = false;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const CellValue& v = row[c];
            if (v.is_empty()) continue;
            const std::string_view text = v.text_view();
            if (!room(96 + (v.is_text() ? xml::text_room(text.size()) : 0), error)) return false;
            char* p = buf_.get() + len_;
            if (!open) {
                p = copy(p, "<row r=\"");
                p = copy(p, rowDigits, rowLen);
                p = copy(p, "\">");
                open = true;
            }
            p = copy(p, "<c r=\"");
            p = copy(p, column(c));
            p = copy(p, rowDigits, rowLen);
            switch (v.kind()) {
            case CellValue::Kind::Empty: break;
            case CellValue::Kind::Text: {
                const std::int64_t shared = texts_.index_of(v);
                if (shared >= 0) {
                    p = copy(p, "\" t=\"s\"><v>");
                    p = xml::put_unsigned(p, std::uint64_t(shared));
                    p = copy(p, "</v></c>");
                } else {
                    std::size_t chars = 0;
                    p = put_inline(p, text, chars);
                    if (chars > kMaxTextUnits) {
                        error.set(Reason::CellTextTooLongEscaped,
                                  {nth(r), nth(c), std::to_string(kMaxTextUnits)},
                                  std::to_string(chars) + " characters once escaped");
                        return false;
                    }
                }
                break;
            }
            case CellValue::Kind::Decimal: {
                const double d = v.decimal_value();
                if (std::isfinite(d)) {
                    p = copy(p, "\"><v>");
                    p = xml::put_double(p, d);
                    p = copy(p, "</v></c>");
                } else {
                    std::size_t chars = 0;
                    p = put_inline(p, std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf", chars);
                }
                break;
            }
            case CellValue::Kind::Integer: {
                double d;
                if (v.is_small_integer()) {
                    p = copy(p, "\"><v>");
                    p = xml::put_integer(p, v.small_integer());
                    p = copy(p, "</v></c>");
                } else if (integer_as_double(v, d)) {
                    p = copy(p, "\"><v>");
                    p = xml::put_double(p, d);
                    p = copy(p, "</v></c>");
                } else {
                    // Beyond the doubles: the digits as text, so that nothing is lost.
                    const std::string digits = v.integer_digits();
                    if (!room(96 + xml::text_room(digits.size()), error)) return false;
                    std::size_t chars = 0;
                    p = put_inline(p, digits, chars);
                }
                break;
            }
            }
            len_ = std::size_t(p - buf_.get());
        }
        if (open) {
            if (!room(8, error)) return false;
            len_ = std::size_t(copy(buf_.get() + len_, "</row>") - buf_.get());
        }
        return len_ < kFlushAt || flush(error);
    }

    // Ends the sheet, writes the shared strings and closes the package.
    bool finish(SaveError& error) {
        if (!put(package::sheet_tail(), error) || !flush(error)) return false;
        if (!chunks_.end() || !chunks_.begin(package::kSharedStringsPart, zip64_))
            return package_failure(error);
        part_bytes_ = 0;
        const std::vector<CellValue>& shared = texts_.shared();
        if (!put(package::shared_strings_head(texts_.references(), shared.size()), error)) return false;
        for (const CellValue& v : shared) {
            const std::string_view t = v.text_view();
            if (!room(48 + xml::text_room(t.size()), error)) return false;
            char* p = buf_.get() + len_;
            p = copy(p, xml::needs_preserve(t) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
            std::size_t chars = 0;
            p = xml::put_text(p, t, chars);
            p = copy(p, "</t></si>");
            len_ = std::size_t(p - buf_.get());
            if (len_ >= kFlushAt && !flush(error)) return false;
        }
        if (!put(package::shared_strings_tail(), error) || !flush(error)) return false;
        if (!chunks_.end() || !zip_.close()) return package_failure(error);
        return true;
    }

private:
    static constexpr std::size_t kFlushAt = package::PartDeflater::kChunk - (std::size_t(64) << 10);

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

    // A text held by its cell (the cell's reference written; its type follows).
    static char* put_inline(char* p, std::string_view text, std::size_t& chars) noexcept {
        p = copy(p, xml::needs_preserve(text) ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                              : "\" t=\"inlineStr\"><is><t>");
        p = xml::put_text(p, text, chars);
        return copy(p, "</t></is></c>");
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

    // Room for n more bytes in the buffer.
    bool room(std::size_t n, SaveError& error) {
        if (len_ + n <= cap_) return true;
        if (!flush(error)) return false;
        if (n > cap_) {
            buf_.reset(new char[n]);
            cap_ = n;
        }
        return true;
    }
    bool put(std::string_view s, SaveError& error) {
        if (!room(s.size(), error)) return false;
        len_ = std::size_t(copy(buf_.get() + len_, s) - buf_.get());
        return true;
    }
    bool flush(SaveError& error) {
        if (len_ == 0) return true;
        // A part of 4 GB or more needs the container's 64-bit form, chosen when the part began.
        part_bytes_ += len_;
        if (!zip64_ && part_bytes_ >= 0xFFFFFFFFull) {
            error.set(Reason::SaveFailed, {},
                      "a part of 4 GB or more in a package begun without its 64-bit form");
            return false;
        }
        if (!chunks_.hand_over(buf_, cap_, len_)) return package_failure(error);
        len_ = 0;
        return true;
    }

    // A step of writing the package that failed: the system's reason when it gave one, else a
    // disk without room for what was to be written is full.
    bool package_failure(SaveError& error) const {
        if (zip_.failure().empty() && !chunks_.failure().empty()) {
            error.set(Reason::SaveOutOfMemory, {}, chunks_.failure());
            return false;
        }
        const int err = zip_.error_number();
        Reason r = err ? save_reason(err) : Reason::SaveFailed;
        if (!err && platform::no_room_left(parent_dir(file_))) r = Reason::SaveDiskFull;
        error.set(r, {},
                  "short write of the workbook's package, " + zip_.failure() +
                      (err ? std::string(": ") + std::strerror(err) : std::string()));
        return false;
    }

    struct Letters {
        char letters[3];
        char len;
    };

    std::string file_;
    bool zip64_ = false;
    package::ZipPackage zip_;
    package::PartDeflater chunks_{zip_};  // ended before the package
    std::unique_ptr<char[]> buf_;
    std::size_t len_ = 0, cap_ = 0;
    unsigned long long part_bytes_ = 0;  // of the part being written, handed to the package
    std::vector<Letters> columns_;
    SharedTexts texts_;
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
               const SaveOptions& options = {}) {
    error = SaveError{};
    if (path.empty()) {
        error.set(Reason::SaveNoName);
        return false;
    }
    Checked checked;
    if (!check_rows(rows, checked, error)) return false;

    AtomicTarget target(path, control);
    if (!target.begin(error)) return false;
    bool ok;
    {
        SheetWriter out;
        ok = out.open(target.temp(), needs_zip64(checked.xml_bytes), checked.dimension(), error,
                      options.application);
        for (std::size_t r = 0; ok && r < rows.size(); ++r)
            ok = !target.stopped() && out.write_row(rows[r], r, error);
        ok = ok && !target.stopped() && out.finish(error);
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
    std::thread writer;

    void run() {
        AtomicTarget target(path, control);
        SheetWriter out;
        SaveError failed;
        // The sheet's extent is not known before its rows: the sheet goes without it.
        bool good = target.begin(failed) && out.open(target.temp(), needs_zip64(expected), "", failed, options.application);
        std::size_t r = 0;
        Checked checked;
        checked.estimating = false;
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
                good = !target.stopped() && check_row(batch[i], r, checked, failed) &&
                       out.write_row(batch[i], r, failed);
        }
        good = good && !target.stopped() && out.finish(failed) && target.commit(failed);
        std::lock_guard<std::mutex> hold(lock);
        ok = good;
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

bool XlsxRowStream::finish(std::string* error_out, std::string* detail) {
    std::string scratch;
    std::string& error = error_out ? *error_out : scratch;
    if (!state_->writer.joinable()) {  // finished before
        error = state_->error.reason;
        if (detail) *detail = state_->error.detail;
        return state_->ok;
    }
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->closing = true;
    }
    state_->more.notify_one();
    state_->writer.join();
    error = state_->error.reason;
    if (detail) *detail = state_->error.detail;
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
               const WorkControl* control, std::string* detail) {
    std::string scratch;
    std::string& error = error_out ? *error_out : scratch;
    SaveError failed;
    bool ok;
    try {
        ok = save_rows(path, rows, failed, control, options);
    } catch (const std::bad_alloc& e) {
        ok = false;
        failed.set(Reason::SaveOutOfMemory, {}, e.what());
    }
    error = std::move(failed.reason);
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
