// The merge window driven like a user: buttons pressed, dialogs answered by script, the log,
// the tables and the written workbook checked. Fixtures: tests/fixtures/merge/make_fixtures.py.
#include <gtest/gtest.h>

#include <functional>

#include <QtWidgets>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/readback.h"
#include "support/test_support.h"
// The window's generated form, generated for this program as well (see the window's header).
#include "tools/merge/form.h"
#include "tools/merge/merge.h"
#include "tools/merge/myWinXlsHebing.h"

namespace {

QString fx(const std::string& name) { return QString::fromStdString(testsupport::fixture("merge/" + name)); }

using S = std::vector<std::string>;

// The rows of the first sheet of a written workbook, each padded to the sheet's width, every
// cell with its kind ("I:", "D:", "T:", "E:").
testsupport::Grid readBack(const QString& path) {
    return testsupport::readBackGrid(path.toStdString(), testsupport::kindText);
}

QStringList column(QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

sheet::Row textRow(std::initializer_list<const char*> texts) {
    sheet::Row row;
    for (const char* t : texts) row.push_back(sheet::CellValue::text(t));
    return row;
}

// A workbook laid out as the fixtures are: three title rows, the labels in row 4, a units row,
// the data from row 6.
void writeBook(const QString& path, const sheet::Row& labels, const sheet::RowList& data) {
    sheet::RowList rows(3);
    rows.push_back(labels);
    rows.push_back({});
    rows.insert(rows.end(), data.begin(), data.end());
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path.toStdString(), rows, &error)) << error;
}

class MergeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui::LogPane::pauseMs() = 0;
        w = std::make_unique<WinXlsHebing>();
        // The workbooks these tests write are this program's own outputs, which a scan would
        // pass over: here every workbook is the user's.
        w->listing.isOwnOutput = nullptr;
    }

    // Capture from the sample, add the template and select it.
    void selectTemplate(const QString& sample = fx("样表.xlsx")) {
        d.answerConfirm(true);
        d.answerFile(sample);
        w->form().btBrowsHBmb->click();
        d.answerConfirm(true);
        w->form().btAddHBmb->click();
        selectButton()->click();
    }
    QPushButton* selectButton() {
        if (!w->HBMBModel) return nullptr;
        return qobject_cast<QPushButton*>(w->form().tableViewHBmb->indexWidget(w->HBMBModel->index(0, 0)));
    }
    void scan(const QString& folder = fx("tree")) {
        d.answerFile(folder);
        w->form().btBrowsHBDir->click();
    }
    // Press merge, confirm, save to a fresh path; returns the path.
    QString mergeTo() {
        const QString out = QString::fromStdString(testsupport::tempDir()) + "/合并结果.xlsx";
        d.answerConfirm(true);
        d.answerFile(out);
        w->form().btStartHeBing->click();
        return out;
    }
    // Types the labels of a template, adds it and selects it (label row 4, data row 6).
    void useTemplate(const QString& labels) {
        w->form().txtXlsMBLbs->setPlainText(labels);
        w->form().txtHBmbName->setText("模板");
        d.answerConfirm(true);
        w->form().btAddHBmb->click();
        ASSERT_NE(selectButton(), nullptr);
        selectButton()->click();
        ASSERT_EQ(w->form().tbXlsMBLbs->text(), labels);
    }
    QString lastCritical() const {
        const auto c = d.of("critical");
        return c.empty() ? QString() : c.back().text;
    }

    ui::ScriptedDialogs d;
    std::unique_ptr<WinXlsHebing> w;
};

}  // namespace

TEST_F(MergeWindow, StartsEmpty) {
    EXPECT_EQ(w->windowTitle(), "电子表格文件(xls、xlsx、et)合并");
    EXPECT_EQ(w->form().tableWidget->columnCount(), 3);
    EXPECT_EQ(w->form().tableWidget->horizontalHeaderItem(1)->text(), "不在模板中的标签");
    EXPECT_EQ(w->form().tbHBmbNum1->text(), "0");
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "0");
    EXPECT_EQ(w->form().spinBoxHB1->value(), 4);
    EXPECT_EQ(w->form().spinBoxHB2->value(), 6);
    EXPECT_EQ(w->form().spinBox82->value(), 8);
    EXPECT_TRUE(w->form().cbChangshi2->isChecked());
    EXPECT_FALSE(w->form().cbNoDataRow->isChecked());
    EXPECT_EQ(w->form().tableViewHBmb->model(), nullptr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w->form().btStartHeBing->isDefault());
    EXPECT_FALSE(w->form().btStartHeBing->autoDefault());
    // Both lines of the help text stay readable.
    w->show();
    EXPECT_GE(w->form().widget->height(), w->form().label->sizeHint().height());
    if (qEnvironmentVariableIsSet("MERGE_SCREENSHOT")) {
        w->show();
        w->grab().save(qEnvironmentVariable("MERGE_SCREENSHOT"));
    }
}

TEST_F(MergeWindow, CaptureAddSelect) {
    d.answerConfirm(true);
    d.answerFile(fx("样表.xlsx"));
    w->form().btBrowsHBmb->click();
    EXPECT_EQ(d.of("confirm").at(0).title, "确认标签行、数据行");
    EXPECT_EQ(d.of("confirm").at(0).text,
              "将根据您填写的第4行为标签名、第6行开始为数据 对模板文件进行解析。 确定继续吗？");
    EXPECT_EQ(d.of("openFile").at(0).title, "打开表格文件");
    EXPECT_EQ(d.of("openFile").at(0).filter, "表格文件(*.xls *.xlsx *.et)");
    EXPECT_EQ(w->form().txtXlsMBLbs->toPlainText(), "序号,姓名,年龄,金额元");  // verification column dropped
    EXPECT_EQ(w->form().txtHBmbName->text(), "样表");
    EXPECT_TRUE(w->txtRecStr().endsWith(
        "解析完毕。<br/>请认真检查标签是否合适，新增前可修改标签和模板名称，也可以重新填写行号、重新浏览。<br/><br/>"));

    // The row numbers are read when the template is added, not when it was captured.
    w->form().spinBoxHB2->setValue(7);
    w->form().txtXlsMBLbs->setPlainText(" ,序号,姓名,年龄,金额元,\n");
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    EXPECT_EQ(d.last().kind, "information");  // success: not the critical icon
    EXPECT_EQ(d.last().title, "已新增合并模板");
    EXPECT_EQ(d.last().text, "已新增合并模板[样表]");
    ASSERT_NE(w->HBMBModel, nullptr);
    EXPECT_EQ(w->HBMBModel->rowCount(), 1);
    EXPECT_EQ(w->HBMBModel->columnCount(), 6);
    QStringList heads, cells;
    for (int c = 0; c < 6; ++c) {
        heads << w->HBMBModel->horizontalHeaderItem(c)->text();
        cells << (w->HBMBModel->item(0, c) ? w->HBMBModel->item(0, c)->text() : QString());
    }
    EXPECT_EQ(heads, QStringList({"选择", "id", "标签行", "数据行", "采集表名称", "标签"}));
    EXPECT_EQ(cells, QStringList({"", "1", "4", "7", "样表", "序号,姓名,年龄,金额元"}));
    ASSERT_NE(selectButton(), nullptr);
    EXPECT_EQ(selectButton()->text(), " 选择 ");

    // Adding again replaces the template: still one row.
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    EXPECT_EQ(w->HBMBModel->rowCount(), 1);

    // An edited cell is what selecting takes.
    w->HBMBModel->item(0, 3)->setText("6");
    selectButton()->click();
    EXPECT_EQ(w->form().tbHBmbId->text(), "1");
    EXPECT_EQ(w->form().tbHBmbNum1->text(), "4");
    EXPECT_EQ(w->form().tbHBmbNum2->text(), "6");
    EXPECT_EQ(w->form().tbHBmbName->text(), "样表");
    EXPECT_EQ(w->form().tbXlsMBLbs->text(), "序号,姓名,年龄,金额元");
    EXPECT_EQ(w->txtRecStr(),
              "<br/>已选合并模板：<br/>模板id：1<br/>模板名称：样表<br/>"
              "模板结构：第4行为标签名，第6行开始为数据。<br/>模板标签：<br/>序号,姓名,年龄,金额元<br/>");
}

TEST_F(MergeWindow, TemplateRefusalsAndCancels) {
    // Declined confirmation, then a cancelled file dialog: logged, nothing prepared.
    w->form().btBrowsHBmb->click();
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消操作。<br/><br/>"));
    d.answerConfirm(true);
    w->form().btBrowsHBmb->click();
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消浏览模板文件。<br/><br/>"));
    EXPECT_EQ(w->form().txtXlsMBLbs->toPlainText(), "");

    // A sample without the label row: empty labels, the name all the same; adding refused.
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(testsupport::fixture("labelled/short.xlsx")));
    w->form().btBrowsHBmb->click();
    EXPECT_EQ(w->form().txtXlsMBLbs->toPlainText(), "");
    EXPECT_EQ(w->form().txtHBmbName->text(), "short");
    EXPECT_TRUE(
        w->txtRecStr().contains("未能读取模板标签：第一个工作表只有3行，没有第4行（标签行）"));  // and why
    EXPECT_TRUE(w->txtRecStr().contains("解析完毕。"));
    w->form().btAddHBmb->click();
    EXPECT_EQ(d.last().title, "模板标签不能为空");
    EXPECT_EQ(d.last().text, "模板标签不能为空。");

    w->form().txtXlsMBLbs->setPlainText(" , ");
    w->form().btAddHBmb->click();
    EXPECT_EQ(d.last().text, "模板标签不能为空。");
    w->form().txtXlsMBLbs->setPlainText("序号,姓名");
    w->form().txtHBmbName->setText("  ");
    w->form().btAddHBmb->click();
    EXPECT_EQ(d.last().title, "模板名称不能为空");
    EXPECT_EQ(d.last().text, "模板名称不能为空。");
    w->form().txtHBmbName->setText("表");
    w->form().btAddHBmb->click();  // confirmation declined
    EXPECT_EQ(d.last().title, "确认新增合并模板");
    EXPECT_EQ(w->HBMBModel, nullptr);
}

TEST_F(MergeWindow, RefreshAndDeleteReturnToNoTemplate) {
    selectTemplate();
    scan();
    ASSERT_EQ(w->form().tbHBDirFilNums->text(), "5");
    w->form().btFreshHBMB->click();
    EXPECT_EQ(w->form().tableViewHBmb->model(), nullptr);
    EXPECT_EQ(w->form().tbHBmbId->text(), "");
    EXPECT_EQ(w->form().tbHBmbNum1->text(), "0");
    // The verdicts were against the template that went: the list goes with it.
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "0");
    EXPECT_EQ(w->form().tableWidget->rowCount(), 0);
    EXPECT_EQ(w->form().tbHBDirName->text(), "");
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");

    selectTemplate();
    w->form().btDelSelHBMB->click();  // declined
    EXPECT_EQ(w->form().tbHBmbId->text(), "1");
    d.answerConfirm(true);
    w->form().btDelSelHBMB->click();
    EXPECT_EQ(w->form().tableViewHBmb->model(), nullptr);
    EXPECT_EQ(w->HBMBModel, nullptr);
    EXPECT_EQ(w->form().tbHBmbId->text(), "");
    EXPECT_EQ(w->form().tbXlsMBLbs->text(), "");
    scan();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");
    w->form().btDelSelHBMB->click();
    EXPECT_EQ(lastCritical(), "没有可删除的合并模板。");
}

// A new template, a refresh or a deleted template leaves no file list judged against the old one.
TEST_F(MergeWindow, AChangedTemplateClearsTheStaleFileList) {
    const std::vector<std::function<void()>> changes = {
        [&] {  // a new template added
            w->form().txtXlsMBLbs->setPlainText("甲,乙");
            w->form().txtHBmbName->setText("新模板");
            d.answerConfirm(true);
            w->form().btAddHBmb->click();
        },
        [&] { w->form().btFreshHBMB->click(); },
        [&] {
            d.answerConfirm(true);
            w->form().btDelSelHBMB->click();
        },
        [&] { selectButton()->click(); },  // the same one selected again
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        selectTemplate();
        scan();
        ASSERT_EQ(w->form().tableWidget->rowCount(), 5);
        ASSERT_EQ(w->form().tbHBDirFilNums->text(), "5");
        changes[i]();
        EXPECT_EQ(w->form().tableWidget->rowCount(), 0);
        EXPECT_EQ(w->form().tbHBDirFilNums->text(), "0");
        EXPECT_TRUE(w->dicCanHBxls.isEmpty());
    }
}

// Twenty long labels stay in a cell of fixed height that scrolls; the select button, id and
// name stay in view; editing the cell edits what the selection reads.
TEST_F(MergeWindow, ManyLabelsStayInABoundedScrollingCell) {
    w->show();
    QStringList labels;
    for (int i = 1; i <= 20; ++i) labels << QString("第%1项销售金额（万元）").arg(i);
    w->form().txtXlsMBLbs->setPlainText(labels.join(","));
    w->form().txtHBmbName->setText("二十个标签");
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    ASSERT_NE(w->HBMBModel, nullptr);
    QApplication::processEvents();
    QTableView* view = w->form().tableViewHBmb;
    auto* cell = qobject_cast<QPlainTextEdit*>(view->indexWidget(w->HBMBModel->index(0, 5)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->toPlainText(), labels.join(","));
    EXPECT_FALSE(cell->isReadOnly());
    const int lineHeight = view->fontMetrics().lineSpacing();
    EXPECT_LE(view->rowHeight(0), 4 * lineHeight);
    EXPECT_GE(view->rowHeight(0), 2 * lineHeight);
    EXPECT_GT(cell->verticalScrollBar()->maximum(), 0);  // the rest is a scroll away
    // 选择, id and name: whole, inside the view's visible part.
    const QRect shown = view->viewport()->rect();
    for (int c = 0; c <= 4; ++c) {
        const QRect r = view->visualRect(w->HBMBModel->index(0, c));
        EXPECT_TRUE(shown.contains(r)) << c;
    }
    auto* select = selectButton();
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->isVisible());
    EXPECT_GE(select->height(), select->sizeHint().height() - 2);
    // Editing the cell edits the labels the selection takes.
    cell->setPlainText("甲,乙");
    selectButton()->click();
    EXPECT_EQ(w->form().tbXlsMBLbs->text(), "甲,乙");
    // And the model's text, changed elsewhere, shows in the cell.
    w->HBMBModel->item(0, 5)->setText("丙,丁");
    EXPECT_EQ(cell->toPlainText(), "丙,丁");
}

TEST_F(MergeWindow, ScanCountsAndRows) {
    selectTemplate();
    scan();
    const auto about = d.of("about");
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].title, "浏览目录");
    EXPECT_EQ(about[0].text, "已选目录：[" + fx("tree") + "]下不能合并的[2]个,可以合并的[3]个。<br/><br/>");
    EXPECT_EQ(d.of("chooseFolder").at(0).title, "选取欲合并文件所在的文件夹");
    EXPECT_TRUE(w->txtRecStr().contains("已选目录：[" + fx("tree") +
                                        "]下共有文件[10]个，其中xls、xlsx或et文件[6]个：<br/>"
                                        "不能合并的文件[2]个<br/>可以合并的文件[3]个<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().startsWith("<br/>浏览目录……<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().contains(
        "文件[x.xlsx]中的标签[电话]不在模板标签中，不能合并。<br/><br/>文件[x.xlsx]中的标签[地址]不在模板标签中，不能合并。<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().contains("文件[y.XLSX]中的标签[备注]不在模板标签中，不能合并。"));
    EXPECT_EQ(w->form().tbHBDirName->text(), fx("tree"));
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "5");
    EXPECT_EQ(w->dicCanHBxls.size(), 3);  // both a.xlsx are kept, each by its path

    w->form().btNameShengxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 0),
              QStringList({"a.xlsx", "a.xlsx", "b.xls", "x.xlsx", "y.XLSX"}));
    EXPECT_EQ(column(w->form().tableWidget, 1), QStringList({"", "", "", "电话,地址", "备注"}));
    EXPECT_EQ(column(w->form().tableWidget, 2), QStringList({"能", "能", "能", "不能", "不能"}));
    EXPECT_EQ(w->form().tableWidget->item(0, 0)->toolTip(), fx("tree/a.xlsx"));
    EXPECT_EQ(w->form().tableWidget->item(1, 0)->toolTip(), fx("tree/sub/a.xlsx"));
    EXPECT_EQ(w->form().tableWidget->item(0, 0)->flags(), Qt::ItemIsEnabled);
    w->form().btNameJiangxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 0),
              QStringList({"y.XLSX", "x.xlsx", "b.xls", "a.xlsx", "a.xlsx"}));
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "5");

    // Cancelled folder dialog: logged, table empty.
    w->form().btBrowsHBDir->click();
    EXPECT_EQ(w->txtRecStr(), "<br/>浏览目录……<br/><br/>已取消浏览目录。<br/><br/>");
    EXPECT_EQ(w->form().tableWidget->rowCount(), 0);
}

TEST_F(MergeWindow, SortByNameAsAChineseReaderExpects) {
    for (const char* n : {"张.xlsx", "10.xlsx", "阿.xlsx", "2.xlsx", "b.xlsx", "B2.xls"})
        w->tbadditem(n, "", "能");
    w->form().btNameShengxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 0),
              QStringList({"2.xlsx", "10.xlsx", "阿.xlsx", "张.xlsx", "b.xlsx", "B2.xls"}));
    w->form().btNameJiangxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 0),
              QStringList({"B2.xls", "b.xlsx", "张.xlsx", "阿.xlsx", "10.xlsx", "2.xlsx"}));
}

TEST_F(MergeWindow, MoveRowsUpAndDown) {
    for (const char* n : {"1", "2", "3"}) w->tbadditem(n, QString("m") + n, "能");
    w->form().btMoveUp->click();  // no current cell
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"1", "2", "3"}));
    w->form().tableWidget->setCurrentCell(0, 1);
    w->form().btMoveUp->click();
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"1", "2", "3"}));
    w->form().btMoveDown->click();
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"2", "1", "3"}));
    EXPECT_EQ(column(w->form().tableWidget, 1), QStringList({"m2", "m1", "m3"}));  // whole rows move
    EXPECT_EQ(w->form().tableWidget->currentRow(), 1);
    EXPECT_EQ(w->form().tableWidget->currentColumn(), 1);
    w->form().btMoveDown->click();
    w->form().btMoveDown->click();  // last row: nothing
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"2", "3", "1"}));
    w->form().btMoveUp->click();
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"2", "1", "3"}));
    EXPECT_EQ(w->form().tableWidget->currentRow(), 1);
}

TEST_F(MergeWindow, MergeInTableOrderUnderTemplateLabels) {
    selectTemplate();
    scan();
    w->form().btNameShengxu->click();
    w->form().tableWidget->setCurrentCell(2, 0);  // b.xls first
    w->form().btMoveUp->click();
    w->form().btMoveUp->click();
    d.clear();
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
    EXPECT_EQ(d.last().title, "合并保存");
    // broken.xls could not be read: the message says so.
    EXPECT_EQ(d.last().text, "已合并保存为：" + out + "，另有1个文件未能读取，见日志");
    const auto save = d.of("saveFile").at(0);
    EXPECT_EQ(save.title, "合并保存名称");
    EXPECT_EQ(save.filter, "Excel文件(*.xlsx)");
    EXPECT_TRUE(QFileInfo(save.text).fileName().startsWith("合并"));
    EXPECT_EQ(d.of("confirm").at(0).title, "确认合并");
    EXPECT_EQ(d.of("confirm").at(0).text, "将合并可以合并的文件。 确定要合并xls、xlsx或et文件数据吗？");
    EXPECT_TRUE(w->txtRecStr().contains(
        "<br/>合并保存……<br/><br/>正在合并：b.xls<br/>正在合并：a.xlsx<br/>正在合并：a.xlsx<br/>"
        "<br/>已合并保存为：" +
        out + "<br/><br/><br/>"))
        << w->txtRecStr().toStdString();
    const std::vector<S> expected = {
        {"T:序号", "T:姓名", "T:年龄", "T:金额元"},
        {"I:1", "T:王五", "I:41", "I:7"},
        {"D:2.5", "T:赵六", "I:42", "T:12345678901"},
        {"I:3", "T:钱七", "T:<b>", "T:=1+1"},
        {"I:1", "T:张三", "I:30", "D:100.5"},
        {"E:", "E:", "E:", "E:"},
        {"I:2", "T:李四", "I:25", "I:200"},
        {"T:合计", "E:", "E:", "D:300.5"},
        {"E:", "T:孙八", "I:50", "E:"},
        {"E:", "T:周九", "I:51", "E:"},
    };
    // Numbers come back from the file as decimals: compare through the value's text.
    std::vector<S> got = readBack(out);
    for (S& row : got)
        for (std::string& cell : row)
            if (cell.rfind("D:", 0) == 0 && cell.size() > 4 && cell.compare(cell.size() - 2, 2, ".0") == 0)
                cell = "I:" + cell.substr(2, cell.size() - 4);
    EXPECT_GRID(got, expected);
    // The pane shows the log as if its whole text had been set at once.
    QTextEdit whole;
    whole.setHtml(w->txtRecStr());
    EXPECT_EQ(w->form().txtJsJilu->toPlainText(), whole.toPlainText());
    // The merge leaves the window as it was: it can be repeated.
    EXPECT_EQ(w->form().tableWidget->rowCount(), 5);
    EXPECT_EQ(w->dicCanHBxls.size(), 3);
}

TEST_F(MergeWindow, MergeWithSerialOption) {
    selectTemplate();
    scan();
    w->form().btNameShengxu->click();
    w->form().cbNoDataRow->setChecked(true);
    w->form().txtJsJilu->insertPlainText("用户输入");  // typed into the pane: the next update replaces it
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
    QTextEdit whole;
    whole.setHtml(w->txtRecStr());
    EXPECT_EQ(w->form().txtJsJilu->toPlainText(), whole.toPlainText());
    EXPECT_TRUE(
        w->txtRecStr().contains("正在合并：a.xlsx<br/>文件[a.xlsx]中没有 序号 标签，未合并其中的行。<br/>"));
    std::vector<S> got = readBack(out);
    ASSERT_EQ(got.size(), 6u);  // the blank and the 合计 rows of a.xlsx dropped
    EXPECT_EQ(got[1][1], "T:张三");
    EXPECT_EQ(got[2][1], "T:李四");
    EXPECT_EQ(got[3][1], "T:王五");
    EXPECT_EQ(got[4][1], "T:赵六");  // 序号 2.5 is a number
    EXPECT_EQ(got[5][1], "T:钱七");
}

TEST_F(MergeWindow, MergeRefusals) {
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");
    EXPECT_EQ(d.last().title, "错误");
    w->form().btBrowsHBDir->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");

    selectTemplate();
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "没有文件。请浏览目录！");

    scan();
    d.answerConfirm(true);
    w->form().btClearHBfiles->click();
    EXPECT_EQ(d.of("confirm").back().title, "确认清空");
    EXPECT_EQ(d.of("confirm").back().text, "确定清空所有文件吗？");
    EXPECT_EQ(w->form().tableWidget->rowCount(), 0);
    EXPECT_EQ(w->form().tbHBDirName->text(), "");
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "没有文件。请浏览目录！");

    // 序号 only inside a longer label does not count.
    w->HBMBModel->item(0, 5)->setText("学生序号,姓名");
    selectButton()->click();
    w->form().cbNoDataRow->setChecked(true);
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "勾选忽略序号为非数值的行时，合并模板中需有 序号 标签。");

    // Declined confirmation and cancelled save dialog: nothing written, log as it was.
    w->form().cbNoDataRow->setChecked(false);
    w->HBMBModel->item(0, 5)->setText("序号,姓名,年龄,金额元");
    selectButton()->click();
    scan();
    const QString before = w->txtRecStr();
    const int calls = int(d.calls.size());
    const std::size_t successes = d.of("information").size();
    w->form().btStartHeBing->click();
    d.answerConfirm(true);
    w->form().btStartHeBing->click();
    EXPECT_EQ(w->txtRecStr(), before);
    EXPECT_EQ(int(d.of("about").size()), 2);           // the two scans only
    EXPECT_EQ(d.of("information").size(), successes);  // nothing saved
    EXPECT_GT(int(d.calls.size()), calls);

    // A path that cannot be written.
    d.answerConfirm(true);
    d.answerFile("/nonexistent-folder/合并.xlsx");
    w->form().btStartHeBing->click();
    EXPECT_EQ(d.last().kind, "critical");
    EXPECT_EQ(d.last().text,
              QString::fromUtf8("合并保存错误：无法保存文件“/nonexistent-folder/合并.xlsx”：文件夹不存在"));
    EXPECT_FALSE(QFileInfo::exists("/nonexistent-folder/合并.xlsx"));
}

TEST_F(MergeWindow, RowNumberThatIsNotAWholeNumber) {
    selectTemplate();
    w->HBMBModel->item(0, 2)->setText("四");
    selectButton()->click();
    scan();
    EXPECT_EQ(d.last().kind, "critical");
    EXPECT_EQ(d.last().title, "错误");
    EXPECT_TRUE(d.last().text.contains("不是整数")) << d.last().text.toStdString();
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "0");
}

TEST_F(MergeWindow, NamesAndLabelsAreEscapedInTheLog) {
    const QString dir = QString::fromStdString(testsupport::tempDir());
    ASSERT_TRUE(QFile::copy(fx("tree/y.XLSX"), dir + "/<i>y&.xlsx"));
    selectTemplate();
    scan(dir);
    EXPECT_TRUE(w->txtRecStr().contains("文件[&lt;i&gt;y&amp;.xlsx]中的标签[备注]"))
        << w->txtRecStr().toStdString();
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"<i>y&.xlsx"}));
}

TEST_F(MergeWindow, ClicksDuringTheMergeStartNothing) {
    selectTemplate();
    scan();
    // A click arriving while the merge lets events run (its log refresh).
    bool clicked = false;
    QTimer::singleShot(0, w.get(), [&] {
        clicked = true;
        d.answerFile(fx("tree/sub"));  // would be the folder of a new scan
        w->form().btBrowsHBDir->click();
        w->form().btClearHBfiles->click();
    });
    const QString out = mergeTo();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(d.of("chooseFolder").size() == 1u);  // the first scan only
    EXPECT_EQ(d.last().kind, "information");
    EXPECT_EQ(readBack(out).size(), 10u);
    EXPECT_EQ(w->form().tableWidget->rowCount(), 5);
}

TEST_F(MergeWindow, NumberOptionsReachTheReader) {
    // "尝试" with 3: only values whose text is shorter than 3 characters become numbers.
    selectTemplate();
    w->form().spinBox82->setValue(3);
    scan();
    w->form().btNameShengxu->click();
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
    const std::vector<S> got = readBack(out);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3][2], "T:0025");  // 4 characters: stays text
    // Ticked with the limit 8, the same text becomes the integer 25.
    w->form().spinBox82->setValue(8);
    scan();
    w->form().btNameShengxu->click();
    const std::vector<S> eight = readBack(mergeTo());
    ASSERT_GE(eight.size(), 4u);
    EXPECT_EQ(eight[3][2], "D:25.0");  // the integer 25, read back from the file as a number
    // Unticked, texts stay texts whatever the spin box says.
    w->form().cbChangshi2->setChecked(false);
    scan();
    w->form().btNameShengxu->click();
    const std::vector<S> again = readBack(mergeTo());
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(again[3][2], "T:0025");
}

// "忽略序号为非数值的行" drops a row only when its 序号 is no number at all, whatever length
// limit the reader had: a number it left a decimal (100000.0 at the limit 8, every number at
// the limit 2 or 3) or a text (0012 at the limit 3) keeps its row.
TEST_F(MergeWindow, SerialOptionKeepsEveryNumberedRowUnderAnyLengthLimit) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    using sheet::CellValue;
    writeBook(in + "/序号.xlsx", textRow({"序号", "姓名"}),
              {{CellValue::integer(1), CellValue::text("一")},
               {CellValue::integer(100000), CellValue::text("十万")},
               {CellValue::decimal(3.5), CellValue::text("三点五")},
               {CellValue::integer(12345678), CellValue::text("八位")},
               {CellValue::text("0012"), CellValue::text("文本数字")},
               {CellValue::text("合计"), CellValue::text("合计行")},
               {CellValue(), CellValue::text("无序号")},
               {CellValue::text("12a"), CellValue::text("混合")}});
    const S kept = {"T:一", "T:十万", "T:三点五", "T:八位", "T:文本数字"};
    struct Setting {
        bool changshi;
        int weishu;
    };
    const Setting settings[] = {{true, 8}, {true, 2}, {true, 3}, {true, 11}, {false, 2}};
    selectTemplate();
    w->form().cbNoDataRow->setChecked(true);
    for (const Setting& s : settings) {
        const std::string name = "尝试" + std::to_string(s.changshi) + " 位数" + std::to_string(s.weishu);
        w->form().cbChangshi2->setChecked(s.changshi);
        w->form().spinBox82->setValue(s.weishu);
        scan(in);
        ASSERT_EQ(w->form().tbHBDirFilNums->text(), "1") << name;
        d.clear();
        const std::vector<S> got = readBack(mergeTo());
        ASSERT_EQ(d.last().kind, "information") << name << lastCritical().toStdString();
        S names;
        for (std::size_t r = 1; r < got.size(); ++r) names.push_back(got[r].at(1));
        EXPECT_EQ(names, kept) << name;
    }
}

// Adding a template keeps the one in use until the new one has passed its checks and is
// confirmed: a refused or declined add changes nothing.
TEST_F(MergeWindow, RefusedOrDeclinedAddKeepsTheTemplateInUse) {
    selectTemplate();
    scan();
    ASSERT_EQ(w->form().tbHBDirFilNums->text(), "5");
    QStandardItemModel* const model = w->HBMBModel;
    struct Case {
        const char* name;
        QString labels, templName;
        QString message;  // the critical box, or empty: asked and declined
    };
    const Case cases[] = {
        {"empty labels", " , ", "新模板", "模板标签不能为空。"},
        {"empty name", "甲,乙", "  ", "模板名称不能为空。"},
        {"declined", "甲,乙", "新模板", ""},
    };
    for (const Case& c : cases) {
        d.clear();
        w->form().txtXlsMBLbs->setPlainText(c.labels);
        w->form().txtHBmbName->setText(c.templName);
        w->form().btAddHBmb->click();  // unscripted, the confirmation is declined
        EXPECT_EQ(lastCritical(), c.message) << c.name;
        EXPECT_EQ(d.of("confirm").size(), c.message.isEmpty() ? 1u : 0u) << c.name;
        ASSERT_EQ(w->HBMBModel, model) << c.name;
        EXPECT_EQ(w->form().tableViewHBmb->model(), model) << c.name;
        EXPECT_NE(selectButton(), nullptr) << c.name;
        EXPECT_EQ(w->HBMBModel->item(0, 5)->text(), "序号,姓名,年龄,金额元") << c.name;
        EXPECT_EQ(w->form().tbHBmbId->text(), "1") << c.name;
        EXPECT_EQ(w->form().tbHBmbNum1->text(), "4") << c.name;
        EXPECT_EQ(w->form().tbXlsMBLbs->text(), "序号,姓名,年龄,金额元") << c.name;
        EXPECT_EQ(w->form().tbHBDirFilNums->text(), "5") << c.name;
    }
    // The template in use still merges.
    d.clear();
    EXPECT_EQ(readBack(mergeTo()).size(), 10u);
    EXPECT_EQ(d.last().kind, "information") << lastCritical().toStdString();

    // Confirmed and valid: the new template replaces it, not yet selected.
    w->form().txtXlsMBLbs->setPlainText("甲,乙");
    w->form().txtHBmbName->setText("新模板");
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    EXPECT_EQ(d.last().kind, "information");
    EXPECT_EQ(d.last().title, "已新增合并模板");
    ASSERT_NE(w->HBMBModel, nullptr);
    EXPECT_EQ(w->HBMBModel->item(0, 5)->text(), "甲,乙");
    EXPECT_EQ(w->form().tbHBmbId->text(), "");
    EXPECT_EQ(w->form().tbXlsMBLbs->text(), "");
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "0");
}

// A workbook that holds a template label more often than the template says so, with both
// counts, instead of calling a template label foreign.
TEST_F(MergeWindow, MoreCopiesOfALabelThanTheTemplateIsSaidAsItIs) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    writeBook(in + "/三个姓名.xlsx", textRow({"序号", "姓名", "姓名", "姓名"}),
              {textRow({"1", "a", "b", "c"})});
    writeBook(in + "/四个姓名.xlsx", textRow({"序号", "姓名", "姓名", "姓名", "姓名"}),
              {textRow({"1", "a", "b", "c", "d"})});
    selectTemplate();

    // A template kept from the earlier naming: 姓名2 stood for the second and third 姓名.
    useTemplate("序号,姓名,姓名2,姓名2");
    scan(in);
    EXPECT_TRUE(w->txtRecStr().contains(
        "文件[四个姓名.xlsx]中的标签[姓名2]有3个，模板中只有2个，不能合并。<br/><br/>"))
        << w->txtRecStr().toStdString();
    EXPECT_FALSE(w->txtRecStr().contains("不在模板标签中")) << w->txtRecStr().toStdString();
    w->form().btNameShengxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"三个姓名.xlsx", "四个姓名.xlsx"}));
    EXPECT_EQ(column(w->form().tableWidget, 1), QStringList({"", "姓名2（文件中3个，模板中2个）"}));
    EXPECT_EQ(column(w->form().tableWidget, 2), QStringList({"能", "不能"}));

    // A template of two 姓名: the third 姓名 is 姓名3, which the template lacks.
    useTemplate("序号,姓名,姓名2");
    scan(in);
    EXPECT_TRUE(
        w->txtRecStr().contains("文件[三个姓名.xlsx]中的标签[姓名3]不在模板标签中，不能合并。<br/><br/>"))
        << w->txtRecStr().toStdString();
    EXPECT_FALSE(w->txtRecStr().contains("[姓名2]不在模板标签中")) << w->txtRecStr().toStdString();
    w->form().btNameShengxu->click();
    EXPECT_EQ(column(w->form().tableWidget, 1), QStringList({"姓名3", "姓名3,姓名4"}));
    EXPECT_EQ(column(w->form().tableWidget, 2), QStringList({"不能", "不能"}));
}

// A template captured now names a repeated label's columns 姓名, 姓名2, 姓名3; one captured
// earlier named them 姓名, 姓名2, 姓名2, and users keep such templates. Both merge the same
// workbooks into the same columns.
TEST_F(MergeWindow, TemplatesOfEitherNamingMergeRepeatedLabelsAlike) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    writeBook(in + "/重复.xlsx", textRow({"姓名", "序号", "姓名", "姓名"}),
              {textRow({"甲一", "1", "甲二", "甲三"}), textRow({"乙一", "2", "乙二", "乙三"})});
    const std::vector<S> data = {{"I:1", "T:甲一", "T:甲二", "T:甲三"},
                                 {"I:2", "T:乙一", "T:乙二", "T:乙三"}};
    selectTemplate();
    for (const QString& labels : {QString("序号,姓名,姓名2,姓名2"), QString("序号,姓名,姓名2,姓名3")}) {
        useTemplate(labels);
        scan(in);
        EXPECT_EQ(column(w->form().tableWidget, 2), QStringList({"能"})) << labels.toStdString();
        d.clear();
        std::vector<S> got = readBack(mergeTo());
        ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
        std::vector<S> want(1);
        for (const QString& l : labels.split(',')) want[0].push_back("T:" + l.toStdString());
        want.insert(want.end(), data.begin(), data.end());
        for (S& row : got)
            for (std::string& cell : row)
                if (cell == "D:1.0" || cell == "D:2.0") cell = "I:" + cell.substr(2, 1);
        EXPECT_GRID(got, want) << labels.toStdString();
    }

    // Captured now from the workbook itself: one label per column.
    d.answerConfirm(true);
    d.answerFile(in + "/重复.xlsx");
    w->form().btBrowsHBmb->click();
    EXPECT_EQ(w->form().txtXlsMBLbs->toPlainText(), "姓名,序号,姓名2,姓名3");

    // The earlier naming gave a real 姓名2 after two 姓名 the label 姓名22; now it keeps its own.
    const QString other = QString::fromStdString(testsupport::tempDir());
    writeBook(other + "/真名.xlsx", textRow({"姓名", "姓名", "姓名2"}), {textRow({"丙一", "丙二", "真二"})});
    for (const QString& labels : {QString("姓名,姓名2,姓名22"), QString("姓名,姓名3,姓名2")}) {
        useTemplate(labels);
        scan(other);
        d.clear();
        const std::vector<S> got = readBack(mergeTo());
        ASSERT_EQ(got.size(), 2u) << labels.toStdString() << lastCritical().toStdString();
        EXPECT_EQ(got[1], (S{"T:丙一", "T:丙二", "T:真二"})) << labels.toStdString();
    }
}

// Every workbook file the scan leaves out gets a line naming it and the reason, in walk order
// among the other lines of the files; the counts stay as they were.
TEST_F(MergeWindow, LeftOutWorkbooksAreNamedWithTheirReason) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(testsupport::fixture("labelled/short.xlsx")), in + "/短&表.xlsx"));
    {
        QFile f(in + "/<坏>.xls");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    writeBook(in + "/好.xlsx", textRow({"序号", "姓名"}), {textRow({"1", "甲"})});
    writeBook(in + "/外.xlsx", textRow({"序号", "电话"}), {textRow({"1", "123"})});
    selectTemplate();
    scan(in);
    const QString log = w->txtRecStr();
    EXPECT_TRUE(log.contains(
        "共有文件[4]个，其中xls、xlsx或et文件[4]个：<br/>不能合并的文件[1]个<br/>可以合并的文件[1]个"))
        << log.toStdString();
    EXPECT_EQ(w->form().tbHBDirFilNums->text(), "2");

    // The reasons are the reader's own descriptions.
    const auto reason = [&](const QString& name) {
        std::string error;
        EXPECT_TRUE(sheet::GetLstDicMoban(
                        (in + "/" + name).toStdString(),
                        merge::scan_options({.labelRow = 4, .dataRow = 6, .changshi = true, .weishu = 8, .passwords = {}, .labels = {}}),
                        &error)
                        .empty());
        EXPECT_FALSE(error.empty()) << name.toStdString();
        return QString::fromStdString(error);
    };
    const QString broken = ui::unreadableLogLine("<坏>.xls", reason("<坏>.xls")) + "<br/><br/>";
    EXPECT_TRUE(broken.contains("文件[&lt;坏&gt;.xls]无法读取："));
    EXPECT_TRUE(log.contains(broken)) << log.toStdString();
    const QString shortLine =
        "文件[短&amp;表.xlsx]中没有标签行，未列入：" + ui::esc(reason("短&表.xlsx")) + "<br/><br/>";
    EXPECT_TRUE(log.contains(shortLine)) << log.toStdString();

    // In walk order.
    std::vector<std::string> walked;
    sheet::walk_folder(in.toStdString(), [&](const sheet::FoundFile& f) { walked.push_back(f.name); });
    const std::map<std::string, QString> lineOf = {
        {"短&表.xlsx", shortLine}, {"<坏>.xls", broken}, {"外.xlsx", "文件[外.xlsx]中的标签[电话]"}};
    int at = -1;
    for (const std::string& name : walked) {
        if (!lineOf.count(name)) continue;
        const int pos = log.indexOf(lineOf.at(name));
        EXPECT_GT(pos, at) << name;
        at = pos;
    }
}

// A workbook saved with the default password (the structure protection of desktop suites)
// gives its labels to a template, passes the folder check and is merged exactly like the
// same workbook unencrypted, without a question.
TEST_F(MergeWindow, WorkbookWithTheDefaultPasswordIsMergedWithoutAQuestion) {
    // The template captured from it.
    auto capture = [&](const QString& sample) {
        d.clear();
        w->form().spinBoxHB1->setValue(4);
        d.answerConfirm(true);
        d.answerFile(sample);
        w->form().btBrowsHBmb->click();
        return w->form().txtXlsMBLbs->toPlainText();
    };
    const QString labels = capture(fx("tree/b.xls"));
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(capture(fx("b_default_password.xls")), labels);
    EXPECT_TRUE(d.of("critical").empty());

    // The scan and the merge, of a tree with the plain workbook and of one with the encrypted.
    struct Run {
        QString log;
        QStringList names, verdicts;
        std::vector<S> merged;
        std::vector<ui::ScriptedDialogs::Call> calls;
    };
    auto run = [&](const QString& folder) {
        Run r;
        w = std::make_unique<WinXlsHebing>();
        selectTemplate();
        d.clear();
        scan(folder);
        w->form().btNameShengxu->click();
        r.names = column(w->form().tableWidget, 0);
        r.verdicts = column(w->form().tableWidget, 2);
        const QString out = mergeTo();
        r.merged = readBack(out);
        r.log = QString(w->txtRecStr()).replace(folder, "TREE").replace(out, "OUT");
        r.calls = d.calls;
        return r;
    };
    const std::string tree = fx("tree").toStdString();
    const Run plain = run(QString::fromStdString(testsupport::copyTree(tree)));
    const Run enc =
        run(QString::fromStdString(testsupport::copyTree(tree, {{"b.xls", "merge/b_default_password.xls"}})));
    ASSERT_EQ(plain.names, QStringList({"a.xlsx", "a.xlsx", "b.xls", "x.xlsx", "y.XLSX"}));
    EXPECT_EQ(enc.names, plain.names);
    EXPECT_EQ(enc.verdicts, plain.verdicts);
    ASSERT_GT(plain.merged.size(), 5u);
    EXPECT_EQ(enc.merged, plain.merged);
    EXPECT_EQ(enc.log, plain.log);
    // The folder dialog, the scan's summary, the merge's question, its file dialog and its
    // report: no question about a password, no message besides.
    ASSERT_EQ(enc.calls.size(), plain.calls.size());
    for (std::size_t i = 0; i < enc.calls.size(); ++i) EXPECT_EQ(enc.calls[i].kind, plain.calls[i].kind);
    EXPECT_TRUE(
        std::none_of(enc.calls.begin(), enc.calls.end(), [](const auto& c) { return c.kind == "critical"; }));
}

namespace {
// A copy of the fixture tree's a.xlsx (fits the template) at path, folders made as needed.
void copyA(const QString& path) {
    std::filesystem::create_directories(testsupport::fsPath(path.toStdString()).parent_path());
    std::filesystem::copy_file(testsupport::fsPath(fx("tree/a.xlsx").toStdString()), testsupport::fsPath(path.toStdString()));
}
}  // namespace

// A result of this program saved into the folder, and a save's temporary folder, are not read
// again: named in the log where the walk met them, counted apart, not in the file table.
TEST_F(MergeWindow, OwnOutputsAndSaveTemporariesAreNotReadAgain) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    copyA(in + "/a.xlsx");
    copyA(in + "/sub/合并结果.xlsx");
    copyA(in + "/sub/deeper/.合并.xlsx.0a1b2c3d.tmp/合并.xlsx");
    w->listing.isOwnOutput = [](const std::string& path) {
        return path.find("合并结果") != std::string::npos;
    };
    selectTemplate();
    scan(in);
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"a.xlsx"}));
    EXPECT_EQ(w->dicCanHBxls.size(), 1);
    const QString log = w->txtRecStr();
    EXPECT_TRUE(
        log.contains("文件[合并结果.xlsx]是本程序输出的结果，未列入<br/><br/>"
                     "文件夹[.合并.xlsx.0a1b2c3d.tmp]是本程序未完成的保存留下的临时文件夹，未列入<br/><br/>"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains("共有文件[2]个，其中xls、xlsx或et文件[2]个：<br/>不能合并的文件[0]个<br/>"
                     "可以合并的文件[1]个<br/>本程序输出的文件[2]个，未列入<br/><br/>"))
        << log.toStdString();
    // Not left out: the save's message adds nothing.
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
    EXPECT_EQ(d.last().text, "已合并保存为：" + out);
    EXPECT_EQ(readBack(out).size(), 5u);  // the heading and a.xlsx's four rows, once
}

// A folder the scan cannot enter is named with the reason where the walk met it and counted;
// the merge's message says that inputs were left out and that the log names them.
TEST_F(MergeWindow, FoldersThatCannotBeEnteredAreNamedCountedAndToldAtTheSave) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    copyA(in + "/a.xlsx");
    QString deep = in + "/深";
    for (int i = 0; i < sheet::kMaxFolderDepth; ++i) deep += "/d";
    copyA(deep + "/看不到.xlsx");
    selectTemplate();
    scan(in);
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"a.xlsx"}));
    const QString log = w->txtRecStr();
    EXPECT_TRUE(log.contains("文件夹[" + ui::esc(deep) + "]无法打开：文件夹层级超过256层<br/><br/>"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("可以合并的文件[1]个<br/>无法打开的文件夹[1]个，其中的文件未列入<br/><br/>"))
        << log.toStdString();
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "information") << lastCritical().toStdString();
    EXPECT_EQ(d.last().text, "已合并保存为：" + out + "，另有1个文件夹无法打开，见日志");
}

// When no workbook fits, nothing is written: the window refuses before asking where to save,
// and an earlier result stays as it was.
TEST_F(MergeWindow, AMergeOfNothingIsRefusedAndTheEarlierResultStays) {
    const QString out = QString::fromStdString(testsupport::tempDir()) + "/合并结果.xlsx";
    writeBook(out, textRow({"序号", "姓名"}), {textRow({"1", "早先的结果"})});
    const std::string before = testsupport::readFile(out.toStdString());
    selectTemplate();
    useTemplate("甲,乙");
    scan();
    ASSERT_EQ(column(w->form().tableWidget, 2), QStringList({"不能", "不能", "不能", "不能", "不能"}));
    d.clear();
    d.answerConfirm(true);
    d.answerFile(out);
    w->form().btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "没有可以合并的文件，未保存。");
    EXPECT_EQ(d.last().title, "错误");
    EXPECT_TRUE(d.of("saveFile").empty());
    EXPECT_TRUE(d.of("confirm").empty());
    EXPECT_EQ(testsupport::readFile(out.toStdString()), before);
}

#ifndef _WIN32  // no Windows file name holds a line break
// A line break in a file name shows escaped in the log and in the file table.
TEST_F(MergeWindow, ALineBreakInANameShowsEscaped) {
    const QString in = QString::fromStdString(testsupport::tempDir());
    copyA(in + "/好\n表.xlsx");
    std::ofstream((in + "/坏\n表.xls").toStdString()) << "damaged";
    selectTemplate();
    scan(in);
    EXPECT_EQ(column(w->form().tableWidget, 0), QStringList({"好\\x0A表.xlsx"}));
    EXPECT_TRUE(w->txtRecStr().contains("文件[坏\\x0A表.xls]无法读取：")) << w->txtRecStr().toStdString();
    const QString out = mergeTo();
    EXPECT_TRUE(w->txtRecStr().contains("正在合并：好\\x0A表.xlsx<br/>")) << w->txtRecStr().toStdString();
    EXPECT_EQ(d.last().text, "已合并保存为：" + out + "，另有1个文件未能读取，见日志");
}
#endif

// The template's label row and data row guessed from the sample before the question.
TEST_F(MergeWindow, AutomaticRowsOfTheTemplate) {
    EXPECT_FALSE(w->form().cbHBZidong->isChecked());
    w->form().cbHBZidong->setChecked(true);
    w->form().spinBoxHB1->setValue(1);
    w->form().spinBoxHB2->setValue(2);
    const QString guessed = QStringLiteral(
        "已识别并填入：第4行为标签名、第6行开始为数据。如需改用其他行号，请选“否”，"
        "修改行号并取消勾选“自动识别”后重新浏览。<br/>");
    // Declined: the guess stays in the boxes, no template labels.
    d.answerFile(fx("样表.xlsx"));
    d.answerConfirm(false);
    w->form().btBrowsHBmb->click();
    ASSERT_EQ(d.calls.size(), 2u);
    EXPECT_EQ(d.calls[0].kind, "openFile");
    EXPECT_EQ(d.calls[1].text,
              guessed + "将根据您填写的第4行为标签名、第6行开始为数据 对模板文件进行解析。 确定继续吗？");
    EXPECT_EQ(w->form().spinBoxHB1->value(), 4);
    EXPECT_EQ(w->form().spinBoxHB2->value(), 6);
    EXPECT_TRUE(w->form().txtXlsMBLbs->toPlainText().isEmpty());
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消操作。<br/><br/>"));

    // Confirmed: the labels of the guessed row, and the template keeps the guessed rows.
    w->form().spinBoxHB1->setValue(1);
    d.clear();
    d.answerFile(fx("样表.xlsx"));
    d.answerConfirm(true);
    w->form().btBrowsHBmb->click();
    EXPECT_EQ(w->form().txtXlsMBLbs->toPlainText(), "序号,姓名,年龄,金额元");
    EXPECT_TRUE(
        w->txtRecStr().startsWith("将根据您填写的第4行为标签名、第6行开始为数据 对模板文件进行解析……"));
    EXPECT_TRUE(w->txtRecStr().contains(guessed));
    d.answerConfirm(true);
    w->form().btAddHBmb->click();
    selectButton()->click();
    EXPECT_EQ(w->form().tbHBmbNum1->text(), "4");
    EXPECT_EQ(w->form().tbHBmbNum2->text(), "6");

    // A cancelled file dialog asks nothing.
    d.clear();
    w->form().btBrowsHBmb->click();
    EXPECT_TRUE(d.of("confirm").empty());
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消浏览模板文件。<br/><br/>"));
}
