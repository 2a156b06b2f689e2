// test-links: tool_merge
// The merge window driven like a user: buttons pressed, dialogs answered by script, the log,
// the tables and the written workbook checked. Fixtures: tests/fixtures/merge/make_fixtures.py.
#include <gtest/gtest.h>

#include <QtWidgets>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/dialogs.h"
#include "app/ui/patterns.h"
#include "sheet/workbook.h"
#include "support/test_support.h"
// The window's generated form, generated for this program as well (see the window's header).
namespace merge_form {
#include "../tools/merge/ui_WinXlsHebing.h"
}
#include "tools/merge/myWinXlsHebing.h"

namespace {

QString fx(const std::string& name) { return QString::fromStdString(testsupport::fixture("merge/" + name)); }

std::vector<std::string> show(const sheet::Row& row) {
    std::vector<std::string> out;
    for (const sheet::CellValue& v : row) {
        const char* k = v.is_integer() ? "I:" : v.is_decimal() ? "D:" : v.is_text() ? "T:" : "E:";
        out.push_back(k + sheet::text_of(v));
    }
    return out;
}
using S = std::vector<std::string>;

// The rows of the first sheet of a written workbook, each padded to the sheet's width.
std::vector<S> readBack(const QString& path) {
    sheet::OpenResult res = sheet::open_workbook(path.toStdString());
    EXPECT_TRUE(res.ok()) << res.message;
    std::vector<S> rows;
    if (!res.ok() || res.book->sheets.empty()) return rows;
    const sheet::Sheet& sh = res.book->sheets[0];
    for (int r = 0; r < sh.rows(); ++r) rows.push_back(show(sh.row(r)));
    return rows;
}

QStringList column(QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

class MergeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui::LogPane::pauseMs() = 0;
        w = std::make_unique<WinXlsHebing>();
    }

    // Capture from the sample, add the template and select it.
    void selectTemplate(const QString& sample = fx("样表.xlsx")) {
        d.answerConfirm(true);
        d.answerFile(sample);
        w->btBrowsHBmb->click();
        d.answerConfirm(true);
        w->btAddHBmb->click();
        selectButton()->click();
    }
    QPushButton* selectButton() {
        if (!w->HBMBModel) return nullptr;
        return qobject_cast<QPushButton*>(w->tableViewHBmb->indexWidget(w->HBMBModel->index(0, 0)));
    }
    void scan(const QString& folder = fx("tree")) {
        d.answerFile(folder);
        w->btBrowsHBDir->click();
    }
    // Press merge, confirm, save to a fresh path; returns the path.
    QString mergeTo() {
        const QString out = QString::fromStdString(testsupport::tempDir()) + "/合并结果.xlsx";
        d.answerConfirm(true);
        d.answerFile(out);
        w->btStartHeBing->click();
        return out;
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
    EXPECT_EQ(w->tableWidget->columnCount(), 3);
    EXPECT_EQ(w->tableWidget->horizontalHeaderItem(1)->text(), "不在模板中的标签");
    EXPECT_EQ(w->tbHBmbNum1->text(), "0");
    EXPECT_EQ(w->tbHBDirFilNums->text(), "0");
    EXPECT_EQ(w->spinBoxHB1->value(), 4);
    EXPECT_EQ(w->spinBoxHB2->value(), 6);
    EXPECT_EQ(w->spinBox82->value(), 8);
    EXPECT_TRUE(w->cbChangshi2->isChecked());
    EXPECT_FALSE(w->cbNoDataRow->isChecked());
    EXPECT_EQ(w->tableViewHBmb->model(), nullptr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w->btStartHeBing->isDefault());
    EXPECT_FALSE(w->btStartHeBing->autoDefault());
    // Both lines of the help text stay readable.
    w->show();
    EXPECT_GE(w->widget->height(), w->label->sizeHint().height());
    if (qEnvironmentVariableIsSet("MERGE_SCREENSHOT")) {
        w->show();
        w->grab().save(qEnvironmentVariable("MERGE_SCREENSHOT"));
    }
}

TEST_F(MergeWindow, CaptureAddSelect) {
    d.answerConfirm(true);
    d.answerFile(fx("样表.xlsx"));
    w->btBrowsHBmb->click();
    EXPECT_EQ(d.of("confirm").at(0).title, "确认标签行、数据行");
    EXPECT_EQ(d.of("confirm").at(0).text, "将根据您填写的第4行为标签名、第6行开始为数据 对模板文件进行解析。 确定继续吗？");
    EXPECT_EQ(d.of("openFile").at(0).title, "打开表格文件");
    EXPECT_EQ(d.of("openFile").at(0).filter, "表格文件(*.xls *.xlsx *.et)");
    EXPECT_EQ(w->txtXlsMBLbs->toPlainText(), "序号,姓名,年龄,金额元");  // verification column dropped
    EXPECT_EQ(w->txtHBmbName->text(), "样表");
    EXPECT_TRUE(w->txtRecStr().endsWith("解析完毕。<br/>请认真检查标签是否合适，新增前可修改标签和模板名称，也可以重新填写行号、重新浏览。<br/><br/>"));

    // The row numbers are read when the template is added, not when it was captured.
    w->spinBoxHB2->setValue(7);
    w->txtXlsMBLbs->setPlainText(" ,序号,姓名,年龄,金额元,\n");
    d.answerConfirm(true);
    w->btAddHBmb->click();
    EXPECT_EQ(d.last().kind, "critical");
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
    w->btAddHBmb->click();
    EXPECT_EQ(w->HBMBModel->rowCount(), 1);

    // An edited cell is what selecting takes.
    w->HBMBModel->item(0, 3)->setText("6");
    selectButton()->click();
    EXPECT_EQ(w->tbHBmbId->text(), "1");
    EXPECT_EQ(w->tbHBmbNum1->text(), "4");
    EXPECT_EQ(w->tbHBmbNum2->text(), "6");
    EXPECT_EQ(w->tbHBmbName->text(), "样表");
    EXPECT_EQ(w->tbXlsMBLbs->text(), "序号,姓名,年龄,金额元");
    EXPECT_EQ(w->txtRecStr(), "<br/>已选合并模板：<br/>模板id：1<br/>模板名称：样表<br/>"
                              "模板结构：第4行为标签名，第6行开始为数据。<br/>模板标签：<br/>序号,姓名,年龄,金额元<br/>");
}

TEST_F(MergeWindow, TemplateRefusalsAndCancels) {
    // Declined confirmation, then a cancelled file dialog: logged, nothing prepared.
    w->btBrowsHBmb->click();
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消操作。<br/><br/>"));
    d.answerConfirm(true);
    w->btBrowsHBmb->click();
    EXPECT_TRUE(w->txtRecStr().endsWith("已取消浏览模板文件。<br/><br/>"));
    EXPECT_EQ(w->txtXlsMBLbs->toPlainText(), "");

    // A sample without the label row: empty labels, the name all the same; adding refused.
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(testsupport::fixture("labelled/short.xlsx")));
    w->btBrowsHBmb->click();
    EXPECT_EQ(w->txtXlsMBLbs->toPlainText(), "");
    EXPECT_EQ(w->txtHBmbName->text(), "short");
    EXPECT_TRUE(w->txtRecStr().contains("未能读取模板标签：工作表只有3行"));  // and why
    EXPECT_TRUE(w->txtRecStr().contains("解析完毕。"));
    w->btAddHBmb->click();
    EXPECT_EQ(d.last().title, "模板标签不能为空");
    EXPECT_EQ(d.last().text, "模板标签不能为空。");

    w->txtXlsMBLbs->setPlainText(" , ");
    w->btAddHBmb->click();
    EXPECT_EQ(d.last().text, "模板标签不能为空。");
    w->txtXlsMBLbs->setPlainText("序号,姓名");
    w->txtHBmbName->setText("  ");
    w->btAddHBmb->click();
    EXPECT_EQ(d.last().title, "模板名称不能为空");
    EXPECT_EQ(d.last().text, "模板名称不能为空。");
    w->txtHBmbName->setText("表");
    w->btAddHBmb->click();  // confirmation declined
    EXPECT_EQ(d.last().title, "确认新增合并模板");
    EXPECT_EQ(w->HBMBModel, nullptr);
}

TEST_F(MergeWindow, RefreshAndDeleteReturnToNoTemplate) {
    selectTemplate();
    scan();
    ASSERT_EQ(w->tbHBDirFilNums->text(), "5");
    w->btFreshHBMB->click();
    EXPECT_EQ(w->tableViewHBmb->model(), nullptr);
    EXPECT_EQ(w->tbHBmbId->text(), "");
    EXPECT_EQ(w->tbHBmbNum1->text(), "0");
    EXPECT_EQ(w->tbHBDirFilNums->text(), "0");
    EXPECT_EQ(w->tableWidget->rowCount(), 5);  // the file table stays shown
    w->btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");

    selectTemplate();
    w->btDelSelHBMB->click();  // declined
    EXPECT_EQ(w->tbHBmbId->text(), "1");
    d.answerConfirm(true);
    w->btDelSelHBMB->click();
    EXPECT_EQ(w->tableViewHBmb->model(), nullptr);
    EXPECT_EQ(w->HBMBModel, nullptr);
    EXPECT_EQ(w->tbHBmbId->text(), "");
    EXPECT_EQ(w->tbXlsMBLbs->text(), "");
    scan();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");
    w->btDelSelHBMB->click();
    EXPECT_EQ(lastCritical(), "没有可删除的合并模板。");
}

TEST_F(MergeWindow, ScanCountsAndRows) {
    selectTemplate();
    scan();
    const auto about = d.of("about");
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].title, "浏览目录");
    EXPECT_EQ(about[0].text, "已选目录：[" + fx("tree") + "]下不能合并的[2]个,可以合并的[3]个。<br/><br/>");
    EXPECT_EQ(d.of("chooseFolder").at(0).title, "选取欲合并文件所在的文件夹");
    EXPECT_TRUE(w->txtRecStr().contains("已选目录：[" + fx("tree") + "]下共有文件[10]个，其中xls、xlsx或et文件[6]个：<br/>"
                                        "不能合并的文件[2]个<br/>可以合并的文件[3]个<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().startsWith("<br/>浏览目录……<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().contains("文件[x.xlsx]中的标签[电话]不在模板标签中，不能合并。<br/><br/>文件[x.xlsx]中的标签[地址]不在模板标签中，不能合并。<br/><br/>"));
    EXPECT_TRUE(w->txtRecStr().contains("文件[y.XLSX]中的标签[备注]不在模板标签中，不能合并。"));
    EXPECT_EQ(w->tbHBDirName->text(), fx("tree"));
    EXPECT_EQ(w->tbHBDirFilNums->text(), "5");
    EXPECT_EQ(w->dicCanHBxls.size(), 3);  // both a.xlsx are kept, each by its path

    w->btNameShengxu->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"a.xlsx", "a.xlsx", "b.xls", "x.xlsx", "y.XLSX"}));
    EXPECT_EQ(column(w->tableWidget, 1), QStringList({"", "", "", "电话,地址", "备注"}));
    EXPECT_EQ(column(w->tableWidget, 2), QStringList({"能", "能", "能", "不能", "不能"}));
    EXPECT_EQ(w->tableWidget->item(0, 0)->toolTip(), fx("tree/a.xlsx"));
    EXPECT_EQ(w->tableWidget->item(1, 0)->toolTip(), fx("tree/sub/a.xlsx"));
    EXPECT_EQ(w->tableWidget->item(0, 0)->flags(), Qt::ItemIsEnabled);
    w->btNameJiangxu->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"y.XLSX", "x.xlsx", "b.xls", "a.xlsx", "a.xlsx"}));
    EXPECT_EQ(w->tbHBDirFilNums->text(), "5");

    // Cancelled folder dialog: logged, table empty.
    w->btBrowsHBDir->click();
    EXPECT_EQ(w->txtRecStr(), "<br/>浏览目录……<br/><br/>已取消浏览目录。<br/><br/>");
    EXPECT_EQ(w->tableWidget->rowCount(), 0);
}

TEST_F(MergeWindow, SortByNameAsAChineseReaderExpects) {
    for (const char* n : {"张.xlsx", "10.xlsx", "阿.xlsx", "2.xlsx", "b.xlsx", "B2.xls"}) w->tbadditem(n, "", "能");
    w->btNameShengxu->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"2.xlsx", "10.xlsx", "阿.xlsx", "张.xlsx", "b.xlsx", "B2.xls"}));
    w->btNameJiangxu->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"B2.xls", "b.xlsx", "张.xlsx", "阿.xlsx", "10.xlsx", "2.xlsx"}));
}

TEST_F(MergeWindow, MoveRowsUpAndDown) {
    for (const char* n : {"1", "2", "3"}) w->tbadditem(n, QString("m") + n, "能");
    w->btMoveUp->click();  // no current cell
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"1", "2", "3"}));
    w->tableWidget->setCurrentCell(0, 1);
    w->btMoveUp->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"1", "2", "3"}));
    w->btMoveDown->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"2", "1", "3"}));
    EXPECT_EQ(column(w->tableWidget, 1), QStringList({"m2", "m1", "m3"}));  // whole rows move
    EXPECT_EQ(w->tableWidget->currentRow(), 1);
    EXPECT_EQ(w->tableWidget->currentColumn(), 1);
    w->btMoveDown->click();
    w->btMoveDown->click();  // last row: nothing
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"2", "3", "1"}));
    w->btMoveUp->click();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"2", "1", "3"}));
    EXPECT_EQ(w->tableWidget->currentRow(), 1);
}

TEST_F(MergeWindow, MergeInTableOrderUnderTemplateLabels) {
    selectTemplate();
    scan();
    w->btNameShengxu->click();
    w->tableWidget->setCurrentCell(2, 0);  // b.xls first
    w->btMoveUp->click();
    w->btMoveUp->click();
    d.clear();
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "about") << lastCritical().toStdString();
    EXPECT_EQ(d.last().title, "合并保存");
    EXPECT_EQ(d.last().text, "已合并保存为：" + out);
    const auto save = d.of("saveFile").at(0);
    EXPECT_EQ(save.title, "合并保存名称");
    EXPECT_EQ(save.filter, "Excel文件(*.xlsx)");
    EXPECT_TRUE(QFileInfo(save.text).fileName().startsWith("合并"));
    EXPECT_EQ(d.of("confirm").at(0).title, "确认合并");
    EXPECT_EQ(d.of("confirm").at(0).text, "将合并可以合并的文件。 确定要合并xls、xlsx或et文件数据吗？");
    EXPECT_TRUE(w->txtRecStr().contains("<br/>合并保存……<br/><br/>正在合并：b.xls<br/>正在合并：a.xlsx<br/>正在合并：a.xlsx<br/>"
                                        "<br/>已合并保存为：" + out + "<br/><br/><br/>")) << w->txtRecStr().toStdString();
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
    EXPECT_EQ(got, expected);
    // The pane shows the log as if its whole text had been set at once.
    QTextEdit whole;
    whole.setHtml(w->txtRecStr());
    EXPECT_EQ(w->txtJsJilu->toPlainText(), whole.toPlainText());
    // The merge leaves the window as it was: it can be repeated.
    EXPECT_EQ(w->tableWidget->rowCount(), 5);
    EXPECT_EQ(w->dicCanHBxls.size(), 3);
}

TEST_F(MergeWindow, MergeWithSerialOption) {
    selectTemplate();
    scan();
    w->btNameShengxu->click();
    w->cbNoDataRow->setChecked(true);
    w->txtJsJilu->insertPlainText("用户输入");  // typed into the pane: the next update replaces it
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "about") << lastCritical().toStdString();
    QTextEdit whole;
    whole.setHtml(w->txtRecStr());
    EXPECT_EQ(w->txtJsJilu->toPlainText(), whole.toPlainText());
    EXPECT_TRUE(w->txtRecStr().contains("正在合并：a.xlsx<br/>文件[a.xlsx]中没有 序号 标签，未合并其中的行。<br/>"));
    std::vector<S> got = readBack(out);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1][1], "T:张三");
    EXPECT_EQ(got[2][1], "T:李四");
    EXPECT_EQ(got[3][1], "T:王五");
    EXPECT_EQ(got[4][1], "T:钱七");
}

TEST_F(MergeWindow, MergeRefusals) {
    w->btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");
    EXPECT_EQ(d.last().title, "错误");
    w->btBrowsHBDir->click();
    EXPECT_EQ(lastCritical(), "请选择合并模板。");

    selectTemplate();
    w->btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "没有文件。请浏览目录！");

    scan();
    d.answerConfirm(true);
    w->btClearHBfiles->click();
    EXPECT_EQ(d.of("confirm").back().title, "确认清空");
    EXPECT_EQ(d.of("confirm").back().text, "确定清空所有文件吗？");
    EXPECT_EQ(w->tableWidget->rowCount(), 0);
    EXPECT_EQ(w->tbHBDirName->text(), "");
    w->btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "没有文件。请浏览目录！");

    // 序号 only inside a longer label does not count.
    w->HBMBModel->item(0, 5)->setText("学生序号,姓名");
    selectButton()->click();
    w->cbNoDataRow->setChecked(true);
    w->btStartHeBing->click();
    EXPECT_EQ(lastCritical(), "勾选忽略序号为非数值的行时，合并模板中需有 序号 标签。");

    // Declined confirmation and cancelled save dialog: nothing written, log as it was.
    w->cbNoDataRow->setChecked(false);
    scan();
    const QString before = w->txtRecStr();
    const int calls = int(d.calls.size());
    w->btStartHeBing->click();
    d.answerConfirm(true);
    w->btStartHeBing->click();
    EXPECT_EQ(w->txtRecStr(), before);
    EXPECT_EQ(int(d.of("about").size()), 2);  // the two scans only
    EXPECT_GT(int(d.calls.size()), calls);

    // A path that cannot be written.
    d.answerConfirm(true);
    d.answerFile("/nonexistent-folder/合并.xlsx");
    w->btStartHeBing->click();
    EXPECT_EQ(d.last().kind, "critical");
    EXPECT_TRUE(d.last().text.startsWith("合并保存错误：")) << d.last().text.toStdString();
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
    EXPECT_EQ(w->tbHBDirFilNums->text(), "0");
}

TEST_F(MergeWindow, NamesAndLabelsAreEscapedInTheLog) {
    const QString dir = QString::fromStdString(testsupport::tempDir());
    ASSERT_TRUE(QFile::copy(fx("tree/y.XLSX"), dir + "/<i>y&.xlsx"));
    selectTemplate();
    scan(dir);
    EXPECT_TRUE(w->txtRecStr().contains("文件[&lt;i&gt;y&amp;.xlsx]中的标签[备注]")) << w->txtRecStr().toStdString();
    EXPECT_EQ(column(w->tableWidget, 0), QStringList({"<i>y&.xlsx"}));
}

TEST_F(MergeWindow, ClicksDuringTheMergeStartNothing) {
    selectTemplate();
    scan();
    // A click arriving while the merge lets events run (its log refresh).
    bool clicked = false;
    QTimer::singleShot(0, w.get(), [&] {
        clicked = true;
        d.answerFile(fx("tree/sub"));  // would be the folder of a new scan
        w->btBrowsHBDir->click();
        w->btClearHBfiles->click();
    });
    const QString out = mergeTo();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(d.of("chooseFolder").size() == 1u);  // the first scan only
    EXPECT_EQ(d.last().kind, "about");
    EXPECT_EQ(readBack(out).size(), 10u);
    EXPECT_EQ(w->tableWidget->rowCount(), 5);
}

TEST_F(MergeWindow, NumberOptionsReachTheReader) {
    // "尝试" with 3: only values whose text is shorter than 3 characters become numbers.
    selectTemplate();
    w->spinBox82->setValue(3);
    scan();
    w->btNameShengxu->click();
    const QString out = mergeTo();
    ASSERT_EQ(d.last().kind, "about") << lastCritical().toStdString();
    const std::vector<S> got = readBack(out);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3][2], "T:0025");  // 4 characters: stays text
    // Unticked, the limit is 8 whatever the spin box says.
    w->cbChangshi2->setChecked(false);
    scan();
    w->btNameShengxu->click();
    const std::vector<S> again = readBack(mergeTo());
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(again[3][2], "D:25.0");  // the integer 25, read back from the file as a number
}
