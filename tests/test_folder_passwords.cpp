// Passwords for the folder tools: each password given (the windows' masked field, the verbs'
// --password and --password-file) is tried on every encrypted workbook of the folder; the log
// names the workbooks that none of them opened, and never shows a password.
// Fixtures, made at run time in a temporary folder: workbooks written with the project's writer
// as a user's own (testsupport::saveUserWorkbook), some encrypted here with passwords of the
// test's choosing (support/encrypt_package.h), and a real xls encrypted with RC4 by a desktop
// suite, from the corpus (its password is "password").
#include <gtest/gtest.h>

#include <QTextDocumentFragment>
#include <QtWidgets>

#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "sheet/passwords.h"
#include "sheet/workbook.h"
#include "support/run_verb.h"
#include "support/encrypt_package.h"
#include "support/readback.h"
#include "support/test_support.h"
#include "support/user_workbook.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/log_pane.h"
#include "ui/table.h"

namespace {

using Strings = std::vector<std::string>;
using sheet::CellValue;

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

using testsupport::verb;

// The passwords of the folder below. The last holds a blank: the window's field cannot give
// it (blanks separate its passwords), a password file can.
const std::string kRc4 = "password", kSecond = "第二个密码", kBlank = "有 空格";

// unit_1.xlsx plain, unit_2.xls (RC4, from the corpus), unit_3.xlsx (kSecond), unit_4.xlsx
// (kBlank). Each has the labels 单位, 金额 in row 1 and one data row, except the corpus's
// workbook, whose only cell is "Password: password".
struct Folder {
    std::string root = testsupport::tempDir() + "/报表";
    Folder() {
        QDir().mkpath(Q(root));
        write("unit_1.xlsx", "一组", 10, "");
        testsupport::writeFile(
            root + "/unit_2.xls",
            testsupport::readFile(testsupport::corpusDir() +
                                  "/files/exceldatareader/Test_git_issue_242_std_rc4_pwd_password.xls"));
        write("unit_3.xlsx", "三组", 30, kSecond);
        write("unit_4.xlsx", "四组", 40, kBlank);
    }
    void write(const std::string& name, const char* unit, double amount, const std::string& password) {
        const std::string path = root + "/" + name;
        std::string error;
        ASSERT_TRUE(testsupport::saveUserWorkbook(path,
                                                  {{CellValue::text("单位"), CellValue::text("金额")},
                                                   {CellValue::text(unit), CellValue::decimal(amount)}},
                                                  &error))
            << error;
        if (!password.empty())
            testsupport::writeFile(path,
                                   testsupport::encrypt_package(testsupport::readFile(path), password, 1000));
    }
    // A password file: a byte-order mark, CR LF line ends, an empty line.
    std::string passwordFile(const std::vector<std::string>& passwords) const {
        const std::string path = testsupport::tempDir() + "/密码.txt";
        std::string text = "\xEF\xBB\xBF";
        for (const std::string& p : passwords) text += p + "\r\n\r\n";
        testsupport::writeFile(path, text);
        return path;
    }
};

const std::string kNoneOpened = "需要密码，所给的密码都不能打开";

// No password of the list may show anywhere the user or a log can see.
void expectNoPassword(const std::string& text) {
    for (const std::string& p : {kSecond, kBlank}) EXPECT_EQ(text.find(p), std::string::npos) << text;
}

// ---- the reader and the lists ----------------------------------------------------------------------------

TEST(Passwords, ListsFromTheFieldAndFromAFile) {
    struct Case {
        const char* name;
        bool field;
        std::string text;
        Strings expected;
    } cases[] = {
        {"field: blanks of any kind separate", true, "a  b\tc\u3000d\n", {"a", "b", "c", "d"}},
        {"field: repeated and empty are dropped", true, " 甲 甲 乙 ", {"甲", "乙"}},
        {"field: nothing typed", true, "   ", {}},
        {"file: one a line, blanks kept",
         false,
         "\xEF\xBB\xBF"
         "a b\r\n\r\n c \nlast",
         {"a b", " c ", "last"}},
        {"file: empty lines only", false, "\n\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::Passwords p =
            c.field ? sheet::passwords_from_field(c.text) : sheet::passwords_from_lines(c.text);
        EXPECT_EQ(p.list(), c.expected);
    }
}

TEST(Passwords, EachIsTriedUntilOneOpens) {
    Folder f;
    struct Case {
        const char* name;
        std::string file;
        Strings passwords;
        bool opens;
        std::string message;
    } cases[] = {
        {"xlsx, none given", "unit_3.xlsx", {}, false, "需要密码"},
        {"xlsx, the right one last", "unit_3.xlsx", {"x", kRc4, kSecond}, true, ""},
        {"xlsx, none of them", "unit_3.xlsx", {"x", kRc4}, false, kNoneOpened},
        {"xls, the right one first", "unit_2.xls", {kRc4, kSecond}, true, ""},
        {"xls, none of them", "unit_2.xls", {kSecond}, false, kNoneOpened},
        {"plain workbook, passwords unused", "unit_1.xlsx", {"x"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet::Passwords list;
        for (const std::string& p : c.passwords) list.add(p);
        sheet::OpenOptions opt;
        opt.passwords = &list;
        const sheet::OpenResult r = sheet::open_workbook(f.root + "/" + c.file, opt);
        EXPECT_EQ(r.ok(), c.opens) << r.message;
        if (!c.opens) {
            EXPECT_EQ(r.error, sheet::OpenError::PasswordProtected);
            EXPECT_EQ(r.message, c.message);
        }
    }
}

// ---- the verbs -----------------------------------------------------------------------------------------

TEST(PasswordVerbs, ExtractGatherAndMergeTryEveryPassword) {
    Folder f;
    const std::string out = testsupport::tempDir() + "/结果.xlsx";
    const std::string file = f.passwordFile({kRc4, kSecond, kBlank});
    struct Case {
        const char* name;
        Strings passwords;  // options
        int rc;
        Strings logged, notLogged;
    } cases[] = {
        {"no passwords: today's reason",
         {},
         batch::kLeftOut,
         {"文件[unit_2.xls]无法读取：需要密码", "文件[unit_3.xlsx]无法读取：需要密码"},
         {kNoneOpened}},
        {"two on the command line",
         {"--password", kRc4, "--password=" + kSecond},
         batch::kLeftOut,
         {"文件[unit_4.xlsx]无法读取：" + kNoneOpened},
         {"unit_2.xls]无法读取", "unit_3.xlsx]无法读取"}},
        {"a password file", {"--password-file", file}, batch::kDone, {}, {"无法读取"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Strings& base : {Strings{"extract", f.root, "--cells", "A2,B2", "-o", out},
                                    Strings{"gather", f.root, "--cells", "A2", "--columns", "B", "-o", out},
                                    Strings{"merge", f.root, "--template", f.root + "/unit_1.xlsx",
                                            "--label-row", "1", "--data-row", "2", "-o", out}}) {
            SCOPED_TRACE(base[0]);
            Strings args = base;
            args.insert(args.end(), c.passwords.begin(), c.passwords.end());
            std::string err;
            EXPECT_EQ(verb(args, &err), c.rc) << err;
            for (const std::string& line : c.logged)
                EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
            for (const std::string& line : c.notLogged)
                EXPECT_EQ(err.find(line), std::string::npos) << line << "\n" << err;
            expectNoPassword(err);
        }
    }
    // With every password, the extraction holds every workbook's cells.
    std::string err;
    ASSERT_EQ(verb({"extract", f.root, "--cells", "A2,B2", "--password-file", file, "-o", out}, &err),
              batch::kDone)
        << err;
    const testsupport::Grid g = testsupport::readBackGrid(out, testsupport::kindText);
    std::string all;
    for (const auto& row : g)
        for (const std::string& cell : row) all += cell + "|";
    for (const char* unit : {"T:一组", "T:三组", "T:四组"})
        EXPECT_NE(all.find(unit), std::string::npos) << all;
    expectNoPassword(all);
}

TEST(PasswordVerbs, PasswordFileRefusals) {
    Folder f;
    const std::string out = testsupport::tempDir() + "/结果.xlsx";
    const std::string empty = f.passwordFile({});
    struct Case {
        const char* name;
        Strings options;
        std::string refusal;
    } cases[] = {
        {"missing file", {"--password-file", f.root + "/无此文件.txt"}, "无法读取密码文件["},
        {"a folder", {"--password-file", f.root}, "无法读取密码文件["},
        {"no password in it", {"--password-file", empty}, "中没有密码。"},
        {"an empty password", {"--password", ""}, "--password 的密码不能为空。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings args = {"extract", f.root, "--cells", "A2", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        EXPECT_EQ(verb(args, &err), batch::kRefused) << err;
        EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        EXPECT_FALSE(QFileInfo::exists(Q(out)));
    }
}

// ---- the windows ---------------------------------------------------------------------------------------

std::string plainLog(const QString& html) {
    return QTextDocumentFragment::fromHtml(html).toPlainText().toStdString();
}

TEST(PasswordWindows, ExtractionTriesTheTypedPasswords) {
    Folder f;
    ui::ScriptedDialogs d;
    WinDuobiao w;
    QLineEdit* field = w.form().txtMima;
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->text().isEmpty());
    d.answerFile(Q(f.root));
    w.form().btBrowsHBDir->click();
    ASSERT_EQ(w.form().tbHBDirFilNums->text(), "4");
    w.form().txtShuzu->setText("A2,B2");
    // Blanks separate the passwords; kBlank cannot be typed as one.
    field->setText(Q(kRc4 + "  " + kSecond + " " + kBlank));
    w.form().btStartHeBing->click();
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->text(0, 1), QStringLiteral("一组"));
    EXPECT_EQ(m->text(1, 1), QString());  // read: its only cell is A1
    EXPECT_EQ(m->text(2, 1), QStringLiteral("三组"));
    EXPECT_TRUE(m->text(3, 1).contains(Q(kNoneOpened))) << m->text(3, 1).toStdString();
    const std::string log = plainLog(w.logText());
    EXPECT_NE(log.find("文件[unit_4.xlsx]无法读取：" + kNoneOpened), std::string::npos) << log;
    EXPECT_EQ(log.find("unit_3.xlsx]无法读取"), std::string::npos) << log;
    expectNoPassword(log);
    for (const auto& call : d.calls) expectNoPassword(call.text.toStdString());

    // Gathering uses them too.
    w.form().txtHuizong->setText("B");
    w.form().btStartHuizong->click();
    const std::string gatherLog = plainLog(w.logText());
    EXPECT_NE(gatherLog.find("文件[unit_4.xlsx]无法读取：" + kNoneOpened), std::string::npos) << gatherLog;
    EXPECT_EQ(gatherLog.find("unit_2.xls]无法读取"), std::string::npos) << gatherLog;

    // Closing the window forgets them.
    w.show();
    w.close();
    EXPECT_TRUE(field->text().isEmpty());
}

TEST(PasswordWindows, MergeScanTriesTheTypedPasswords) {
    Folder f;
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    EXPECT_EQ(w.form().txtMima->echoMode(), QLineEdit::Password);
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(Q(f.root + "/unit_1.xlsx"));
    w.form().btBrowsHBmb->click();
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    ASSERT_NE(w.HBMBModel, nullptr);
    qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))->click();
    ASSERT_TRUE(w.templateSelected());

    struct Case {
        const char* name;
        std::string typed;
        int listed;  // rows of the file table
        std::string logged;
    } cases[] = {
        {"none typed", "", 1, "文件[unit_3.xlsx]无法读取：需要密码"},
        {"two typed", kSecond + " " + kRc4, 3, "文件[unit_4.xlsx]无法读取：" + kNoneOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.form().txtMima->setText(Q(c.typed));
        d.clear();
        d.answerFile(Q(f.root));
        w.form().btBrowsHBDir->click();
        EXPECT_EQ(w.form().tbHBDirFilNums->text().toInt(), c.listed);
        const std::string log = plainLog(w.txtRecStr());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        expectNoPassword(log);
        for (const auto& call : d.calls) expectNoPassword(call.text.toStdString());
    }
    // unit_3 fits the template and is listed as mergeable; the corpus's workbook is read, but
    // its label is not the template's.
    QStringList rows;
    for (int r = 0; r < w.form().tableWidget->rowCount(); ++r)
        rows << w.form().tableWidget->item(r, 0)->text() + "=" + w.form().tableWidget->item(r, 2)->text();
    EXPECT_EQ(rows, (QStringList{"unit_1.xlsx=能", "unit_2.xls=不能", "unit_3.xlsx=能"}));
    w.show();
    w.close();
    EXPECT_TRUE(w.form().txtMima->text().isEmpty());
}

}  // namespace
