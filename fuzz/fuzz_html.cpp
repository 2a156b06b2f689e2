// Any byte sequence given to the web-page reader: a workbook or a failure, never a crash, a
// hang or unbounded memory. Seed it with pages holding tables (spans, breaks, references,
// meta charsets, nested tables).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/format.h"
#include "sheet/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const sheet::OpenResult r = sheet::open_html_memory(in, {});
    if (r.ok())
        for (const sheet::Sheet& s : r.book->sheets)
            for (int row = 0; row < s.rows(); ++row) (void)s.row(row).size();
    // The same bytes by content, as a file of that name would be opened.
    (void)sheet::open_workbook_memory(in);
    return 0;
}
