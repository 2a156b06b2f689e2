// The guess of a sheet's label row and first data row: layouts of report forms as rows of
// values, the guess on workbooks, and how often it is right on the shared corpus's workbooks
// whose rows were decided by hand (tests/label_rows_known.tsv).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/label_guess.h"
#include "support/test_support.h"

using sheet::CellValue;
using sheet::guess_label_row;

namespace {

// A row from texts: "" an empty cell, "#n" the number n.
sheet::Row row(std::initializer_list<const char*> cells) {
    sheet::Row r;
    for (const char* c : cells) {
        if (!*c) r.push_back(CellValue());
        else if (c[0] == '#') r.push_back(CellValue::decimal(std::stod(c + 1)));
        else r.push_back(CellValue::text(c));
    }
    return r;
}

sheet::RowList rowsOf(std::initializer_list<std::initializer_list<const char*>> rows) {
    sheet::RowList out;
    for (const auto& r : rows) out.push_back(row(r));
    return out;
}

}  // namespace

TEST(LabelGuess, LayoutsOfReportForms) {
    const sheet::RowList empty12(12, sheet::Row{});
    sheet::RowList belowTen = empty12;  // headings on row 12: past the label rows the boxes offer
    for (const auto& r : rowsOf({{"姓名", "年龄"}, {"张三", "#30"}})) belowTen.push_back(r);
    sheet::RowList farData(9, sheet::Row{});  // headings on row 10, a note, data from row 13
    for (const auto& r : rowsOf({{"姓名", "年龄", "城市"}, {"注：年龄为周岁"}, {}, {"张三", "#30", "北京"}}))
        farData.push_back(r);
    struct Case {
        const char* name;
        sheet::RowList rows;
        int label, data;  // 0, 0: nothing found
    } cases[] = {
        {"headings on the first row",
         rowsOf({{"序号", "姓名", "金额"}, {"#1", "张三", "#100"}, {"#2", "李四", "#5"}}), 1, 2},
        {"a title over the table, an empty row",
         rowsOf({{"2023年统计表"}, {}, {"序号", "姓名", "金额"}, {"#1", "张三", "#100"}}), 3, 4},
        {"a title filling its row's merged cells once, a row of the unit and the date",
         rowsOf({{"", "", "报表"},
                 {"单位：某局", "", "", "日期：2023年"},
                 {"单位", "姓名", "电话", "金额", "年龄"},
                 {"单位"},
                 {"甲", "张三", "138", "#100", "#30"},
                 {"乙", "李四", "139", "#90", "#40"},
                 {"丙", "王五", "137", "#80", "#50"}}),
         3, 5},
        {"a two-line heading over numbers",
         rowsOf({{"地区", "人口", "", "面积"}, {"", "男", "女", ""}, {"甲", "#10", "#12", "#3.5"}}), 1, 3},
        {"a first data row of texts under the headings is data",
         rowsOf({{"编号", "说明", "数量"}, {"甲", "样品", "一箱"}, {"#1", "#2", "#3"}}), 1, 2},
        {"a table of texts only: the first row under the headings is data",
         rowsOf({{"姓名", "城市"}, {"张三", "北京"}, {"李四", "上海"}}), 1, 2},
        {"one column", rowsOf({{"姓名"}, {"张三"}, {"李四"}}), 1, 2},
        {"a template: three title rows, the headings, a unit under one of them, one row of data",
         rowsOf({{"工资表"},
                 {"填报单位：甲"},
                 {"单位：元"},
                 {"序号", "姓名", "年龄", "金额(元)", "验证结果"},
                 {"", "", "", "(元)"},
                 {"#1", "张三", "#30", "#100"}}),
         4, 6},
        {"numbers only", rowsOf({{"#1", "#2", "#3"}, {"#4", "#5", "#6"}}), 0, 0},
        {"numbers as headings are not headings", rowsOf({{"#2021", "#2022", "#2023"}, {"#4", "#5", "#6"}}), 0,
         0},
        {"a heading repeated over its columns",
         rowsOf({{"情况", "情况", "情况"}, {"甲", "乙", "丙"}, {"#1", "#2", "#3"}}), 2, 3},
        {"long notes are no headings",
         rowsOf({{"本表由各单位于每月五日前报送，逾期不报者通报批评。", "请勿修改表格的结构，否则无法汇总。"},
                 {"编号", "名称"},
                 {"#1", "甲"}}),
         2, 3},
        {"headings without data under them", rowsOf({{"姓名", "年龄"}}), 0, 0},
        {"headings past row 10", belowTen, 0, 0},
        {"the data row is at most 11", farData, 10, 11},
        {"blank texts are empty cells", rowsOf({{" ", "\xE3\x80\x80"}, {"姓名", "年龄"}, {"张三", "#3"}}), 2,
         3},
        {"nothing", {}, 0, 0},
    };
    for (const Case& c : cases) {
        const sheet::LabelRowGuess g = guess_label_row(c.rows);
        EXPECT_EQ(g.label_row, c.label) << c.name;
        EXPECT_EQ(g.data_row, c.data) << c.name;
        EXPECT_EQ(g.found(), c.label > 0) << c.name;
    }
}

TEST(LabelGuess, OnWorkbooks) {
    // The lookup fixture b.xls: a title, two empty rows, the headings, a row of a unit, the data.
    std::string error;
    sheet::LabelRowGuess g = guess_label_row(testsupport::fixture("lookup/b.xls"), &error);
    EXPECT_EQ(g.label_row, 4) << error;
    EXPECT_EQ(g.data_row, 6);
    g = guess_label_row(testsupport::fixture("lookup/a.xlsx"), &error);
    EXPECT_EQ(g.label_row, 1);
    EXPECT_EQ(g.data_row, 2);

    // A file that is no workbook: nothing, and the reason.
    const std::string notBook = testsupport::tempDir() + "/坏.xlsx";
    testsupport::writeFile(notBook, "这不是工作簿");
    error.clear();
    g = guess_label_row(notBook, &error);
    EXPECT_FALSE(g.found());
    EXPECT_FALSE(error.empty());
}

// How often the guess is right on real workbooks: the corpus files whose rows were decided by
// hand, in two samples (the guess was shaped on the first; the second was decided before the
// guess ever saw it). The figures are printed; a change that makes the guess worse fails here.
TEST(LabelGuess, OnTheCorpusWorkbooksWhoseRowsAreKnown) {
    const std::string dir = testsupport::corpusDir();
    std::ifstream list(std::string(MARROWIN_SOURCE_DIR) + "/tests/label_rows_known.tsv");
    ASSERT_TRUE(list.good());
    struct Tally {
        int files = 0, labelRight = 0, bothRight = 0;
    };
    std::map<std::string, Tally> samples;
    int missing = 0;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, label, data, sample;
        std::getline(fields, name, '\t');
        std::getline(fields, label, '\t');
        std::getline(fields, data, '\t');
        std::getline(fields, sample, '\t');
        const std::string path = dir + "/files/" + name;
        if (!std::ifstream(path).good()) {
            ++missing;
            continue;
        }
        Tally& t = samples[sample];
        ++t.files;
        std::string error;
        const sheet::LabelRowGuess g = guess_label_row(path, &error);
        const bool l = g.label_row == std::stoi(label), d = g.data_row == std::stoi(data);
        t.labelRight += l;
        t.bothRight += l && d;
        if (!l || !d)
            std::printf("  %s (%s): guessed %d,%d, known %s,%s %s\n", name.c_str(), sample.c_str(),
                        g.label_row, g.data_row, label.c_str(), data.c_str(), error.c_str());
    }
    if (samples.empty()) GTEST_SKIP() << "no corpus at " << dir;
    Tally all;
    for (const auto& [name, t] : samples) {
        std::printf(
            "%s sample: label row right in %d of %d workbooks (%.0f%%), label and data row both in %d (%.0f%%)\n",
            name.c_str(), t.labelRight, t.files, 100.0 * t.labelRight / t.files, t.bothRight,
            100.0 * t.bothRight / t.files);
        all.files += t.files;
        all.labelRight += t.labelRight;
        all.bothRight += t.bothRight;
    }
    std::printf("together: label row right in %d of %d (%.0f%%), both rows in %d (%.0f%%)\n", all.labelRight,
                all.files, 100.0 * all.labelRight / all.files, all.bothRight,
                100.0 * all.bothRight / all.files);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(samples.size(), 2u);
    EXPECT_GE(all.labelRight * 100, all.files * 80);
    EXPECT_GE(all.bothRight * 100, all.files * 75);
}

TEST(LabelGuess, LooksAtTheTopRowsOnly) {
    // Headings as wide as a sheet, over many rows of data: only the top rows are looked at.
    sheet::RowList rows(1);
    for (int c = 0; c < 16384; ++c) rows[0].push_back(CellValue::text("列" + std::to_string(c)));
    for (int r = 0; r < 2000; ++r) rows.push_back(sheet::Row(16, CellValue::decimal(r)));
    sheet::LabelRowGuess g = guess_label_row(rows);
    EXPECT_EQ(g.label_row, 1);
    EXPECT_EQ(g.data_row, 2);
    // Headings only below the rows looked at are not found.
    sheet::RowList late(sheet::kGuessRows, sheet::Row{CellValue::decimal(1), CellValue::decimal(2)});
    late.push_back(row({"姓名", "年龄"}));
    late.push_back(row({"张三", "#1"}));
    EXPECT_FALSE(guess_label_row(late, 100, 101).found());
}
