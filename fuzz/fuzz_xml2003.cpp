// Any byte sequence given to the XML-spreadsheet reader: a workbook or a failure, never a
// crash, a hang or unbounded memory. Seed it with XML spreadsheets (indexes, merges, every
// data type, declared encodings).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/format.h"
#include "sheet/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const sheet::OpenResult r = sheet::open_xml2003_memory(in, {});
    if (r.ok())
        for (const sheet::Sheet& s : r.book->sheets)
            for (int row = 0; row < s.rows(); ++row) (void)s.row(row).size();
    return 0;
}
