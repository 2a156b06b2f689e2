// Big tables (more rows than Qt fits by itself): columns fit the widest cell of any row, not
// only of the rows at the top, and rows get the heights Qt gives them when it measures every
// row. Compared with a view where Qt measures every cell itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "ui/table.h"
#include "ui/utf8.h"

using sheet::CellValue;

namespace {

QStringList heads(int n) {
    QStringList h;
    for (int c = 0; c < n; ++c) h << QStringLiteral("列%1").arg(c + 1);
    return h;
}

// Widths Qt gives the columns when it measures every cell itself.
std::vector<int> widthsByQt(const std::shared_ptr<sheet::RowList>& rows, int width, bool shown,
                            int widest = -1) {
    QTableView view;
    view.resize(width, 300);
    if (widest > 0) view.horizontalHeader()->setMaximumSectionSize(widest);
    if (shown) view.show();
    ui::presentTable(&view, rows, 1, heads(int((*rows)[0].size())));
    view.horizontalHeader()->setResizeContentsPrecision(-1);
    view.resizeColumnsToContents();
    std::vector<int> w;
    for (int c = 0; c < view.model()->columnCount(); ++c) w.push_back(view.columnWidth(c));
    return w;
}

// Heights Qt gives the rows when it measures every cell itself, the columns as wide as in
// `view`.
std::vector<int> heightsByQt(const QTableView& view) {
    QTableView reference;
    reference.resize(view.size());
    auto* model =
        ui::presentTable(&reference, ui::tableModel(&view)->rows(), 1, heads(view.model()->columnCount()));
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (const QString* edit = ui::tableModel(&view)->editedText(r, c))
                model->setData(model->index(r, c), *edit, Qt::EditRole);
    reference.horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < model->columnCount(); ++c) reference.setColumnWidth(c, view.columnWidth(c));
    reference.resizeRowsToContents();
    std::vector<int> h;
    for (int r = 0; r < model->rowCount(); ++r) h.push_back(reference.rowHeight(r));
    return h;
}

// `rows` data rows of 7 columns, every row with a Chinese name (so that one-line rows share
// one height): a serial number, a name, an amount, a mixed text, a column whose widest
// texts are in other scripts, a "None" column, and a remark.
std::shared_ptr<sheet::RowList> table(int rows) {
    auto t = std::make_shared<sheet::RowList>();
    sheet::Row head;
    for (const QString& h : heads(7)) head.push_back(CellValue::text(ui::us(h)));
    t->push_back(head);
    for (int r = 0; r < rows; ++r)
        t->push_back({CellValue::integer(r + 1), CellValue::text("张三"), CellValue::decimal(1234.5),
                      CellValue::text("2023年3月"), CellValue::text("abc"), CellValue::text("x"),
                      CellValue::text("短")});
    return t;
}

}  // namespace

TEST(BigTable, ColumnsFitTheWidestCellOfAnyRow) {
    // Each column's widest text sits far below the top rows; a few are estimated from their
    // characters in a way that must not hide them (fallback fonts, shaped scripts, emoji,
    // texts shown empty, a two-line text whose lines are shorter than the whole).
    struct Case {
        int row, col;
        CellValue value;
    };
    const Case cases[] = {
        {2400, 0, CellValue::integer(123456789012LL)},
        {2950, 1, CellValue::text("欧阳娜娜与司马相如")},
        {1800, 2, CellValue::decimal(-98765432.125)},
        {2999, 3, CellValue::text("2023年12月31日 WWW 第Ⅱ季度ＡＢ")},
        {2100, 4, CellValue::text("Ωμέγα Café Ñandú")},
        {2200, 4, CellValue::text("مرحبا بالعالم")},
        {2300, 4, CellValue::text("สวัสดีครับ")},
        {2500, 4, CellValue::text("😀😀😀 ok")},
        {1500, 5, CellValue::text("NaN")},
        {1600, 5, CellValue::text("None")},
        {2600, 5, CellValue::text("第一行\n第二行比第一行长得多的一行")},
        {2700, 1, CellValue::text("😀 张\n三")},
        {2800, 1, CellValue::text("张\t三\n李四")},
    };
    auto rows = table(3000);
    for (const Case& c : cases) (*rows)[size_t(c.row + 1)][size_t(c.col)] = c.value;
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        QTableView view;
        view.resize(500, 300);
        if (shown) view.show();
        ui::presentTable(&view, rows, 1, heads(7));
        QApplication::processEvents();
        const std::vector<int> widths = widthsByQt(rows, 500, shown);
        // The last column may be stretched to the view's edge.
        for (int c = 0; c + 1 < 7; ++c) EXPECT_EQ(view.columnWidth(c), widths[size_t(c)]) << "column " << c;
        EXPECT_GE(view.columnWidth(6), widths[6]);
        const std::vector<int> heights = heightsByQt(view);
        for (int r = 0; r < 3000; ++r) ASSERT_EQ(view.rowHeight(r), heights[size_t(r)]) << "row " << r;
        for (int r : {2600, 2700, 2800}) EXPECT_GT(view.rowHeight(r), view.rowHeight(0)) << "row " << r;
    }
}

TEST(BigTable, TheLastColumnReachesTheViewsEdgeAfterAColumnIsWidened) {
    auto rows = table(3000);
    (*rows)[2500][0] = CellValue::integer(123456789012345LL);
    QTableView view;
    view.resize(1200, 300);
    view.show();
    QApplication::processEvents();
    ui::presentTable(&view, rows, 1, heads(7));
    EXPECT_EQ(view.columnWidth(0), widthsByQt(rows, 1200, true)[0]);
    EXPECT_EQ(view.horizontalHeader()->length(), view.viewport()->width());
}

TEST(BigTable, TextsWiderThanTheirCappedColumnWrapLikeQt) {
    // Columns no wider than the header allows: a long text wraps at its spaces or between
    // Chinese characters (a taller row), a long number cannot wrap (the row stays one line),
    // and the user's edit is what gets measured when the view is fitted again.
    auto rows = table(2500);
    const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
    (*rows)[2001][3] = CellValue::text(words);
    (*rows)[2002][3] = CellValue::text("12345678901234567890123456789012345678901234567890");
    (*rows)[2003][6] =
        CellValue::text("这是一段很长的备注文字，没有空格也能在汉字之间换行，所以这一行会变高");
    QTableView view;
    view.resize(900, 300);
    view.horizontalHeader()->setMaximumSectionSize(150);
    view.show();
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, heads(7));
    // the first data row's name becomes long by an edit
    m->setData(m->index(0, 1), QString::fromStdString(words), Qt::EditRole);
    ui::applyViewSettings(&view);
    QApplication::processEvents();
    const std::vector<int> widths = widthsByQt(rows, 900, true, 150);  // without the edit
    for (int c = 2; c + 1 < 7; ++c) EXPECT_EQ(view.columnWidth(c), widths[size_t(c)]) << "column " << c;
    EXPECT_EQ(view.columnWidth(1), 150);
    EXPECT_EQ(view.columnWidth(3), 150);
    const std::vector<int> heights = heightsByQt(view);
    for (int r = 0; r < 2500; ++r) ASSERT_EQ(view.rowHeight(r), heights[size_t(r)]) << "row " << r;
    EXPECT_GT(view.rowHeight(0), view.rowHeight(1));
    EXPECT_GT(view.rowHeight(2000), view.rowHeight(1));
    EXPECT_EQ(view.rowHeight(2001), view.rowHeight(1));
    EXPECT_GT(view.rowHeight(2002), view.rowHeight(1));
}
