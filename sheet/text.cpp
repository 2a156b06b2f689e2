#include "sheet/text.h"

namespace sheet {

namespace {

template <class View>
View strip_ends_of(View text, View sep) noexcept {
    if (sep.empty()) return text;
    while (text.starts_with(sep)) text.remove_prefix(sep.size());
    while (text.ends_with(sep)) text.remove_suffix(sep.size());
    return text;
}

}  // namespace

std::string_view strip_ends(std::string_view text, std::string_view sep) noexcept {
    return strip_ends_of(text, sep);
}

std::u16string_view strip_ends(std::u16string_view text, std::u16string_view sep) noexcept {
    return strip_ends_of(text, sep);
}

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
unsigned char folded(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) noexcept {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Numbers of any length: without their leading zeros, the longer run is the larger
            // number; of two runs as long, the first differing digit decides.
            std::size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (std::size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        // UTF-8 bytes compare as their code points do.
        const unsigned char x = folded(a[i]), y = folded(b[j]);
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size() && i >= a.size();
    return a < b;
}

}  // namespace sheet
