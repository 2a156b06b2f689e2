// The extraction window end to end, offscreen, through the dialogs seam: the form as it
// starts, the folder scan, the extraction grid, every refusal, the gathering and the export
// read back cell by cell.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtWidgets>

#include <filesystem>
#include <fstream>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "ui/table.h"
#include "sheet/folder.h"
#include "sheet/workbook.h"
#include "support/readback.h"
#include "support/test_support.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
QString tree() { return QString::fromStdString(testsupport::fixture("extract/tree")); }

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

// A window that has scanned the fixture tree.
void scan(WinDuobiao& w, ui::ScriptedDialogs& d, const QString& folder = tree()) {
    d.answerFile(folder);
    w.form().btBrowsHBDir->click();
}

testsupport::Grid gridTexts(const WinDuobiao& w) {
    testsupport::Grid out;
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    if (!m) return out;
    for (int r = 0; r < m->rowCount(); ++r) {
        std::vector<std::string> row;
        int last = -1;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->hasItem(r, c)) last = c;
        for (int c = 0; c <= last; ++c) row.push_back(m->text(r, c).toStdString());
        out.push_back(row);
    }
    return out;
}

void tick(QCheckBox* tickBox, QLineEdit* detail, QLineEdit* filter, QLineEdit* expr, const char* d,
          const char* f, const char* e) {
    tickBox->setChecked(true);
    detail->setText(q(d));
    filter->setText(q(f));
    expr->setText(q(e));
}

// The three strips used by the extraction tests: scores >= 60 by value with details from C,
// one-character notes by count (empty notes kept), and a filter column no sheet has.
void setUpExtraction(WinDuobiao& w) {
    w.form().txtShuzu->setText(
        q("b2 \xEF\xBC\x8C"
          "d2,d3,d4,c3,"));
    w.form().spinBoxJiaohuanRowA->setValue(2);
    tick(w.form().cbTiaojian11, w.form().txtXZname11, w.form().txtSXname11, w.form().txtBiaodashi11, "c", "b",
         "x>=60");
    w.form().rbAnShuzhi11->setChecked(true);
    tick(w.form().cbTiaojian22, w.form().txtXZname22, w.form().txtSXname22, w.form().txtBiaodashi22, "", " C",
         "X<2");
    w.form().cbNoKong22->setChecked(false);
    tick(w.form().cbTiaojian33, w.form().txtXZname33, w.form().txtSXname33, w.form().txtBiaodashi33, "a", "z",
         "x>0");
}

// The grid as the extraction lays out its rows by themselves: without the source column that
// starts every row by default (its own tests below).
void withoutSourceColumn(WinDuobiao& w) { w.form().cbLaiyuan->setChecked(false); }

}  // namespace

TEST(ExtractWindow, StartsAsLaidOut) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    EXPECT_EQ(w.objectName(), "Frame");
    EXPECT_EQ(w.windowTitle(), q("相同结构xlsx中单元格提取"));
    EXPECT_EQ(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));  // may be enlarged and maximised
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.size(), QSize(1280, 720));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w.form().groupBox->title(), q("相同结构xlsx中单元格提取"));
    EXPECT_TRUE(w.form().groupBox->alignment() & Qt::AlignHCenter);

    struct Text {
        QWidget* widget;
        const char* text;
    } texts[] = {
        {w.form().label_58, "文件数:"},
        {w.form().label_59, "目录:"},
        {w.form().btBrowsHBDir, " 浏览目录 "},
        {w.form().btClearHBfiles, " 清除 "},
        {w.form().label_61, "左起第"},
        {w.form().label_62, "个工作表。"},
        {w.form().btStartHeBing, " 开始提取 "},
        {w.form().label_611, "填写汇总列名:英文逗号分开如 C,i,h"},
        {w.form().btStartHuizong, " 开始汇总 "},
        {w.form().label_60, "行数:"},
        {w.form().cbChangshi, "输出时尝试8位(含)以下转数值"},
        {w.form().btDaochuXls, " 输出为xlsx "},
        {w.form().cbTiaojian11, "筛选条件1："},
        {w.form().cbTiaojian22, "筛选条件2："},
        {w.form().cbTiaojian33, "筛选条件3："},
        {w.form().label_31, "细则列名(可空)"},
        {w.form().label_32, "细则列名(可空)"},
        {w.form().label_33, "细则列名(可空)"},
        {w.form().label_3, "筛选列名"},
        {w.form().label_4, "筛选列名："},
        {w.form().label_5, "筛选列名："},
        {w.form().cbNoKong11, "忽略空值"},
        {w.form().rbAnZishu22, "按字数"},
        {w.form().rbAnShuzhi33, "按数值大小"},
        {w.form().tbHBDirFilNums, "0"},
        {w.form().tbHBDirFilNums2, "0"},
        {w.form().tbHBDirName, ""},
    };
    for (const Text& t : texts) {
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(t.widget)) shown = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(t.widget)) shown = b->text();
        EXPECT_EQ(shown, q(t.text)) << t.widget->objectName().toStdString();
    }
    EXPECT_TRUE(w.form().label_89->text().startsWith(q("填写提取单元格名称,由英文逗号分开")));
    EXPECT_TRUE(w.form().label_30->text().endsWith(q("细则列名为空时将由行号代替显示：")));
    EXPECT_TRUE(w.form().label_89->wordWrap());
    const QString help = w.form().textEdit->toPlainText();
    EXPECT_TRUE(help.startsWith(q("需求1：提取同文件夹内")));
    EXPECT_TRUE(help.contains(q("操作3：【浏览目录】→【填写提取单元格名称,第1个为标识】")));
    EXPECT_TRUE(w.form().textEdit->toHtml().contains("color:#ff0000;"));
    EXPECT_TRUE(w.form().textEdit->isReadOnly());
    EXPECT_TRUE(w.form().txtJsJilu->isReadOnly());  // the window's log: read, never typed into
    EXPECT_TRUE(w.form().txtJsJilu->toPlainText().isEmpty());

    // Defaults of the controls.
    EXPECT_EQ(w.form().spinBoxJiaohuanRowA->minimum(), 1);
    EXPECT_EQ(w.form().spinBoxJiaohuanRowA->maximum(), 99);
    EXPECT_EQ(w.form().spinBoxJiaohuanRowA->value(), 1);
    EXPECT_TRUE(w.form().cbChangshi->isChecked());
    for (QCheckBox* c : {w.form().cbTiaojian11, w.form().cbTiaojian22, w.form().cbTiaojian33})
        EXPECT_FALSE(c->isChecked());
    for (QCheckBox* c : {w.form().cbNoKong11, w.form().cbNoKong22, w.form().cbNoKong33})
        EXPECT_TRUE(c->isChecked());
    for (QRadioButton* r : {w.form().rbAnZishu11, w.form().rbAnZishu22, w.form().rbAnZishu33})
        EXPECT_TRUE(r->isChecked());
    // Each strip's radio pair is exclusive on its own.
    w.form().rbAnShuzhi22->setChecked(true);
    EXPECT_FALSE(w.form().rbAnZishu22->isChecked());
    EXPECT_TRUE(w.form().rbAnZishu11->isChecked());
    EXPECT_TRUE(w.form().rbAnZishu33->isChecked());
    EXPECT_EQ(w.form().txtXZname11->maximumWidth(), 30);
    EXPECT_EQ(w.form().txtSXname33->minimumWidth(), 30);
    EXPECT_EQ(w.form().txtShuzu->font().pointSize(), 15);
    EXPECT_TRUE(w.form().txtShuzu->font().bold());
    EXPECT_EQ(w.form().tableViewTongji->model(), nullptr);
    EXPECT_FALSE(w.form().tableViewTongji->acceptDrops());
    EXPECT_TRUE(w.form().scrollArea_2->widgetResizable());

    // Styles: every push button the shared red sheet; value labels bordered blue.
    for (QPushButton* b : {w.form().btBrowsHBDir, w.form().btClearHBfiles, w.form().btStartHeBing,
                           w.form().btStartHuizong, w.form().btDaochuXls}) {
        EXPECT_TRUE(b->styleSheet().startsWith("QPushButton {\ncolor: rgb( 255, 0,0);\nborder-style:solid;"))
            << b->objectName().toStdString();
        EXPECT_FALSE(b->isFlat());
    }
    // Four buttons are marked default; in a dialog the last one marked keeps the mark.
    EXPECT_TRUE(w.form().btDaochuXls->isDefault());
    EXPECT_FALSE(w.form().btStartHeBing->isDefault());
    EXPECT_TRUE(w.form().btBrowsHBDir->font().bold());
    EXPECT_FALSE(w.form().btClearHBfiles->font().bold());
    EXPECT_FALSE(w.form().btDaochuXls->font().bold());
    EXPECT_FALSE(w.form().btStartHuizong->autoDefault());
    for (QLabel* l : {w.form().tbHBDirFilNums, w.form().tbHBDirName, w.form().tbHBDirFilNums2}) {
        EXPECT_TRUE(l->styleSheet().contains("color: rgb(0, 0, 255);"));
        EXPECT_TRUE(l->styleSheet().contains("border-color: #4B91E5;"));
        EXPECT_TRUE(l->font().bold());
        EXPECT_TRUE(l->wordWrap());
    }
    EXPECT_TRUE(w.form().txtBiaodashi22->styleSheet().contains("color: rgb(255, 0, 0);"));
    EXPECT_TRUE(w.form().cbNoKong33->styleSheet().contains("background-color: rgb(255, 230, 255);"));

    // dicAZ: A..Z only.
    EXPECT_EQ(w.dicAZ.size(), 26);
    EXPECT_EQ(w.dicAZ.value("A"), 1);
    EXPECT_EQ(w.dicAZ.value("Z"), 26);
    EXPECT_TRUE(w.filesList.isEmpty());
    EXPECT_TRUE(w.lstColShuzu.isEmpty());

    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromStdString(testsupport::tempDir()) + "/extract_window.png"));
}

TEST(ExtractWindow, FolderScan) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    ASSERT_EQ(d.of("chooseFolder").size(), 1u);
    const auto call = d.of("chooseFolder").front();
    EXPECT_EQ(call.title, q("选取xlsx文件所在的文件夹"));
    EXPECT_EQ(call.text, QString());
    EXPECT_EQ(call.parent, nullptr);
    EXPECT_EQ(w.form().tbHBDirName->text(), tree());
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "5");
    const QStringList expected = {tree() + "/u1.xlsx", tree() + "/sub/u2.xls", tree() + "/sub/deeper/U3.XLSX",
                                  tree() + "/sub/deeper/deepest/broken.xlsx",
                                  tree() + "/sub/deeper/deepest/last/onesheet.et"};
    EXPECT_EQ(w.filesList, expected);
    EXPECT_EQ(
        w.logText(),
        q("<br/>浏览目录……<br/><br/>已选目录：[") + tree() +
            q("]下共有xls、xlsx或et文件[5]个：<br/><br/>u1.xlsx<br/>u2.xls<br/>U3.XLSX<br/>broken.xlsx<br/>"
              "onesheet.et<br/>"));
    EXPECT_TRUE(w.form().txtJsJilu->toPlainText().contains("\nU3.XLSX\n"));

    // An extraction fills the grid; a cancelled scan resets everything.
    w.form().txtShuzu->setText("A1");
    w.form().btStartHeBing->click();
    ASSERT_NE(ui::tableModel(w.form().tableViewTongji), nullptr);
    w.form().btBrowsHBDir->click();  // unscripted: cancelled
    EXPECT_EQ(w.form().tbHBDirName->text(), QString());
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "0");
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "0");
    EXPECT_TRUE(w.filesList.isEmpty());
    EXPECT_EQ(w.form().tableViewTongji->model(), nullptr);
    EXPECT_EQ(w.logText(), q("<br/>浏览目录……<br/><br/>已取消浏览目录。<br/><br/>"));
    EXPECT_EQ(w.form().txtShuzu->text(), "A1");
}

TEST(ExtractWindow, ScanShowsFileNamesAsText) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const QString dir = QString::fromStdString(testsupport::tempDir()) + "/a<b>&c";
    ASSERT_TRUE(QDir().mkpath(dir + "/empty"));
    for (const char* name : {"<i>x&amp;.xlsx", "plain.txt", "~$lock.xlsx", "b.Et"}) {
        QFile f(dir + "/" + q(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    scan(w, d, dir);
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "3");
    EXPECT_EQ(w.form().tbHBDirName->text(), dir);
    const QString log = w.form().txtJsJilu->toPlainText();
    EXPECT_TRUE(log.contains("<i>x&amp;.xlsx")) << log.toStdString();
    EXPECT_TRUE(w.logText().contains("&lt;i&gt;x&amp;amp;.xlsx<br/>"));
    EXPECT_TRUE(log.contains(q("已选目录：[") + dir + "]"));
    EXPECT_TRUE(log.contains("~$lock.xlsx"));

    // A folder without workbooks.
    scan(w, d, dir + "/empty");
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "0");
    EXPECT_TRUE(w.logText().endsWith(q("下共有xls、xlsx或et文件[0]个：<br/><br/>")));
    w.form().txtShuzu->setText("A1");
    w.form().btStartHeBing->click();
    EXPECT_EQ(d.last().text, q("请选择文件夹，或无xlsx文件。"));
}

TEST(ExtractWindow, ExtractionGrid) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    setUpExtraction(w);
    withoutSourceColumn(w);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w.lstColShuzu, (QStringList{"B2", "D2", "D3", "D4", "C3"}));
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columnCount(), 8);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(m->headerText(c), w.lstColShuzu[c]);
    for (int c = 5; c < 8; ++c) {
        EXPECT_FALSE(m->hasHeaderItem(c));
        EXPECT_EQ(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toInt(), c + 1);
    }
    using R = std::vector<std::string>;
    const std::vector<R> expected = {
        // u1.xlsx: its row, then strip 1 (scores >= 60), then strip 2 (one-character notes)
        {"85", "110101199001011234", "123", "45000", "85"},
        {"", "", "", "", "", "[2行]", "甲", "85"},
        {"", "", "", "", "", "[6行]", "", "60"},
        {"", "", "", "", "", "[2行]", "[2行]", "甲"},
        {"", "", "", "", "", "[4行]", "[4行]", "丙"},
        {"", "", "", "", "", "[5行]", "[5行]", "丁"},
        {"", "", "", "", "", "[6行]", "[6行]", ""},
        // u2.xls
        {"100", "12345678", "123456789", "12.5", "己"},
        {"", "", "", "", "", "[2行]", "戊", "100"},
        {"", "", "", "", "", "[5行]", "c5", "61"},
        {"", "", "", "", "", "[2行]", "[2行]", "戊"},
        {"", "", "", "", "", "[3行]", "[3行]", "己"},
        {"", "", "", "", "", "[4行]", "[4行]", "庚"},
        // U3.XLSX: D4 lies below its last row and stays empty; C3 after it is read
        {"70", "3", "", "", "壬"},
        {"", "", "", "", "", "[2行]", "辛", "70"},
        {"", "", "", "", "", "[2行]", "[2行]", "辛"},
        {"", "", "", "", "", "[3行]", "[3行]", "壬"},
        // the damaged workbook says why; the one without a second sheet was read: empty
        {"无法读取：不是可识别的表格文件格式"},
        {},
    };
    EXPECT_GRID(gridTexts(w), expected);
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "19");
    w.show();
    QApplication::processEvents();
    w.grab().save(QString::fromStdString(testsupport::tempDir()) + "/extract_grid.png");

    // The window's one-workbook readers give the same rows as the press.
    std::vector<extract::FilterCondition> conds;
    QString error;
    ASSERT_TRUE(extract::collectConditions(w.stripInputs(), &conds, &error));
    sheet::RowList again;
    for (const QString& f : w.filesList) {
        again.push_back(w.GetexcelData(f, 2, w.lstColShuzu));
        for (auto& r : w.GetexcelDataSX(f, 2, w.lstColShuzu, conds)) again.push_back(r);
    }
    EXPECT_EQ(again, *m->rows());
}

TEST(ExtractWindow, RefusalsInOrder) {
    struct Case {
        const char* name;
        bool scanned;
        const char* addresses;
        std::function<void(WinDuobiao&)> setUp;
        const char* button;  // "extract" or "gather"
        const char* message;
    } cases[] = {
        {"extract without folder", false, "C6", nullptr, "extract", "请选择文件夹，或无xlsx文件。"},
        {"gather without folder", false, "", nullptr, "gather", "请选择文件夹，或无xlsx文件。"},
        {"extract without addresses", true, " , \xEF\xBC\x8C", nullptr, "extract", "请添加筛选单元格名称。"},
        {"strip 1 empty filter letter", true, "C6",
         [](WinDuobiao& w) {
             tick(w.form().cbTiaojian11, w.form().txtXZname11, w.form().txtSXname11, w.form().txtBiaodashi11,
                  "", "", "x>1");
         },
         "extract", "筛选条件1中筛选列名须为26个字母之一。"},
        {"strip 2 detail AB, strip 1 unticked but bad", true, "C6",
         [](WinDuobiao& w) {
             w.form().txtSXname11->setText("AA");
             tick(w.form().cbTiaojian22, w.form().txtXZname22, w.form().txtSXname22, w.form().txtBiaodashi22,
                  "ab", "b", "x>1");
         },
         "extract", "筛选条件2中细则列名须为26个字母之一或空。"},
        {"strip 3 short expression", true, "C6",
         [](WinDuobiao& w) {
             tick(w.form().cbTiaojian11, w.form().txtXZname11, w.form().txtSXname11, w.form().txtBiaodashi11,
                  "", "b", "x>1");
             tick(w.form().cbTiaojian33, w.form().txtXZname33, w.form().txtSXname33, w.form().txtBiaodashi33,
                  "", "b", "x>");
         },
         "extract", "请填写筛选条件3中筛选表达式。"},
        {"strip 2 expression that no value can read", true, "C6",
         [](WinDuobiao& w) {
             tick(w.form().cbTiaojian22, w.form().txtXZname22, w.form().txtSXname22, w.form().txtBiaodashi22,
                  "", "b", "x>=20 and");
         },
         "extract",
         "筛选条件2的筛选表达式“x&gt;=20 and”不完整：写到末尾还缺少内容（如运算对象、右括号或引号）：x&gt;=20 and▲"},
        {"strip 1 expression with a character no condition holds", true, "C6",
         [](WinDuobiao& w) {
             tick(w.form().cbTiaojian11, w.form().txtXZname11, w.form().txtSXname11, w.form().txtBiaodashi11,
                  "", "b", "x<3 and x><b>");
         },
         "extract",
         "筛选条件1的筛选表达式“x&lt;3 and x&gt;&lt;b&gt;”有语法错误：第11个字符处的“&lt;”用得不对："
         "x&lt;3 and x&gt;▲&lt;b&gt;"},
        {"gather without identifier", true, ",", [](WinDuobiao& w) { w.form().txtHuizong->setText("b"); },
         "gather", "请添加筛选单元格名称。第1个单元格将作为汇总标识。"},
        {"gather without columns", true, "A2", [](WinDuobiao& w) { w.form().txtHuizong->setText(" ,, "); },
         "gather", "请填写汇总列名。"},
        {"gather from a sheet the first workbook lacks", true, "A2",
         [](WinDuobiao& w) {
             w.form().txtHuizong->setText("b");
             w.form().spinBoxJiaohuanRowA->setValue(3);
         },
         "gather", "汇总模板没有内容。"},
        {"gather with an empty letter", true, "A2",
         [](WinDuobiao& w) {
             w.form().txtHuizong->setText("d,,b");
             w.form().spinBoxJiaohuanRowA->setValue(2);
         },
         "gather", "没有汇总内容。"},
        {"gather with the identifier 6C", true, "6C,A2",
         [](WinDuobiao& w) { w.form().txtHuizong->setText("b"); }, "gather", "没有汇总内容。"},
    };
    for (const Case& c : cases) {
        ui::ScriptedDialogs d;
        WinDuobiao w;
        if (c.scanned) scan(w, d);
        // A grid from an earlier press is removed by a refused one.
        if (c.scanned) {
            w.form().txtShuzu->setText("A1");
            w.form().btStartHeBing->click();
            ASSERT_NE(w.form().tableViewTongji->model(), nullptr) << c.name;
        }
        w.form().txtShuzu->setText(q(c.addresses));
        if (c.setUp) c.setUp(w);
        d.clear();
        (std::string(c.button) == "extract" ? w.form().btStartHeBing : w.form().btStartHuizong)->click();
        ASSERT_EQ(d.calls.size(), 1u) << c.name;
        EXPECT_EQ(d.last().kind, "critical") << c.name;
        EXPECT_EQ(d.last().title, q("错误")) << c.name;
        EXPECT_EQ(d.last().text, q(c.message)) << c.name;
        EXPECT_EQ(w.form().tableViewTongji->model(), nullptr) << c.name;
        EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "0") << c.name;
    }
}

TEST(ExtractWindow, GatheringLayout) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    w.form().txtShuzu->setText("a2,z99");
    w.form().txtHuizong->setText(q("d\xEF\xBC\x8C b ,d"));  // D typed twice counts once
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHuizong->click();
    EXPECT_TRUE(d.of("critical").empty());
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->columnCount(), 10);
    const QStringList headers = {"",        "",        "",        "",        q("一中"),
                                 q("一中"), q("六中"), q("六中"), q("九中"), q("九中")};
    for (int c = 0; c < 10; ++c) {
        EXPECT_TRUE(m->hasHeaderItem(c));
        EXPECT_EQ(m->headerText(c), headers[c]);
    }
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "9");
    const auto g = gridTexts(w);
    ASSERT_EQ(g.size(), 9u);
    EXPECT_EQ(g[2], (std::vector<std::string>{"一中", "85", "甲", "110101199001011234", "85",
                                              "110101199001011234", "100", "12345678", "70", "3"}));
    EXPECT_EQ(g[8], (std::vector<std::string>{"", "", "", "", "", "", "2", "", "", ""}));
    // C1,Z99 gathers exactly as C1 alone, whatever follows the first address.
    EXPECT_EQ(w.lstColShuzu, (QStringList{"A2", "Z99"}));
}

namespace {
// Reads back the first sheet of a written workbook, each row up to its last value; numbers
// marked with '#', so "85" text and 85 number differ.
testsupport::Grid readBack(const QString& path) {
    return testsupport::readBackGrid(
        path.toStdString(),
        [](const sheet::CellValue& v) {
            return v.is_number() ? "#" + sheet::text_of(sheet::integral_collapse(v)) : sheet::text_of(v);
        },
        true);
}
}  // namespace

TEST(ExtractWindow, ExportReadBack) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    w.form().btDaochuXls->click();
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().kind, "about");
    EXPECT_EQ(d.last().title, q("不能导出"));
    EXPECT_EQ(d.last().text, q("没有数据，不能导出。"));

    scan(w, d);
    setUpExtraction(w);
    withoutSourceColumn(w);
    w.form().btStartHeBing->click();
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    // A cell the user changed is written as changed.
    m->setData(m->index(0, 1), q("3.25"), Qt::EditRole);

    const QString dir = QString::fromStdString(testsupport::tempDir());
    using R = std::vector<std::string>;
    const R title = {(tree() + q("(相同结构xlsx中单元格筛选)")).toStdString()};
    const R header = {"B2", "D2", "D3", "D4", "C3", "Column 5", "Column 6", "Column 7"};
    struct Case {
        bool changshi;
        R u1, u1Filter, u2;
    } cases[] = {
        {true,
         {"#85", "#3.25", "#123", "#45000", "#85"},
         {"", "", "", "", "", "[2行]", "甲", "#85"},
         {"#100", "#12345678", "123456789", "#12.5", "己"}},
        // Unticked, texts stay texts; the date at D4 stays the number it is, with its format.
        {false,
         {"85", "#3.25", "123", "#45000", "85"},
         {"", "", "", "", "", "[2行]", "甲", "85"},
         {"100", "12345678", "123456789", "#12.5", "己"}},
    };
    for (const Case& c : cases) {
        w.form().cbChangshi->setChecked(c.changshi);
        const QString path = dir + (c.changshi ? "/on.xlsx" : "/off.xlsx");
        d.clear();
        d.answerFile(path);
        w.form().btDaochuXls->click();
        ASSERT_EQ(d.of("saveFile").size(), 1u);
        const auto save = d.of("saveFile").front();
        EXPECT_EQ(save.title, q("单元格筛选导出为xlsx"));
        EXPECT_EQ(save.filter, q("Excel文件(*.xlsx)"));
        EXPECT_TRUE(QRegularExpression(q("/单元格筛选-\\d{20}\\.xlsx$")).match(save.text).hasMatch())
            << save.text.toStdString();
        EXPECT_EQ(d.last().kind, "information");
        EXPECT_EQ(d.last().title, q("单元格筛选导出为xlsx"));
        EXPECT_EQ(d.last().text, q("已保存为：") + path + q("，另有1个文件未能读取，见日志"));
        const auto rows = readBack(path);
        // 2 + 19 rows written; the last grid row is empty, so the sheet ends before it.
        ASSERT_EQ(rows.size(), 2u + 18u) << c.changshi;
        EXPECT_EQ(rows[19], R{"无法读取：不是可识别的表格文件格式"});
        EXPECT_EQ(rows[0], title);
        EXPECT_EQ(rows[1], header);
        EXPECT_EQ(rows[2], c.u1);
        EXPECT_EQ(rows[3], c.u1Filter);
        EXPECT_EQ(rows[8], (R{"", "", "", "", "", "[6行]", "[6行]"}));  // empty value text: empty cell
        EXPECT_EQ(rows[9], c.u2);
        EXPECT_EQ(rows[15], (c.changshi ? R{"#70", "#3", "", "", "壬"} : R{"70", "3", "", "", "壬"}));
    }
    // The export changed nothing in the window.
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "19");
    EXPECT_EQ(m->text(0, 1), q("3.25"));

    // Cancel: nothing written, nothing shown.
    d.clear();
    w.form().btDaochuXls->click();
    EXPECT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().kind, "saveFile");
    // A target that cannot be written: a critical message, the window as it was.
    d.clear();
    d.answerFile(dir + "/no/such/folder/x.xlsx");
    w.form().btDaochuXls->click();
    EXPECT_EQ(d.last().kind, "critical");
    EXPECT_EQ(d.last().title, q("错误"));
    EXPECT_EQ(d.last().text, q("无法保存文件“%1/no/such/folder/x.xlsx”：文件夹不存在").arg(dir));
    EXPECT_FALSE(QFile::exists(dir + "/no/such/folder/x.xlsx"));
}

TEST(ExtractWindow, GatheringExport) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    w.form().txtShuzu->setText("A2");
    w.form().txtHuizong->setText("b");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHuizong->click();
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/g.xlsx";
    d.answerFile(path);
    w.form().btDaochuXls->click();
    EXPECT_EQ(d.last().kind, "information");
    const auto rows = readBack(path);
    ASSERT_GE(rows.size(), 4u);
    using R = std::vector<std::string>;
    // Header row: empty over the template's four columns, then the identifiers; the grid's
    // first row repeats it.
    EXPECT_EQ(rows[1], (R{"", "", "", "", "一中", "六中", "九中"}));
    EXPECT_EQ(rows[2], rows[1]);
    EXPECT_EQ(rows[3], (R{"单位名称", "数值", "说明", "编号", "数值", "数值", "数值"}));
    EXPECT_EQ(rows[4], (R{"一中", "#85", "甲", "110101199001011234", "#85", "#100", "#70"}));
}

TEST(ExtractWindow, ClearEmptiesOnlyTheAddresses) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    w.form().txtShuzu->setText("A1");
    w.form().btStartHeBing->click();
    w.form().txtHuizong->setText("b");
    w.form().btClearHBfiles->click();
    EXPECT_EQ(w.form().txtShuzu->text(), QString());
    EXPECT_EQ(w.form().txtHuizong->text(), "b");
    EXPECT_EQ(w.filesList.size(), 5);
    EXPECT_NE(w.form().tableViewTongji->model(), nullptr);
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "5");
}

namespace {
// Writes bytes to a path given as the file system's own bytes (the name need not be UTF-8).
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(bool(out)) << path;
}
std::string fixtureBook(const char* rel) {
    return testsupport::readFile(testsupport::fixture(std::string("extract/tree/") + rel));
}
// What an office program leaves beside a workbook it has open: a small file of its own
// making, named like the workbook with "~$" in front.
std::string lockFileBytes() {
    std::string b(
        "\x0d"
        "Administrator",
        14);
    b.resize(162, ' ');
    return b;
}
// The log line the window writes for a workbook it could not read.
QString unreadableLine(const QString& name, const std::string& path) {
    return ui::unreadableLogLine(name, QString::fromStdString(sheet::open_workbook(path).message)) + "<br/>";
}
}  // namespace

// Each address and each condition stands on its own: an address that names no cell (an
// empty piece, a row below the sheet) leaves only its own place empty, a filter column the
// sheet lacks silences only its own condition, and a detail column the sheet lacks keeps the
// passing rows with an empty detail.
TEST(ExtractWindow, EachAddressAndConditionStandsAlone) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    w.form().txtShuzu->setText("a2,,b2,d9,c2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    tick(w.form().cbTiaojian11, w.form().txtXZname11, w.form().txtSXname11, w.form().txtBiaodashi11, "", "z",
         "x>0");
    tick(w.form().cbTiaojian22, w.form().txtXZname22, w.form().txtSXname22, w.form().txtBiaodashi22, "y", "b",
         "x>=60");
    w.form().rbAnShuzhi22->setChecked(true);
    tick(w.form().cbTiaojian33, w.form().txtXZname33, w.form().txtSXname33, w.form().txtBiaodashi33, "c", "b",
         "x>=100");
    w.form().rbAnShuzhi33->setChecked(true);
    withoutSourceColumn(w);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columnCount(), 8);
    EXPECT_EQ(m->headerText(1), QString());
    using R = std::vector<std::string>;
    const std::vector<R> expected = {
        {"一中", "", "85", "", "甲"},
        {"", "", "", "", "", "[2行]", "", "85"},
        {"", "", "", "", "", "[6行]", "", "60"},
        {"六中", "", "100", "", "戊"},
        {"", "", "", "", "", "[2行]", "", "100"},
        {"", "", "", "", "", "[5行]", "", "61"},
        {"", "", "", "", "", "[2行]", "戊", "100"},
        {"九中", "", "70", "", "辛"},
        {"", "", "", "", "", "[2行]", "", "70"},
        {"无法读取：不是可识别的表格文件格式"},
        {},
    };
    EXPECT_GRID(gridTexts(w), expected);
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "11");
}

// A workbook that cannot be read gets one log line naming it and saying why, in walk order,
// from the extraction and from the gathering alike; one that lacks the chosen sheet is read
// and gets none.
TEST(ExtractWindow, UnreadableWorkbooksAreNamedInTheLog) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d);
    const QString scanned = w.logText();
    const QString line =
        unreadableLine("broken.xlsx", testsupport::fixture("extract/tree/sub/deeper/deepest/broken.xlsx"));
    EXPECT_TRUE(line.contains(q("文件[broken.xlsx]无法读取：")));
    EXPECT_GT(line.size(), q("文件[broken.xlsx]无法读取：<br/>").size());  // a reason follows

    w.form().txtShuzu->setText("A2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w.logText(), scanned + line);
    EXPECT_TRUE(w.form().txtJsJilu->toPlainText().contains(q("文件[broken.xlsx]无法读取：")));
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), "5");  // its empty row is still there

    w.form().txtHuizong->setText("b");
    w.form().btStartHuizong->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w.logText(), scanned + line + line);
}

// An office lock file or a damaged file listed before the first good workbook no longer ends
// the gathering: the template is the first workbook that can be read, and the files passed
// over are named in the log (escaped) in walk order.
TEST(ExtractWindow, GatheringPassesOverUnreadableWorkbooksAhead) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    // A folder's own files come before its sub-folders, so both unreadable files are first.
    writeBytes(root + "/~$u1.xlsx", lockFileBytes());
    writeBytes(root + "/<b>&damaged.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 cut short");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/sub/more")));
    writeBytes(root + "/sub/u1.xlsx", fixtureBook("u1.xlsx"));
    writeBytes(root + "/sub/more/u2.xls", fixtureBook("sub/u2.xls"));
    scan(w, d, QString::fromStdString(root));
    ASSERT_EQ(w.filesList.size(), 4);
    const QString scanned = w.logText();

    w.form().txtShuzu->setText("A2");
    w.form().txtHuizong->setText("b");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHuizong->click();
    EXPECT_TRUE(d.of("critical").empty()) << (d.calls.empty() ? "" : d.last().text.toStdString());
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->columnCount(), 6);
    EXPECT_EQ(m->headerText(4), q("一中"));
    EXPECT_EQ(m->headerText(5), q("六中"));
    const auto g = gridTexts(w);
    ASSERT_GE(g.size(), 3u);
    EXPECT_EQ(g[2], (std::vector<std::string>{"一中", "85", "甲", "110101199001011234", "85", "100"}));

    QString lines;
    for (int i = 0; i < 2; ++i) {
        const QString name = QFileInfo(w.filesList[i]).fileName();
        lines += unreadableLine(name, w.filesList[i].toStdString());
    }
    EXPECT_EQ(w.logText(), scanned + lines);
    EXPECT_TRUE(w.logText().contains(q("文件[&lt;b&gt;&amp;damaged.xls]无法读取：")));
    EXPECT_TRUE(w.logText().contains(q("文件[~$u1.xlsx]无法读取：")));

    // The extraction over the same list: their rows say why, the others are read.
    w.form().btStartHeBing->click();
    const auto e = gridTexts(w);
    ASSERT_EQ(e.size(), 4u);
    // Each row starts with its workbook's path below the folder.
    for (int i = 0; i < 2; ++i) {
        const std::string why = sheet::open_workbook(w.filesList[i].toStdString()).message;
        const std::string name = QFileInfo(w.filesList[i]).fileName().toStdString();
        EXPECT_EQ(e[std::size_t(i)], (std::vector<std::string>{name, "无法读取：" + why}));
    }
    EXPECT_EQ(e[2], (std::vector<std::string>{"sub/u1.xlsx", "一中"}));
    EXPECT_EQ(e[3], (std::vector<std::string>{"sub/more/u2.xls", "六中"}));
    EXPECT_EQ(w.logText(), scanned + lines + lines);
}

#ifndef _WIN32  // no Windows file name holds a line break or a byte that is not UTF-8
// A file whose name is not UTF-8 (here the GBK bytes of 报表, as a zip made on another
// system leaves them) is listed in a readable form and read by the bytes the file system gave.
TEST(ExtractWindow, NamesThatAreNotUtf8AreReadByTheirOwnBytes) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    const std::string name = "\xB1\xA8\xB1\xED<1>.xlsx";
    writeBytes(root + "/" + name, fixtureBook("u1.xlsx"));
    scan(w, d, QString::fromStdString(root));
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "1");
    const QString readable = q("\\xB1\\xA8\\xB1\\xED<1>.xlsx");
    ASSERT_EQ(w.filesList, QStringList{QString::fromStdString(root) + "/" + readable});
    EXPECT_TRUE(w.logText().endsWith(ui::esc(readable) + "<br/>")) << w.logText().toStdString();
    EXPECT_TRUE(w.form().txtJsJilu->toPlainText().contains(readable));
    const QString scanned = w.logText();

    w.form().txtShuzu->setText("A2,B2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHeBing->click();
    // The source column shows the name in the same readable form.
    EXPECT_GRID(gridTexts(w), (testsupport::Grid{{readable.toStdString(), "一中", "85"}}));
    EXPECT_EQ(w.logText(), scanned);  // nothing unreadable
    // The window's own reader takes the listed path.
    EXPECT_EQ(w.GetexcelData(w.filesList[0], 2, w.lstColShuzu).size(), 2u);

    w.form().txtHuizong->setText("b");
    w.form().btStartHuizong->click();
    EXPECT_TRUE(d.of("critical").empty());
    ASSERT_NE(ui::tableModel(w.form().tableViewTongji), nullptr);
    EXPECT_EQ(ui::tableModel(w.form().tableViewTongji)->headerText(4), q("一中"));
}
#endif

// "The N-th sheet" counts the sheets as the user sees their tabs: a dialog sheet before the
// data is one of them (a chart sheet is not), in the extraction and in the gathering.
TEST(ExtractWindow, TheChosenSheetCountsADialogSheetBeforeIt) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    // Tabs: Dialog1 (dialog sheet), Chart1 (chart sheet), 数据 (姓名/分数, 一中/85).
    writeBytes(root + "/dialog_first.xls",
               testsupport::readFile(testsupport::fixture("xls/dialog_first.xls")));
    scan(w, d, QString::fromStdString(root));
    ASSERT_EQ(w.filesList.size(), 1);

    w.form().txtShuzu->setText("A2,B2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_GRID(gridTexts(w), (testsupport::Grid{{"dialog_first.xls", "一中", "85"}}));

    w.form().txtHuizong->setText("b");
    w.form().btStartHuizong->click();
    EXPECT_TRUE(d.of("critical").empty());
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->columnCount(), 3);  // the template's two columns, then the workbook's block
    EXPECT_EQ(m->headerText(2), q("一中"));
    EXPECT_EQ(gridTexts(w)[2], (std::vector<std::string>{"一中", "85", "85"}));

    // The dialog sheet itself is the first sheet: it holds no cells.
    w.form().spinBoxJiaohuanRowA->setValue(1);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_GRID(gridTexts(w), (testsupport::Grid{{"dialog_first.xls", "", ""}}));
}

// A workbook with a stray cell in the last row and column of the format (65,536 x 256, two
// cells) is read, not named in the log as unreadable: its cells are extracted.
TEST(ExtractWindow, AStrayCellFarAwayDoesNotMakeTheWorkbookUnreadable) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    writeBytes(root + "/huge_area.xls", testsupport::readFile(testsupport::fixture("xls/huge_area.xls")));
    scan(w, d, QString::fromStdString(root));
    ASSERT_EQ(w.filesList.size(), 1);
    const QString scanned = w.logText();

    w.form().txtShuzu->setText("A1,B2");
    w.form().spinBoxJiaohuanRowA->setValue(1);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_GRID(gridTexts(w), (testsupport::Grid{{"huge_area.xls", "1", ""}}));
    EXPECT_EQ(w.logText(), scanned);  // nothing unreadable
}

// A workbook saved with the default password (the structure protection of desktop suites)
// is read in the scan, the extraction and the gathering as if it were not encrypted, without
// a question; one that needs a password of its own is named in the log with the reason.
TEST(ExtractWindow, WorkbookWithTheDefaultPasswordIsReadWithoutAQuestion) {
    const QString plainTree = QString::fromStdString(testsupport::copyTree(tree().toStdString()));
    const QString encTree = QString::fromStdString(
        testsupport::copyTree(tree().toStdString(), {{"sub/u2.xls", "extract/u2_default_password.xls"}}));
    struct Run {
        QString scanLog, extractLog, gatherLog;
        std::vector<std::vector<std::string>> extracted, gathered;
        std::vector<ui::ScriptedDialogs::Call> calls;
    };
    auto run = [](const QString& folder) {
        Run r;
        ui::ScriptedDialogs d;
        WinDuobiao w;
        scan(w, d, folder);
        r.scanLog = QString(w.logText()).replace(folder, "TREE");
        setUpExtraction(w);
        w.form().btStartHeBing->click();
        r.extractLog = QString(w.logText()).replace(folder, "TREE");
        r.extracted = gridTexts(w);
        w.form().txtShuzu->setText("a2");
        w.form().txtHuizong->setText("b,d");
        w.form().btStartHuizong->click();
        r.gatherLog = QString(w.logText()).replace(folder, "TREE");
        r.gathered = gridTexts(w);
        r.calls = d.calls;
        return r;
    };
    const Run plain = run(plainTree), enc = run(encTree);
    ASSERT_EQ(plain.extracted.size(), 19u);
    EXPECT_EQ(enc.extracted, plain.extracted);
    EXPECT_EQ(enc.gathered, plain.gathered);
    EXPECT_EQ(enc.scanLog, plain.scanLog);
    EXPECT_EQ(enc.extractLog, plain.extractLog);
    EXPECT_EQ(enc.gatherLog, plain.gatherLog);
    // Only the folder dialog: no question about a password, no message.
    ASSERT_EQ(enc.calls.size(), 1u);
    EXPECT_EQ(enc.calls[0].kind, "chooseFolder");

    // The same workbook under a password of its own: its row and the log say why.
    const QString pwTree = QString::fromStdString(
        testsupport::copyTree(tree().toStdString(), {{"sub/u2.xls", "xls/password.xls"}}));
    ui::ScriptedDialogs d;
    WinDuobiao w;
    scan(w, d, pwTree);
    w.form().txtShuzu->setText("A2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHeBing->click();
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_TRUE(w.logText().contains(ui::unreadableLogLine("u2.xls", q("需要密码"))))
        << w.logText().toStdString();
    EXPECT_EQ(gridTexts(w)[1], (std::vector<std::string>{"sub/u2.xls", "无法读取：需要密码"}));
}

namespace {
// A copy of a workbook of the fixture tree at path, folders made as needed.
void copyBook(const char* rel, const std::string& path) {
    std::filesystem::create_directories(testsupport::fsPath(path).parent_path());
    writeBytes(path, fixtureBook(rel));
}
}  // namespace

// A result of this program saved into the folder, and a save's temporary folder, are not
// listed: each named in the log where the walk met it, then counted.
TEST(ExtractWindow, OwnOutputsAndSaveTemporariesAreNotListed) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    copyBook("u1.xlsx", root + "/单元格筛选-1.xlsx");
    copyBook("u1.xlsx", root + "/sub/u1.xlsx");
    copyBook("u1.xlsx", root + "/sub/deeper/.单元格筛选.xlsx.00c0ffee.tmp/单元格筛选.xlsx");
    w.listing.isOwnOutput = [](const std::string& path) {
        return path.find("单元格筛选-") != std::string::npos;
    };
    scan(w, d, QString::fromStdString(root));
    EXPECT_EQ(w.filesList, QStringList{QString::fromStdString(root) + "/sub/u1.xlsx"});
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "1");
    EXPECT_TRUE(w.logText().endsWith(
        q("[1]个：<br/><br/>文件[单元格筛选-1.xlsx]是本程序输出的结果，未列入<br/>u1.xlsx<br/>"
          "文件夹[.单元格筛选.xlsx.00c0ffee.tmp]是本程序未完成的保存留下的临时文件夹，未列入<br/>"
          "本程序输出的文件[2]个，未列入<br/>")))
        << w.logText().toStdString();
    // Not left out: the export's message adds nothing.
    w.form().txtShuzu->setText("A2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    w.form().btStartHeBing->click();
    const QString path = QString::fromStdString(testsupport::tempDir()) + "/e.xlsx";
    d.answerFile(path);
    w.form().btDaochuXls->click();
    EXPECT_EQ(d.last().text, q("已保存为：") + path);
}

// A folder the scan cannot enter is named with the reason and counted; the export after an
// extraction or a gathering says that inputs were left out, the unreadable workbooks with them.
TEST(ExtractWindow, FoldersThatCannotBeEnteredAreNamedAndToldAtTheExport) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    copyBook("u1.xlsx", root + "/u1.xlsx");
    writeBytes(root + "/坏.xlsx", "damaged");
    std::string deep = root + "/深";
    for (int i = 0; i < sheet::kMaxFolderDepth; ++i) deep += "/d";
    copyBook("sub/u2.xls", deep + "/u2.xls");
    scan(w, d, QString::fromStdString(root));
    EXPECT_EQ(w.form().tbHBDirFilNums->text(), "2");
    const QString deepLine =
        q("文件夹[") + ui::esc(QString::fromStdString(deep)) + q("]无法打开：文件夹层级超过256层<br/>");
    EXPECT_TRUE(w.logText().contains(deepLine)) << w.logText().toStdString();
    EXPECT_TRUE(w.logText().endsWith(q("无法打开的文件夹[1]个，其中的文件未列入<br/>")))
        << w.logText().toStdString();

    const QString path = QString::fromStdString(testsupport::tempDir()) + "/e.xlsx";
    w.form().txtShuzu->setText("A2");
    w.form().spinBoxJiaohuanRowA->setValue(2);
    for (QPushButton* press : {w.form().btStartHeBing, w.form().btStartHuizong}) {
        w.form().txtHuizong->setText("b");
        press->click();
        d.clear();
        d.answerFile(path);
        w.form().btDaochuXls->click();
        EXPECT_EQ(d.last().text,
                  q("已保存为：") + path + q("，另有1个文件未能读取、1个文件夹无法打开，见日志"))
            << press->objectName().toStdString();
    }
    // A press the window refuses leaves no grid, and no note for a later one.
    w.form().txtHuizong->setText("");
    w.form().btStartHuizong->click();
    w.form().btDaochuXls->click();
    EXPECT_EQ(d.last().text, q("没有数据，不能导出。"));
}

// What the sheet cannot hold is refused before the workbooks are read: a gathering whose
// first workbook is already nearly as wide as a sheet, an extraction of more cells than a
// sheet has columns.
TEST(ExtractWindow, ResultsBeyondTheSheetAreRefusedBeforeReading) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    const std::string root = testsupport::tempDir();
    // Tab-separated text under a workbook's name, 16,383 columns wide, then two workbooks.
    writeBytes(root + "/宽.xls",
               "标识" + std::string(16382, '\t') + "最后\n一" + std::string(16382, '\t') + "x\n");
    copyBook("u1.xlsx", root + "/sub/u1.xlsx");
    copyBook("sub/u2.xls", root + "/sub/u2.xls");
    scan(w, d, QString::fromStdString(root));
    ASSERT_EQ(w.filesList.size(), 3);
    ASSERT_EQ(QFileInfo(w.filesList[0]).fileName(), q("宽.xls"));
    const QString scanned = w.logText();
    w.form().txtShuzu->setText("A1");
    w.form().txtHuizong->setText("b");
    d.clear();
    w.form().btStartHuizong->click();
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().kind, "critical");
    EXPECT_EQ(d.last().text, q("汇总3个工作簿需要16386列，超出工作表的范围（最多1048576行、16384列）。"));
    EXPECT_EQ(w.form().tableViewTongji->model(), nullptr);

    // Empty places between commas count as addresses (the field holds 32,767 characters); the
    // source column is one more.
    w.form().txtShuzu->setText("A1" + QString(16380, ',') + "A1");
    d.clear();
    w.form().btStartHeBing->click();
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().text,
              q("提取16381个单元格的结果需要16385列，超出工作表的范围（最多1048576行、16384列）。"));
    EXPECT_EQ(w.form().tableViewTongji->model(), nullptr);
    withoutSourceColumn(w);
    w.form().txtShuzu->setText("A1" + QString(16381, ',') + "A1");
    d.clear();
    w.form().btStartHeBing->click();
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().text,
              q("提取16382个单元格的结果需要16385列，超出工作表的范围（最多1048576行、16384列）。"));
    EXPECT_EQ(w.form().tableViewTongji->model(), nullptr);
    EXPECT_EQ(w.logText(), scanned);  // nothing was read
}
