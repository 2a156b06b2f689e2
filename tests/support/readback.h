// Reading back a workbook the program saved, with the program's own reader, for the tests
// that check what a tool or the writer wrote.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sheet/value.h"
#include "sheet/workbook.h"
#include "support/grid.h"

namespace testsupport {

// Reads the first worksheet of the workbook at path into out. A workbook that does not open,
// or holds no worksheet, is a failure naming the path and the reader's message:
// ASSERT_TRUE(readBack(path, sheet)).
::testing::AssertionResult readBack(const std::string& path, sheet::Sheet& out);

// How a test shows one cell.
using CellShow = std::function<std::string(const sheet::CellValue&)>;

// Every row of the first worksheet of the workbook at path, each cell as show gives it; a
// workbook that cannot be read back fails the test and gives no rows. Rows are as the sheet
// holds them (padded to the sheet's width, a sparse sheet's rows ending at their last value);
// with trimmed, each row ends at its last cell holding a value.
Grid readBackGrid(const std::string& path, const CellShow& show, bool trimmed = false);

// A cell with its kind: "I:12", "D:2.5", "T:abc", and "E:" for a cell holding nothing.
std::string kindText(const sheet::CellValue& v);

}  // namespace testsupport
