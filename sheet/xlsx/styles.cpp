// The styles part of an xlsx package, read only for what the values need: which cell
// formats show a number as a date or a time (a built-in format id, or a custom format code),
// and in which format.
#include <map>
#include <string>
#include <vector>

#include "sheet/number_format.h"
#include "sheet/workbook_dates.h"
#include "sheet/xlsx/expat_part.h"
#include "sheet/xlsx/parts.h"

namespace sheet::xlsx {

bool read_date_styles(Package& pkg, std::string_view part, std::vector<FormatId>& out, OpenError& error,
                      std::string& detail, bool* declaration) {
    std::map<int, std::string> custom;
    std::vector<int> xf_formats;
    bool in_cell_xfs = false;
    ExpatHandlers h;
    h.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (local == "numFmt") {
            const char* id = a.get("numFmtId");
            const char* code = a.get("formatCode");
            std::uint64_t n;
            if (id && code && parse_uint(id, n) && n < 100000) custom[int(n)] = code;
        } else if (local == "cellXfs") {
            in_cell_xfs = true;
        } else if (local == "xf" && in_cell_xfs) {
            const char* id = a.get("numFmtId");
            std::uint64_t n = 0;
            if (!id || !parse_uint(id, n) || n > 100000) n = 0;
            xf_formats.push_back(int(n));
        }
    };
    h.end = [&](std::string_view, std::string_view local) {
        if (local == "cellXfs") in_cell_xfs = false;
    };
    if (!parse_part_with_expat(pkg, part, h, error, detail, declaration)) return false;
    // Each custom date format is interned once, however many cell formats use it.
    std::map<int, FormatId> interned;
    WorkbookFormats formats;
    out.assign(xf_formats.size(), 0);
    for (std::size_t i = 0; i < xf_formats.size(); ++i) {
        const int id = xf_formats[i];
        auto it = custom.find(id);
        if (it == custom.end()) {
            out[i] = builtin_date_format(unsigned(id));
            continue;
        }
        auto [known, fresh] = interned.emplace(id, 0);
        if (fresh && is_date_format_code(it->second)) known->second = formats.intern(it->second);
        out[i] = known->second;
    }
    return true;
}

}  // namespace sheet::xlsx
