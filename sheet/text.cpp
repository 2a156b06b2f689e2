/*
 * Strips a separator from both ends of a text; one template serves both character widths.
 */
#include "sheet/text.h"

namespace sheet {

namespace {

template <class View>
View strip_ends_of(View text, View sep) noexcept {
    // Every text starts with an empty view, so the loop would never end.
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

}  // namespace sheet
