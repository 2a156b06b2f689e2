// Presenting a big row list: 200,000 rows x 20 columns (like a large personnel table:
// numbers, names, ID numbers as text, dates, amounts, a mostly-empty remark column with some
// long texts) shown in a table view, headers set, scrolled to its last row.
// Prints the time of each step and the peak resident memory.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "ui/startup.h"
#include "ui/table.h"
#include "ui/utf8.h"
#include "bench_support.h"

using sheet::CellValue;

// Builds a header row followed by nrows data rows, hence the reserve of nrows + 1. The generator's
// seed is fixed, so every run presents the same table and timings can be compared; adding or
// removing a draw changes all the random cells after it.
static std::shared_ptr<sheet::RowList> makeRows(int nrows, int ncols) {
    auto rows = std::make_shared<sheet::RowList>();
    rows->reserve(size_t(nrows) + 1);
    std::mt19937 rng(12345);
    const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    const char* given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
    const char* status[] = {"在职", "离职", "退休", "试用"};
    // Long remarks come from a few shared texts, as a shared-string table would give them.
    std::vector<CellValue> longRemarks;
    // The phrase has 6 characters and is repeated 40 to 110 times, so the remarks run from 240
    // characters (i = 0) to 660 (i = 7).
    for (int i = 0; i < 8; ++i) {
        std::string t;
        for (int k = 0; k < 40 + i * 10; ++k) t += "备注说明文字";
        longRemarks.push_back(CellValue::text(t));
    }
    sheet::Row head;
    for (int c = 0; c < ncols; ++c) head.push_back(CellValue::text("列标签" + std::to_string(c + 1)));
    rows->push_back(std::move(head));
    for (int r = 0; r < nrows; ++r) {
        sheet::Row row;
        row.reserve(size_t(ncols));
        for (int c = 0; c < ncols; ++c) {
            // The kinds repeat every ten columns: with 20 columns, column 13 holds the same kind
            // of value as column 3.
            switch (c % 10) {
            case 0: row.push_back(CellValue::integer(r + 1)); break;
            case 1:
                row.push_back(CellValue::text(std::string(surnames[rng() % 10]) + given[rng() % 10]));
                break;
            case 2:
                // Eight fixed digits and an eleven-digit number make 19 digits, more than a double
                // holds exactly, so the cell is text.
                row.push_back(
                    CellValue::text("11010519" + std::to_string(10000000000LL + rng() % 8999999999LL)));
                break;
            case 3: row.push_back(CellValue::decimal(40000.0 + rng() % 9000)); break;
            case 4: row.push_back(CellValue::decimal((rng() % 10000000) / 100.0)); break;
            case 5:
                // About one cell in ten is left empty.
                if (rng() % 10) row.push_back(CellValue::decimal((rng() % 100000) / 100.0));
                else row.push_back(CellValue());
                break;
            case 6: row.push_back(CellValue::integer(rng() % 1000)); break;
            case 7:
                row.push_back(CellValue::text("1" + std::to_string(3000000000LL + rng() % 999999999LL)));
                break;
            case 8: {
                unsigned x = rng() % 100;
                // Of 100 draws, 0 to 69 give an empty cell, 70 to 98 the short remark and 99 a
                // long one, so long texts are about 1% of this column.
                if (x < 70) row.push_back(CellValue());
                else if (x < 99) row.push_back(CellValue::text("短备注"));
                else row.push_back(longRemarks[rng() % longRemarks.size()]);
                break;
            }
            default: row.push_back(CellValue::text(status[rng() % 4])); break;
            }
        }
        rows->push_back(std::move(row));
    }
    return rows;
}

int main(int argc, char** argv) {
    // Has to come before the QApplication is constructed, since Qt picks its platform plugin
    // there. A value already set in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    const int nrows = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int ncols = 20;

    double t0 = benchsupport::now();
    auto rows = makeRows(nrows, ncols);
    double t1 = benchsupport::now();
    // Read before the view exists, so the figure covers the rows and the started application but
    // nothing of the presentation.
    const double rssRows = benchsupport::currentRssMiB();

    QTableView view;
    view.resize(1200, 600);
    view.show();
    // The empty view is shown and its events handled here, so the cost of the first show stays out
    // of the timed steps.
    QApplication::processEvents();
    QStringList headers;
    for (const CellValue& v : (*rows)[0]) headers << ui::qs(sheet::text_of(v));

    double t2 = benchsupport::now();
    ui::RowTableModel* model = ui::presentTable(&view, rows, 1, headers);
    double t3 = benchsupport::now();
    // The first call handles the events left by presenting the rows, the second those caused by
    // the scroll, so both paints fall between t3 and t4.
    QApplication::processEvents();
    view.scrollToBottom();
    QApplication::processEvents();
    double t4 = benchsupport::now();

    // Taken before the optional Qt measuring, which changes row heights and with them the scroll
    // range. It also decides the exit status.
    const bool atEnd = view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    if (argc > 2 && std::string(argv[2]) == "--qt") {
        // For comparison: Qt measuring every row of the same table.
        double q0 = benchsupport::now();
        view.resizeRowsToContents();
        std::printf("Qt resizeRowsToContents alone: %.3f s\n", benchsupport::now() - q0);
    }
    std::printf("rows %d x %d columns, model rows %d\n", nrows, ncols, model->rowCount());
    std::printf("build row list      %8.3f s  (rss %.1f MiB)\n", t1 - t0, rssRows);
    std::printf("present (model+fit) %8.3f s\n", t3 - t2);
    std::printf("paint + scroll end  %8.3f s  (at last row: %s)\n", t4 - t3, atEnd ? "yes" : "no");
    std::printf("total presentation  %8.3f s\n", t4 - t2);
    // After a run with --qt these are the heights Qt has just set, not those from presentTable.
    std::printf("row heights: first %d, last %d, default %d\n", view.rowHeight(0),
                view.rowHeight(model->rowCount() - 1), view.verticalHeader()->defaultSectionSize());
    std::printf("peak rss            %8.1f MiB (row list alone %.1f MiB)\n", benchsupport::peakRssMiB(),
                rssRows);
    return atEnd ? 0 : 1;
}
