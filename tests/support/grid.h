// Grids of cell texts as tests compare them, and the one assertion that compares two of them:
// on a difference it names the first cell that differs by its address, as a user would look
// for it ("cell B7: got "x", want "y"").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// Rows of cells, row 1 first; a row holds the cells up to its last one.
using Grid = std::vector<std::vector<std::string>>;

// The address of the cell at 0-based row and column: (6, 1) -> "B7".
std::string cellAddress(std::size_t row, std::size_t col);

// Success when both grids hold the same rows with the same cells; otherwise a failure naming
// the first differing cell (row by row, left to right), or the first row one grid lacks.
::testing::AssertionResult sameGrid(const Grid& actual, const Grid& expected);

}  // namespace testsupport

#define EXPECT_GRID(actual, expected) EXPECT_TRUE(::testsupport::sameGrid((actual), (expected)))
#define ASSERT_GRID(actual, expected) ASSERT_TRUE(::testsupport::sameGrid((actual), (expected)))
