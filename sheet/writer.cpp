// Output workbooks over libxlsxwriter, in constant-memory mode (rows written in order, so
// memory stays flat however big the output), saved to a temporary file beside the target
// and renamed into place.
#include "sheet/writer.h"

#include "sheet/reasons.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>
#include <dlfcn.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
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
#include <string>
#include <thread>

namespace sheet {

namespace {

constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxCols = 16384;
constexpr std::size_t kMaxTextUnits = 32767;  // UTF-16 code units, as the format counts them

// Why a save failed: the user's reason (Chinese, naming no file) and, apart from it, the
// technical detail (the system's or the library's error text), which no window shows.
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

bool is_hex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void append_escape(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    out += "_x";
    out += buf;
    out += '_';
}

// Prepares a text for the sheet: characters XML cannot carry (control characters other than
// tab, line feed and carriage return; U+FFFE, U+FFFF) become _xHHHH_, which readers turn back
// into the character; a literal "_xHHHH_" in the text gets its underscore escaped as _x005F_
// so that readers keep it as it is; bytes that are not UTF-8 become U+FFFD. Returns the
// length of the original text in UTF-16 code units.
std::size_t prepare_text(std::string_view text, std::string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c >= 0x20 && c < 0x80) {
            if (c == '_' && i + 6 < n && s[i + 1] == 'x' && is_hex(char(s[i + 2])) && is_hex(char(s[i + 3])) &&
                is_hex(char(s[i + 4])) && is_hex(char(s[i + 5])) && s[i + 6] == '_') {
                out += "_x005F_";
            } else {
                out += char(c);
            }
            ++units;
            ++i;
            continue;
        }
        if (c < 0x20) {
            if (c == '\t' || c == '\n' || c == '\r') out += char(c);
            else append_escape(out, c);
            ++units;
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++units;
            ++i;
            continue;
        }
        if (cp == 0xFFFE || cp == 0xFFFF) append_escape(out, cp);
        else out.append(text.data() + i, len);
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

// Checks that every value of a row fits the sheet; sets error otherwise. Adds an estimate of
// the row's share of the sheet XML to xml_bytes.
bool check_row(const Row& row, std::size_t r, std::string& scratch, SaveError& error, std::size_t& xml_bytes) {
    for (std::size_t c = 0; c < row.size(); ++c) {
        const CellValue& v = row[c];
        if (v.is_empty()) continue;
        if (r >= kMaxRows || c >= kMaxCols) {
            error.set(Reason::CellBeyondSheet, {nth(r), nth(c), std::to_string(kMaxRows), std::to_string(kMaxCols)});
            return false;
        }
        xml_bytes += 40;
        if (v.is_text()) {
            std::string_view t = v.text_view();
            xml_bytes += t.size();
            // Counting the units needs a pass only when the bytes could exceed the limit.
            if (t.size() > kMaxTextUnits && prepare_text(t, scratch) > kMaxTextUnits) {
                error.set(Reason::CellTextTooLong, {nth(r), nth(c), std::to_string(kMaxTextUnits)});
                return false;
            }
        }
    }
    return true;
}

// Checks that every value fits the sheet before anything is written; sets error otherwise.
// Also estimates the size of the sheet's XML.
bool check_rows(const RowList& rows, SaveError& error, std::size_t& xml_bytes) {
    xml_bytes = 0;
    std::string scratch;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!check_row(rows[r], r, scratch, error, xml_bytes)) return false;
    return true;
}

// The thread's numeric conventions switched to "C" for the life of the object: the library
// prints numbers with the C formatting functions, which would write "1,5" under a locale
// with a decimal comma.
class CNumericLocale {
public:
    CNumericLocale() {
        locale_t current = uselocale(static_cast<locale_t>(0));
        locale_t base = duplocale(current);
        if (base != static_cast<locale_t>(0)) {
            c_ = newlocale(LC_NUMERIC_MASK, "C", base);
            if (c_ == static_cast<locale_t>(0)) freelocale(base);
        }
        if (c_ != static_cast<locale_t>(0)) old_ = uselocale(c_);
    }
    ~CNumericLocale() {
        if (c_ != static_cast<locale_t>(0)) {
            uselocale(old_);
            freelocale(c_);
        }
    }
    bool ok() const { return c_ != static_cast<locale_t>(0); }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t old_ = static_cast<locale_t>(0);
};

std::string parent_dir(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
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
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                const std::string entry = folder + "/" + e->d_name;
                ::unlink(entry.c_str());
            }
            ::closedir(d);
        }
        if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return true;
    }
    return false;
}

// Creates a fresh temporary folder beside path, listed as a save under way, and in it an empty
// file of the target's name (mode 0666 less the umask).
bool make_temp_beside(const std::string& path, std::string& folder, std::string& tmp, int& err) {
    std::string dir = parent_dir(path);
    std::string base = base_name(path);
    std::string shortBase = base.size() > 200 ? base.substr(0, 200) : base;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long seed = (unsigned long long)ts.tv_nsec ^ ((unsigned long long)getpid() << 32) ^
                              (unsigned long long)ts.tv_sec;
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
            if (::mkdir(folder.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                err = errno;
                return false;
            }
            u.folders.insert(folder);
        }
        tmp = folder + "/" + base;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        err = errno;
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

// The stop asked of the save that is packing its workbook on this thread, seen by the
// package writer below between its chunks.
thread_local const WorkControl* t_packing_control = nullptr;

// The sheet's part as the package writer below saw it pass on this thread: whether it passed
// at all (the hooks below may not be in place), its bytes, and how it ended.
// The sheet's part is the one that opens with the worksheet element; the library packs each
// part from its first byte on and closes it before the next.
struct PackedSheet {
    bool seen = false;
    bool starting = true;  // the next chunk is the first of a part
    bool open = false;     // the part being packed now is the sheet's
    unsigned long long bytes = 0;
    std::string tail;  // its last bytes
};
thread_local PackedSheet t_packed_sheet;
constexpr std::string_view kSheetStart = "<worksheet ";
constexpr std::string_view kSheetEnd = "</worksheet>";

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

std::string lxw_message(lxw_error e) {
    const char* s = lxw_strerror(e);
    return s ? s : "unknown error";
}

// A step of the library that failed (e, or LXW_NO_ERROR when it only returned nothing), with
// the system's error number it left (0 when it left none: errno is cleared before the step).
void library_failure(SaveError& error, const char* step, lxw_error e, int err) {
    Reason r = err ? save_reason(err) : Reason::SaveFailed;
    if (e == LXW_ERROR_MEMORY_MALLOC_FAILED) r = Reason::SaveOutOfMemory;
    std::string technical = step;
    if (e != LXW_NO_ERROR) technical += ": " + lxw_message(e);
    if (err) technical += std::string(" (") + std::strerror(err) + ")";
    error.set(r, {}, std::move(technical));
}

// Beyond 4 GB of sheet XML the container needs its 64-bit form.
bool needs_zip64(std::size_t xml_bytes) { return xml_bytes > (std::size_t(3) << 30); }

// The library's workbook with its one sheet, written row by row.
class SheetOutput {
public:
    SheetOutput() = default;
    SheetOutput(const SheetOutput&) = delete;
    SheetOutput& operator=(const SheetOutput&) = delete;
    ~SheetOutput() {
        if (wb_) workbook_close(wb_);
    }

    bool open(const std::string& file, const std::string& tmpdir, bool zip64, SaveError& error) {
        tmpdir_ = tmpdir;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmpdir_.c_str());
        options.use_zip64 = zip64 ? LXW_TRUE : LXW_FALSE;
        errno = 0;
        wb_ = workbook_new_opt(file.c_str(), &options);
        if (!wb_) {
            library_failure(error, "workbook_new_opt", LXW_NO_ERROR, errno);
            return false;
        }
        errno = 0;
        ws_ = workbook_add_worksheet(wb_, nullptr);
        if (!ws_) {
            library_failure(error, "workbook_add_worksheet (its temporary file)", LXW_NO_ERROR, errno);
            return false;
        }
        // The sheet's cells go through the library's temporary file row by row: give it a
        // buffer of a size that suits millions of cells rather than stdio's few kilobytes.
        // (Nothing has been written to it yet; the buffer outlives the file, which
        // workbook_close closes.)
        if (ws_->optimize_tmpfile) {
            constexpr std::size_t kSheetBuffer = std::size_t(1) << 20;
            buffer_.reset(new (std::nothrow) char[kSheetBuffer]);
            if (buffer_) std::setvbuf(ws_->optimize_tmpfile, buffer_.get(), _IOFBF, kSheetBuffer);
        }
        return true;
    }

    // Row r (0-based) of the sheet.
    bool write_row(const Row& row, std::size_t r, SaveError& error) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const CellValue& v = row[c];
            auto rr = static_cast<lxw_row_t>(r);
            auto cc = static_cast<lxw_col_t>(c);
            lxw_error e = LXW_NO_ERROR;
            switch (v.kind()) {
            case CellValue::Kind::Empty:
                continue;
            case CellValue::Kind::Text:
                prepare_text(v.text_view(), text_);
                e = worksheet_write_string(ws_, rr, cc, text_.c_str(), nullptr);
                break;
            case CellValue::Kind::Decimal: {
                double d = v.decimal_value();
                if (std::isfinite(d)) {
                    e = worksheet_write_number(ws_, rr, cc, d, nullptr);
                } else {
                    e = worksheet_write_string(ws_, rr, cc, std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf", nullptr);
                }
                break;
            }
            case CellValue::Kind::Integer: {
                double d;
                if (integer_as_double(v, d)) {
                    e = worksheet_write_number(ws_, rr, cc, d, nullptr);
                } else {
                    std::string digits = v.integer_digits();
                    e = worksheet_write_string(ws_, rr, cc, digits.c_str(), nullptr);
                }
                break;
            }
            }
            if (e != LXW_NO_ERROR) {
                if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                    error.set(Reason::CellTextTooLongEscaped, {nth(r), nth(c), std::to_string(kMaxTextUnits)},
                              lxw_message(e));
                else
                    error.set(Reason::CellNotWritten, {nth(r), nth(c)}, lxw_message(e));
                return false;
            }
        }
        return true;
    }

    // Writes the package (the library frees the workbook whatever happens).
    // The library keeps the rows in a temporary file and copies them into the sheet's part
    // without looking at what the system says: on a full disk it would pack a sheet cut short
    // and report success. So the rows are flushed and checked before packing, and the sheet's
    // part must come out whole: at least the rows' bytes, ending as a sheet ends.
    bool close(SaveError& error) {
        long long rowBytes = -1;
        if (ws_ && ws_->optimize_tmpfile && ws_->optimize_row) {
            lxw_worksheet_write_single_row(ws_);  // the last row, which the library still holds
            FILE* rows = ws_->optimize_tmpfile;
            errno = 0;
            if (std::fflush(rows) != 0 || std::ferror(rows)) {
                short_write(error, "the rows' temporary file", errno, 1);
                return false;  // the destructor frees the workbook
            }
            struct stat st {};
            if (::fstat(fileno(rows), &st) == 0) rowBytes = st.st_size;
        }
        t_packed_sheet = PackedSheet{};
        errno = 0;
        lxw_error closed = workbook_close(wb_);
        const int err = errno;
        wb_ = nullptr;
        if (closed != LXW_NO_ERROR) {
            library_failure(error, "workbook_close", closed, err);
            return false;
        }
        const PackedSheet& packed = t_packed_sheet;
        if (packed.seen && rowBytes > 0 &&
            (packed.bytes < static_cast<unsigned long long>(rowBytes) || packed.tail != kSheetEnd)) {
            short_write(error, "the sheet's part (" + std::to_string(packed.bytes) + " bytes for " +
                                   std::to_string(rowBytes) + " bytes of rows)", 0, rowBytes);
            return false;
        }
        return true;
    }

private:
    // A write the library left short: the system's error number when there is one, else a
    // disk without room for what was to be written is full.
    void short_write(SaveError& error, const std::string& what, int err, long long needed) const {
        Reason r = err ? save_reason(err) : Reason::SaveFailed;
        struct statvfs fs {};
        if (!err && ::statvfs(tmpdir_.c_str(), &fs) == 0 &&
            static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) < needed)
            r = Reason::SaveDiskFull;
        error.set(r, {}, "short write of " + what + (err ? std::string(": ") + std::strerror(err) : std::string()));
    }

    std::string tmpdir_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::string text_;
};

// A save that replaces the target only when it is complete: the workbook is written to a
// temporary file beside the target and renamed into place.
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
        if (!make_temp_beside(path_, folder_, tmp_, err)) {
            folder_.clear();
            tmp_.clear();
            if (err == EEXIST)  // no fresh name for the temporary folder
                error.set(Reason::SaveFailed, {}, "temporary folder beside the target: no free name");
            else
                error.set_errno(err, "temporary folder beside the target");
            return false;
        }
        // A replaced file keeps its permissions.
        struct stat existing {};
        if (::stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            ::chmod(tmp_.c_str(), existing.st_mode & 07777);
        return true;
    }
    const std::string& temp() const { return tmp_; }
    // Where the library keeps its own temporary files: the same folder, so that they too go
    // with it.
    const std::string& folder() const { return folder_; }
    bool stopped() const { return stop_asked(control_); }

    bool commit(SaveError& error) {
        if (stopped()) {
            error.reason = kSaveStopped;
            return false;
        }
        if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
            const int err = errno;
            if (err == EEXIST)  // a folder of the name, not empty
                error.set(Reason::SaveNameIsFolder, {}, std::string("rename into place: ") + std::strerror(err));
            else
                error.set_errno(err, "rename into place");
            return false;
        }
        drop_temp_folder(folder_);
        folder_.clear();
        tmp_.clear();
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
    std::string folder_;
    std::string tmp_;
};

// Packs the workbook; a stop asked meanwhile ends the packing between chunks.
bool close_output(SheetOutput& out, const WorkControl* control, SaveError& error) {
    t_packing_control = control;
    const bool ok = out.close(error);
    t_packing_control = nullptr;
    return ok;
}

bool save_rows(const std::string& path, const RowList& rows, SaveError& error, const WorkControl* control) {
    error = SaveError{};
    if (path.empty()) {
        error.set(Reason::SaveNoName);
        return false;
    }
    std::size_t xml_bytes = 0;
    if (!check_rows(rows, error, xml_bytes)) return false;

    AtomicTarget target(path, control);
    if (!target.begin(error)) return false;
    bool ok;
    {
        CNumericLocale c_numbers;
        SheetOutput out;
        ok = out.open(target.temp(), target.folder(), needs_zip64(xml_bytes), error);
        for (std::size_t r = 0; ok && r < rows.size(); ++r) {
            ok = !target.stopped() && out.write_row(rows[r], r, error);
        }
        ok = ok && close_output(out, control, error);
    }
    ok = ok && target.commit(error);
    if (!ok) error = target.failure(error);
    return ok;
}

}  // namespace

struct XlsxRowStream::State {
    std::string path;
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
        CNumericLocale c_numbers;  // this thread's number formatting
        AtomicTarget target(path, control);
        SheetOutput out;
        SaveError failed;
        bool good = target.begin(failed) && out.open(target.temp(), target.folder(), needs_zip64(expected), failed);
        std::size_t r = 0, xml_bytes = 0;
        std::string scratch;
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
                good = !target.stopped() && check_row(batch[i], r, scratch, failed, xml_bytes) &&
                       out.write_row(batch[i], r, failed);
        }
        good = good && close_output(out, control, failed) && target.commit(failed);
        std::lock_guard<std::mutex> hold(lock);
        ok = good;
        if (!good) error = target.failure(failed);
    }
};

XlsxRowStream::XlsxRowStream(const std::string& path, std::size_t expected_xml_bytes, const WorkControl* control)
    : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->expected = expected_xml_bytes;
    state_->control = control;
    State* s = state_.get();
    s->writer = std::thread([s] {
        try {
            s->run();
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> hold(s->lock);
            s->ok = false;
            s->error.set(dynamic_cast<const std::bad_alloc*>(&e) ? Reason::SaveOutOfMemory : Reason::SaveFailed, {},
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

bool XlsxRowStream::finish(std::string& error, std::string* detail) {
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
    for (const Row& row : rows)
        for (const CellValue& v : row)
            if (!v.is_empty()) bytes += 40 + (v.is_text() ? v.text_view().size() : 0);
    return bytes;
}

void XlsxOutput::append_texts(const std::vector<std::string>& texts) {
    Row row;
    row.reserve(texts.size());
    for (const auto& t : texts) row.push_back(CellValue::text(t));
    rows_.push_back(std::move(row));
}

bool XlsxOutput::save(const std::string& path, std::string& error, const WorkControl* control,
                      std::string* detail) const {
    return save_xlsx(path, rows_, error, control, detail);
}

bool save_xlsx(const std::string& path, const RowList& rows, std::string& error, const WorkControl* control,
               std::string* detail) {
    SaveError failed;
    const bool ok = save_rows(path, rows, failed, control);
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

// ---- stopping the packing of a saved package ---------------------------------------------
// The library packs the workbook through minizip. As for the compression level
// (writer_deflate_level.cpp), the program defines one of minizip's entry points itself, the
// one every chunk of the package passes through: a save asked to stop ends its packing at the
// next chunk (the library then reports a failed save, and the temporary file goes). The sheet's
// part is measured as it passes, so that a part cut short is noticed (SheetOutput::close). (The
// executables export these symbols because the library they link refers to them.)
extern "C" int ZEXPORT zipWriteInFileInZip(zipFile file, const void* buf, unsigned len) {
    using Write = int (*)(zipFile, const void*, unsigned);
    static const Write minizip = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "zipWriteInFileInZip"));
    if (!minizip) return ZIP_INTERNALERROR;
    if (sheet::stop_asked(sheet::t_packing_control)) return ZIP_ERRNO;
    const int written = minizip(file, buf, len);
    sheet::PackedSheet& sheetPart = sheet::t_packed_sheet;
    if (sheetPart.starting && len > 0) {
        // The part's head: the XML declaration, then its root element.
        const std::string_view head(static_cast<const char*>(buf), std::min<std::size_t>(len, 256));
        sheetPart.starting = false;
        sheetPart.open = head.find(sheet::kSheetStart) != std::string_view::npos;
        if (sheetPart.open) {
            sheetPart.seen = true;
            sheetPart.bytes = 0;
            sheetPart.tail.clear();
        }
    }
    if (written == ZIP_OK && sheetPart.open && len > 0) {
        sheetPart.bytes += len;
        const std::size_t keep = sheet::kSheetEnd.size();
        const char* bytes = static_cast<const char*>(buf);
        if (len >= keep) {
            sheetPart.tail.assign(bytes + len - keep, keep);
        } else {
            sheetPart.tail.append(bytes, len);
            if (sheetPart.tail.size() > keep) sheetPart.tail.erase(0, sheetPart.tail.size() - keep);
        }
    }
    return written;
}

// Where a part ends, so that the next chunk is known to start another.
extern "C" int ZEXPORT zipCloseFileInZip(zipFile file) {
    using Close = int (*)(zipFile);
    static const Close minizip = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "zipCloseFileInZip"));
    if (!minizip) return ZIP_INTERNALERROR;
    sheet::PackedSheet& sheetPart = sheet::t_packed_sheet;
    sheetPart.starting = true;
    sheetPart.open = false;
    return minizip(file);
}

// The compression level of the saved package is set in writer_deflate_level.cpp, by a function
// only the library calls; naming it here makes every program that saves a workbook link it.
[[gnu::used]] static const auto kDeflateLevelHook = &zipOpenNewFileInZip4_64;
