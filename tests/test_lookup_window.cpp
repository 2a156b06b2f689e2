// The two-table window driven offscreen through the dialogs seam: loading A and B, label
// buttons, the comparison with its four workbooks, the lookup with conditions, ranges and
// policies, and every refusal with its message. Written workbooks are read back cell by cell.
#include <gtest/gtest.h>

#include <QTest>
#include <QtWidgets>

#include <QXmlStreamReader>
#include <functional>

#include "ui/dialogs.h"
#include "ui/table.h"
#include "tests/support/scripted_dialogs.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/readback.h"
#include "support/encrypt_package.h"
#include "support/test_support.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "ui/password.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using sheet::CellValue;
using Rows = testsupport::Grid;

namespace {

// Decodes the literal as UTF-8, since the labels, keys and messages compared here are largely
// Chinese and must match the window's texts character for character.
QString Q(const char* s) { return QString::fromUtf8(s); }
std::string fx(const char* name) { return testsupport::fixture(std::string("lookup/") + name); }

// A value as a test compares it: numbers by their double, texts by their characters.
std::string repr(const CellValue& v) {
    switch (v.kind()) {
    case CellValue::Kind::Empty: return "";
    case CellValue::Kind::Text: return "t:" + std::string(v.text_view());
    case CellValue::Kind::Decimal: return "n:" + sheet::decimal_text(v.decimal_value());
    case CellValue::Kind::Integer:
        return "n:" +
               (v.is_small_integer() ? sheet::decimal_text(double(v.small_integer())) : v.integer_digits());
    }
    return "?";
}

// Trailing empty cells are cut from each row, so rows that differ only in padding at the right
// compare equal. Empty cells before a value stay: two blanks followed by a4 remain three entries.
// A row of blanks becomes an empty row but still counts as a row.
Rows reprRows(const sheet::RowList& rows) {
    Rows out;
    for (const auto& r : rows) {
        std::vector<std::string> o;
        for (const auto& v : r) o.push_back(repr(v));
        while (!o.empty() && o.back().empty()) o.pop_back();
        out.push_back(o);
    }
    return out;
}

// Every cell of the first sheet of a written workbook, each row up to its last value.
Rows readBack(const QString& path) { return testsupport::readBackGrid(path.toStdString(), repr, true); }

// Cells written as text ("t:...") or as numbers ("n:...").
std::vector<std::string> T(std::initializer_list<const char*> cells) { return {cells.begin(), cells.end()}; }

class Window : public ::testing::Test {
protected:
    // Stands in for the user. A test queues answers before the click that needs them, because
    // click() runs the handler to its end before it returns. Afterwards the boxes shown are read
    // back through of(), last() and calls. With no file answer queued a chooser counts as
    // cancelled, and several tests rely on that. Declared before w, so it is built first and
    // destroyed last.
    ui::ScriptedDialogs d;
    std::unique_ptr<Win2biaoFind> w = std::make_unique<Win2biaoFind>();
    QString dir = QString::fromStdString(testsupport::tempDir());

    void SetUp() override {
        w->show();  // clicks on label buttons reach only shown widgets
        QApplication::processEvents();
    }

    void loadA(const std::string& path, int labelRow = 1, int dataRow = 2) {
        w->form().spinBoxAbN1->setValue(labelRow);
        w->form().spinBoxAbN2->setValue(dataRow);
        d.answerConfirm(true);
        d.answerFile(QString::fromStdString(path));
        w->form().btDaoruAbiao->click();
    }
    void loadB(const std::string& path, int labelRow = 4, int dataRow = 6) {
        w->form().spinBoxBbN1->setValue(labelRow);
        w->form().spinBoxBbN2->setValue(dataRow);
        d.answerConfirm(true);
        d.answerFile(QString::fromStdString(path));
        w->form().btDaoruBbiao->click();
    }
    void typeA(const char* list) {
        w->form().txtShuZuA->setText(Q(list));
        w->form().btDaoruShuZuA->click();
    }
    QRadioButton* labelButton(QWidget* panel, const char* label) {
        for (auto* rb : panel->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (rb->text() == Q(label)) return rb;
        return nullptr;
    }
    // Selects a label by clicking its radio button, then presses a button.
    void pickAndPress(QWidget* panel, const char* label, QAbstractButton* button) {
        QRadioButton* rb = labelButton(panel, label);
        ASSERT_NE(rb, nullptr) << label;
        QApplication::processEvents();  // a new button appears once the event loop runs
        QTest::mouseClick(rb, Qt::LeftButton);
        ASSERT_TRUE(rb->isChecked()) << label;
        button->click();
    }
    // Selects a label in a panel's list of labels (a table of thousands of labels): narrows
    // the list to the label by the field above it and clicks it; then presses a button.
    void pickInList(QWidget* panel, const QString& label, QAbstractButton* button) {
        auto* list = panel->findChild<QListView*>();
        auto* filter = panel->findChild<QLineEdit*>();
        ASSERT_NE(list, nullptr) << label.toStdString();
        ASSERT_NE(filter, nullptr);
        filter->setText(label);
        QApplication::processEvents();
        QModelIndex hit;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == label) hit = list->model()->index(r, 0);
        ASSERT_TRUE(hit.isValid()) << label.toStdString();
        list->scrollTo(hit);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(hit).center());
        button->click();
    }
    // The message of the last critical box ("" when none since clear()).
    QString lastCritical() {
        auto c = d.of("critical");
        return c.empty() ? QString() : c.back().text;
    }
    void setupLookup(const char* a1, const char* b2, std::initializer_list<const char*> returns) {
        pickAndPress(w->form().PnlRBLSZDLabelsA, a1, w->form().btSetAParam1);
        pickAndPress(w->form().PnlRBLSZDLabelsB, b2, w->form().btSetBParam2);
        for (const char* r : returns) pickAndPress(w->form().PnlRBLSZDLabelsB, r, w->form().btSetBParam3);
    }
    // Confirms the lookup and saves to name; returns the path.
    QString runLookup(const char* name) {
        QString path = dir + "/" + Q(name);
        d.clear();
        d.answerConfirm(true);
        d.answerFile(path);
        w->form().btOutVlkupTbl->click();
        return path;
    }
    std::string plainResult() {
        QString t = w->form().tbABresult->toPlainText();
        t.replace(QChar(0x2028), QLatin1Char('\n'));
        return t.toStdString();
    }
};

}  // namespace

TEST_F(Window, StartsEmptyWithItsStartValues) {
    EXPECT_EQ(w->windowTitle(), Q("两表查找(模拟VLOOKUP函数)"));
    EXPECT_EQ(w->objectName(), Q("Frame"));
    EXPECT_EQ(w->maximumSize(), QSize(1280, 720));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w->form().tbABnum->text(), Q("0"));
    EXPECT_EQ(w->form().tbBBnum->text(), Q("0"));
    for (QLabel* l : {w->form().tbABijiao, w->form().tbBBijiao, w->form().tbAParam1, w->form().tbBParam2,
                      w->form().tbBParam3})
        EXPECT_TRUE(l->text().isEmpty());
    EXPECT_TRUE(w->form().txtShuZuA->text().isEmpty());
    EXPECT_EQ(w->form().txtVlkNoFind->text(), Q("未找到"));
    EXPECT_EQ(w->form().spinBoxVlpupRow1->value(), 1000);
    EXPECT_EQ(w->form().spinBoxVlpupRow2->value(), 999999);
    EXPECT_EQ(w->form().spinBoxAbN1->value(), 1);
    EXPECT_EQ(w->form().spinBoxAbN2->value(), 2);
    EXPECT_EQ(w->form().spinBoxBbN1->value(), 4);
    EXPECT_EQ(w->form().spinBoxBbN2->value(), 6);
    EXPECT_EQ(w->form().spinBoxAbN1->maximum(), 10);
    EXPECT_EQ(w->form().spinBoxBbN2->maximum(), 11);
    EXPECT_TRUE(w->form().rb1AllRow->isChecked());
    EXPECT_FALSE(w->form().cbAbiaoTiaojian->isChecked());
    EXPECT_FALSE(w->form().cbBbiaoTiaojian->isChecked());
    EXPECT_EQ(w->form().tableViewA->model(), nullptr);
    EXPECT_EQ(w->form().tableViewB->model(), nullptr);
    EXPECT_TRUE(w->form().tbABresult->isReadOnly());

    // Every button of the form: its text and whether the form marks it as a default button.
    struct B {
        const char* name;
        const char* text;
        bool isDefault;
    } buttons[] = {
        {"btDaoruAbiao", "加载外部A表", true},
        {"btDaoruShuZuA", " 加载数组 ", true},
        {"btClearAbiao", " 清除A表 ", true},
        {"btDaoruBbiao", "加载外部B表", true},
        {"btClearBbiao", " 清除B表 ", true},
        {"btDouhao", "逗号↓", false},
        {"btSetABijiao", "设置A表比较标签", true},
        {"btQuxiaoABijiao", "取消A标签", true},
        {"btSetBBijiao", "设置B表比较标签", true},
        {"btQuxiaoBBijiao", "取消B标签", true},
        {"btABijiaoChachong", "对A表比较标签值查重", true},
        {"btBBijiaoChachong", "对B表比较标签值查重", true},
        {"btStartBijiaoLB", "（根据比较标签）开始查找两表不同↑", true},
        {"btOut4AB", "   输出四张表   ", true},
        {"btSetAParam1", "设置A表查找标签1", true},
        {"btQuxiaoAParam1", "取消A表查找标签1", true},
        {"btSetBParam2", "设置B表比对标签2", true},
        {"btQuxiaoBParam2", "取消比对标签2", true},
        {"btSetBParam3", "设置B表返回标签3", true},
        {"btQuxiaoBParam3", "取消标签3", true},
        {"btVlkNoFind", "未找到", false},
        {"btOutVlkupTbl", "  查找并输出结果表  ", true},
        {"btInsertABiaoqian", "插入A表【标签】", false},
        {"btClearABiaoqian", "清空", false},
        {"btShuoming1", "说明", false},
        {"btInsertBBiaoqian", "插入B表【标签】", false},
        {"btClearBBiaoqian", "清空", false},
        {"btShuoming2", "说明", false},
    };
    EXPECT_EQ(w->findChildren<QPushButton*>().size(), int(std::size(buttons)));
    // Which buttons the form marks as default (Qt keeps only one of them default at a time).
    QSet<QString> formDefaults;
    {
        QFile f(QString(MARROWIN_SOURCE_DIR) + "/tools/lookup/Win2biaoFind.ui");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader x(&f);
        QStringList widgets;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("widget"))
                widgets << x.attributes().value("name").toString();
            if (x.isEndElement() && x.name() == QLatin1String("widget")) widgets.removeLast();
            if (x.isStartElement() && x.name() == QLatin1String("property") &&
                x.attributes().value("name") == QLatin1String("default")) {
                x.readNextStartElement();
                if (x.readElementText() == QLatin1String("true")) formDefaults << widgets.last();
            }
        }
    }
    EXPECT_EQ(formDefaults.size(), 20);
    for (const auto& b : buttons) {
        auto* pb = w->findChild<QPushButton*>(Q(b.name));
        ASSERT_NE(pb, nullptr) << b.name;
        EXPECT_EQ(pb->text(), Q(b.text)) << b.name;
        EXPECT_EQ(formDefaults.contains(Q(b.name)), b.isDefault) << b.name;
        EXPECT_TRUE(pb->styleSheet().contains("border-color: rgb(89, 173, 229);")) << b.name;
    }
}

TEST_F(Window, ScreenshotAsItStarts) {
    w->show();
    QApplication::processEvents();
    // The picture is left in the temporary folder for a person to look at, and the next run
    // overwrites it. The test itself compares no pixels; it only requires that the window can be
    // drawn and the image saved.
    const QString png = QDir::tempPath() + "/lookup_window.png";
    EXPECT_TRUE(w->grab().save(png));
}

TEST_F(Window, LoadsAFromXlsxAndBFromXls) {
    loadA(fx("a.xlsx"));
    ASSERT_EQ(d.of("confirm").size(), 1u);
    EXPECT_EQ(d.of("confirm")[0].title, Q("确认标签行、数据行"));
    EXPECT_EQ(d.of("confirm")[0].text,
              Q("将根据您填写的第1行为标签名、第2行开始为数据 对外部A表文件进行解析。 确定继续吗？"));
    ASSERT_EQ(d.of("openFile").size(), 1u);
    EXPECT_EQ(d.of("openFile")[0].title, Q("打开表格文件"));
    EXPECT_EQ(d.of("openFile")[0].filter, Q("表格文件(*.xls *.xlsx *.et)"));
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    EXPECT_EQ(w->lstAbHeader, QStringList({"编号", "姓名", "身份证号", "年龄", "部门"}));
    EXPECT_EQ(w->dicABHeadAtNum.at("年龄"), 3);
    ASSERT_NE(w->itemModelA, nullptr);
    EXPECT_EQ(w->itemModelA->rowCount(), 10);
    EXPECT_EQ(w->itemModelA->text(2, 2), Q("11010119700303345X"));
    EXPECT_EQ(w->itemModelA->text(0, 0), Q("1"));  // number 1.0 after try-number
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5);

    d.clear();
    loadB(fx("b.xls"));  // label row 4, data from row 6: titles and the note are skipped
    EXPECT_EQ(d.of("confirm")[0].text,
              Q("将根据您填写的第4行为标签名、第6行开始为数据 对外部B表文件进行解析。 确定继续吗？"));
    EXPECT_EQ(w->form().tbBBnum->text(), Q("8"));
    EXPECT_EQ(w->lstBbHeader, QStringList({"身份证号", "姓名", "电话", "工资"}));
    EXPECT_EQ(w->itemModelB->text(0, 3), Q("6100.5"));
    EXPECT_EQ(w->itemModelB->text(1, 3), Q("5200"));
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_TRUE(d.of("password").empty());  // a workbook without a password asks for none
}

// ---- encrypted workbooks: the password question ----

class PasswordWindow : public Window {
protected:
    const QString password = Q("密码<b>&123");
    QString path;
    void SetUp() override {
        Window::SetUp();
        // a.xlsx encrypted with the password, under a name that must be escaped.
        path = dir + Q("/加密<i>&表.xlsx");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string enc =
            testsupport::encrypt_package(testsupport::readFile(fx("a.xlsx")), password.toStdString(), 1000);
        f.write(enc.data(), qint64(enc.size()));
    }
    // No title or text of any dialog shows the password, whole or escaped.
    void expectPasswordNeverShown() {
        for (const auto& c : d.calls) {
            EXPECT_FALSE(c.title.contains(Q("123")) || c.text.contains(Q("123"))) << c.kind.toStdString();
            EXPECT_FALSE(c.text.contains(Q("wrong"))) << c.kind.toStdString();
        }
        EXPECT_FALSE(w->windowTitle().contains(Q("123")));
        EXPECT_FALSE(w->form().tbABresult->toPlainText().contains(Q("123")));
    }
};

TEST_F(PasswordWindow, TheRightPasswordLoadsTheTable) {
    d.answerPassword(password);
    loadA(path.toStdString());
    QApplication::processEvents();
    ASSERT_EQ(d.of("password").size(), 1u);
    EXPECT_EQ(d.of("password")[0].title, Q("输入密码"));
    EXPECT_EQ(d.of("password")[0].text, Q("文件“加密&lt;i&gt;&amp;表.xlsx”有密码保护，请输入打开密码："));
    EXPECT_EQ(ui::shownText(d.of("password")[0].text),
              Q("文件“加密<i>&表.xlsx”有密码保护，请输入打开密码："));
    EXPECT_EQ(d.of("password")[0].parent, w.get());
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    EXPECT_EQ(w->lstAbHeader, QStringList({"编号", "姓名", "身份证号", "年龄", "部门"}));
    EXPECT_EQ(w->itemModelA->text(2, 2), Q("11010119700303345X"));
    // B likewise, with its own label and data rows.
    d.clear();
    d.answerPassword(password);
    loadB(path.toStdString(), 1, 2);
    QApplication::processEvents();
    EXPECT_EQ(d.of("password").size(), 1u);
    EXPECT_EQ(w->form().tbBBnum->text(), Q("10"));
    expectPasswordNeverShown();
}

// A real file (agile encryption, AES-256 and SHA-512, written by a desktop suite) as B.
TEST_F(PasswordWindow, ACorpusWorkbookSavedWithAPassword) {
    const std::string file =
        testsupport::corpusDir() + "/files/exceldatareader/agile_AES256_SHA512_CBC_pwd_password.xlsx";
    if (testsupport::readFile(file).empty()) GTEST_SKIP() << "no corpus";
    d.answerPassword(Q("Password"));  // letter case counts
    d.answerPassword(Q("password"));
    loadB(file, 1, 2);
    QApplication::processEvents();
    EXPECT_EQ(d.of("password").size(), 2u);
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w->lstBbHeader, QStringList({"Password:password"}));  // the label, cleaned of its blank
    EXPECT_EQ(w->form().tbBBnum->text(), Q("0"));
}

TEST_F(PasswordWindow, AWrongPasswordIsSaidToBeWrongAndAskedForAgain) {
    d.answerPassword(Q("wrong"));
    d.answerPassword(QString());  // confirmed with nothing typed: wrong as well
    d.answerPassword(password);
    loadA(path.toStdString());
    QApplication::processEvents();
    const auto asked = d.of("password");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, ui::passwordQuestion(path));
    for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].title, Q("输入密码"));
        EXPECT_EQ(ui::shownText(asked[i].text),
                  Q("密码不正确，请重新输入。\n文件“加密<i>&表.xlsx”有密码保护，请输入打开密码："));
    }
    EXPECT_TRUE(d.of("critical").empty());
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    expectPasswordNeverShown();
}

TEST_F(PasswordWindow, CancellingTheQuestionKeepsTheTableAsCancellingTheFileDialogDoes) {
    loadA(fx("a.xlsx"));
    loadB(fx("b.xls"));
    QApplication::processEvents();
    ui::RowTableModel* const model = w->itemModelA;
    model->setData(model->index(0, 1), Q("改过"), Qt::EditRole);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    d.clear();
    d.answerPassword(Q("wrong"));
    d.cancelPassword();
    loadA(path.toStdString());
    QApplication::processEvents();
    EXPECT_EQ(d.of("password").size(), 2u);
    EXPECT_TRUE(d.of("critical").empty());  // no message: as a cancelled file dialog
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    EXPECT_EQ(w->itemModelA, model);
    EXPECT_EQ(model->text(0, 1), Q("改过"));
    EXPECT_EQ(w->form().tbABijiao->text(), Q("姓名"));
    EXPECT_EQ(w->form().tbBBnum->text(), Q("8"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5);
    // Unscripted, the question is cancelled too: the same.
    d.clear();
    loadB(path.toStdString(), 1, 2);
    QApplication::processEvents();
    EXPECT_EQ(d.of("password").size(), 1u);
    EXPECT_EQ(w->form().tbBBnum->text(), Q("8"));
    expectPasswordNeverShown();
}

// A workbook saved with the default password (the structure protection of desktop suites)
// loads as A or as B exactly like the same workbook unencrypted, without a question.
TEST_F(Window, WorkbookWithTheDefaultPasswordLoadsWithoutAQuestion) {
    auto texts = [](ui::RowTableModel* m) {
        std::vector<std::vector<std::string>> out;
        for (int r = 0; m && r < m->rowCount(); ++r) {
            out.emplace_back();
            for (int c = 0; c < m->columnCount(); ++c) out.back().push_back(m->text(r, c).toStdString());
        }
        return out;
    };
    loadA(fx("b.xls"), 4, 6);
    loadB(fx("b.xls"));
    const QStringList headerA = w->lstAbHeader, headerB = w->lstBbHeader;
    const auto rowsA = texts(w->itemModelA), rowsB = texts(w->itemModelB);
    ASSERT_EQ(w->form().tbBBnum->text(), Q("8"));
    ASSERT_EQ(rowsB.size(), 8u);

    d.clear();
    loadA(fx("b_default_password.xls"), 4, 6);
    loadB(fx("b_default_password.xls"));
    EXPECT_EQ(w->form().tbABnum->text(), Q("8"));
    EXPECT_EQ(w->form().tbBBnum->text(), Q("8"));
    EXPECT_EQ(w->lstAbHeader, headerA);
    EXPECT_EQ(w->lstBbHeader, headerB);
    EXPECT_EQ(texts(w->itemModelA), rowsA);
    EXPECT_EQ(texts(w->itemModelB), rowsB);
    EXPECT_EQ(w->form().PnlRBLSZDLabelsB->findChildren<QRadioButton*>().size(), 4);
    // Each load asked its one question and showed its file dialog; nothing else.
    ASSERT_EQ(d.calls.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.calls[std::size_t(i)].kind, i % 2 ? "openFile" : "confirm");
}

TEST_F(Window, DeclinedCancelledAndFailedLoads) {
    loadA(fx("a.xlsx"));
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    // Declining the question changes nothing.
    d.clear();
    d.answerConfirm(false);
    w->form().btDaoruAbiao->click();
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    EXPECT_EQ(w->form().tbABijiao->text(), Q("姓名"));
    EXPECT_TRUE(d.of("openFile").empty());
    // The user's edit in view A, which a cancelled or failed load must not lose.
    ui::RowTableModel* const model = w->itemModelA;
    model->setData(model->index(0, 1), Q("改过"), Qt::EditRole);
    auto expectAKept = [&](const char* step) {
        EXPECT_EQ(w->form().tbABnum->text(), Q("10")) << step;
        EXPECT_EQ(w->form().tableViewA->model(), model) << step;
        EXPECT_EQ(w->itemModelA, model) << step;
        EXPECT_EQ(model->text(0, 1), Q("改过")) << step;
        EXPECT_EQ(w->lstAbiao->size(), 11u) << step;
        EXPECT_EQ(w->lstAbHeader.size(), 5) << step;
        EXPECT_EQ(w->dicABHeadAtNum.at("年龄"), 3) << step;
        EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5) << step;
        EXPECT_EQ(w->form().tbABijiao->text(), Q("姓名")) << step;
    };
    // Cancelling the file dialog keeps A as it was.
    d.answerConfirm(true);
    w->form().btDaoruAbiao->click();
    QApplication::processEvents();
    EXPECT_TRUE(d.of("critical").empty());
    expectAKept("cancelled");
    // A file the reader cannot read: the user is told why, and A stays as it was.
    d.clear();
    loadA(testsupport::fixture("labelled/not_a_workbook.xlsx"));
    QApplication::processEvents();
    ASSERT_EQ(d.of("critical").size(), 1u);
    EXPECT_EQ(d.of("critical")[0].title, Q("错误"));
    EXPECT_TRUE(lastCritical().startsWith(Q("加载A表失败："))) << lastCritical().toStdString();
    EXPECT_GT(lastCritical().size(), Q("加载A表失败：<br/>").size());
    expectAKept("unreadable");
    // The kept table still works: its edited key takes part in a comparison.
    loadB(fx("b.xls"));
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[5]；A表不同数[5]；B表不同数[3]。");  // 张三 became 改过
    // B likewise: a sheet shorter than the label row, then a cancelled dialog.
    d.clear();
    loadB(fx("lookup_b.xlsx"), 10, 11);
    EXPECT_TRUE(lastCritical().startsWith(Q("加载B表失败："))) << lastCritical().toStdString();
    d.answerConfirm(true);
    w->form().btDaoruBbiao->click();
    QApplication::processEvents();
    EXPECT_EQ(w->form().tbBBnum->text(), Q("8"));
    EXPECT_EQ(w->lstBbHeader, QStringList({"身份证号", "姓名", "电话", "工资"}));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsB->findChildren<QRadioButton*>().size(), 4);
    EXPECT_EQ(w->form().tbBBijiao->text(), Q("姓名"));
    EXPECT_EQ(plainResult(), "A、B表相同数[5]；A表不同数[5]；B表不同数[3]。");
    // A table read in full replaces the old one, edits and chosen labels included.
    loadA(fx("a.xlsx"));
    QApplication::processEvents();
    EXPECT_EQ(w->itemModelA->text(0, 1), Q("张三"));
    EXPECT_TRUE(w->form().tbABijiao->text().isEmpty());
    EXPECT_TRUE(w->form().tbBBijiao->text().isEmpty());
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5);
}

TEST_F(Window, TypedListAndCommaButton) {
    struct Case {
        const char* typed;
        std::vector<std::string> rows;  // shown texts, or empty: refused
    } cases[] = {
        {" ,500,625,, 250, ", {"500", "625", "", " 250"}},
        {"1，2,3", {"1，2", "3"}},  // the full-width comma separates nothing
        {"  , ,", {" "}},           // blanks go first, then commas: a blank piece is left
        {" ,, ", {}},
        {"", {}},
        {",,x,,", {"x"}},
    };
    for (const auto& c : cases) {
        d.clear();
        typeA(c.typed);
        if (c.rows.empty()) {
            EXPECT_EQ(lastCritical(), Q("数组不能为空。")) << c.typed;
            continue;
        }
        EXPECT_TRUE(d.of("critical").empty()) << c.typed;
        EXPECT_EQ(w->form().tbABnum->text(), QString::number(c.rows.size())) << c.typed;
        EXPECT_EQ(w->lstAbHeader, QStringList({"数组"}));
        ASSERT_EQ(w->lstAbiao->size(), c.rows.size() + 1);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(w->itemModelA->text(int(i), 0).toStdString(), c.rows[i]) << c.typed;
            EXPECT_TRUE((*w->lstAbiao)[i + 1][0].is_textual()) << c.typed;  // 500 stays text
        }
        EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 1);
    }
    // A refused list leaves the loaded table in place.
    typeA("a,b");
    typeA(" , ");
    EXPECT_EQ(w->form().tbABnum->text(), Q("2"));
    w->form().txtShuZuA->setText(Q("1"));
    w->form().btDouhao->click();
    w->form().btDouhao->click();
    EXPECT_EQ(w->form().txtShuZuA->text(), Q("1,,"));
    EXPECT_EQ(w->form().tbABnum->text(), Q("2"));
}

TEST_F(Window, LabelButtonsTenInFirstGridRowAndReloadRemovesOld) {
    sheet::RowList wide;
    sheet::Row labels, data;
    for (int i = 1; i <= 25; ++i) {
        labels.push_back(CellValue::text("L" + std::to_string(i)));
        data.push_back(CellValue::decimal(i));
    }
    wide.push_back(labels);
    wide.push_back(data);
    const std::string path = (dir + "/wide.xlsx").toStdString();
    std::string err;
    ASSERT_TRUE(sheet::save_xlsx(path, wide, &err)) << err;
    loadA(path);
    auto buttons =
        w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 25);
    for (int i = 0; i < 25; ++i) {
        int row, col, rs, cs;
        w->lyRBLabelsA->getItemPosition(w->lyRBLabelsA->indexOf(buttons[i]), &row, &col, &rs, &cs);
        EXPECT_EQ(buttons[i]->text(), QString("L%1").arg(i + 1));
        EXPECT_EQ(row, i < 10 ? 0 : 1) << i;
        EXPECT_EQ(col, i < 10 ? i : i - 10) << i;
    }
    loadA(fx("a.xlsx"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5);
    EXPECT_EQ(w->lyRBLabelsA->count(), 5);
}

TEST_F(Window, LoadingOrClearingEitherTableResetsBothSides) {
    loadA(fx("a.xlsx"));
    loadB(fx("b.xls"));
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBBijiao);
    setupLookup("姓名", "姓名", {"电话"});
    w->form().cbAbiaoTiaojian->setChecked(true);
    w->form().txtAbiaoTiaojian->setPlainText(Q("x"));
    w->form().rb3LastRow->setChecked(true);
    w->form().txtVlkNoFind->setText(Q("无"));
    w->form().btClearBbiao->click();
    EXPECT_EQ(w->form().tbBBnum->text(), Q("0"));
    EXPECT_EQ(w->form().tableViewB->model(), nullptr);
    EXPECT_TRUE(w->dicBBHeadAtNum.empty());
    for (QLabel* l : {w->form().tbABijiao, w->form().tbBBijiao, w->form().tbAParam1, w->form().tbBParam2,
                      w->form().tbBParam3})
        EXPECT_TRUE(l->text().isEmpty());
    EXPECT_FALSE(w->form().cbAbiaoTiaojian->isChecked());
    EXPECT_TRUE(w->form().txtAbiaoTiaojian->toPlainText().isEmpty());
    // Untouched: table A, the range, the not-found text and the policy.
    EXPECT_EQ(w->form().tbABnum->text(), Q("10"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 5);
    EXPECT_EQ(w->form().spinBoxVlpupRow2->value(), 8);
    EXPECT_EQ(w->form().txtVlkNoFind->text(), Q("无"));
    EXPECT_TRUE(w->form().rb3LastRow->isChecked());
}

TEST_F(Window, ComparisonLabelRefusals) {
    struct Step {
        QAbstractButton* button;
        const char* message;
    };
    // Nothing loaded.
    for (const Step& s :
         {Step{w->form().btSetABijiao, "没有加载A表！"}, Step{w->form().btSetBBijiao, "没有加载B表！"},
          Step{w->form().btABijiaoChachong, "没有加载A表！"},
          Step{w->form().btBBijiaoChachong, "没有加载B表！"},
          Step{w->form().btStartBijiaoLB, "没有加载A表！"},
          Step{w->form().btOut4AB, "请先进行A、B表比较才能输出。"}}) {
        d.clear();
        s.button->click();
        EXPECT_EQ(lastCritical(), Q(s.message)) << s.message;
        EXPECT_EQ(d.last().title, Q("错误"));
    }
    loadA(fx("a.xlsx"));
    d.clear();
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(lastCritical(), Q("没有加载B表！"));
    loadB(fx("b.xls"));
    for (const Step& s :
         {Step{w->form().btSetABijiao, "请选择A表标签！"}, Step{w->form().btSetBBijiao, "请选择B表标签！"},
          Step{w->form().btABijiaoChachong, "请设置A表比较标签。"},
          Step{w->form().btBBijiaoChachong, "请设置B表比较标签。"},
          Step{w->form().btStartBijiaoLB, "请设置A表比较标签。"}}) {
        d.clear();
        s.button->click();
        EXPECT_EQ(lastCritical(), Q(s.message)) << s.message;
    }
    pickAndPress(w->form().PnlRBLSZDLabelsA, "身份证号", w->form().btSetABijiao);
    d.clear();
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(lastCritical(), Q("请设置B表比较标签。"));
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    d.clear();
    pickAndPress(w->form().PnlRBLSZDLabelsA, "身份证号", w->form().btSetABijiao);
    EXPECT_EQ(lastCritical(), Q("该标签已添加，不能重复添加。"));
    EXPECT_EQ(w->form().tbABijiao->text(), Q("身份证号■姓名"));
    pickAndPress(w->form().PnlRBLSZDLabelsB, "身份证号", w->form().btSetBBijiao);
    d.clear();
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(lastCritical(), Q("A表与B表的比较标签个数不同。"));
    // With a selection left, pressing again adds nothing and says nothing.
    d.clear();
    w->form().btQuxiaoABijiao->click();
    EXPECT_TRUE(w->form().tbABijiao->text().isEmpty());
    EXPECT_TRUE(d.calls.empty());
    // A declined comparison leaves no result: the output still refuses.
    pickAndPress(w->form().PnlRBLSZDLabelsA, "身份证号", w->form().btSetABijiao);
    d.clear();
    d.answerConfirm(false);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(d.of("confirm")[0].title, Q("确认比较"));
    EXPECT_EQ(d.of("confirm")[0].text, Q("确定要比较A表标签[身份证号]与B表标签[身份证号]的不同吗？"));
    w->form().btOut4AB->click();
    EXPECT_EQ(lastCritical(), Q("请先进行A、B表比较才能输出。"));
}

TEST_F(Window, CompareAndWriteFourTables) {
    loadA(fx("a.xlsx"));
    loadB(fx("b.xls"));
    pickAndPress(w->form().PnlRBLSZDLabelsA, "身份证号", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "身份证号", w->form().btSetBBijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBBijiao);
    d.clear();
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(d.of("confirm")[0].text,
              Q("确定要比较A表标签[身份证号■姓名]与B表标签[身份证号■姓名]的不同吗？"));
    EXPECT_EQ(plainResult(), "A、B表相同数[6]；A表不同数[4]；B表不同数[2]。");
    EXPECT_EQ(w->lstAbiaoXiangtong, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w->lstBbiaoXiangtong, (std::vector<int>{3, 4, 6, 7, 8, 1}));

    // Cancelled folder.
    d.clear();
    w->form().btOut4AB->click();
    EXPECT_EQ(d.of("chooseFolder")[0].title, Q("选取输出文件夹位置"));
    EXPECT_EQ(lastCritical(), Q("已取消输出。"));

    d.clear();
    d.answerFile(dir);
    w->form().btOut4AB->click();
    ASSERT_EQ(d.of("critical").size(), 1u);
    EXPECT_EQ(d.of("critical")[0].title, Q("输出四个表"));
    EXPECT_EQ(lastCritical(), Q("已经输出四个表在目录[%1]下。").arg(dir));

    const Rows aHead = {T({"t:编号", "t:姓名", "t:身份证号", "t:年龄", "t:部门"})};
    const Rows bHead = {T({"t:身份证号", "t:姓名", "t:电话", "t:工资"})};
    auto aRow = [&](int r) { return reprRows({(*w->lstAbiao)[std::size_t(r)]})[0]; };
    auto bRow = [&](int r) { return reprRows({(*w->lstBbiao)[std::size_t(r)]})[0]; };
    Rows aSame = aHead, aDiff = aHead, bSame = bHead, bDiff = bHead;
    for (int r = 1; r <= 6; ++r) aSame.push_back(aRow(r));
    for (int r = 7; r <= 10; ++r) aDiff.push_back(aRow(r));
    for (int r : {1, 3, 4, 6, 7, 8}) bSame.push_back(bRow(r));
    for (int r : {2, 5}) bDiff.push_back(bRow(r));
    EXPECT_GRID(readBack(dir + Q("/A表相同.xlsx")), aSame);
    EXPECT_GRID(readBack(dir + Q("/A表不同.xlsx")), aDiff);
    EXPECT_GRID(readBack(dir + Q("/B表相同.xlsx")), bSame);
    EXPECT_GRID(readBack(dir + Q("/B表不同.xlsx")), bDiff);
    // Spot checks of the values as loaded: the ID number stays text, numbers stay numbers.
    EXPECT_EQ(aSame[3], T({"n:3.0", "t:王五", "t:11010119700303345X", "n:45.0", "t:财务"}));
    EXPECT_EQ(bSame[1], T({"t:110101198806066789", "t:周八", "t:13800000006", "n:6100.5"}));
}

TEST_F(Window, RepeatedKeysAndEditedCells) {
    // Three rows of A carry the key of the only row of B.
    sheet::RowList b = {{CellValue::text("键")}, {CellValue::text("k")}};
    const std::string bPath = (dir + "/one.xlsx").toStdString();
    std::string err;
    ASSERT_TRUE(sheet::save_xlsx(bPath, b, &err)) << err;
    typeA("k,k,k,m");
    loadB(bPath, 1, 2);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[3]；A表不同数[1]；B表不同数[0]。");
    d.clear();
    d.answerFile(dir);
    w->form().btOut4AB->click();
    EXPECT_GRID(readBack(dir + Q("/A表相同.xlsx")),
                (Rows{T({"t:数组"}), T({"t:k"}), T({"t:k"}), T({"t:k"})}));
    EXPECT_GRID(readBack(dir + Q("/A表不同.xlsx")), (Rows{T({"t:数组"}), T({"t:m"})}));
    EXPECT_GRID(readBack(dir + Q("/B表相同.xlsx")), (Rows{T({"t:键"}), T({"t:k"})}));
    EXPECT_GRID(readBack(dir + Q("/B表不同.xlsx")), (Rows{T({"t:键"})}));

    // An edit in view A counts for the next comparison; the workbooks keep the loaded values.
    w->itemModelA->setData(w->itemModelA->index(3, 0), Q("k"), Qt::EditRole);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[4]；A表不同数[0]；B表不同数[0]。");
    d.answerFile(dir);
    d.answerConfirm(true);  // the workbooks of the first output are there
    w->form().btOut4AB->click();
    EXPECT_GRID(readBack(dir + Q("/A表相同.xlsx")),
                (Rows{T({"t:数组"}), T({"t:k"}), T({"t:k"}), T({"t:k"}), T({"t:m"})}));

    // No shared key: nothing is written.
    w->itemModelA->setData(w->itemModelA->index(0, 0), Q("z"), Qt::EditRole);
    for (int r = 1; r < 4; ++r) w->itemModelA->setData(w->itemModelA->index(r, 0), Q("z"), Qt::EditRole);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[0]；A表不同数[4]；B表不同数[1]。");
    d.clear();
    w->form().btOut4AB->click();
    EXPECT_EQ(d.last().title, Q("相同数为0"));
    EXPECT_EQ(lastCritical(), Q("A、B表没有相同的，无需输出。"));
    EXPECT_TRUE(d.of("chooseFolder").empty());
}

TEST_F(Window, DuplicateChecksReportRepeatedKeys) {
    typeA("001,2,001,,x,2,");  // the trailing comma is dropped; the empty piece stays
    pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetABijiao);
    d.answerConfirm(true);
    w->form().btABijiaoChachong->click();
    EXPECT_EQ(d.of("confirm")[0].title, Q("查重确定"));
    EXPECT_EQ(d.of("confirm")[0].text, Q("确定要对A表比较标签[数组]进行查重吗？"));
    EXPECT_EQ(
        plainResult(),
        "A表中的重复项（行号仅指本页面内存表中的行号。）:\n[001]重复，行号[[1, 3]]。\n[2]重复，行号[[2, 6]]。");

    loadB(fx("lookup_b.xlsx"), 1, 2);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btBBijiaoChachong->click();
    EXPECT_EQ(plainResult(),
              "B表中的重复项（行号仅指本页面内存表中的行号。）:\nB表中的[甲]重复，行号[[2, 5]]。");
    w->form().btQuxiaoBBijiao->click();
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btBBijiaoChachong->click();
    EXPECT_EQ(plainResult(), "B表中的重复项（行号仅指本页面内存表中的行号。）:\nB表比较标签值无重复。");
    // A declined check leaves the pane as it was.
    w->form().btBBijiaoChachong->click();
    EXPECT_EQ(plainResult(), "B表中的重复项（行号仅指本页面内存表中的行号。）:\nB表比较标签值无重复。");
}

// Saves rows as a workbook in dir and gives its path.
static std::string saveRows(const QString& dir, const char* name, const sheet::RowList& rows) {
    const std::string path = (dir + "/" + Q(name)).toStdString();
    std::string err;
    EXPECT_TRUE(sheet::save_xlsx(path, rows, &err)) << err;
    return path;
}

static sheet::Row cells(std::initializer_list<const char*> texts) {
    sheet::Row r;
    // An empty string becomes a truly empty cell, not an empty text. It therefore reads back as a
    // bare empty string and is cut when it stands at the end of a row.
    for (const char* t : texts) r.push_back(*t ? CellValue::text(t) : CellValue());
    return r;
}

TEST_F(Window, KeysCompareTextByTextInComparisonAndDuplicateChecks) {
    // Two key columns: an empty text at either end, and "■" inside a text, must not make
    // different rows equal.
    const std::string aPath =
        saveRows(dir, "keysA.xlsx",
                 {cells({"k1", "k2", "v"}), cells({"", "x", "a1"}), cells({"x", "", "a2"}),
                  cells({"p■", "q", "a3"}), cells({"", "", "a4"}), cells({"x", "", "a5"})});
    const std::string bPath =
        saveRows(dir, "keysB.xlsx",
                 {cells({"k1", "k2", "w"}), cells({"x", "", "b1"}), cells({"p", "■q", "b2"}),
                  cells({"", "", "b3"}), cells({"y", "y", "b4"})});
    loadA(aPath);
    loadB(bPath, 1, 2);
    for (const char* l : {"k1", "k2"}) {
        pickAndPress(w->form().PnlRBLSZDLabelsA, l, w->form().btSetABijiao);
        pickAndPress(w->form().PnlRBLSZDLabelsB, l, w->form().btSetBBijiao);
    }
    // Only rows 2 and 5 of A are the same; the line shows the key as it always did.
    d.answerConfirm(true);
    w->form().btABijiaoChachong->click();
    EXPECT_EQ(plainResult(), "A表中的重复项（行号仅指本页面内存表中的行号。）:\n[x]重复，行号[[2, 5]]。");
    d.answerConfirm(true);
    w->form().btBBijiaoChachong->click();
    EXPECT_EQ(plainResult(), "B表中的重复项（行号仅指本页面内存表中的行号。）:\nB表比较标签值无重复。");

    // A2 and A5 find B1, A4 finds B3; A1 (empty, x) and A3 (p■, q) find nothing.
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[3]；A表不同数[2]；B表不同数[2]。");
    EXPECT_EQ(w->lstAbiaoXiangtong, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(w->lstBbiaoXiangtong, (std::vector<int>{1, 3, 1}));
    d.clear();
    d.answerFile(dir);
    w->form().btOut4AB->click();
    EXPECT_EQ(lastCritical(), Q("已经输出四个表在目录[%1]下。").arg(dir));
    EXPECT_GRID(readBack(dir + Q("/A表相同.xlsx")), (Rows{T({"t:k1", "t:k2", "t:v"}), T({"t:x", "", "t:a2"}),
                                                          T({"", "", "t:a4"}), T({"t:x", "", "t:a5"})}));
    EXPECT_GRID(readBack(dir + Q("/A表不同.xlsx")),
                (Rows{T({"t:k1", "t:k2", "t:v"}), T({"", "t:x", "t:a1"}), T({"t:p■", "t:q", "t:a3"})}));
    EXPECT_GRID(readBack(dir + Q("/B表相同.xlsx")),
                (Rows{T({"t:k1", "t:k2", "t:w"}), T({"t:x", "", "t:b1"}), T({"", "", "t:b3"})}));
    EXPECT_GRID(readBack(dir + Q("/B表不同.xlsx")),
                (Rows{T({"t:k1", "t:k2", "t:w"}), T({"t:p", "t:■q", "t:b2"}), T({"t:y", "t:y", "t:b4"})}));

    // One key column: "■" at the end of a text is part of the text.
    w->form().btQuxiaoABijiao->click();
    w->form().btQuxiaoBBijiao->click();
    w->itemModelA->setData(w->itemModelA->index(0, 1), Q("■y"), Qt::EditRole);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "k2", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "k1", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    // A2, A4, A5 (empty) find B3; ■y is not y; q is not p.
    EXPECT_EQ(plainResult(), "A、B表相同数[3]；A表不同数[2]；B表不同数[3]。");
}

TEST_F(Window, LookupKeysAreWholeTexts) {
    const std::string aPath =
        saveRows(dir, "lkA.xlsx",
                 {cells({"键", "备注"}), cells({"甲", "a1"}), cells({"■甲", "a2"}), cells({"", "a3"})});
    const std::string bPath = saveRows(dir, "lkB.xlsx",
                                       {cells({"键", "值"}), cells({"甲■", "b1"}), cells({"", "b2"}),
                                        cells({"甲", "b3"}), cells({"■甲", "b4"})});
    loadA(aPath);
    loadB(bPath, 1, 2);
    setupLookup("键", "键", {"值"});
    const QString path = runLookup("whole.xlsx");
    EXPECT_GRID(readBack(path), (Rows{T({"t:B值", "t:键", "t:备注"}), T({"t:b3", "t:甲", "t:a1"}),
                                      T({"t:b4", "t:■甲", "t:a2"}), T({"t:b2", "", "t:a3"})}));
}

TEST_F(Window, FourTablesAskBeforeReplacingEarlierOutput) {
    typeA("k,m");
    loadB(saveRows(dir, "one.xlsx", {cells({"键"}), cells({"k"}), cells({"z"})}), 1, 2);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    const QString out = dir + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    auto path = [&](const char* name) { return out + "/" + Q(name); };

    // A folder without earlier workbooks: nothing is asked.
    d.clear();
    d.answerFile(out);
    w->form().btOut4AB->click();
    EXPECT_TRUE(d.of("confirm").empty());
    EXPECT_EQ(lastCritical(), Q("已经输出四个表在目录[%1]下。").arg(out));

    // Two of the four are there (one of them someone else's file): one question naming
    // both; No writes nothing.
    ASSERT_TRUE(QFile::remove(path("A表不同.xlsx")));
    ASSERT_TRUE(QFile::remove(path("B表不同.xlsx")));
    {
        QFile f(path("A表相同.xlsx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not ours");
    }
    d.clear();
    d.answerFile(out);
    d.answerConfirm(false);
    w->form().btOut4AB->click();
    ASSERT_EQ(d.of("confirm").size(), 1u);
    EXPECT_EQ(d.of("confirm")[0].title, Q("确认覆盖"));
    EXPECT_EQ(d.of("confirm")[0].text,
              Q("目录[%1]下已有文件：A表相同.xlsx、B表相同.xlsx。确定要覆盖吗？").arg(out));
    EXPECT_EQ(d.calls.size(), 2u);  // the folder and the question, no message
    EXPECT_EQ(testsupport::readFile(path("A表相同.xlsx").toStdString()), "not ours");
    EXPECT_FALSE(QFileInfo::exists(path("A表不同.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(path("B表不同.xlsx")));

    // Yes writes all four.
    d.clear();
    d.answerFile(out);
    d.answerConfirm(true);
    w->form().btOut4AB->click();
    EXPECT_EQ(d.of("confirm").size(), 1u);
    EXPECT_EQ(lastCritical(), Q("已经输出四个表在目录[%1]下。").arg(out));
    EXPECT_GRID(readBack(path("A表相同.xlsx")), (Rows{T({"t:数组"}), T({"t:k"})}));
    EXPECT_GRID(readBack(path("A表不同.xlsx")), (Rows{T({"t:数组"}), T({"t:m"})}));
    EXPECT_GRID(readBack(path("B表不同.xlsx")), (Rows{T({"t:键"}), T({"t:z"})}));
}

// ---- lookup -----------------------------------------------------------------------------------

TEST_F(Window, LookupParameterHandlers) {
    struct Step {
        QAbstractButton* button;
        const char* message;
    };
    for (const Step& s :
         {Step{w->form().btSetAParam1, "没有加载A表！"}, Step{w->form().btSetBParam2, "没有加载B表！"},
          Step{w->form().btSetBParam3, "没有加载B表！"}, Step{w->form().btInsertABiaoqian, "没有加载A表！"},
          Step{w->form().btInsertBBiaoqian, "没有加载B表！"}}) {
        d.clear();
        s.button->click();
        EXPECT_EQ(lastCritical(), Q(s.message)) << s.message;
    }
    loadA(fx("a.xlsx"));
    loadB(fx("lookup_b.xlsx"), 1, 2);
    for (const Step& s :
         {Step{w->form().btSetAParam1, "请选择A表标签！"}, Step{w->form().btSetBParam2, "请选择B表标签！"},
          Step{w->form().btSetBParam3, "请选择B表标签！"}}) {
        d.clear();
        s.button->click();
        EXPECT_EQ(lastCritical(), Q(s.message)) << s.message;
    }
    // The match-label button resets the range even without a selection.
    EXPECT_EQ(w->form().spinBoxVlpupRow1->value(), 1);
    EXPECT_EQ(w->form().spinBoxVlpupRow2->value(), 8);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "姓名", w->form().btSetAParam1);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "年龄", w->form().btSetAParam1);
    EXPECT_EQ(w->form().tbAParam1->text(), Q("年龄"));
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBParam3);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBParam3);
    d.clear();
    pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBParam3);
    EXPECT_EQ(lastCritical(), Q("该标签已添加，不能重复添加。"));
    EXPECT_EQ(w->form().tbBParam3->text(), Q("姓名■键"));
    w->form().spinBoxVlpupRow1->setValue(5);
    w->form().btQuxiaoBParam2->click();
    EXPECT_EQ(w->form().spinBoxVlpupRow1->value(), 5);
    w->form().btQuxiaoAParam1->click();
    w->form().btQuxiaoBParam3->click();
    EXPECT_TRUE(w->form().tbAParam1->text().isEmpty());
    EXPECT_TRUE(w->form().tbBParam3->text().isEmpty());

    // Tokens go in at the cursor, replacing a selection; the check box is left alone.
    w->form().txtAbiaoTiaojian->setPlainText(Q("abc"));
    QTextCursor c = w->form().txtAbiaoTiaojian->textCursor();
    c.setPosition(1);
    c.setPosition(2, QTextCursor::KeepAnchor);
    w->form().txtAbiaoTiaojian->setTextCursor(c);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "年龄", w->form().btInsertABiaoqian);
    EXPECT_EQ(w->form().txtAbiaoTiaojian->toPlainText(), Q("a【年龄】c"));
    EXPECT_FALSE(w->form().cbAbiaoTiaojian->isChecked());
    pickAndPress(w->form().PnlRBLSZDLabelsB, "金额", w->form().btInsertBBiaoqian);
    EXPECT_EQ(w->form().txtBbiaoTiaojian->toPlainText(), Q("【金额】"));
    w->form().cbBbiaoTiaojian->setChecked(true);
    w->form().btClearBBiaoqian->click();
    EXPECT_TRUE(w->form().txtBbiaoTiaojian->toPlainText().isEmpty());
    EXPECT_TRUE(w->form().cbBbiaoTiaojian->isChecked());

    d.clear();
    w->form().btShuoming1->click();
    w->form().btShuoming2->click();
    ASSERT_EQ(d.of("openWithDesktop").size(), 2u);
    for (const auto& call : d.of("openWithDesktop"))
        EXPECT_EQ(call.text, QDir::current().absoluteFilePath(Q("lib/条件表达式说明.pdf")));
    w->form().txtVlkNoFind->clear();
    w->form().btVlkNoFind->click();
    EXPECT_EQ(w->form().txtVlkNoFind->text(), Q("未找到"));
}

TEST_F(Window, LookupRefusalsInOrder) {
    struct Case {
        std::function<void()> setup;
        const char* message;
    };
    const Case cases[] = {
        {[] {}, "没有加载A表！"},
        {[&] { typeA("甲,乙,丙"); }, "没有加载B表！"},
        {[&] { loadB(fx("lookup_b.xlsx"), 1, 2); }, "请设置A表查找标签1。"},
        {[&] { pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetAParam1); },
         "请设置B表比对标签2。"},
        {[&] { pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBParam2); },
         "请设置B表返回标签3。"},
        {[&] {
             pickAndPress(w->form().PnlRBLSZDLabelsB, "姓名", w->form().btSetBParam3);
             w->form().spinBoxVlpupRow1->setValue(40);
             w->form().spinBoxVlpupRow2->setValue(30);
         },
         "查找范围起始行不能大于结束行。"},
        {[&] {
             w->form().spinBoxVlpupRow1->setValue(0);
             w->form().cbAbiaoTiaojian->setChecked(true);
             w->form().txtAbiaoTiaojian->setPlainText(Q(" \n\t"));
         },
         "请填写A表条件表达式。"},
        {[&] { w->form().txtAbiaoTiaojian->setPlainText(Q("【数组】!='' and 【年龄】>1")); },
         "A表条件表达式中的【年龄】为A表无效标签。"},
        {[&] {
             w->form().txtAbiaoTiaojian->setPlainText(Q("'【数组】'!=''"));
             w->form().cbBbiaoTiaojian->setChecked(true);
         },
         "请填写B表条件表达式。"},
        {[&] { w->form().txtBbiaoTiaojian->setPlainText(Q("【金额】>1 or 【数组】")); },
         "B表条件表达式中的【数组】为B表无效标签。"},
    };
    for (const auto& c : cases) {
        c.setup();
        d.clear();
        w->form().btOutVlkupTbl->click();
        ASSERT_EQ(d.calls.size(), 1u) << c.message;
        EXPECT_EQ(d.last().kind, Q("critical"));
        EXPECT_EQ(d.last().title, Q("错误"));
        EXPECT_EQ(lastCritical(), Q(c.message));
    }
    // The range was clamped before the refusals: 40..30 gave 40..8, then 0 became 1.
    EXPECT_EQ(w->form().spinBoxVlpupRow1->value(), 1);
    EXPECT_EQ(w->form().spinBoxVlpupRow2->value(), 8);

    // Declined confirmation: nothing more. Cancelled save: its message.
    w->form().txtBbiaoTiaojian->setPlainText(Q("【金额】>1"));
    d.clear();
    d.answerConfirm(false);
    w->form().btOutVlkupTbl->click();
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().title, Q("确认查找"));
    // The question reads as built, its blanks and quotes included.
    EXPECT_EQ(ui::shownText(d.last().text),
              Q(" A表条件{'【数组】'!=''}  B表条件{【金额】>1} 确定要在B表中查找标签【键】值并输出吗？"));
    d.clear();
    d.answerConfirm(true);
    w->form().btOutVlkupTbl->click();
    ASSERT_EQ(d.of("saveFile").size(), 1u);
    EXPECT_EQ(d.of("saveFile")[0].title, Q("查找结果表保存"));
    EXPECT_EQ(d.of("saveFile")[0].filter, Q("Excel文件(*.xlsx)"));
    EXPECT_TRUE(QFileInfo(d.of("saveFile")[0].text).fileName().startsWith(Q("查找结果表")));
    EXPECT_TRUE(d.of("saveFile")[0].text.endsWith(Q(".xlsx")));
    EXPECT_EQ(lastCritical(), Q("已取消保存查找结果表。"));
}

TEST_F(Window, LookupUnderTheThreePolicies) {
    typeA("甲,乙,丙");
    loadB(fx("lookup_b.xlsx"), 1, 2);
    setupLookup("数组", "键", {"姓名", "电话"});
    const Rows head = {T({"t:B姓名", "t:B电话", "t:数组"})};
    struct Case {
        QRadioButton* rb;
        Rows rows;
    } cases[] = {
        {w->form().rb1AllRow,
         {T({"t:甲一", "t:13900000001", "t:甲"}), T({"t:甲二", "t:13900000005", "t:甲"}),
          T({"t:乙一", "t:13900000002", "t:乙"}), T({"t:未找到", "t:未找到", "t:丙"})}},
        {w->form().rb2FirstRow,
         {T({"t:甲一", "t:13900000001", "t:甲"}), T({"t:乙一", "t:13900000002", "t:乙"}),
          T({"t:未找到", "t:未找到", "t:丙"})}},
        {w->form().rb3LastRow,
         {T({"t:甲二", "t:13900000005", "t:甲"}), T({"t:乙一", "t:13900000002", "t:乙"}),
          T({"t:未找到", "t:未找到", "t:丙"})}},
    };
    int n = 0;
    for (const auto& c : cases) {
        c.rb->setChecked(true);
        const QString path = runLookup(QString("policy%1.xlsx").arg(n++).toUtf8().constData());
        EXPECT_EQ(d.of("confirm")[0].text, Q("确定要在B表中查找标签【键】值并输出吗？"));
        ASSERT_EQ(d.of("about").size(), 1u);
        EXPECT_EQ(d.of("about")[0].title, Q("结果输出"));
        EXPECT_EQ(d.of("about")[0].text, Q("已经输出 %1。").arg(path));
        Rows want = head;
        want.insert(want.end(), c.rows.begin(), c.rows.end());
        EXPECT_GRID(readBack(path), want) << n;
    }
}

// Two thousand rows of A and of B under one key (the key column empty in both tables): first
// and last write a row for each row of A; all would make 4,000,001 rows and is refused before
// the save is asked for. The comparison and the duplicate check of the same tables.
TEST_F(Window, RowsSharingOneKey) {
    constexpr int n = 2000;
    sheet::RowList a = {cells({"键", "编号"})}, b = {cells({"键", "姓名"})};
    for (int i = 1; i <= n; ++i) {
        a.push_back({CellValue(), CellValue::text("a" + std::to_string(i))});
        b.push_back({CellValue(), CellValue::text("n" + std::to_string(i))});
    }
    loadA(saveRows(dir, "shared_a.xlsx", a));
    loadB(saveRows(dir, "shared_b.xlsx", b), 1, 2);
    ASSERT_EQ(w->form().tbABnum->text(), Q("2000"));
    ASSERT_EQ(w->form().tbBBnum->text(), Q("2000"));
    setupLookup("键", "键", {"姓名"});

    w->form().rb1AllRow->setChecked(true);
    d.clear();
    d.answerConfirm(true);
    w->form().btOutVlkupTbl->click();
    ASSERT_EQ(d.calls.size(), 2u) << lastCritical().toStdString();  // no file is asked for
    EXPECT_EQ(d.calls[0].title, Q("确认查找"));
    EXPECT_EQ(d.last().kind, Q("critical"));
    EXPECT_EQ(d.last().title, Q("错误"));
    EXPECT_EQ(
        lastCritical(),
        Q("查找结果共4000001行（含标签行），超出工作表的范围（最多1048576行）。重复时请返回首行或末行。"));

    const struct {
        QRadioButton* rb;
        const char* name;
        int bRow;
    } cases[] = {{w->form().rb2FirstRow, "shared_first.xlsx", 1},
                 {w->form().rb3LastRow, "shared_last.xlsx", n}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.rb->setChecked(true);
        const QString path = runLookup(c.name);
        ASSERT_EQ(d.of("about").size(), 1u) << lastCritical().toStdString();
        Rows want = {T({"t:B姓名", "t:键", "t:编号"})};
        for (int i = 1; i <= n; ++i)
            want.push_back({"t:n" + std::to_string(c.bRow), "", "t:a" + std::to_string(i)});
        EXPECT_GRID(readBack(path), want);
    }

    // Every row of A is paired with B's first row; B's others differ.
    pickAndPress(w->form().PnlRBLSZDLabelsA, "键", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[2000]；A表不同数[0]；B表不同数[1999]。");
    std::string rows;
    for (int i = 1; i <= n; ++i) rows += (i > 1 ? ", " : "") + std::to_string(i);
    d.answerConfirm(true);
    w->form().btABijiaoChachong->click();
    EXPECT_EQ(plainResult(),
              "A表中的重复项（行号仅指本页面内存表中的行号。）:\n[]重复，行号[[" + rows + "]]。");
}

TEST_F(Window, LookupWithConditionsOnBothTables) {
    loadA(fx("a.xlsx"));
    loadB(fx("b.xls"));
    setupLookup("身份证号", "身份证号", {"姓名", "工资"});
    w->form().cbAbiaoTiaojian->setChecked(true);
    w->form().txtAbiaoTiaojian->setPlainText(Q("【年龄】>=18"));
    w->form().cbBbiaoTiaojian->setChecked(true);
    w->form().txtBbiaoTiaojian->setPlainText(Q("\n【工资】>5000 "));
    // An edit in view A counts for the condition (李四 becomes 18), not for the key or values.
    w->itemModelA->setData(w->itemModelA->index(1, 3), Q("18"), Qt::EditRole);
    w->itemModelA->setData(w->itemModelA->index(5, 2), Q("changed"), Qt::EditRole);
    // 陈二 is 19 in the file; edited to 5 it fails the A condition.
    w->itemModelA->setData(w->itemModelA->index(9, 3), Q("5"), Qt::EditRole);
    const QString path = runLookup("cond.xlsx");
    EXPECT_EQ(
        ui::shownText(d.of("confirm")[0].text),
        Q(" A表条件{【年龄】>=18}  B表条件{【工资】>5000} 确定要在B表中查找标签【身份证号】值并输出吗？"));
    auto aRow = [&](int r) { return reprRows({(*w->lstAbiao)[std::size_t(r)]})[0]; };
    auto row = [&](std::vector<std::string> ret, int r) {
        std::vector<std::string> out = ret;
        for (auto& v : aRow(r)) out.push_back(v);
        return out;
    };
    const std::string failA = "t:不满足A表条件。", rejB = "t:B表条件不满足。", nf = "t:未找到";
    const Rows want = {
        T({"t:B姓名", "t:B工资", "t:编号", "t:姓名", "t:身份证号", "t:年龄", "t:部门"}),
        row({rejB, rejB}, 1),             // 张三: B row earns 4800
        row({"t:李四", "n:5500.25"}, 2),  // 李四 passes A through the edit
        row({"t:王五", "n:6000.0"}, 3),
        row({rejB, rejB}, 4),  // 赵六: 3900
        row({"t:孙七", "n:8000.0"}, 5),
        row({"t:周八", "n:6100.5"}, 6),  // key edited in the view: still found
        row({nf, nf}, 7),
        row({nf, nf}, 8),
        row({nf, nf}, 9),
        row({failA, failA}, 10),
    };
    EXPECT_GRID(readBack(path), want);
    EXPECT_EQ(aRow(2)[3], "n:17.0");  // the value written is the one loaded
}

TEST_F(Window, LookupRangeNotFoundTextAndKeyTexts) {
    typeA("甲,乙,12,张三,ABC,abc");
    loadB(fx("lookup_b.xlsx"), 1, 2);
    setupLookup("数组", "键", {"姓名"});
    // Rows 3 to 8 only: the first 甲 (row 2) is outside; the spin boxes show the clamp.
    w->form().spinBoxVlpupRow1->setValue(3);
    w->form().spinBoxVlpupRow2->setValue(1000);
    w->form().txtVlkNoFind->clear();
    const QString path = runLookup("range.xlsx");
    EXPECT_EQ(w->form().spinBoxVlpupRow2->value(), 8);
    EXPECT_GRID(readBack(path), (Rows{T({"t:B姓名", "t:数组"}), T({"t:甲二", "t:甲"}), T({"t:乙一", "t:乙"}),
                                      T({"t:十二", "t:12"}),  // text 12 finds the number 12
                                      T({"", "t:张三"}),      // "张三 " has a trailing blank
                                      T({"", "t:ABC"}), T({"t:小写", "t:abc"})}));
    // A range that excludes every 甲.
    w->form().spinBoxVlpupRow1->setValue(6);
    w->form().btVlkNoFind->click();
    const QString path2 = runLookup("range2.xlsx");
    const Rows got = readBack(path2);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1], T({"t:未找到", "t:甲"}));
    EXPECT_EQ(got[2], T({"t:未找到", "t:乙"}));
    EXPECT_EQ(got[6], T({"t:小写", "t:abc"}));
}

TEST_F(Window, LookupSaveFailureIsReported) {
    typeA("甲");
    loadB(fx("lookup_b.xlsx"), 1, 2);
    setupLookup("数组", "键", {"键"});
    const QString path = dir + "/no/such/folder/x.xlsx";
    d.clear();
    d.answerConfirm(true);
    d.answerFile(path);
    w->form().btOutVlkupTbl->click();
    ASSERT_EQ(d.of("critical").size(), 1u);
    EXPECT_EQ(d.last().title, Q("错误"));
    // The file named once, the reason in Chinese only.
    EXPECT_EQ(lastCritical(), Q("输出 %1错误：文件夹不存在。<br/><br/>").arg(path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(Window, FourTablesSaveFailureNamesTheFileOnce) {
    sheet::RowList b = {{CellValue::text("键")}, {CellValue::text("k")}};
    const std::string bPath = (dir + "/one.xlsx").toStdString();
    std::string err;
    ASSERT_TRUE(sheet::save_xlsx(bPath, b, &err)) << err;
    typeA("k,m");
    loadB(bPath, 1, 2);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetABijiao);
    pickAndPress(w->form().PnlRBLSZDLabelsB, "键", w->form().btSetBBijiao);
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    // A folder holds the place of the second workbook.
    const QString out = dir + "/out";
    ASSERT_TRUE(QDir().mkpath(out + Q("/A表不同.xlsx/inside")));
    d.clear();
    d.answerFile(out);
    d.answerConfirm(true);  // replace what is there
    w->form().btOut4AB->click();
    ASSERT_EQ(d.of("critical").size(), 1u);
    EXPECT_EQ(d.last().title, Q("输出错误"));
    EXPECT_EQ(lastCritical(), Q("无法保存文件“%1/A表不同.xlsx”：已有同名的文件夹").arg(out));
    // The workbook saved before the failure stays; none after it is written.
    EXPECT_GRID(readBack(out + Q("/A表相同.xlsx")), (Rows{T({"t:数组"}), T({"t:k"})}));
    EXPECT_TRUE(QFileInfo(out + Q("/A表不同.xlsx")).isDir());
    EXPECT_FALSE(QFileInfo::exists(out + Q("/B表相同.xlsx")));
}

TEST_F(Window, BigTableShowsEveryRowsWidestTextAndLineBreaks) {
    // A table longer than the view fits by measuring its top rows: a long name and a
    // two-line remark far down still fit their cells.
    sheet::RowList rows;
    rows.push_back({CellValue::text("编号"), CellValue::text("姓名"), CellValue::text("备注")});
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({CellValue::integer(i), CellValue::text("张三"), CellValue::text("无")});
    rows[2800][1] = CellValue::text("欧阳娜娜与司马相如的名字很长");
    rows[2900][2] = CellValue::text("第一行\n第二行");
    const std::string path = (dir + "/big.xlsx").toStdString();
    std::string error;
    ASSERT_TRUE(sheet::save_xlsx(path, rows, &error)) << error;
    loadA(path);
    QApplication::processEvents();
    EXPECT_EQ(w->form().tbABnum->text(), Q("3000"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size(), 3);
    QTableView* v = w->form().tableViewA;
    ASSERT_EQ(w->itemModelA->text(2799, 1), Q("欧阳娜娜与司马相如的名字很长"));
    EXPECT_GE(v->columnWidth(1), v->sizeHintForIndex(w->itemModelA->index(2799, 1)).width());
    EXPECT_GT(v->columnWidth(1), v->columnWidth(0));
    EXPECT_GT(v->rowHeight(2899), v->rowHeight(0));
    EXPECT_EQ(v->rowHeight(2898), v->rowHeight(0));
}

TEST_F(Window, EveryColumnOfAThriceRepeatedLabelCanBeChosen) {
    // B holds 姓名 three times: each column gets a button of its own, the middle one 姓名2.
    const sheet::RowList b = {
        {CellValue::text("键"), CellValue::text("姓名"), CellValue::text("姓名"), CellValue::text("姓名")},
        {CellValue::text("甲"), CellValue::text("甲一"), CellValue::text("甲二"), CellValue::text("甲三")},
        {CellValue::text("乙"), CellValue::text("乙一"), CellValue::text("乙二"), CellValue::text("乙三")}};
    const std::string bPath = (dir + "/三个姓名.xlsx").toStdString();
    std::string err;
    ASSERT_TRUE(sheet::save_xlsx(bPath, b, &err)) << err;
    loadB(bPath, 1, 2);
    EXPECT_EQ(w->lstBbHeader, QStringList({"键", "姓名", "姓名2", "姓名3"}));

    // The middle column as the return column gives its own values.
    typeA("乙,甲");
    setupLookup("数组", "键", {"姓名2"});
    EXPECT_GRID(readBack(runLookup("middle_return.xlsx")),
                (Rows{T({"t:B姓名2", "t:数组"}), T({"t:乙二", "t:乙"}), T({"t:甲二", "t:甲"})}));

    // And as the key of B.
    typeA("甲二,乙三,乙二");
    setupLookup("数组", "姓名2", {"键"});
    EXPECT_GRID(readBack(runLookup("middle_key.xlsx")),
                (Rows{T({"t:B键", "t:数组"}), T({"t:甲", "t:甲二"}), T({"t:未找到", "t:乙三"}),
                      T({"t:乙", "t:乙二"})}));
}

// A sheet as wide as a sheet can be (16,384 columns): its labels are offered in one list, and
// any column, the last one included, is chosen from it as comparison, match or return label;
// the written workbooks hold that column's values.
TEST_F(Window, EveryColumnOfASixteenThousandColumnTableCanBeChosen) {
    constexpr int kCols = 16384;
    sheet::RowList wide(5);
    for (int c = 1; c <= kCols; ++c) wide[0].push_back(CellValue::text("L" + std::to_string(c)));
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= kCols; ++c)
            wide[size_t(r)].push_back(CellValue::text(
                c == kCols ? "k" + std::to_string(r) : "v" + std::to_string(r) + "_" + std::to_string(c)));
    const std::string path = (dir + "/wide.xlsx").toStdString();
    std::string err;
    ASSERT_TRUE(sheet::save_xlsx(path, wide, &err)) << err;

    // B wide, A a typed list: the last column of B is the match label, two others are returned.
    typeA("k3,zz,k1");
    loadB(path, 1, 2);
    ASSERT_EQ(w->form().tbBBnum->text(), Q("4"));
    EXPECT_TRUE(w->form().PnlRBLSZDLabelsB->findChildren<QRadioButton*>().isEmpty());
    ASSERT_NE(w->form().PnlRBLSZDLabelsB->findChild<QListView*>(), nullptr);
    EXPECT_EQ(w->form().PnlRBLSZDLabelsB->findChild<QListView*>()->model()->rowCount(), kCols);
    pickAndPress(w->form().PnlRBLSZDLabelsA, "数组", w->form().btSetAParam1);
    // Return in the field chooses the first label left in the list (and presses no button of
    // the window).
    auto* filterB = w->form().PnlRBLSZDLabelsB->findChild<QLineEdit*>();
    ASSERT_NE(filterB, nullptr);
    filterB->setText(Q("L1638"));  // L1638 and L16380 to L16384
    d.clear();
    QTest::keyClick(filterB, Qt::Key_Return);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(Win2biaoFind::selectedLabel(w->form().PnlRBLSZDLabelsB), Q("L1638"));
    pickInList(w->form().PnlRBLSZDLabelsB, Q("L16384"), w->form().btSetBParam2);
    pickInList(w->form().PnlRBLSZDLabelsB, Q("L8000"), w->form().btSetBParam3);
    pickInList(w->form().PnlRBLSZDLabelsB, Q("L1"), w->form().btSetBParam3);
    EXPECT_EQ(w->form().tbBParam2->text(), Q("L16384"));
    EXPECT_EQ(w->form().tbBParam3->text(), Q("L8000■L1"));
    // A label stays chosen while the list is narrowed to other labels.
    w->form().PnlRBLSZDLabelsB->findChild<QLineEdit*>()->setText(Q("没有这个标签"));
    EXPECT_EQ(w->form().PnlRBLSZDLabelsB->findChild<QListView*>()->model()->rowCount(), 0);
    EXPECT_EQ(Win2biaoFind::selectedLabel(w->form().PnlRBLSZDLabelsB), Q("L1"));
    const QString result = runLookup("result.xlsx");
    ASSERT_EQ(d.last().kind, Q("about")) << d.last().text.toStdString();
    EXPECT_GRID(readBack(result),
                (Rows{T({"t:BL8000", "t:BL1", "t:数组"}), T({"t:v3_8000", "t:v3_1", "t:k3"}),
                      T({"t:未找到", "t:未找到", "t:zz"}), T({"t:v1_8000", "t:v1_1", "t:k1"})}));

    // A wide as well: the last columns of A and B compared, the four workbooks written whole.
    loadA(path);
    ASSERT_EQ(w->form().tbABnum->text(), Q("4"));
    pickInList(w->form().PnlRBLSZDLabelsA, Q("L16384"), w->form().btSetABijiao);
    pickInList(w->form().PnlRBLSZDLabelsB, Q("L16384"), w->form().btSetBBijiao);
    EXPECT_EQ(w->form().tbABijiao->text(), Q("L16384"));
    d.answerConfirm(true);
    w->form().btStartBijiaoLB->click();
    EXPECT_EQ(plainResult(), "A、B表相同数[4]；A表不同数[0]；B表不同数[0]。");
    const QString out = dir + "/four";
    ASSERT_TRUE(QDir().mkpath(out));
    d.clear();
    d.answerFile(out);
    w->form().btOut4AB->click();
    const Rows same = readBack(out + Q("/A表相同.xlsx"));
    ASSERT_EQ(same.size(), 5u);
    EXPECT_GRID(same, reprRows(wide));
}
