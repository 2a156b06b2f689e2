/*
 * Opens saved workbooks with the program's own reader and turns their cells into text that tests
 * can compare.
 */
#include "support/readback.h"

#include <utility>
#include <vector>

namespace testsupport {

::testing::AssertionResult readBack(const std::string& path, sheet::Sheet& out) {
    sheet::OpenResult r = sheet::open_workbook(path);
    if (!r.ok()) return ::testing::AssertionFailure() << path << ": " << r.message;
    if (r.book->sheets.empty()) return ::testing::AssertionFailure() << path << ": no worksheet";
    out = std::move(r.book->sheets[0]);
    return ::testing::AssertionSuccess();
}

Grid readBackGrid(const std::string& path, const CellShow& show, bool trimmed) {
    sheet::Sheet s;
    // EXPECT rather than ASSERT, since ASSERT can only return from a void function; after a
    // failure s stays empty and the loop adds no rows.
    EXPECT_TRUE(readBack(path, s));
    Grid out;
    for (int i = 0; i < s.rows(); ++i) {
        const sheet::Row& row = s.row(i);
        std::size_t end = row.size();
        // A row of 5, empty, 7, empty, empty ends at 3 cells: the empty cell inside it stays.
        if (trimmed)
            while (end > 0 && row[end - 1].is_empty()) --end;
        std::vector<std::string> cells;
        cells.reserve(end);
        for (std::size_t c = 0; c < end; ++c) cells.push_back(show(row[c]));
        out.push_back(std::move(cells));
    }
    return out;
}

std::string kindText(const sheet::CellValue& v) {
    const char* k = v.is_integer() ? "I:" : v.is_decimal() ? "D:" : v.is_text() ? "T:" : "E:";
    return k + sheet::text_of(v);
}

}  // namespace testsupport
