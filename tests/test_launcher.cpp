// The launcher: its form, the tool buttons, the tutorial, the close confirmation and the
// process ending itself; and the program's start-up as a whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

#include <csignal>
#include <functional>
#include <cstdlib>
#include <memory>
#include <vector>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "app/launcher.h"
#include "sheet/value.h"
#include "tests/support/user_workbook.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/styles.h"
#include "support/test_support.h"

namespace {

// findChild searches the whole tree below w and needs both the object name and the type to match,
// so a button renamed or turned into another class counts as missing. That is recorded as a
// non-fatal failure and nullptr comes back, so a caller that should survive it asserts on the
// result before using it.
template <class T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Live (not yet deleted) top-level windows of a tool class, visible or not.
QList<QWidget*> toolWindows(const char* className) {
    // The class name is compared exactly, so a subclass is not counted. Qt promises no order for
    // top-level widgets, so an entry is picked by position only where one window is expected.
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), className) == 0) out << w;
    return out;
}

// deleteLater only posts an event, and these tests run no event loop that would deliver it.
// Passing nullptr delivers the pending deletions of every object; without this a window already
// given up would still be counted by toolWindows.
void flushDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(LauncherForm, TextsStylesAndLayout) {
    // The launcher comes back as a raw pointer, and the caller has to delete it.
    std::unique_ptr<QMainWindow> w(createLauncher());
    EXPECT_EQ(w->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Marrowin(Quorra)V1.0"));
    EXPECT_EQ(w->size(), QSize(1230, 663));
    EXPECT_EQ(w->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));

    auto* group = child<QGroupBox>(w.get(), "groupBox");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Marrowin(Quorra)V1.0  "));
    // The alignment also carries vertical bits, so only the horizontal part is compared.
    EXPECT_EQ(group->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(group->styleSheet(), QStringLiteral("background-color: rgb(244, 245, 255);"));
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_NE(grid, nullptr);
    // Stretch 2 to 3 shares out the width: of 1000 spare pixels about 400 go to the left column
    // and 600 to the right.
    EXPECT_EQ(grid->columnStretch(0), 2);
    EXPECT_EQ(grid->columnStretch(1), 3);

    // The texts are compared exactly, with the spaces at both ends.
    const struct {
        const char* name;
        const char* text;
        const char* colour;
    } buttons[] = {
        {"btJiaocheng", " 《Marrowin(Quorra)V1.0》教程 ", "rgb(85, 0, 255)"},
        {"btTool1", " 开始使用《相同结构xlsx中单元格提取》 ", "rgb(255, 0, 0)"},
        {"btTool2", " 开始使用《两表查找》 ", "rgb(255, 0, 0)"},
        {"btTool3", " 开始使用《电子表格文件合并》 ", "rgb(255, 0, 0)"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        auto* bt = child<QPushButton>(w.get(), b.name);
        ASSERT_NE(bt, nullptr);
        EXPECT_EQ(bt->text(), QString::fromUtf8(b.text));
        // The expected style is built by the same function the program shares, so restyling all
        // buttons there keeps this passing, while a wrong colour for one button fails.
        EXPECT_EQ(bt->styleSheet(), ui::pushButtonStyle(QString::fromLatin1(b.colour)));
        EXPECT_EQ(bt->font().pointSize(), 11);
        EXPECT_TRUE(bt->font().bold());
        EXPECT_FALSE(bt->autoDefault());
        EXPECT_TRUE(bt->isDefault());
        EXPECT_FALSE(bt->isFlat());
    }
    EXPECT_EQ(child<QLabel>(w.get(), "label")->text(), QStringLiteral(" QuorraV1.0包含3个小工具："));

    // Neighbouring string literals without a comma between them join into one paragraph; a comma
    // added inside one would split it into two expected lines.
    const struct {
        const char* name;
        const char* background;
        std::vector<const char*> paragraphs;
    } panels[] = {
        {"textEdit",
         "rgb(240, 240, 240)",
         {"《相同结构xlsx中单元格提取》",
          "需求1：提取同文件夹内多个相同结构的电子表格中特定单元格（如单位名称、合计、数量等）数据并汇总到新表。",
          "操作1-2：【浏览目录】→【填写提取单元格名称,由英文逗号分开,只支持单个字母,不区分大小写,请按正确格式填写( 如 "
          "C6,i8,h99 )】→（添加最多3个筛选条件）【选择第几个工作表】→【开始提取】→【提取结果 输出为xlsx】",
          "操作3：【浏览目录】→【填写提取单元格名称,第1个为标识】→【填写汇总列名】→【选择第几个工作表】→【开始汇总】→【"
          "输出为xlsx】"}},
        {"textEdit_3",
         "rgb(240, 240, 240)",
         {"《两表查找》",
          "需求2：在\"查找表B表\"中查找，返回多列数据插入到\"操作表A表\"左侧，并生成以A表为基础的新表(模拟VLOOKUP函数)。"}},
        {"textEdit_4",
         "rgb(240, 240, 240)",
         {"《电子表格文件合并》",
          "操作：【设置标签行、数据行】→【浏览表格文件合并采集表模板（选择一个xlsx作为模板）】→【新增表格文件合并采集表模板】"
          "→【选择合并模板】→【浏览合并文件所在的目录】→【确定合并表格文件】"}},
        {"textEdit_2",
         "rgb(255, 255, 255)",
         {"    Marrowin（Quorra），主要处理多表中数据的提取以及多表合并，通过可视化的操作实现在电子表格（xls、xlsx、et）中复杂数据的"
          "提取，而这些操作在其它程序中可能需要复杂函数、宏、VBA脚本或其它高级功能才能实现。"}},
    };
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        auto* te = child<QTextEdit>(w.get(), p.name);
        ASSERT_NE(te, nullptr);
        EXPECT_TRUE(te->isReadOnly());
        EXPECT_EQ(te->frameShape(), QFrame::Box);
        EXPECT_EQ(te->styleSheet(),
                  QStringLiteral("background-color: %1;").arg(QString::fromLatin1(p.background)));
        // toPlainText puts a newline between paragraphs, so each expected text must equal a whole
        // line. Further lines and a different order still pass.
        const QStringList lines = te->toPlainText().split(QLatin1Char('\n'));
        for (const char* para : p.paragraphs) EXPECT_TRUE(lines.contains(QString::fromUtf8(para))) << para;
        // toHtml writes the document out anew in Qt's own form, so this matches Qt's spelling of
        // the font, not the markup the panel was filled with.
        EXPECT_TRUE(te->toHtml().contains(QStringLiteral("font-family:'SimSun'")));
    }
    EXPECT_EQ(child<QWidget>(w.get(), "widget_2")->minimumHeight(), 190);
    EXPECT_EQ(child<QWidget>(w.get(), "widget_3")->minimumHeight(), 220);
    EXPECT_EQ(child<QWidget>(w.get(), "widget_4")->minimumHeight(), 140);

    // A picture of the window is saved only when the variable names a file; an ordinary run never
    // shows the window here.
    if (const char* shot = std::getenv("MARROWIN_SCREENSHOT")) {
        w->show();
        w->grab().save(QString::fromLocal8Bit(shot));
    }
}

TEST(Launcher, EachToolButtonOpensANewWindowReplacingThePreviousOne) {
    std::unique_ptr<QMainWindow> w(createLauncher());
    w->show();
    const struct {
        const char* button;
        const char* cls;
        const char* title;
    } tools[] = {
        {"btTool1", "WinDuobiao", "相同结构xlsx中单元格提取"},
        {"btTool2", "Win2biaoFind", "两表查找(模拟VLOOKUP函数)"},
        {"btTool3", "WinXlsHebing", "电子表格文件(xls、xlsx、et)合并"},
    };
    // All three are opened before any is checked, so the checks below also prove that opening one
    // tool leaves the others open.
    for (const auto& t : tools) child<QPushButton>(w.get(), t.button)->click();
    for (const auto& t : tools) {
        SCOPED_TRACE(t.cls);
        const QList<QWidget*> open = toolWindows(t.cls);
        ASSERT_EQ(open.size(), 1);
        EXPECT_TRUE(open[0]->isVisible());
        // A window with a parent could also be listed as top-level, so independence from the
        // launcher is checked separately.
        EXPECT_EQ(open[0]->parentWidget(), nullptr);
        EXPECT_FALSE(open[0]->isModal());
        EXPECT_EQ(open[0]->windowTitle(), QString::fromUtf8(t.title));
    }
    // a second press of the two-table button: a fresh window, the earlier one goes
    QPointer<QWidget> first = toolWindows("Win2biaoFind").value(0);
    child<QPushButton>(w.get(), "btTool2")->click();
    // Deliver the pending deletion before counting, or the replaced window could still be listed
    // beside the new one.
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(toolWindows("Win2biaoFind").size(), 1);
    EXPECT_TRUE(toolWindows("Win2biaoFind")[0]->isVisible());
    // the other tools are untouched
    EXPECT_EQ(toolWindows("WinDuobiao").size(), 1);
    EXPECT_EQ(toolWindows("WinXlsHebing").size(), 1);
    // closing a tool window only hides it
    QPointer<QWidget> merge = toolWindows("WinXlsHebing")[0];
    merge->close();
    flushDeletes();
    // Had closing scheduled a deletion, the flush just before would have carried it out; a pointer
    // that is still set therefore means hidden, not deleted.
    EXPECT_FALSE(merge.isNull());
    EXPECT_TRUE(w->isVisible());
    // The tool windows have no parent, so Qt's own parent and child cleanup would not remove them;
    // they must go through the launcher's own doing.
    w.reset();
    flushDeletes();
    EXPECT_TRUE(toolWindows("WinDuobiao").isEmpty());
}

// A press of a tool's button replaces a window holding tables or results only when the user says
// so ("确认", No the default); one holding nothing is replaced without a question, as ever.
TEST(Launcher, ReplacingAWindowThatHoldsWorkAsksFirst) {
    // Declared before the launcher and so destroyed after it: the scripted answers stay in place
    // for the launcher's whole life.
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<QMainWindow> w(createLauncher());
    w->show();
    const QString folder = QString::fromStdString(testsupport::tempDir());
    ASSERT_TRUE(
        testsupport::saveUserWorkbook(folder.toStdString() + "/a.xlsx",
                                      {{sheet::CellValue::text("姓名")}, {sheet::CellValue::text("张三")}}));
    // One row per tool: fill brings an open window to the point of holding work, and filled reads
    // from the window's own state whether it does. The test uses filled both to prove the set-up
    // and to tell the old window from a fresh one.
    const struct {
        const char* button;
        const char* cls;
        const char* question;
        std::function<void(QWidget*)> fill;
        std::function<bool(QWidget*)> filled;
    } tools[] = {
        {"btTool1", "WinDuobiao", "[相同结构xlsx中单元格提取]窗口中已扫描的文件将被清除，要重新打开吗？",
         [&](QWidget* t) {
             // The answer is queued before the click, because the click asks for the folder before
             // it returns.
             dialogs.answerFile(folder);
             static_cast<WinDuobiao*>(t)->form().btBrowsHBDir->click();
         },
         [](QWidget* t) { return !static_cast<WinDuobiao*>(t)->filesList.isEmpty(); }},
        {"btTool2", "Win2biaoFind", "[两表查找]窗口中已载入的表格和结果将被清除，要重新打开吗？",
         [](QWidget* t) {
             auto* l = static_cast<Win2biaoFind*>(t);
             l->form().txtShuZuA->setText(QStringLiteral("甲,乙"));
             l->form().btDaoruShuZuA->click();
         },
         [](QWidget* t) {
             const auto& a = static_cast<Win2biaoFind*>(t)->lstAbiao;
             // The table may not be there at all before a load, so the pointer is tested before
             // the contents.
             return a && !a->empty();
         }},
        {"btTool3", "WinXlsHebing", "[电子表格文件合并]窗口中合并模板将被清除，要重新打开吗？",
         [&](QWidget* t) {
             auto* m = static_cast<WinXlsHebing*>(t);
             m->form().txtXlsMBLbs->setPlainText(QStringLiteral("序号,姓名"));
             m->form().txtHBmbName->setText(QStringLiteral("样表"));
             // Adding a template asks for a confirmation of its own; the record of it is cleared
             // before the launcher's question is counted.
             dialogs.answerConfirm(true);
             m->form().btAddHBmb->click();
         },
         [](QWidget* t) { return static_cast<WinXlsHebing*>(t)->HBMBModel != nullptr; }},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.cls);
        auto* button = child<QPushButton>(w.get(), t.button);
        // The first press opens a window and the second replaces it while it is still empty. The
        // window that replaces it is the one filled with work.
        button->click();
        // Nothing loaded yet: replaced without a word.
        QPointer<QWidget> empty = toolWindows(t.cls).value(0);
        dialogs.clear();
        button->click();
        flushDeletes();
        EXPECT_TRUE(dialogs.of(QStringLiteral("confirm")).empty());
        EXPECT_TRUE(empty.isNull());
        QPointer<QWidget> full = toolWindows(t.cls).value(0);
        ASSERT_FALSE(full.isNull());
        t.fill(full);
        // Without this a fill that did nothing would show up later as a missing question, far from
        // its cause.
        ASSERT_TRUE(t.filled(full));

        // No comes first, because the refused window must survive to be asked about again. After a
        // yes the new window is empty, and a further press would ask nothing.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes);
            // Cleared on each round, so the count of one below belongs to this press alone.
            dialogs.clear();
            dialogs.answerConfirm(yes);
            button->click();
            flushDeletes();
            ASSERT_EQ(dialogs.calls.size(), 1u);
            EXPECT_EQ(dialogs.last().kind, QStringLiteral("confirm"));
            EXPECT_EQ(dialogs.last().title, QStringLiteral("确认"));
            EXPECT_EQ(dialogs.last().text, QString::fromUtf8(t.question));
            EXPECT_EQ(dialogs.last().parent, w.get());
            // One window either way: the old one after a no, its replacement after a yes.
            ASSERT_EQ(toolWindows(t.cls).size(), 1);
            if (!yes) {  // kept as it was
                ASSERT_FALSE(full.isNull());
                EXPECT_TRUE(full->isVisible());
                EXPECT_TRUE(t.filled(full));
            } else {
                EXPECT_TRUE(full.isNull());
                EXPECT_FALSE(t.filled(toolWindows(t.cls)[0]));
            }
        }
    }
}

TEST(Launcher, TutorialOpensTheFileBesideTheWorkingDirectory) {
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<QMainWindow> w(createLauncher());
    child<QPushButton>(w.get(), "btJiaocheng")->click();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("openWithDesktop"));
    // filePath only joins the names into an absolute path and does not look for the file, so the
    // result depends on the directory the tests run in.
    EXPECT_EQ(dialogs.last().text,
              QDir::current().filePath(QStringLiteral("lib/《Marrowin(Quorvel)V1.0》教程.pdf")));
}

TEST(Launcher, AnsweringNoToTheCloseKeepsEverything) {
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<QMainWindow> w(createLauncher());
    w->show();
    child<QPushButton>(w.get(), "btTool2")->click();
    QPointer<QWidget> tool = toolWindows("Win2biaoFind").value(0);
    dialogs.answerConfirm(false);
    // close returns false when the window refuses its close event, which is how the answer no
    // reaches the caller.
    EXPECT_FALSE(w->close());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("confirm"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("确认退出程序"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("确定要关闭程序吗？"));
    EXPECT_EQ(dialogs.last().parent, w.get());
    EXPECT_TRUE(w->isVisible());
    // A deletion scheduled by mistake during the refused close would take effect here, before the
    // tool window is checked.
    flushDeletes();
    ASSERT_FALSE(tool.isNull());
    EXPECT_TRUE(tool->isVisible());
}

// ---- the process ending itself (in a child process) -----------------------------------------
// In a forked child, watched through its wait status: POSIX only (on Windows the launcher's
// close ends the process through TerminateProcess, sheet/platform_signals_win.cpp).
#ifndef _WIN32

namespace {

// An exit handler takes no arguments, so the child leaves the pipe's write end here for it.
int exitHandlerPipe = -1;
void exitHandler() {
    if (exitHandlerPipe >= 0) {
        const ssize_t n = write(exitHandlerPipe, "x", 1);
        (void)n;
    }
}

// status is the raw wait status, to be read with the W macros. exitHandlerRan tells an ordinary
// exit, which runs exit handlers, from death by a signal, which does not. seconds runs from just
// before the fork until the child has been collected.
struct ChildEnd {
    int status = 0;
    bool exitHandlerRan = false;
    double seconds = 0;
};

// Runs body in a forked child and reports how the child ended.
template <class F>
ChildEnd inChild(F body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    struct timespec t0 {};
    // The monotonic clock is not moved by changes to the system time, which could spoil the
    // one-second limits.
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        exitHandlerPipe = fds[1];
        // Registered after the fork, so the test process's own exit is unaffected. Handlers run in
        // reverse order, so this one runs before those inherited from the parent.
        std::atexit(exitHandler);
        body();
        // Exiting here keeps the child from returning into the test runner and running the
        // remaining tests a second time.
        std::exit(42);  // body returned: wrong
    }
    // The read below sees the end of the pipe only once every write end is closed. With this copy
    // left open it would wait forever for a child that died without writing.
    close(fds[1]);
    ChildEnd end;
    waitpid(pid, &end.status, 0);
    struct timespec t1 {};
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The nanosecond part may be negative and still adds up: from 10.9 s to 11.1 s gives 1 - 0.8 =
    // 0.2.
    end.seconds = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    char c;
    // One byte means the handler ran; a read of 0 is the end of the pipe, with nothing written.
    end.exitHandlerRan = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    return end;
}

}  // namespace

TEST(LauncherClose, YesEndsTheProcessAtOnceByItsOwnTerminateSignal) {
    const ChildEnd end = inChild([] {
        ui::ScriptedDialogs dialogs;
        dialogs.answerConfirm(true);
        // Held by a raw pointer, since the process is expected to end inside close and nothing is
        // left to clean up.
        QMainWindow* w = createLauncher();
        w->show();
        child<QPushButton>(w, "btTool1")->click();
        child<QPushButton>(w, "btTool3")->click();
        w->close();
    });
    // The signal number means something only if a signal ended the child; a body that returned
    // would show exit status 42 here.
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "exit status " << WEXITSTATUS(end.status);
    EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
    EXPECT_FALSE(end.exitHandlerRan);
    // Under a second shows that the terminate signal itself did it, not the later kill tested
    // below.
    EXPECT_LT(end.seconds, 1.0);
}

TEST(LauncherClose, AnIgnoredTerminateIsFollowedByAKillAfterOneSecond) {
    const ChildEnd end = inChild([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        // A blocked signal stays pending instead of ending the process. After a fork only this
        // thread exists, so no other thread can take the signal in its place.
        sigprocmask(SIG_BLOCK, &set, nullptr);
        kill_current_process();
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    // SIGKILL cannot be blocked, so it gets through where SIGTERM did not.
    EXPECT_EQ(WTERMSIG(end.status), SIGKILL);
    EXPECT_FALSE(end.exitHandlerRan);
    // Only the lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(end.seconds, 1.0);
}

#endif

// ---- the program as a whole ---------------------------------------------------------------------

TEST(Program, StartsPrintingExactlyTheFontLineAndShowsTheLauncher) {
    const QString app = QStringLiteral(MARROWIN_APP);
    if (app.isEmpty()) GTEST_SKIP() << "program not built";
    QProcess p;
    // started where there is neither an icon nor the lib folder
    p.setWorkingDirectory(QString::fromStdString(testsupport::tempDir()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program show its window without a display; the rest of the
    // environment is passed on unchanged.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(app, QStringList());
    ASSERT_TRUE(p.waitForStarted(20000));
    QByteArray out;
    // Up to 60 waits of 500 ms, about 30 seconds for a slow start, ending at the first newline.
    // Output can arrive in pieces, so it is gathered.
    for (int i = 0; i < 60 && !out.contains('\n'); ++i) {
        p.waitForReadyRead(500);
        out += p.readAllStandardOutput();
    }
    // still running its event loop a moment later, with nothing more on standard output
    EXPECT_FALSE(p.waitForFinished(1500));
    // Anything printed during the wait is added too, so an extra line breaks the exact comparison
    // below. Standard error is a separate channel and does not count.
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.state(), QProcess::Running);
    p.kill();
    // The process is waited for after the kill, so that the QProcess is not destroyed while it
    // still runs.
    p.waitForFinished(5000);
#ifdef Q_OS_WIN
    // Standard output is text: the line ends as Windows ends lines.
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("全局字体大小已设置为:9\r\n"));
#else
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("全局字体大小已设置为:9\n"));
#endif
}
