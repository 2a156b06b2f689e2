#include "sheet/xlsx/package.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <zip.h>

#include "sheet/platform.h"
#include "sheet/xlsx/handoff.h"

namespace sheet::xlsx {

Package::~Package() {
    if (za_) zip_discard(za_);
}

std::string Package::normalise(std::string_view name) {
    std::string s;
    s.reserve(name.size());
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        s += c;
    }
    std::size_t b = 0;
    while (b < s.size() && s[b] == '/') ++b;
    return s.substr(b);
}

bool Package::open(std::string_view bytes, OpenError& error, std::string& detail) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    archive_size_ = bytes.size();
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!src) {
        zip_error_fini(&zerr);
        error = OpenError::Damaged;
        return false;
    }
    za_ = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!za_) {
        const int code = zip_error_code_zip(&zerr);
        zip_source_free(src);
        zip_error_fini(&zerr);
        // A file that starts like a zip entry but has no readable directory is a damaged
        // package, not some other format.
        const bool zip_start = bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0;
        error = (code == ZIP_ER_NOZIP && !zip_start) ? OpenError::Unrecognised : OpenError::Damaged;
        detail = "zip";
        return false;
    }
    zip_error_fini(&zerr);
    build_index();
    return true;
}

bool Package::open_fd(int fd, OpenError& error, std::string& detail) {
    std::uint64_t size = 0;
    platform::kind_of(fd, size);
    archive_size_ = size;
    int code = 0;
    za_ = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!za_) {
        platform::close_file(fd);
        // Only files that start like a zip entry come here: without a readable directory
        // they are damaged packages.
        error = (code == ZIP_ER_READ || code == ZIP_ER_OPEN || code == ZIP_ER_SEEK) ? OpenError::Unreadable
                                                                                    : OpenError::Damaged;
        detail = "zip";
        return false;
    }
    build_index();
    return true;
}

void Package::build_index() {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name) continue;
        index_.emplace(normalise(name), zip_uint64_t(i));  // the first of equal names wins
    }
}

std::uint64_t Package::stated_size(std::string_view name) const {
    auto it = index_.find(normalise(name));
    if (it == index_.end()) return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    return st.size;
}

std::uint64_t Package::compressed_size(std::string_view name) const {
    auto it = index_.find(normalise(name));
    if (it == index_.end()) return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, it->second, 0, &st) != 0) return 0;
    return (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size < archive_size_ ? st.comp_size : archive_size_;
}

bool Package::read(std::string_view name, const Sink& sink, OpenError& error, std::string& detail) {
    auto it = index_.find(normalise(name));
    if (it == index_.end()) {
        error = OpenError::Damaged;
        detail = std::string(name) + " missing";
        return false;
    }
    const zip_uint64_t idx = it->second;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, idx, 0, &st) != 0) {
        error = OpenError::Damaged;
        detail = std::string(name);
        return false;
    }
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD && st.encryption_method != ZIP_EM_NONE) {
        error = OpenError::PasswordProtected;
        return false;
    }
    // What this part may inflate to: its free size, or more as its compressed size allows
    // (the compressed size stated, but no more than the whole archive).
    std::uint64_t compressed = archive_size_;
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size < compressed) compressed = st.comp_size;
    part_cap_ = std::min(limits_.part, std::max(limits_.free_part, limits_.ratio * compressed));
    if (st.valid & ZIP_STAT_SIZE) {
        if (st.size > limits_.part || total_read_ + st.size > total_cap()) {
            error = OpenError::TooLarge;
            detail = std::string(name);
            return false;
        }
        // Deflate cannot inflate much beyond 1032:1; a bigger ratio is a forged entry.
        if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_method != ZIP_CM_STORE && st.size > (1u << 20) &&
            st.size / 1100 > st.comp_size) {
            error = OpenError::Damaged;
            detail = std::string(name);
            return false;
        }
        // A part that says it inflates as far as a bomb does fails before a byte is inflated.
        if (st.size > part_cap_) {
            error = OpenError::TooLarge;
            detail = std::string(name);
            return false;
        }
    }
    zip_file_t* f = zip_fopen_index(za_, idx, 0);
    if (!f) {
        const int code = zip_error_code_zip(zip_get_error(za_));
        error = (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
                    ? OpenError::PasswordProtected
                    : OpenError::Damaged;
        detail = std::string(name);
        zip_error_clear(za_);
        return false;
    }
    // Closed however the reading ends, an exception from the sink included.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    // A part that fits in one chunk is not worth a thread.
    const bool big = !(st.valid & ZIP_STAT_SIZE) || st.size > kChunk;
    return read_ahead_ && big ? read_ahead(f, name, sink, error, detail)
                              : read_inline(f, name, sink, error, detail);
}

std::uint64_t Package::total_cap() const {
    return std::min(limits_.total, std::max(limits_.free_total, limits_.ratio * archive_size_));
}

bool Package::take_chunk(std::int64_t n, std::uint64_t& got, std::string_view name, OpenError& error,
                         std::string& detail) {
    // The bytes really inflated count, whatever the archive states.
    if (n >= 0) {
        got += std::uint64_t(n);
        total_read_ += std::uint64_t(n);
        if (got <= part_cap_ && total_read_ <= total_cap()) return true;
    }
    error = n < 0 ? OpenError::Damaged : OpenError::TooLarge;
    detail = std::string(name);
    return false;
}

bool Package::read_inline(zip_file_t* f, std::string_view name, const Sink& sink, OpenError& error,
                          std::string& detail) {
    if (!buf_) buf_.reset(new char[kChunk]);
    char* const buf = buf_.get();
    std::uint64_t got = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf, kChunk);
        if (!take_chunk(n, got, name, error, detail)) return false;
        const bool last = n == 0;
        if (!sink(buf, std::size_t(n), last) || last) return true;
    }
}

bool Package::read_ahead(zip_file_t* f, std::string_view name, const Sink& sink, OpenError& error,
                         std::string& detail) {
    if (!slots_) slots_.reset(new char[kSlots * kChunk]);
    char* const slots = slots_.get();
    Handoff<kSlots> ring;
    zip_int64_t got_in[kSlots] = {};  // bytes inflated into each slot (-1: failure, 0: the end)
    auto inflate = [&ring, &got_in, f, slots] {
        for (std::size_t tail = 0;; tail = (tail + 1) % kSlots) {
            if (!ring.wait_free()) return;  // the reader has done
            const zip_int64_t n = zip_fread(f, slots + tail * kChunk, kChunk);
            got_in[tail] = n;
            ring.fill();
            if (n <= 0) return;  // the end or a failure: nothing more to inflate
        }
    };
    std::thread worker;
    try {
        worker = std::thread(inflate);
    } catch (const std::system_error&) {
        return read_inline(f, name, sink, error, detail);  // no thread to be had: one is enough
    }
    // However this ends (a result, a failure, an exception from the sink), the inflating
    // thread is told to stop and has stopped before the part is closed.
    struct Stopper {
        Handoff<kSlots>& ring;
        std::thread& worker;
        ~Stopper() {
            ring.stop();
            worker.join();
        }
    } stopper{ring, worker};

    std::uint64_t got = 0;
    for (std::size_t head = 0;; head = (head + 1) % kSlots) {
        ring.wait_filled();  // only this side stops the exchange
        const zip_int64_t n = got_in[head];
        if (!take_chunk(n, got, name, error, detail)) return false;
        const bool last = n == 0;
        const bool go = sink(slots + head * kChunk, std::size_t(n), last);
        ring.take();
        if (!go || last) return true;
    }
}

}  // namespace sheet::xlsx
