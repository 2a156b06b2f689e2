// The zip container of an xlsx workbook, read from memory through libzip. Parts are found by
// name whatever their letter case or slash direction, and inflated in chunks with caps on the
// size of each part and of the whole package, so that a zip bomb gives a failure rather than
// exhausting memory or time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sheet/workbook.h"

struct zip;
typedef struct zip zip_t;
struct zip_source;
typedef struct zip_source zip_source_t;

namespace sheet::xlsx {

struct PackageLimits {
    std::uint64_t part = 1ull << 30;   // inflated bytes of one part
    std::uint64_t total = 2ull << 30;  // inflated bytes read from the whole package
};

class Package {
public:
    Package() = default;
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // False (with error and detail set) when the bytes are no readable zip archive.
    bool open(std::string_view bytes, OpenError& error, std::string& detail);

    // Normalised part name: no leading slash, forward slashes, lower case.
    static std::string normalise(std::string_view name);
    bool has(std::string_view name) const { return index_.count(normalise(name)) != 0; }

    // Inflates the part and hands it to sink in chunks; sink returns false to stop early
    // (that is not a failure). False with error/detail set on a damaged or oversized part.
    using Sink = std::function<bool(const char* data, std::size_t n, bool last)>;
    bool read(std::string_view name, const Sink& sink, OpenError& error, std::string& detail);

    void set_limits(const PackageLimits& l) { limits_ = l; }

private:
    zip_t* za_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> index_;
    PackageLimits limits_;
    std::uint64_t total_read_ = 0;
};

}  // namespace sheet::xlsx
