// The grid assertion the tests share: equal grids pass, and a difference is named by the
// address of the first cell that differs, or by the first row one grid lacks.
#include <gtest/gtest.h>

#include <string>

#include "support/grid.h"

namespace {

using testsupport::Grid;

TEST(Grid, CellAddresses) {
    const struct {
        std::size_t row, col;
        const char* address;
    } cases[] = {{0, 0, "A1"},   {6, 1, "B7"},     {0, 25, "Z1"},
                 {0, 26, "AA1"}, {9, 701, "ZZ10"}, {1048575, 16383, "XFD1048576"}};
    for (const auto& c : cases) EXPECT_EQ(testsupport::cellAddress(c.row, c.col), c.address) << c.address;
}

TEST(Grid, TheFirstDifferenceIsNamed) {
    const Grid want = {{"序号", "姓名"}, {"1", "张三"}, {"2", "李四"}};
    const struct {
        const char* name;
        Grid got;
        const char* message;  // the start of the failure's text; "" for equal grids
    } cases[] = {
        {"equal", want, ""},
        {"one cell differs",
         {{"序号", "姓名"}, {"1", "张三"}, {"2", "王五"}},
         "cell B3: got \"王五\", want \"李四\""},
        {"the first of two differences",
         {{"序号", "名"}, {"1", "张三"}, {"3", "李四"}},
         "cell B1: got \"名\""},
        {"a cell too many",
         {{"序号", "姓名", ""}, {"1", "张三"}, {"2", "李四"}},
         "cell C1: got \"\", want no cell"},
        {"a cell missing", {{"序号", "姓名"}, {"1"}, {"2", "李四"}}, "cell B2: got no cell, want \"张三\""},
        {"a row missing", {{"序号", "姓名"}, {"1", "张三"}}, "row 3: got no row, want"},
        {"a row too many",
         {{"序号", "姓名"}, {"1", "张三"}, {"2", "李四"}, {}},
         "row 4: got {}, want no row"},
    };
    for (const auto& c : cases) {
        const ::testing::AssertionResult r = testsupport::sameGrid(c.got, want);
        EXPECT_EQ(bool(r), std::string(c.message).empty()) << c.name;
        EXPECT_EQ(std::string(r.message()).rfind(c.message, 0), 0u) << c.name << ": " << r.message();
    }
}

}  // namespace
