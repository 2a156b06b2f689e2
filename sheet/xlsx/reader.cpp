// The xlsx reader: the package's relationships lead to the workbook part, which lists the
// sheets in workbook order; styles tell which cells show dates; shared strings and sheet cell
// data are read by the fast scanner, chunk by chunk, as they are inflated. A big part goes
// through three threads at once: one inflates it, one scans it, and the calling thread makes
// the values and rows (shared_strings.cpp, sheet_cells.cpp); the result and every failure are
// those of reading it on one thread. Each part has a file of its own (parts.h); this one walks
// the workbook.
//
// Choices on damaged input: malformed XML and a missing worksheet part make the workbook
// Damaged (a reader that skipped them would silently lose data); so do the damaged cells of
// sheet_cells.cpp.
//
// Hostile packages: every part is refused that declares a document type (so no entity is
// ever expanded and nothing outside the package is ever read; relationships that lead out of
// the package are not followed either); the package caps the bytes really inflated (see
// PackageLimits); a part of cells or shared strings may not hold more values than its
// compressed size can honestly carry, nor a text longer than 32 MiB (see kFreeItems); a
// workbook lists at most 65,536 sheets, each named in at most 4 KiB (kMaxSheetName); and what
// the sheets hold shares one limit (SheetBuilder::kMaxArea). Each gives TooLarge or Damaged,
// never a partial workbook.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sheet/format.h"
#include "sheet/xlsx/expat_part.h"
#include "sheet/xlsx/package.h"
#include "sheet/xlsx/parts.h"
#include "sheet/xlsx/xlsx_internal.h"

namespace sheet {

namespace xlsx {

namespace {
OpenResult read_package(Package& pkg, const OpenOptions& opt);
}

OpenResult open_memory(std::string_view bytes, const OpenOptions& opt, const PackageLimits& limits) {
    Package pkg;
    pkg.set_limits(limits);
    OpenError err = OpenError::None;
    std::string detail;
    if (!pkg.open(bytes, err, detail)) return open_failure({err, detail});
    return read_package(pkg, opt);
}

OpenResult open_fd(int fd, const OpenOptions& opt) {
    Package pkg;
    OpenError err = OpenError::None;
    std::string detail;
    if (!pkg.open_fd(fd, err, detail)) return open_failure({err, detail});
    return read_package(pkg, opt);
}

namespace {

OpenResult read_package(Package& pkg, const OpenOptions& opt) {
    OpenError err = OpenError::None;
    std::string detail;

    // The workbook part, from the package relationships (or where it usually is).
    std::map<std::string, Relationship> root_rels;
    bool declaration = false;
    if (!read_relationships(pkg, "", root_rels, err, detail, &declaration)) {
        // A package that declares a document type (to have entities expanded, or content
        // fetched from elsewhere) is refused in whichever part it does; a broken package
        // relationships part is not fatal: the workbook is looked for in the usual place.
        if (declaration || err == OpenError::TooLarge) return open_failure({err, detail});
        root_rels.clear();
    }
    std::string wb_part;
    for (const auto& [id, rel] : root_rels)
        if (is_type(rel.type, "officeDocument") && pkg.has(rel.target)) wb_part = rel.target;
    if (wb_part.empty()) {
        if (pkg.has("xl/workbook.xml")) wb_part = "xl/workbook.xml";
        else return open_failure({OpenError::Unrecognised, "no workbook part"});
    }

    struct SheetEntry {
        std::string name, rid;
    };
    std::vector<SheetEntry> entries;
    bool too_many_sheets = false, name_too_long = false, stop = false;
    bool date1904 = false;
    std::string wb_root;
    ExpatHandlers wh;
    wh.stop = &stop;
    wh.start = [&](std::string_view, std::string_view local, const ExpatAttrs& a) {
        if (wb_root.empty()) wb_root = std::string(local);
        if (local == "workbookPr") {
            if (const char* d = a.get("date1904")) {
                const std::string_view s = trim(d);
                date1904 = s == "1" || s == "true" || s == "on";
            }
        } else if (local == "sheet") {
            if (entries.size() >= kMaxSheets) {
                too_many_sheets = stop = true;
                return;
            }
            SheetEntry e;
            const char* name = a.get("name");
            const char* rid = a.get("id", "relationships");
            if (!rid) rid = a.get("id");
            // No sheet has a name (or a relationship id) of that length: the part is damaged,
            // and no such text is ever copied.
            if ((name && std::strlen(name) > kMaxSheetName) || (rid && std::strlen(rid) > kMaxSheetName)) {
                name_too_long = stop = true;
                return;
            }
            e.name = name ? name : "";
            e.rid = rid ? rid : "";
            entries.push_back(std::move(e));
        }
    };
    // A binary workbook (xlsb) or another kind of document (a text document's package has
    // the same outline) is not a workbook we read.
    if (ends_with(Package::normalise(wb_part), ".bin"))
        return open_failure(
            {.error = OpenError::Unrecognised, .detail = wb_part, .reason = Reason::BinaryWorkbook});
    const bool wb_parsed = parse_part_with_expat(pkg, wb_part, wh, err, detail);
    if (too_many_sheets) return open_failure({OpenError::TooLarge, wb_part + ": too many sheets"});
    if (name_too_long) return open_failure({OpenError::Damaged, wb_part + ": a sheet name too long"});
    // The workbook part lists sheets and names, it holds no cells: one that inflates past the
    // package's caps is no workbook part, not a sheet too large.
    if (!wb_parsed && err == OpenError::TooLarge)
        return open_failure({OpenError::Damaged, wb_part + ": larger than a workbook part can be"});
    if (!wb_parsed) return open_failure({err, detail});
    if (wb_root != "workbook") return open_failure({OpenError::Unrecognised, "no workbook part"});

    std::map<std::string, Relationship> wb_rels;
    if (!read_relationships(pkg, wb_part, wb_rels, err, detail)) return open_failure({err, detail});

    std::string sst_part, styles_part;
    for (const auto& [id, rel] : wb_rels) {
        if (is_type(rel.type, "sharedStrings") && pkg.has(rel.target)) sst_part = rel.target;
        else if (is_type(rel.type, "styles") && pkg.has(rel.target)) styles_part = rel.target;
    }
    const std::string dir = dir_of(wb_part);
    if (sst_part.empty() && pkg.has(dir + "sharedStrings.xml")) sst_part = dir + "sharedStrings.xml";
    if (styles_part.empty() && pkg.has(dir + "styles.xml")) styles_part = dir + "styles.xml";

    // Which sheets are worksheets, and where their parts are.
    std::vector<SheetPart> targets;
    for (const auto& e : entries) {
        auto it = wb_rels.find(e.rid);
        std::string part;
        std::string type;
        if (it != wb_rels.end()) {
            part = it->second.target;
            type = it->second.type;
        }
        if (is_type(type, "chartsheet") || is_type(type, "dialogsheet") || is_type(type, "macrosheet") ||
            is_type(type, "xlMacrosheet") || is_type(type, "xlIntlMacrosheet"))
            continue;
        targets.push_back({e.name, part, is_type(type, "worksheet")});
    }

    std::vector<FormatId> date_styles;
    if (!styles_part.empty()) {
        OpenError serr;
        std::string sdetail;
        // Without readable styles the values are still right; only dates read as numbers.
        bool sdeclaration = false;
        if (!read_date_styles(pkg, styles_part, date_styles, serr, sdetail, &sdeclaration)) {
            if (serr == OpenError::TooLarge || sdeclaration) return open_failure({serr, sdetail});
            date_styles.clear();
        }
    }

    std::vector<CellValue> sst;
    if (!sst_part.empty() && !read_shared_strings(pkg, sst_part, sst, err, detail))
        return open_failure({err, detail});

    const CellContext cells{date_styles, date1904};
    auto book = std::make_unique<Workbook>();
    book->date1904 = date1904;
    int ws_index = 0;
    // The sheets read share one limit on what they hold (many sheets may point at one part).
    std::uint64_t area_left = SheetBuilder::kMaxArea;
    for (const auto& t : targets) {
        const bool wanted = opt.only_sheet < 0 || opt.only_sheet == ws_index;
        if (!wanted) {
            book->sheets.emplace_back(t.name);
            ++ws_index;
            continue;
        }
        if (t.part.empty() || !pkg.has(t.part))
            return open_failure({.error = OpenError::Damaged,
                                 .detail = t.part.empty() ? "no sheet part" : t.part + " missing",
                                 .sheet = t.name});
        const bool last_read = &t == &targets.back() || (opt.only_sheet >= 0 && ws_index >= opt.only_sheet);
        Sheet sheet;
        bool worksheet = true;
        if (!read_sheet_cells(pkg, t, cells, sst, last_read, area_left, sheet, worksheet, err, detail))
            return open_failure({.error = err, .detail = detail, .sheet = t.name});
        if (!worksheet) continue;  // some other kind of sheet
        book->sheets.push_back(std::move(sheet));
        ++ws_index;
    }
    return opened(std::move(book));
}

}  // namespace
}  // namespace xlsx

OpenResult open_xlsx_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return xlsx::open_memory(bytes, opt, xlsx::PackageLimits{}); });
}

OpenResult open_xlsx_fd(int fd, const OpenOptions& opt) {
    return guard_reader([&] { return xlsx::open_fd(fd, opt); });
}

}  // namespace sheet
