// Any byte sequence given to the reader as a workbook file: a workbook or a failure, never a
// crash, a hang or unbounded memory. Seed it with real xlsx files (damaged zips, bombs, odd
// writers); mutations mostly exercise the container and the sniffing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sheet::OpenResult r =
        sheet::open_workbook_memory(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.ok()) {
        for (const sheet::Sheet& s : r.book->sheets) {
            volatile int n = s.rows() + s.cols();
            (void)n;
            for (int row = 0; row < s.rows(); ++row) (void)s.row(row).size();
        }
    }
    return 0;
}
