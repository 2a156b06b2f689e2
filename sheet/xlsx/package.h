// The zip container of an xlsx workbook, read from memory through libzip. Parts are found by
// name whatever their letter case or slash direction, and inflated in chunks with caps on the
// size of each part and of the whole package, so that a zip bomb gives a failure rather than
// exhausting memory or time.
//
// A part bigger than one chunk is inflated ahead by a second thread into a few chunk buffers
// while the caller's sink works on the chunk before: reading a big sheet then takes about as
// long as the slower of the two, not their sum. The sink sees exactly the chunks, and the
// package reports exactly the failures, that reading on one thread gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/workbook.h"

struct zip;
typedef struct zip zip_t;
struct zip_source;
typedef struct zip_source zip_source_t;
struct zip_file;
typedef struct zip_file zip_file_t;

namespace sheet::xlsx {

// Caps on the bytes really inflated (whatever the archive states): a part, and all the parts
// read from a package, may inflate to their free size, and beyond it to `ratio` times their
// compressed size (the package's size for the whole), never beyond the hard caps. Workbook
// parts inflate to less than 30 times their compressed size; a zip bomb to about 1000 times.
struct PackageLimits {
    std::uint64_t part = 1ull << 30;          // inflated bytes of one part
    std::uint64_t total = 2ull << 30;         // inflated bytes read from the whole package
    std::uint64_t free_part = 64ull << 20;    // a part may inflate this far whatever its ratio
    std::uint64_t free_total = 256ull << 20;  // the package likewise
    std::uint64_t ratio = 128;                // inflated / compressed bytes beyond the free sizes
};

class Package {
public:
    Package() = default;
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // False (with error and detail set) when the bytes are no readable zip archive.
    bool open(std::string_view bytes, OpenError& error, std::string& detail);
    // The same from an open file (read on demand, never held whole in memory). Takes the
    // descriptor over: it is closed with the package, or at once on failure.
    bool open_fd(int fd, OpenError& error, std::string& detail);

    // Normalised part name: no leading slash, forward slashes, lower case.
    static std::string normalise(std::string_view name);
    bool has(std::string_view name) const { return index_.count(normalise(name)) != 0; }
    // The inflated size the archive states for a part (0 when unknown or absent).
    std::uint64_t stated_size(std::string_view name) const;
    // The part's compressed size as the archive states it, but no more than the archive's
    // own size (0 when absent).
    std::uint64_t compressed_size(std::string_view name) const;
    // Every part's normalised name.
    std::vector<std::string> part_names() const {
        std::vector<std::string> out;
        for (const auto& [name, idx] : index_) out.push_back(name);
        return out;
    }

    // Inflates the part and hands it to sink in chunks of at most chunk_size() bytes, the
    // last call with n == 0 and last set; sink returns false to stop early (that is not a
    // failure). False with error/detail set on a damaged or oversized part. The sink runs on
    // the calling thread but must not use this package (another thread may be inflating);
    // an exception from it is passed on once the inflating has stopped.
    using Sink = std::function<bool(const char* data, std::size_t n, bool last)>;
    bool read(std::string_view name, const Sink& sink, OpenError& error, std::string& detail);

    void set_limits(const PackageLimits& l) { limits_ = l; }
    // Off: every part is inflated on the calling thread (the floor a benchmark measures).
    void set_read_ahead(bool on) { read_ahead_ = on; }
    static constexpr std::size_t chunk_size() { return kChunk; }

private:
    void build_index();
    // The chunk loop of read on one thread, or with a second thread inflating ahead.
    bool read_inline(zip_file_t* f, std::string_view name, const Sink& sink, OpenError& error,
                     std::string& detail);
    bool read_ahead(zip_file_t* f, std::string_view name, const Sink& sink, OpenError& error,
                    std::string& detail);
    // Counts a chunk of n inflated bytes (n < 0: the archive reported an error) against the
    // caps; false with the failure set when the part is damaged or too large.
    bool take_chunk(std::int64_t n, std::uint64_t& got, std::string_view name, OpenError& error,
                    std::string& detail);
    // The cap on the whole package's inflated bytes, from its size.
    std::uint64_t total_cap() const;
    zip_t* za_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> index_;
    PackageLimits limits_;
    std::uint64_t archive_size_ = 0;  // bytes of the zip file
    std::uint64_t part_cap_ = 0;      // inflated bytes the part being read may reach
    std::uint64_t total_read_ = 0;
    bool read_ahead_ = true;
    static constexpr std::size_t kChunk = 256 * 1024;
    static constexpr std::size_t kSlots = 4;  // chunks inflated ahead at most
    std::unique_ptr<char[]> buf_;             // one inflating buffer for every part read inline
    std::unique_ptr<char[]> slots_;           // kSlots buffers for the parts read ahead
};

}  // namespace sheet::xlsx
