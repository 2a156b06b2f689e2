/*
 * Interns format codes in one process-wide table: a vector turns an id back into its code, and a
 * hash map turns a code into its id. Both lookups share it under a reader-writer lock, and entries
 * are only appended, so an id stays valid once given out. The built-in date codes come from a
 * fixed switch that touches no shared state.
 */
#include "sheet/number_format.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace sheet {

namespace {

struct Formats {
    std::shared_mutex lock;
    // A code's index here is its id, so this and the map change together under the exclusive lock.
    std::vector<std::string> codes{std::string()};  // id 0: none
    std::unordered_map<std::string, FormatId> ids;
};

Formats& formats() {
    static Formats f;
    return f;
}

}  // namespace

FormatId intern_format(std::string_view code) {
    if (code.empty()) return 0;
    Formats& f = formats();
    const std::string key(code);
    {
        std::shared_lock<std::shared_mutex> read(f.lock);
        auto it = f.ids.find(key);
        if (it != f.ids.end()) return it->second;
    }
    // A shared lock cannot be upgraded, so another thread may add the code between the two locks;
    // hence the second lookup.
    std::unique_lock<std::shared_mutex> write(f.lock);
    auto it = f.ids.find(key);
    if (it != f.ids.end()) return it->second;
    // At 65,536 entries the ids 0 to 65,535 are taken, and the cast below would wrap the next one
    // to 0.
    if (f.codes.size() > 0xFFFF) {
        // The recursive call locks the same non-recursive mutex, so it must be released first.
        write.unlock();
        return code == kFallbackDateCode ? 1 : intern_format(kFallbackDateCode);
    }
    const auto id = static_cast<FormatId>(f.codes.size());
    f.codes.push_back(key);
    f.ids.emplace(key, id);
    return id;
}

// Returns a copy made under the lock, since a later push_back may move the stored strings.
std::string format_code(FormatId id) {
    Formats& f = formats();
    std::shared_lock<std::shared_mutex> read(f.lock);
    return id < f.codes.size() ? f.codes[id] : std::string();
}

std::string_view builtin_date_code(unsigned id) noexcept {
    switch (id) {
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    // The East Asian ids: each locale shows them its own way; the Chinese forms.
    case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36:
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58:
        break;
    default: return {};
    }
    // Each id that breaks out above has a case here; the default catches one added above only.
    switch (id) {
    case 27: case 36: case 50: case 57: return "yyyy\"年\"m\"月\"";
    case 28: case 29: case 51: case 54: case 58: return "m\"月\"d\"日\"";
    case 30: return "m-d-yy";
    case 31: case 55: return "yyyy\"年\"m\"月\"d\"日\"";
    case 32: case 56: return "h\"时\"mm\"分\"";
    case 33: case 52: return "h\"时\"mm\"分\"ss\"秒\"";
    case 34: case 53: return "h\"时\"mm\"分\"";
    case 35: return "h\"时\"mm\"分\"ss\"秒\"";
    default: return kFallbackDateCode;
    }
}

}  // namespace sheet
