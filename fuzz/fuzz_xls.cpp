// Workbook bytes into the xls reader: whatever the bytes, a workbook or a failure comes back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/format.h"
#include "sheet/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    sheet::OpenResult r = sheet::open_xls_memory(bytes, {});
    if (r.ok()) {
        // Touch every cell, as the tools do.
        std::size_t n = 0;
        for (const sheet::Sheet& s : r.book->sheets)
            for (int i = 0; i < s.rows(); ++i) n += s.row(i).size();
        (void)n;
        sheet::OpenOptions one;
        one.only_sheet = 1;
        sheet::open_xls_memory(bytes, one);
    } else if (r.message.empty()) {
        __builtin_trap();  // a failure always says what went wrong
    }
    return 0;
}
