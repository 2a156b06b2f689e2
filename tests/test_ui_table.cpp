// Showing a row list in a table view: texts, empty "None"/"NaN", header labels, extra
// columns numbered by Qt, no item past the end of a shorter row, edits seen by later steps,
// and the view settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ui/table.h"
#include "ui/utf8.h"

using sheet::CellValue;

namespace {

std::shared_ptr<sheet::RowList> sample() {
    auto rows = std::make_shared<sheet::RowList>();
    rows->push_back({CellValue::text("姓名"), CellValue::text("金额"), CellValue::text("备注")});
    rows->push_back({CellValue::text("张三"), CellValue::decimal(85.0), CellValue::text("None")});
    rows->push_back(
        {CellValue::text("NaN"), CellValue::integer(12), CellValue::decimal(1e16), CellValue::text("多余")});
    rows->push_back({CellValue::text("李四")});  // shorter row
    rows->push_back({});                         // empty row
    return rows;
}

QStringList labels() { return {QStringLiteral("姓名"), QStringLiteral("金额"), QStringLiteral("备注")}; }

}  // namespace

TEST(TablePresentation, TextsEmptyNoneAndNaNAndNoItemPastAShortRow) {
    QTableView view;
    auto rows = sample();
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, labels());
    ASSERT_EQ(ui::tableModel(&view), m);
    ASSERT_EQ(m->rowCount(), 4);
    ASSERT_EQ(m->columnCount(), 3);

    const struct {
        int row, col;
        bool item;
        const char* text;
    } cases[] = {
        {0, 0, true, "张三"}, {0, 1, true, "85.0"}, {0, 2, true, ""},       // "None" shown empty
        {1, 0, true, ""},     {1, 1, true, "12"},   {1, 2, true, "1e+16"},  // "NaN" shown empty
        {2, 0, true, "李四"}, {2, 1, false, ""},    {2, 2, false, ""},
        {3, 0, false, ""},    {3, 2, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
        EXPECT_EQ(m->hasItem(c.row, c.col), c.item);
        EXPECT_EQ(m->text(c.row, c.col), QString::fromUtf8(c.text));
        const QVariant shown = m->data(m->index(c.row, c.col), Qt::DisplayRole);
        EXPECT_EQ(shown.isValid(), c.item);
        EXPECT_EQ(shown.toString(), QString::fromUtf8(c.text));
    }
    // the window's row list keeps its values
    EXPECT_EQ((*rows)[1][2].text_view(), "None");
    EXPECT_EQ((*rows)[2][0].text_view(), "NaN");
    // a value beyond the model's columns is not shown
    EXPECT_EQ(m->columnCount(), 3);
}

TEST(TablePresentation, HeaderLabelsAndExtraColumnsNumberedByQt) {
    QTableView view;
    ui::RowTableModel* m = ui::presentTable(&view, sample(), 1, labels(), 5);
    ASSERT_EQ(m->columnCount(), 5);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("姓名"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("备注"));
    EXPECT_TRUE(m->hasHeaderItem(2));
    EXPECT_FALSE(m->hasHeaderItem(3));
    EXPECT_EQ(m->headerText(3), QString());
    EXPECT_EQ(m->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("4"));
    EXPECT_EQ(m->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("5"));
    EXPECT_EQ(m->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("1"));
    // the fourth value of row 2 now has a column to show in
    EXPECT_TRUE(m->hasItem(1, 3));
    EXPECT_EQ(m->text(1, 3), QStringLiteral("多余"));
    EXPECT_FALSE(m->hasItem(1, 4));
}

TEST(TablePresentation, ViewSettings) {
    QTableView view;
    view.resize(600, 300);
    view.show();
    ui::presentTable(&view, sample(), 1, labels());
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 20);
    EXPECT_TRUE(view.alternatingRowColors());
    EXPECT_TRUE(view.horizontalHeader()->stretchLastSection());
    // columns fitted to their contents: the column of a long text is wider
    auto rows = sample();
    (*rows)[1][0] = CellValue::text("一个相当长的单位名称有限公司第一分公司");
    ui::presentTable(&view, rows, 1, labels());
    EXPECT_GT(view.columnWidth(0), view.columnWidth(1) * 2);
    // rows fitted to their contents: a two-line text makes its row taller
    (*rows)[2][1] = CellValue::text("第一行\n第二行");
    ui::presentTable(&view, rows, 1, labels());
    EXPECT_GT(view.rowHeight(1), view.rowHeight(0));
}

TEST(TablePresentation, BigTablesFitRowsLikeQt) {
    // More rows than the exact path handles: single-line rows share one height, a row with
    // a line break or a text wider than its column is measured by Qt.
    auto rows = std::make_shared<sheet::RowList>();
    rows->push_back({CellValue::text("a"), CellValue::text("b")});
    for (int i = 0; i < 5000; ++i) rows->push_back({CellValue::integer(i), CellValue::text("中文")});
    (*rows)[4001][1] = CellValue::text("第一行\n第二行\n第三行");
    QTableView view;
    view.resize(400, 300);
    ui::presentTable(&view, rows, 1, {QStringLiteral("a"), QStringLiteral("b")});
    QTableView reference;
    reference.resize(400, 300);
    ui::presentTable(&reference, rows, 1, {QStringLiteral("a"), QStringLiteral("b")});
    reference.resizeRowsToContents();
    for (int r : {0, 1, 2000, 4000, 4999}) EXPECT_EQ(view.rowHeight(r), reference.rowHeight(r)) << r;
    EXPECT_EQ(view.rowHeight(4000), reference.rowHeight(4000));
    EXPECT_GT(view.rowHeight(4000), view.rowHeight(0) * 2);
}

TEST(TablePresentation, EditsAreSeenByLaterStepsAndTheRowListIsKept) {
    QTableView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto rows = sample();
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, labels());

    // double-click a cell, type, press Enter
    const QRect cell = view.visualRect(m->index(0, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : view.findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("张三"));
    editor->setText(QStringLiteral("王五"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits the editor's text through the event queue
    EXPECT_EQ(m->text(0, 0), QStringLiteral("王五"));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("王五"));
    EXPECT_EQ((*rows)[1][0].text_view(), "张三");

    // an edit past the end of a short row creates the item
    EXPECT_FALSE(m->hasItem(2, 2));
    ASSERT_TRUE(m->setData(m->index(2, 2), QStringLiteral("补"), Qt::EditRole));
    EXPECT_TRUE(m->hasItem(2, 2));
    EXPECT_EQ(m->text(2, 2), QStringLiteral("补"));
    // a cell edited to "None" reads as the user typed it
    ASSERT_TRUE(m->setData(m->index(1, 1), QStringLiteral("None"), Qt::EditRole));
    EXPECT_EQ(m->text(1, 1), QStringLiteral("None"));
}

// The UTF-8 text that keys and conditions read is always the shown text, whatever the cell
// holds: numbers, "None"/"NaN", bytes that are not UTF-8, a byte order mark, edits.
TEST(TablePresentation, Utf8TextIsTheShownText) {
    auto rows = sample();
    rows->push_back({CellValue::text("bad\xff\xfe bytes"), CellValue::text("\xEF\xBB\xBF带标记"),
                     CellValue::text("\xED\xA0\x80"), CellValue::decimal(0.1 + 0.2), CellValue::integer(-7)});
    rows->push_back({CellValue::text("𠀀 four bytes"), CellValue::text("\xF0\x9F"), CellValue::text("")});
    QTableView view;
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, {"a", "b", "c", "d", "e"});
    ASSERT_TRUE(m->setData(m->index(0, 1), QStringLiteral("改过"), Qt::EditRole));
    std::string out = "left over";
    for (int r = -1; r <= m->rowCount(); ++r)
        for (int c = -1; c <= m->columnCount(); ++c) {
            m->utf8Text(r, c, out);
            EXPECT_EQ(out, m->text(r, c).toStdString()) << r << "," << c;
        }
}

TEST(TablePresentation, EmptyingAViewAndReplacingAModel) {
    QTableView view;
    QPointer<ui::RowTableModel> first = ui::presentTable(&view, sample(), 1, labels());
    ui::RowTableModel* second = ui::presentTable(&view, sample(), 1, labels());
    EXPECT_EQ(ui::tableModel(&view), second);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ui::clearTable(&view);
    EXPECT_EQ(view.model(), nullptr);
    EXPECT_EQ(ui::tableModel(&view), nullptr);
    // no rows at all, or a first row past the end
    ui::RowTableModel* none = ui::presentTable(&view, std::make_shared<sheet::RowList>(), 1, labels());
    EXPECT_EQ(none->rowCount(), 0);
    EXPECT_EQ(none->columnCount(), 3);
    ui::RowTableModel* nullRows = ui::presentTable(&view, nullptr, 0, {});
    EXPECT_EQ(nullRows->rowCount(), 0);
}

// A long text is shown by its start (1,000 characters, 50 lines, then "…"), which is what the
// view measures and paints; the model, editing and every later step keep it whole.
TEST(TablePresentation, LongTextsAreShownByTheirStartAndKeptWhole) {
    QString longLine;
    while (longLine.size() < 40000) longLine += QStringLiteral("很长的备注 long remark ");
    QString manyLines;
    for (int i = 1; i <= 60; ++i) manyLines += QStringLiteral("第%1行\n").arg(i);
    auto rows = std::make_shared<sheet::RowList>();
    rows->push_back({CellValue::text("备注"), CellValue::text(ui::us(longLine))});
    const CellValue shared = CellValue::text(ui::us(longLine));  // one text in many cells
    for (int r = 0; r < 3; ++r) rows->push_back({shared, CellValue::text("短")});
    rows->push_back({CellValue::text(ui::us(manyLines)), CellValue::text("")});
    QTableView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, {QStringLiteral("备注"), longLine});

    const struct {
        int row, col;
        QString whole, shown;
    } cases[] = {
        {0, 0, longLine, longLine.left(ui::kShownChars) + QChar(0x2026)},
        {2, 0, longLine, longLine.left(ui::kShownChars) + QChar(0x2026)},
        {3, 0, manyLines, manyLines.section(QLatin1Char('\n'), 0, ui::kShownLines - 1) + QChar(0x2026)},
        {0, 1, QStringLiteral("短"), QStringLiteral("短")},
        {3, 1, QString(""), QString("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " col " << c.col);
        EXPECT_EQ(m->text(c.row, c.col), c.whole);
        EXPECT_EQ(m->data(m->index(c.row, c.col), Qt::DisplayRole).toString(),
                  c.whole);  // what copying takes
        EXPECT_EQ(m->shownText(c.row, c.col), c.shown);
    }
    EXPECT_EQ(m->headerText(1), longLine);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              longLine.left(ui::kShownChars) + QChar(0x2026));
    // The column is as wide as the shown start, not as the whole line; the row of 60 lines is
    // as tall as 50.
    const QFontMetrics fm(view.font());
    EXPECT_LT(view.columnWidth(0), fm.horizontalAdvance(longLine) / 10);
    EXPECT_GE(view.columnWidth(0), fm.horizontalAdvance(longLine.left(ui::kShownChars)));
    EXPECT_GT(view.rowHeight(3), 40 * fm.lineSpacing());
    EXPECT_LT(view.rowHeight(3), 55 * fm.lineSpacing());

    // Editing the cell gets the whole text and, committed unchanged, keeps it whole (a line
    // edit takes 32,767 characters unless told otherwise).
    view.scrollTo(m->index(0, 0));
    const QRect cell = view.visualRect(m->index(0, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : view.findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), longLine);
    editor->end(false);
    editor->insert(QStringLiteral("！"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(m->text(0, 0), longLine + QStringLiteral("！"));
    EXPECT_EQ(m->text(1, 0), longLine);
    EXPECT_EQ(m->shownText(0, 0), longLine.left(ui::kShownChars) + QChar(0x2026));
}

// A table of thousands of columns (a stray cell far to the right): every column is as wide as
// Qt would make it, those past the first few hundred from their widest cell and header label.
TEST(TablePresentation, WideTablesFitEveryColumnLikeQt) {
    const int ncols = 700;
    auto rows = std::make_shared<sheet::RowList>(6);
    QStringList heads;
    for (int c = 0; c < ncols; ++c) {
        heads << (c % 7 == 0 ? QStringLiteral("一个很长的列标签%1").arg(c) : QStringLiteral("列%1").arg(c));
        for (int r = 1; r <= 5; ++r) {
            if (c % 5 == 3)
                (*rows)[size_t(r)].push_back(CellValue::text(std::string(size_t(r * (c % 13)), 'W')));
            else if (c % 5 == 4)
                (*rows)[size_t(r)].push_back(CellValue::text(r == 4 ? "汉字汉字汉字汉字" : "汉"));
            else (*rows)[size_t(r)].push_back(CellValue::integer(std::int64_t(r) * 100003 * (c + 1)));
        }
    }
    (*rows)[2][650] = CellValue::text(std::string(5000, 'x'));  // a long text far to the right
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        QTableView view, reference;
        view.resize(800, 300);
        reference.resize(800, 300);
        if (shown) view.show(), reference.show();
        ui::presentTable(&view, rows, 1, heads);
        ui::presentTable(&reference, rows, 1, heads);
        reference.resizeColumnsToContents();  // Qt measures every cell
        for (int c = 0; c + 1 < ncols; ++c)
            ASSERT_EQ(view.columnWidth(c), reference.columnWidth(c)) << "column " << c;
        EXPECT_GE(view.columnWidth(ncols - 1), reference.columnWidth(ncols - 1));
        EXPECT_EQ(ui::tableModel(&view)->text(1, 650), QString(5000, QLatin1Char('x')));
    }
}

// Past the first thousand or so columns, a column is fitted as it comes into view (or near
// it): as Qt would fit it, once the view has scrolled there.
TEST(TablePresentation, VeryWideTablesFitTheColumnsThatComeIntoView) {
    const int ncols = 5000;
    auto rows = std::make_shared<sheet::RowList>(4);
    QStringList heads;
    for (int c = 0; c < ncols; ++c) {
        heads << (c % 3 == 0 ? QStringLiteral("很长的列标签%1").arg(c) : QStringLiteral("列%1").arg(c));
        for (int r = 1; r <= 3; ++r)
            (*rows)[size_t(r)].push_back(c % 4 == 1
                                             ? CellValue::text(std::string(size_t(r * (c % 17)), 'W'))
                                             : CellValue::integer(std::int64_t(r) * 1000003 * (c + 1)));
    }
    QTableView view, reference;
    view.resize(800, 300);
    reference.resize(800, 300);
    view.show();
    ui::presentTable(&view, rows, 1, heads);
    ui::presentTable(&reference, rows, 1, heads);
    reference.resizeColumnsToContents();  // Qt measures every cell
    for (int c = 0; c < 1000; ++c) ASSERT_EQ(view.columnWidth(c), reference.columnWidth(c)) << "column " << c;
    for (const int target : {4500, 2600, ncols - 1}) {
        view.scrollTo(view.model()->index(0, target));
        QApplication::processEvents();
        const int first = view.columnAt(0), last = view.columnAt(view.viewport()->width() - 1);
        ASSERT_GE(first, 0);
        for (int c = first; c <= (last < 0 ? ncols - 1 : last) && c + 1 < ncols; ++c) {
            ASSERT_EQ(view.columnWidth(c), reference.columnWidth(c)) << "column " << c;
        }
        EXPECT_GE(view.columnWidth(target), reference.columnWidth(target));
    }
}

// Long texts are measured from their characters' advances and line heights, without laying
// the text out: the size is the one Qt gives when it lays the shown part out (a little wider
// at most, where Qt kerns a pair or drops trailing blanks).
TEST(TablePresentation, LongTextsMeasureAsQtLaysThemOut) {
    auto repeat = [](const char* unit, int n) {
        QString s;
        for (int i = 0; i < n; ++i) s += QString::fromUtf8(unit);
        return s;
    };
    const QString texts[] = {
        repeat("Remark abc 12345 ", 30),
        repeat("备注说明文字", 60),
        repeat("备注 abc 文字 12345 长文本 Remark ", 20),
        repeat("第一行 line one 很长\n", 20),
        repeat("ΩμέγαCafé Ñandú 2023年 ", 15),
        repeat("x", 300) + QStringLiteral("\n"),
        repeat("长文本", 400),  // cut to its start
    };
    auto rows = std::make_shared<sheet::RowList>();
    rows->push_back({CellValue::text("备注")});
    for (const QString& t : texts) rows->push_back({CellValue::text(ui::us(t))});
    QTableView view;
    view.resize(600, 300);
    ui::RowTableModel* m = ui::presentTable(&view, rows, 1, {QStringLiteral("备注")});
    for (int r = 0; r < m->rowCount(); ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        QStyleOptionViewItem opt;
        opt.font = view.font();
        opt.fontMetrics = QFontMetrics(opt.font);
        opt.features = QStyleOptionViewItem::HasDisplay;
        opt.text = m->shownText(r, 0).replace(QLatin1Char('\n'), QChar::LineSeparator);
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.decorationPosition = QStyleOptionViewItem::Left;
        const QSize laidOut = view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), &view);
        const QSize measured = view.sizeHintForIndex(m->index(r, 0));
        EXPECT_EQ(measured.height(), laidOut.height());
        EXPECT_GE(measured.width(), laidOut.width());
        EXPECT_LE(measured.width(), laidOut.width() + laidOut.width() / 50 + 8);
    }
}

// A row's wrapped measurement of a text takes the size its column's fitting measured without
// a width when the text fits its cell: that must be the size Qt lays the text out with in the
// cell, for texts that fit with room, exactly, by a pixel too little, with trailing spaces,
// several words, several lines and Chinese.
TEST(TablePresentation, AWrappedTextThatFitsItsCellMeasuresAsQtLaysItOut) {
    const std::vector<std::string> texts = {
        "12345",          "汉字汉字汉字",   "trailing   ",       "two words here",
        "第一行\n第二行", "WWWWWWWWWWWWWW", "a b c d e f g h i", "x"};
    auto rows = std::make_shared<sheet::RowList>(1);
    QStandardItemModel plainModel(1, int(texts.size()));
    for (std::size_t c = 0; c < texts.size(); ++c) {
        (*rows)[0].push_back(CellValue::text(texts[c]));
        plainModel.setItem(0, int(c), new QStandardItem(ui::qs(texts[c])));
    }
    QTableView view;
    ui::RowTableModel* model = ui::presentTable(&view, rows, 0, {}, int(texts.size()));
    ASSERT_TRUE(view.wordWrap());
    QAbstractItemDelegate* ours = view.itemDelegate();
    QStyledItemDelegate qt;
    auto option = [&](int width) {
        QStyleOptionViewItem o;
        o.initFrom(&view);
        o.font = view.font();
        o.widget = &view;
        o.features |= QStyleOptionViewItem::WrapText;
        o.decorationPosition = QStyleOptionViewItem::Left;
        if (width > 0) o.rect = QRect(0, 0, width, 20);
        return o;
    };
    for (std::size_t c = 0; c < texts.size(); ++c) {
        const QModelIndex index = model->index(0, int(c)), plain = plainModel.index(0, int(c));
        const QSize free = ours->sizeHint(option(0), index);  // as a column's fitting measures it
        ASSERT_EQ(free, qt.sizeHint(option(0), plain)) << texts[c];
        for (const int width : {free.width() + 20, free.width(), free.width() - 1, free.width() / 2, 8})
            EXPECT_EQ(ours->sizeHint(option(width), index), qt.sizeHint(option(width), plain))
                << texts[c] << " in " << width << " pixels";
    }
}
