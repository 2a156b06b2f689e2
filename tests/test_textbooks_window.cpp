// Text files saved as workbooks, loaded through the two-table window as the user loads any
// workbook: a web export with merged cells as table A (its first table only), an XML
// spreadsheet as table B, a comparison between them, and a file that is no workbook at all.
#include <gtest/gtest.h>

#include <QtWidgets>

#include "ui/dialogs.h"
#include "ui/table.h"
#include "tests/support/scripted_dialogs.h"
#include "sheet/workbook.h"
#include "support/test_support.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
std::string fx(const char* name) { return testsupport::fixture(std::string("textbooks/") + name); }

class TextWorkbookWindow : public ::testing::Test {
protected:
    ui::ScriptedDialogs d;
    std::unique_ptr<Win2biaoFind> w = std::make_unique<Win2biaoFind>();

    void SetUp() override {
        w->show();
        QApplication::processEvents();
    }
    void load(QPushButton* button, QSpinBox* labelRow, QSpinBox* dataRow, const std::string& path) {
        labelRow->setValue(1);
        dataRow->setValue(2);
        d.answerConfirm(true);
        d.answerFile(QString::fromStdString(path));
        button->click();
        QApplication::processEvents();
    }
    QString column(ui::RowTableModel* m, int col) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) out << m->text(r, col);
        return out.join(QLatin1Char('|'));
    }
};

}  // namespace

TEST_F(TextWorkbookWindow, WebExportAsAAndXmlSpreadsheetAsB) {
    load(w->form().btDaoruAbiao, w->form().spinBoxAbN1, w->form().spinBoxAbN2, fx("web_export.xls"));
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w->lstAbHeader, QStringList({"姓名", "编号", "金额", "备注"}));
    EXPECT_EQ(w->form().tbABnum->text(), Q("5"));
    ASSERT_NE(w->itemModelA, nullptr);
    // The merged 张三 fills its top-left cell only; codes with leading zeros and identity
    // numbers were texts in the page and are read as the window reads any text.
    EXPECT_EQ(column(w->itemModelA, 0), Q("张三||合计|李四|王五"));
    EXPECT_EQ(column(w->itemModelA, 1), Q("12|110101199001011234||500|内 表\n二"));
    EXPECT_EQ(column(w->itemModelA, 2), Q("12.5|-3|9.5|1,234|1000"));
    EXPECT_EQ(w->itemModelA->text(1, 3), Q("第一行\n第二行"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 4);

    load(w->form().btDaoruBbiao, w->form().spinBoxBbN1, w->form().spinBoxBbN2, fx("xml2003.xls"));
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w->lstBbHeader, QStringList({"姓名", "编号", "日期", "金额", "备注"}));
    ASSERT_NE(w->itemModelB, nullptr);
    EXPECT_EQ(w->itemModelB->text(0, 0), Q("张三"));
    EXPECT_EQ(w->itemModelB->text(0, 2), Q("45000"));  // a date: its serial number
    EXPECT_EQ(w->itemModelB->text(0, 4), Q("粗体\n换行"));
}

TEST_F(TextWorkbookWindow, ANonWorkbookNamedXlsIsRefusedWithTheReason) {
    const std::string dir = testsupport::tempDir();
    const std::string path = dir + "/登录已过期.xls";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "<html><body><p>\xE4\xBC\x9A\xE8\xAF\x9D\xE5\xB7\xB2\xE8\xBF\x87\xE6\x9C\x9F</p></body></html>");
    }
    load(w->form().btDaoruAbiao, w->form().spinBoxAbN1, w->form().spinBoxAbN2, path);
    ASSERT_EQ(d.of("critical").size(), 1u);
    const QString text = d.of("critical")[0].text;
    EXPECT_TRUE(text.startsWith(Q("加载A表失败：不是可识别的表格文件格式"))) << text.toStdString();
    EXPECT_EQ(w->form().tbABnum->text(), Q("0"));
}
