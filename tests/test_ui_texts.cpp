// What the user reads in the windows' messages, log panes and value labels when a file or
// the user supplies the text: blanks, ampersands, entities, tags and line breaks read as
// written; a workbook that cannot be read is named once, with its reason in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtWidgets>

#include <string>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "sheet/folder.h"
#include "sheet/writer.h"
#include "support/test_support.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "support/user_workbook.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Texts that rich text would change if they went in unescaped.
const char* const kAwkward[] = {"a  b",     "R&amp;D", "<b>x</b>", "x\ny", " lead", "全角\u3000\u3000空格",
                                "tab\there"};

// What the log pane shows, line breaks as "\n".
QString shownLog(QTextEdit* pane) {
    // Inside a QTextDocument a br element is kept as U+2028 and a paragraph end as U+2029. Folding
    // both to "\n" lets one expected string fit either form. toPlainText() also turns no-break
    // spaces into ordinary blanks, so these checks do not tell the two apart.
    QString t = pane->toPlainText();
    t.replace(QChar(0x2028), QLatin1Char('\n'));
    t.replace(QChar(0x2029), QLatin1Char('\n'));
    return t;
}

QString shown(const ui::ScriptedDialogs::Call& c) { return ui::shownText(c.text); }

// With no call of that kind the result is an empty string, so a comparison in the caller fails
// with a readable message instead of back() being called on an empty list.
QString lastShown(const ui::ScriptedDialogs& d, const char* kind) {
    const auto calls = d.of(Q(kind));
    return calls.empty() ? QString() : shown(calls.back());
}

// EXPECT rather than ASSERT, since ASSERT works only in functions returning void; a failed save is
// therefore reported here but the path is still returned.
std::string writeWorkbook(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    EXPECT_TRUE(testsupport::saveUserWorkbook(path, rows, &error)) << error;
    return path;
}

// Every cell is stored as text, so "1" stays a string and is not turned into a number.
sheet::Row textRow(std::initializer_list<std::string> cells) {
    sheet::Row r;
    for (const std::string& c : cells) r.push_back(sheet::CellValue::text(c));
    return r;
}

}  // namespace

// ---- reasons ---------------------------------------------------------------------------------

TEST(ReadFailures, TwoTableWindowNamesTheFileOnceWithAChineseReason) {
    // Declared before the window, so it is destroyed after it.
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    const QString dir = QString::fromStdString(testsupport::tempDir());
    // A folder whose name needs escaping: the path is shown as it is, once.
    const QString odd = dir + Q("/R&amp;D  <报表>");
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString copied = odd + Q("/密码.xls");
    // The awkward folder is part of the paths of both copied fixtures, so each message about them
    // has to carry the ampersand, the double blank and the angle brackets unchanged.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::fixture("xls/filepass.xls")), copied));
    const QString shortSheet = odd + Q("/short.xlsx");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::fixture("labelled/short.xlsx")), shortSheet));
    struct Case {
        QString path;
        int labelRow;
        // Null marks the case that expects a password question instead of an error; the loop tests
        // for it before building any string from it.
        const char* reason;
    };
    // The label row matters for short.xlsx: it has three rows, so asking for row 4 makes the load
    // fail although the file itself can be read. The cases with row 1 fail, or ask for a password,
    // because of the file.
    const Case cases[] = {
        {odd + Q("/没有这个文件.xlsx"), 1, "文件不存在"},
        {copied, 1, nullptr},  // encrypted: the user is asked for the password instead
        {QString::fromStdString(testsupport::fixture("labelled/not_a_workbook.xlsx")), 1,
         "不是可识别的表格文件格式"},
        {shortSheet, 4, "第一个工作表只有3行，没有第4行（标签行）"},
        {odd, 1, "不是文件（可能是文件夹）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "encrypted");
        // One window serves all the cases, so the calls recorded for the previous one are dropped
        // before the counts of exactly one below.
        d.clear();
        w.form().spinBoxAbN1->setValue(c.labelRow);
        w.form().spinBoxAbN2->setValue(c.labelRow + 1);
        // Both answers are set before the click, because click() runs the handler, dialogs
        // included, before it returns.
        d.answerConfirm(true);
        d.answerFile(c.path);
        w.form().btDaoruAbiao->click();
        if (!c.reason) {
            // The question names the file once, escaped; cancelled, nothing more is said.
            ASSERT_EQ(d.of("password").size(), 1u);
            EXPECT_EQ(ui::shownText(d.of("password")[0].text),
                      Q("文件“密码.xls”有密码保护，请输入打开密码："));
            EXPECT_TRUE(d.of("critical").empty());
            EXPECT_EQ(w.form().tbABnum->text(), Q("0"));
            continue;
        }
        ASSERT_EQ(d.of("critical").size(), 1u);
        const QString text = lastShown(d, "critical");
        EXPECT_EQ(text, Q("加载A表失败：") + Q(c.reason) + Q("\n文件：") + c.path) << text.toStdString();
        // The equality above already fixes the whole text; this count tells, when that fails,
        // whether the path was left out or repeated.
        EXPECT_EQ(text.count(c.path), 1) << text.toStdString();
        // The row count stays 0 after each failure, so no partly loaded table is carried into the
        // next case.
        EXPECT_EQ(w.form().tbABnum->text(), Q("0"));
    }
}

TEST(ReadFailures, MergeTemplateThatCannotBeReadIsNamedWithItsReason) {
    ui::ScriptedDialogs d;
    // Set through a reference and not put back, so the zero also holds for tests that run later in
    // the same process.
    ui::LogPane::pauseMs() = 0;
    WinXlsHebing w;
    // This file is never created; the name only has to survive escaping. The line break expected
    // after it below makes sure nothing is appended to the path.
    const QString missing = QString::fromStdString(testsupport::tempDir()) + Q("/a  b & <c>.xlsx");
    d.answerConfirm(true);
    d.answerFile(missing);
    w.form().btBrowsHBmb->click();
    EXPECT_TRUE(
        shownLog(w.form().txtJsJilu).contains(Q("未能读取模板标签：文件不存在\n文件：") + missing + Q("\n")))
        << shownLog(w.form().txtJsJilu).toStdString();
}

// ---- escaping ----------------------------------------------------------------------------------

TEST(UserTexts, TwoTableMessagesShowLabelsAndConditionsAsWritten) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    w.show();
    QApplication::processEvents();
    const std::string dir = testsupport::tempDir();
    // Labels keep "&", ";", "<", ">" and "/" (label cleaning removes blanks and quotes).
    const std::string a = writeWorkbook(
        dir + "/a.xlsx", {textRow({"R&amp;D", "<b>x</b>", "R&amp;D■"}), textRow({"1", "2", "3"})});
    const std::string b =
        writeWorkbook(dir + "/b.xlsx", {textRow({"R&amp;D", "<b>x</b>"}), textRow({"1", "2"})});
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(a));
    w.form().btDaoruAbiao->click();
    // Only the rows for table B are set: labels in row 1, data from row 2. Table A was loaded
    // above with the values its spin boxes start with.
    w.form().spinBoxBbN1->setValue(1);
    w.form().spinBoxBbN2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(b));
    w.form().btDaoruBbiao->click();
    // The picks below need the labels of both tables, so a failed load ends the test here.
    ASSERT_TRUE(d.of("critical").empty()) << lastShown(d, "critical").toStdString();

    // Checks the radio button whose text equals the label exactly, then presses the given button.
    // If no label matches, the earlier choice stands and the button is still pressed, so a
    // mistyped label shows up only in the checks that follow.
    auto pick = [&](QWidget* panel, const char* label, QAbstractButton* button) {
        for (auto* rb : panel->findChildren<QRadioButton*>())
            if (rb->text() == Q(label)) rb->setChecked(true);
        button->click();
    };
    // A label holding "■" is refused, and named as it is.
    d.clear();
    pick(w.form().PnlRBLSZDLabelsA, "R&amp;D■", w.form().btSetABijiao);
    // The chosen labels are joined with "■" in one field, so a label containing that sign could
    // not be told from two labels.
    EXPECT_EQ(lastShown(d, "critical"), Q("标签[R&amp;D■]含有“■”，不能选用。"));

    // The chosen-label fields show their labels as plain text.
    pick(w.form().PnlRBLSZDLabelsA, "<b>x</b>", w.form().btSetABijiao);
    pick(w.form().PnlRBLSZDLabelsA, "R&amp;D", w.form().btSetABijiao);
    pick(w.form().PnlRBLSZDLabelsB, "<b>x</b>", w.form().btSetBBijiao);
    pick(w.form().PnlRBLSZDLabelsB, "R&amp;D", w.form().btSetBBijiao);
    // Labels are joined in the order they were picked: "<b>x</b>" first, then "R&amp;D".
    EXPECT_EQ(w.form().tbABijiao->text(), Q("<b>x</b>■R&amp;D"));
    // text() returns the string that was set, whatever the format, so the check above cannot see
    // how it is drawn. Under QLabel's default AutoText, a value such as "<b>x</b>" would be drawn
    // as bold x.
    for (QLabel* field :
         {w.form().tbABijiao, w.form().tbBBijiao, w.form().tbAParam1, w.form().tbBParam2, w.form().tbBParam3})
        EXPECT_EQ(field->textFormat(), Qt::PlainText) << field->objectName().toStdString();

    // Questions name the labels as written.
    d.clear();
    w.form().btStartBijiaoLB->click();  // declined
    EXPECT_EQ(lastShown(d, "confirm"),
              Q("确定要比较A表标签[<b>x</b>■R&amp;D]与B表标签[<b>x</b>■R&amp;D]的不同吗？"));
    d.clear();
    w.form().btABijiaoChachong->click();  // declined
    EXPECT_EQ(lastShown(d, "confirm"), Q("确定要对A表比较标签[<b>x</b>■R&amp;D]进行查重吗？"));

    // A condition typed over two lines with blanks, and a token that names no label.
    pick(w.form().PnlRBLSZDLabelsA, "R&amp;D", w.form().btSetAParam1);
    pick(w.form().PnlRBLSZDLabelsB, "R&amp;D", w.form().btSetBParam2);
    pick(w.form().PnlRBLSZDLabelsB, "<b>x</b>", w.form().btSetBParam3);
    w.form().cbAbiaoTiaojian->setChecked(true);
    w.form().txtAbiaoTiaojian->setPlainText(Q("【a  b】 == 1"));
    d.clear();
    w.form().btOutVlkupTbl->click();
    EXPECT_EQ(lastShown(d, "critical"), Q("A表条件表达式中的【a  b】为A表无效标签。"));
    // Both tokens name labels of table A, so this condition passes the check that refused the one
    // before. The line break and double blanks must come back unchanged between the braces of the
    // question.
    const QString condition = Q("【R&amp;D】  ==  '<b>x</b>'\nor 【<b>x</b>】 != 'a  b'");
    w.form().txtAbiaoTiaojian->setPlainText(condition);
    d.clear();
    w.form().btOutVlkupTbl->click();  // declined
    EXPECT_EQ(lastShown(d, "confirm"),
              Q(" A表条件{") + condition + Q("} 确定要在B表中查找标签【R&amp;D】值并输出吗？"));
}

TEST(UserTexts, TwoTableDuplicateReportShowsKeysAsWritten) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    w.show();
    QApplication::processEvents();
    QStringList typed;
    // Each value goes in twice, so each is a duplicate and must be reported. The list is joined
    // with commas, so a value containing a comma would not suit this test.
    for (const char* t : {"a  b", "R&amp;D", "<b>x</b>", " lead", "tab\there"}) typed << Q(t) << Q(t);
    w.form().txtShuZuA->setText(typed.join(QLatin1Char(',')));
    w.form().btDaoruShuZuA->click();
    // Checks each button in turn, so the test need not know which label the imported list was
    // given.
    for (auto* rb : w.form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>()) rb->setChecked(true);
    w.form().btSetABijiao->click();
    d.answerConfirm(true);
    w.form().btABijiaoChachong->click();
    QString report = w.form().tbABresult->toPlainText();
    report.replace(QChar(0x2028), QLatin1Char('\n'));
    // The brackets touch the key on both sides, so a lost leading blank or a tab turned into a
    // space makes the search fail.
    for (const char* t : {"a  b", "R&amp;D", "<b>x</b>", " lead", "tab\there"})
        EXPECT_TRUE(report.contains(Q("[") + Q(t) + Q("]重复"))) << t << "\n" << report.toStdString();
}

TEST(UserTexts, MergeTemplateNameAndLabelsShowAsWritten) {
    ui::ScriptedDialogs d;
    ui::LogPane::pauseMs() = 0;
    WinXlsHebing w;
    const QString name = Q("a  b & R&amp;D <b>x</b>");
    const QString labels = Q("a  b,R&amp;D,<b>x</b>,x\ny");
    w.form().txtHBmbName->setText(name);
    w.form().txtXlsMBLbs->setPlainText(labels);
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    EXPECT_EQ(lastShown(d, "critical"), Q("已新增合并模板[") + name + Q("]"));
    EXPECT_TRUE(shownLog(w.form().txtJsJilu).contains(Q("已新增合并模板[") + name + Q("]")))
        << shownLog(w.form().txtJsJilu).toStdString();
    ASSERT_NE(w.HBMBModel, nullptr);
    // The button that selects a template sits in the first column of its row; row 0 is the
    // template just added.
    auto* select = qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)));
    ASSERT_NE(select, nullptr);
    select->click();
    const QString log = shownLog(w.form().txtJsJilu);
    EXPECT_TRUE(log.contains(Q("模板名称：") + name + Q("\n"))) << log.toStdString();
    // endsWith also proves that nothing, not even a line break, follows the labels in the log.
    EXPECT_TRUE(log.endsWith(Q("模板标签：\n") + labels)) << log.toStdString();
    // The value labels show the template's fields as plain text.
    EXPECT_EQ(w.form().tbHBmbName->text(), name);
    EXPECT_EQ(w.form().tbXlsMBLbs->text(), labels);
    for (QLabel* l : {w.form().tbHBmbId, w.form().tbHBmbName, w.form().tbHBmbNum1, w.form().tbHBmbNum2,
                      w.form().tbXlsMBLbs, w.form().tbHBDirName})
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

TEST(UserTexts, ExtractionLogAndSaveMessageShowNamesAsWritten) {
    ui::ScriptedDialogs d;
    ui::LogPane::pauseMs() = 0;
    WinDuobiao w;
    // The "%1" catches a message built with chained arg() calls: once the folder is filled in, a
    // following arg(7) would find that "%1" and put the 7 inside the folder name.
    const QString folder = QString::fromStdString(testsupport::tempDir()) + Q("/R&amp;D  <b>x</b> %1");
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList names;
    for (const char* t : kAwkward) {
        QString n = Q(t) + Q(".xlsx");
        // "<b>x</b>.xlsx" becomes "<b>x<|b>.xlsx"; with the slash kept, the path would point into
        // a folder that does not exist.
        n.replace(QLatin1Char('/'), QLatin1Char('|'));  // no folder separator in a file name
        writeWorkbook((folder + QLatin1Char('/') + n).toStdString(), {textRow({"1"})});
        names << QString::fromStdString(sheet::readable_name(n.toStdString()));  // a line break as \x0A
    }
    d.answerFile(folder);
    w.form().btBrowsHBDir->click();
    const QString log = shownLog(w.form().txtJsJilu);
    // The 7 is the number of entries in kAwkward, one workbook for each; a text added there
    // changes the count expected here.
    EXPECT_TRUE(log.contains(Q("已选目录：[") + folder + Q("]下共有xls、xlsx或et文件[7]个：")))
        << log.toStdString();
    // The order of the files is not assumed. Each name must fill a whole line, so a dropped
    // leading blank is noticed; the last name may have no line break after it.
    for (const QString& n : names)
        EXPECT_TRUE(log.contains(QLatin1Char('\n') + n + QLatin1Char('\n')) ||
                    log.endsWith(QLatin1Char('\n') + n))
            << n.toStdString();
    EXPECT_EQ(w.form().tbHBDirName->textFormat(), Qt::PlainText);

    // A1 is the only cell each workbook has; extracting it gives the grid that is saved next.
    w.form().txtShuzu->setText(Q("A1"));
    w.form().btStartHeBing->click();
    const QString saved = folder + Q("/x\ny  & <结果>.xlsx");
    d.answerFile(saved);
    w.form().btDaochuXls->click();
    EXPECT_EQ(lastShown(d, "about"),
              Q("已保存为：") + QString::fromStdString(sheet::readable_name(saved.toStdString())));
}

TEST(UserTexts, EscapedTextReadsAsWrittenInEveryRichTextPane) {
    for (const char* t : kAwkward) {
        const QString text = Q(t);
        SCOPED_TRACE(t);
        // message boxes
        EXPECT_EQ(ui::shownText(Q("前") + ui::esc(text) + Q("<br/>后")), Q("前") + text + Q("\n后"));
        // the log pane, whole and line by line
        QTextEdit pane;
        ui::LogPane log(&pane);
        log.append(Q("一") + ui::esc(text) + Q("<br/>二"));
        log.show();
        EXPECT_EQ(shownLog(&pane), Q("一") + text + Q("\n二"));
        QTextCursor cursor(pane.document());
        cursor.movePosition(QTextCursor::End);
        // The text follows a br here, so " lead" begins a line, a place where plain HTML would
        // drop the blank. For "a  b" the pane then reads "一a  b", "二", "a  b", "三" on four lines.
        cursor.insertHtml(Q("<br/>") + ui::esc(text) + Q("<br/>三"));
        EXPECT_EQ(shownLog(&pane), Q("一") + text + Q("\n二\n") + text + Q("\n三"));
        // a label showing rich text
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(ui::esc(text));
        // QLabel::text() gives back the markup, not what is seen, so a QTextDocument parses it to
        // get the visible text. Nothing stands before the text, which tests a leading blank at the
        // very start of a document.
        QTextDocument doc;
        doc.setHtml(label.text());
        QString plain = doc.toPlainText();
        EXPECT_EQ(plain, text);
    }
}
