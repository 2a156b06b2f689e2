// Any byte sequence given to the delimited-text reader and to opening by content: a workbook
// or a failure, never a crash, a hang or unbounded memory. Seed it with tab- and
// comma-separated text in UTF-8, UTF-16 and GB18030, quoted fields and line breaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/format.h"
#include "sheet/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const sheet::OpenResult r = sheet::open_delimited_memory(in, {});
    if (r.ok())
        for (const sheet::Sheet& s : r.book->sheets)
            for (int row = 0; row < s.rows(); ++row) (void)s.row(row).size();
    (void)sheet::open_workbook_memory(in);
    return 0;
}
