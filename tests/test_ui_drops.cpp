// Files dropped on the tool windows: a workbook dropped on a table's part loads it as that
// table with the load button's question; a folder dropped on a folder tool is scanned as if
// chosen in its dialog; a workbook dropped on the merge window's template part is captured.
// What is not for the place (a folder on a table, a text file, two files) is refused at the drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <string>

#include "sheet/value.h"
#include "support/test_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/user_workbook.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// A drag of `paths` over `over` and, when the place takes it, the drop: delivered as the window
// system delivers them, to the nearest widget from `over` up that takes drops. Whether it was
// taken.
bool drop(QWidget* over, const QStringList& paths) {
    QWidget* target = over;
    while (target && !target->acceptDrops()) target = target->parentWidget();
    if (!target) return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at = over->mapTo(target, over->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

struct Files {
    std::string dir = testsupport::tempDir();
    QString folder = QString::fromStdString(dir);
    QString book = folder + q("/名单.xlsx");
    QString text = folder + q("/说明.txt");
    Files() {
        using sheet::CellValue;
        EXPECT_TRUE(testsupport::saveUserWorkbook(book.toStdString(),
                                                  {{CellValue::text("序号"), CellValue::text("姓名")},
                                                   {CellValue::integer(1), CellValue::text("张三")},
                                                   {CellValue::integer(2), CellValue::text("李四")}}));
        QFile f(text);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
};

}  // namespace

TEST(Drops, AWorkbookOnATablesPartLoadsItAsThatTable) {
    ui::ScriptedDialogs d;
    Files f;
    Win2biaoFind w;
    w.show();
    w.form().spinBoxBbN1->setValue(1);
    w.form().spinBoxBbN2->setValue(2);
    // Declined: nothing loaded; the question is the load button's.
    d.answerConfirm(false);
    EXPECT_TRUE(drop(w.form().tableViewA->viewport(), {f.book}));
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().title, q("确认标签行、数据行"));
    EXPECT_TRUE(d.last().text.contains(q("外部A表文件")));
    EXPECT_FALSE(w.lstAbiao && !w.lstAbiao->empty());
    // Confirmed: loaded from the dropped file, no file dialog.
    for (auto [over, isA] : {std::pair<QWidget*, bool>{w.form().tableViewA->viewport(), true},
                             {w.form().tableViewB->viewport(), false}}) {
        SCOPED_TRACE(isA ? "A" : "B");
        d.clear();
        d.answerConfirm(true);
        EXPECT_TRUE(drop(over, {f.book}));
        EXPECT_TRUE(d.of(q("openFile")).empty());
        EXPECT_TRUE(d.of(q("critical")).empty()) << d.last().text.toStdString();
        const auto& table = isA ? w.lstAbiao : w.lstBbiao;
        ASSERT_TRUE(table);
        EXPECT_EQ(table->size(), 3u);  // the labels and two rows
    }
    EXPECT_EQ(w.form().tbABnum->text(), q("2"));
    // Not for a table: a folder, a text file, two workbooks.
    d.clear();
    EXPECT_FALSE(drop(w.form().tableViewA->viewport(), {f.folder}));
    EXPECT_FALSE(drop(w.form().tableViewA->viewport(), {f.text}));
    EXPECT_FALSE(drop(w.form().tableViewA->viewport(), {f.book, f.book}));
    EXPECT_TRUE(d.calls.empty());
    // The load button still asks its dialog.
    d.answerConfirm(true);
    w.form().btDaoruAbiao->click();
    EXPECT_EQ(d.of(q("openFile")).size(), 1u);
}

TEST(Drops, AFolderOnTheExtractionWindowIsScanned) {
    ui::ScriptedDialogs d;
    Files f;
    WinDuobiao w;
    w.show();
    EXPECT_FALSE(drop(w.form().tableViewTongji->viewport(), {f.book}));
    EXPECT_TRUE(drop(w.form().tableViewTongji->viewport(), {f.folder}));
    EXPECT_TRUE(d.of(q("chooseFolder")).empty());
    EXPECT_EQ(w.form().tbHBDirName->text(), f.folder);
    EXPECT_EQ(w.filesList.size(), 1);
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), q("1"));
}

TEST(Drops, TheMergeWindowCapturesAWorkbookAndScansAFolder) {
    ui::ScriptedDialogs d;
    Files f;
    WinXlsHebing w;
    w.show();
    // A folder before a template: the scan button's refusal.
    EXPECT_TRUE(drop(w.form().tableWidget->viewport(), {f.folder}));
    EXPECT_EQ(d.last().kind, q("critical"));
    EXPECT_EQ(d.last().text, q("请选择合并模板。"));
    // A workbook on the template part: captured, after the capture's question.
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    EXPECT_FALSE(drop(w.form().tableWidget->viewport(), {f.book}));  // not the template part
    d.clear();
    d.answerConfirm(true);
    EXPECT_TRUE(drop(w.form().btBrowsHBmb, {f.book}));
    EXPECT_EQ(d.of(q("confirm")).size(), 1u);
    EXPECT_TRUE(d.of(q("openFile")).empty());
    EXPECT_EQ(w.form().txtXlsMBLbs->toPlainText(), q("序号,姓名"));
    EXPECT_EQ(w.form().txtHBmbName->text(), q("名单"));
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    ASSERT_NE(w.HBMBModel, nullptr);
    qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
    ASSERT_TRUE(w.templateSelected());
    // A folder, then: scanned as if chosen.
    d.clear();
    EXPECT_TRUE(drop(w.form().tableWidget->viewport(), {f.folder}));
    EXPECT_TRUE(d.of(q("chooseFolder")).empty());
    EXPECT_EQ(w.form().tbHBDirName->text(), f.folder);
    EXPECT_EQ(w.form().tableWidget->rowCount(), 1);
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), q("1"));
}
