#include "sheet/own_output.h"

namespace sheet {

bool is_own_output(const std::string& path) {
    (void)path;
    return false;  // the writer's mark is not read yet
}

bool is_unfinished_save_name(std::string_view name) {
    // "." + at least one character + "." + 8 hex digits + ".tmp"
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < 1 + 1 + 1 + 8 + kEnd.size() || name.front() != '.') return false;
    if (name.substr(name.size() - kEnd.size()) != kEnd) return false;
    const std::size_t hexAt = name.size() - kEnd.size() - 8;
    if (name[hexAt - 1] != '.') return false;
    for (std::size_t i = hexAt; i < hexAt + 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace sheet
