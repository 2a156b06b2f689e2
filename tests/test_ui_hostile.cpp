// Hostile and huge workbooks through the three windows: a stray cell at XFD2 beside an ordinary
// table, thousands of columns, a megabyte-long text shared by a thousand cells, a megabyte-long
// label. Each is loaded, gathered or scanned the way a user does it, and what the windows hold
// is checked to be whole and right. (Each shape once froze a window for minutes: a test that
// hangs here shows a presentation that measures or lays out more than it shows.)
// Workbooks are made in the test: ordinary ones with the project's writer, the shared long
// text with support/hostile.h (the writer refuses texts of over 32,767 characters).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtWidgets>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "ui/table.h"
#include "sheet/labelled.h"
#include "sheet/writer.h"
#include "support/hostile.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "support/user_workbook.h"

using sheet::CellValue;

// Readable QString values in failure messages (long texts by their start and length).
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.left(120).toStdString() << (s.size() > 120 ? "…" : "") << "\" (" << s.size() << " chars)";
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

// A megabyte of text that reads like a long remark, and the label it makes (labels lose their
// blanks).
const std::string& bigText() {
    static const std::string text = [] {
        static const char* const words[] = {"备注说明", "abc", "文字", "12345", "长文本", "Remark", "第二段"};
        std::string t;
        for (std::size_t i = 0; t.size() < (1u << 20); ++i) t += std::string(words[i % 7]) + ' ';
        return t;
    }();
    return text;
}
QString bigLabel() { return Q(sheet::clean_label(bigText())); }

// One hostile workbook: how to make it (label row 1, data from row 2), and what a window must
// show of it.
struct Shape {
    const char* name;
    std::function<void(const std::string& path)> make;
    int dataRows;
    int columns;  // labels
    struct Cell {
        int row, col;  // data row (0-based), column
        std::string text;
    };
    std::vector<Cell> cells;
    std::string lastLabel;  // "" for the long text's label
    QString last() const { return lastLabel.empty() ? bigLabel() : Q(lastLabel); }
};

void save(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    ASSERT_TRUE(testsupport::saveUserWorkbook(path, rows, &error)) << error;
}

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    // An ordinary table and one stray cell at XFD2: the sheet is 16,384 columns wide.
    out.push_back(
        {"stray cell at XFD2",
         [](const std::string& path) {
             sheet::RowList rows;
             rows.push_back({CellValue::text("序号"), CellValue::text("姓名"), CellValue::text("金额")});
             for (int r = 0; r < 20; ++r)
                 rows.push_back({CellValue::integer(r + 1), CellValue::text("张三" + std::to_string(r)),
                                 CellValue::decimal(10.5)});
             rows[1].resize(16384);
             rows[1][16383] = CellValue::text("x");
             save(path, rows);
         },
         20,
         16384,
         {{0, 0, "1"}, {19, 1, "张三19"}, {0, 16383, "x"}, {1, 16383, ""}},
         "Column16384"});
    out.push_back({"2,000 columns",
                   [](const std::string& path) {
                       sheet::RowList rows(11);
                       for (int c = 0; c < 2000; ++c) {
                           rows[0].push_back(CellValue::text("标签" + std::to_string(c + 1)));
                           for (int r = 1; r <= 10; ++r)
                               rows[size_t(r)].push_back(CellValue::text(std::to_string(r * 10000 + c)));
                       }
                       save(path, rows);
                   },
                   10,
                   2000,
                   {{0, 0, "10000"}, {9, 1999, "101999"}, {4, 1000, "51000"}},
                   "标签2000"});
    // One text of a megabyte as the label and in the thousand cells below it, stored once as a
    // workbook stores it.
    out.push_back({"a 1 MB text in 1,000 cells",
                   [](const std::string& path) {
                       ASSERT_TRUE(hostile::write_shared_text_workbook(path, bigText(), 1001));
                   },
                   1000,
                   1,
                   {{0, 0, bigText()}, {999, 0, bigText()}},
                   ""});
    return out;
}

class Hostile : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    QTemporaryDir tmp;
    // A folder holding just the shape's workbook.
    std::string book(const Shape& s) {
        const QString folder = tmp.path() + "/" + QString::fromUtf8(s.name);
        EXPECT_TRUE(QDir().mkpath(folder));
        const std::string path = (folder + "/表.xlsx").toStdString();
        s.make(path);
        return path;
    }
};

}  // namespace

TEST_F(Hostile, TwoTableWindowLoadsEveryShapeWhole) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const std::string path = book(s);
        Win2biaoFind w;
        w.show();
        QApplication::processEvents();
        w.form().spinBoxAbN1->setValue(1);
        w.form().spinBoxAbN2->setValue(2);
        d.answerConfirm(true);
        d.answerFile(Q(path));
        w.form().btDaoruAbiao->click();
        QApplication::processEvents();
        EXPECT_EQ(w.form().tbABnum->text(), QString::number(s.dataRows));
        ui::RowTableModel* m = ui::tableModel(w.form().tableViewA);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->columnCount(), s.columns);
        for (const Shape::Cell& c : s.cells)
            EXPECT_EQ(m->text(c.row, c.col), Q(c.text)) << c.row << "," << c.col;
        const auto buttons =
            w.form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        auto* list = w.form().PnlRBLSZDLabelsA->findChild<QListView*>();
        if (s.columns <= 1000) {
            // One button per label, the first ten in grid row 0 and all others in row 1; the
            // last label, chosen by its button, is chosen whole.
            ASSERT_EQ(buttons.size(), s.columns);
            EXPECT_EQ(list, nullptr);
            int row, col, rs, cs;
            w.lyRBLabelsA->getItemPosition(w.lyRBLabelsA->indexOf(buttons.back()), &row, &col, &rs, &cs);
            EXPECT_EQ(row, s.columns > 10 ? 1 : 0);
            EXPECT_EQ(col, s.columns > 10 ? s.columns - 11 : s.columns - 1);
            EXPECT_TRUE(buttons.back()->isVisible());
            buttons.back()->setChecked(true);
        } else {
            // Thousands of labels: one list of them, narrowed by the field above it to the last
            // label, which is chosen by a click.
            EXPECT_TRUE(buttons.isEmpty());
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isVisible());
            EXPECT_EQ(list->model()->rowCount(), s.columns);
            auto* filter = w.form().PnlRBLSZDLabelsA->findChild<QLineEdit*>();
            ASSERT_NE(filter, nullptr);
            filter->setText(s.last());
            QApplication::processEvents();
            ASSERT_EQ(list->model()->rowCount(), 1);
            const QModelIndex only = list->model()->index(0, 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(only).center());
        }
        w.form().btSetAParam1->click();
        EXPECT_EQ(w.form().tbAParam1->text(), s.last());
        // Emptied again: no button or list left.
        w.form().btClearAbiao->click();
        EXPECT_TRUE(w.form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().isEmpty());
        EXPECT_TRUE(w.form().PnlRBLSZDLabelsA->findChildren<QListView*>().isEmpty());
        EXPECT_EQ(w.lyRBLabelsA->count(), 0);
    }
}

TEST_F(Hostile, ALabelOfAMegabyteIsChosenWhole) {
    // A label button shows the start of a very long label; choosing it gives the whole label.
    const std::string path = tmp.path().toStdString() + "/长标签.xlsx";
    ASSERT_TRUE(hostile::write_shared_text_workbook(path, bigText(), 2));
    Win2biaoFind w;
    w.show();
    w.form().spinBoxBbN1->setValue(1);
    w.form().spinBoxBbN2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(Q(path));
    w.form().btDaoruBbiao->click();
    QApplication::processEvents();
    const auto buttons =
        w.form().PnlRBLSZDLabelsB->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_LT(buttons[0]->text().size(), 100);
    EXPECT_TRUE(buttons[0]->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(bigLabel().startsWith(buttons[0]->text().chopped(1)));
    buttons[0]->setChecked(true);
    EXPECT_EQ(Win2biaoFind::selectedLabel(w.form().PnlRBLSZDLabelsB), bigLabel());
    // The table's header shows the label's start; the model keeps it whole.
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewB);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->headerText(0), bigLabel());
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              bigLabel().left(ui::kShownChars) + QChar(0x2026));
    EXPECT_EQ(m->text(0, 0), Q(bigText()));
}

TEST_F(Hostile, ExtractionGathersEveryShapeWhole) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const std::string path = book(s);
        WinDuobiao w;
        w.show();
        d.answerFile(Q(path).section('/', 0, -2));
        w.form().btBrowsHBDir->click();
        ASSERT_EQ(w.form().tbHBDirFilNums->text(), QStringLiteral("1"));
        w.form().txtShuzu->setText(QStringLiteral("A1"));
        w.form().txtHuizong->setText(QStringLiteral("A"));
        w.form().btStartHuizong->click();
        QApplication::processEvents();
        ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
        if (s.columns + 1 > int(sheet::kMaxCols)) {
            // One column more than a sheet holds: refused, as the result could not be saved.
            EXPECT_EQ(m, nullptr);
            EXPECT_TRUE(d.last().text.contains(QStringLiteral("需要16385列，超出工作表的范围")))
                << d.last().text.toStdString();
            continue;
        }
        ASSERT_NE(m, nullptr) << (d.calls.empty() ? std::string() : d.last().text.toStdString());
        // The template part holds the whole sheet (label row first), then column A once more.
        EXPECT_EQ(w.form().tbHBDirFilNums2->text(), QString::number(s.dataRows + 2));
        ASSERT_EQ(m->columnCount(), s.columns + 1);
        for (const Shape::Cell& c : s.cells)
            EXPECT_EQ(m->text(c.row + 2, c.col), Q(c.text)) << c.row << "," << c.col;
        for (const Shape::Cell& c : s.cells)
            if (c.col == 0) EXPECT_EQ(m->text(c.row + 2, s.columns), Q(c.text)) << c.row;
    }
}

TEST_F(Hostile, MergeScansEveryShapeAndKeepsItsLabelsWhole) {
    // Template 序号, 姓名, 金额, 备注1: every shape has labels outside it.
    const std::string sample = tmp.path().toStdString() + "/样表.xlsx";
    save(sample, {{CellValue::text("序号"), CellValue::text("姓名"), CellValue::text("金额"),
                   CellValue::text("备注1")}});
    const std::vector<Shape> all = shapes();
    for (const Shape& s : all) {
        SCOPED_TRACE(s.name);
        const std::string path = book(s);
        WinXlsHebing w;
        w.show();
        w.form().spinBoxHB1->setValue(1);
        w.form().spinBoxHB2->setValue(2);
        d.answerConfirm(true);
        d.answerFile(Q(sample));
        w.form().btBrowsHBmb->click();
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
        d.answerFile(Q(path).section('/', 0, -2));
        w.form().btBrowsHBDir->click();
        QApplication::processEvents();
        ASSERT_EQ(w.form().tableWidget->rowCount(), 1);
        EXPECT_EQ(w.form().tableWidget->item(0, 2)->text(), QStringLiteral("不能"));
        // The labels outside the template, in the file table and in the log, all of them whole.
        const QString outside = w.form().tableWidget->item(0, 1)->text();
        const QString last = s.last();
        EXPECT_TRUE(outside.endsWith(last));
        EXPECT_EQ(outside.count(QLatin1Char(',')) + 1, s.columns == 16384 ? s.columns - 3 : s.columns);
        EXPECT_TRUE(w.txtRecStr().contains(QStringLiteral("中的标签[") + ui::esc(last) +
                                           QStringLiteral("]不在模板标签中")));
        // The pane reads as the log does, a very long line by its start.
        const QStringList shown = w.form().txtJsJilu->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(shown.last().startsWith(QStringLiteral("不能合并的文件[1]个")) ||
                    shown.contains(QStringLiteral("可以合并的文件[0]个")));
        for (const QString& line : shown) EXPECT_LE(line.size(), ui::LogPane::kLogLineChars + 1);
        EXPECT_LE(w.form().tableWidget->columnWidth(1), 100000);
    }
}

TEST_F(Hostile, TheMergeLogReadsWhileRunningAsItDoesAtTheEnd) {
    // Several workbooks merged: each refresh of the running log shows the start of the log
    // the merge ends with, line breaks and all (the lines used to run together:
    // "正在合并：a.xlsx正在合并：b.xlsx").
    const QString folder = tmp.path() + "/合并";
    ASSERT_TRUE(QDir().mkpath(folder));
    const sheet::RowList rows = {{CellValue::text("序号"), CellValue::text("姓名")},
                                 {CellValue::integer(1), CellValue::text("张三")}};
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx"})
        save((folder + "/" + name).toStdString(), rows);
    save((folder + "/样表.xlsx").toStdString(), {rows[0]});
    WinXlsHebing w;
    w.show();
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(folder + "/样表.xlsx");
    w.form().btBrowsHBmb->click();
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
    d.answerFile(folder);
    w.form().btBrowsHBDir->click();
    ASSERT_EQ(w.form().tableWidget->rowCount(), 5);
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { seen << w.form().txtJsJilu->toPlainText(); });
    watch.start(0);
    d.answerConfirm(true);
    d.answerFile(tmp.path() + "/合并结果.xlsx");
    d.clear();
    w.form().btStartHeBing->click();
    watch.stop();
    ASSERT_EQ(d.last().kind, QStringLiteral("about")) << d.last().text.toStdString();
    const QString final = w.form().txtJsJilu->toPlainText();
    QTextEdit whole;
    whole.setHtml(w.txtRecStr());
    EXPECT_EQ(final, whole.toPlainText());
    ASSERT_GE(seen.size(), 5);  // once for the heading and once for each workbook
    EXPECT_TRUE(seen.last().contains(QStringLiteral("正在合并：d.xlsx")));
    for (const QString& s : seen) EXPECT_TRUE(final.startsWith(s)) << s.right(80).toStdString();
}
