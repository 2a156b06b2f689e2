// Character tables of the condition reader (generated into unicode.cpp).
#pragma once

#include <algorithm>
#include <cstddef>

namespace sheet::cond::unicode {

struct CpRange {
    char32_t lo, hi;
};
struct LowerPair {
    char32_t cp, lower;
};
struct LowerMulti {
    char32_t cp;
    char32_t lower[3];  // zero-padded
};

extern const CpRange kIdStart[];
extern const std::size_t kIdStart_size;
extern const CpRange kIdContinue[];
extern const std::size_t kIdContinue_size;
extern const CpRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorable_size;
extern const CpRange kCased[];  // cased and not case-ignorable
extern const std::size_t kCased_size;
extern const LowerPair kLower[];
extern const std::size_t kLower_size;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMulti_size;

// Whether cp lies in one of the n ranges of r (ascending, not overlapping).
inline bool in_ranges(const CpRange* r, std::size_t n, char32_t cp) noexcept {
    const CpRange* end = r + n;
    const CpRange* it = std::upper_bound(r, end, cp, [](char32_t c, const CpRange& x) { return c < x.lo; });
    if (it == r) return false;
    --it;
    return cp <= it->hi;
}

}  // namespace sheet::cond::unicode
