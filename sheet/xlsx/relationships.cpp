// The relationships parts of an xlsx package: which part is the workbook, and where each of
// its sheets, its shared strings and its styles are. Targets are resolved against the folder
// of their source part; a target that leads out of the package is not followed.
#include <map>
#include <string>
#include <vector>

#include "sheet/xlsx/expat_part.h"
#include "sheet/xlsx/parts.h"

namespace sheet::xlsx {

namespace {

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            auto hx = [](char c) {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int a = hx(s[i + 1]), b = hx(s[i + 2]);
            if (a >= 0 && b >= 0) {
                out += char(a * 16 + b);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Target of a relationship, relative to the folder of its source part or absolute.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
    std::string t(target);
    for (char& c : t)
        if (c == '\\') c = '/';
    std::string joined = (!t.empty() && t[0] == '/') ? t.substr(1) : std::string(base_dir) + t;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= joined.size()) {
        std::size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string seg = joined.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

// One relationship for each of the most sheets a workbook may have, and the workbook's other
// parts.
constexpr std::size_t kMaxRelationships = kMaxSheets + 4096;

}  // namespace

bool read_relationships(Package& pkg, std::string_view source_part, std::map<std::string, Relationship>& out,
                        OpenError& error, std::string& detail, bool* declaration) {
    const std::string dir = dir_of(source_part);
    const std::string rels = dir + "_rels/" + std::string(source_part.substr(dir.size())) + ".rels";
    if (!pkg.has(rels)) return true;
    bool too_many = false;
    ExpatHandlers h;
    h.stop = &too_many;
    h.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (local != "Relationship") return;
        if (out.size() >= kMaxRelationships) {
            too_many = true;
            return;
        }
        const char* id = a.get("Id");
        const char* type = a.get("Type");
        const char* target = a.get("Target");
        const char* mode = a.get("TargetMode");
        if (!id || !target) return;
        if (mode && std::string_view(mode) == "External") return;
        Relationship r;
        r.type = type ? type : "";
        std::string t = resolve_target(dir, target);
        if (!pkg.has(t)) {
            std::string d = percent_decode(t);
            if (pkg.has(d)) t = d;
        }
        r.target = std::move(t);
        out.emplace(id, std::move(r));
    };
    const bool parsed = parse_part_with_expat(pkg, rels, h, error, detail, declaration);
    if (too_many) {
        error = OpenError::TooLarge;
        detail = rels;
        return false;
    }
    return parsed;
}

}  // namespace sheet::xlsx
