// The XML inside a workbook package: the input is cut into parts at lines "@@@" and wrapped
// into a well-formed zip (stored entries, right checksums), so that every mutation reaches the
// relationship, workbook, styles, shared-string and cell-data readers rather than failing at
// the container. Part order: workbook.xml, sheet1.xml, sharedStrings.xml, styles.xml,
// workbook relationships.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/workbook.h"
#include "tests/support/stored_zip.h"

namespace {
const char* const kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const char* const kWbRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"/xl/styles.xml\"/>"
    "</Relationships>";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (parts.size() < 5) {
        const std::size_t sep = in.find("\n@@@\n", i);
        if (sep == std::string_view::npos) {
            parts.emplace_back(in.substr(i));
            break;
        }
        parts.emplace_back(in.substr(i, sep - i));
        i = sep + 5;
    }
    parts.resize(5);
    std::vector<std::pair<std::string, std::string>> entries = {
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml", parts[0]},
        {"xl/worksheets/sheet1.xml", parts[1]},
        {"xl/sharedStrings.xml", parts[2]},
        {"xl/styles.xml", parts[3]},
        {"xl/_rels/workbook.xml.rels", parts[4].empty() ? std::string(kWbRels) : parts[4]},
    };
    const std::string zip = testsupport::stored_zip(entries);
    const sheet::OpenResult r = sheet::open_workbook_memory(zip);
    if (r.ok())
        for (const sheet::Sheet& s : r.book->sheets)
            for (int row = 0; row < s.rows(); ++row) (void)s.row(row).size();
    return 0;
}
