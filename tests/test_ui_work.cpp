// Long work without a frozen window: while a handler's work runs on a second thread the window
// turns its event loop, shows how far the work is in its title, refuses other clicks, and asks
// before it goes (closed, Esc, replaced by the launcher): Yes stops the work and leaves no file
// behind, No lets it finish with its normal result. The program's sudden end removes the
// temporary files of saves under way. Driven on folders of generated workbooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/launcher.h"
#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/table.h"
#include "ui/tool_window.h"
#include "ui/work.h"
#include "sheet/writer.h"
#include "support/readback.h"
#include "support/test_support.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
// The merge window's generated form, generated for this program as well (see the window's header).
#include "sheet/workbook.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "support/user_workbook.h"

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The constructor of the constant below runs during static initialization, before main() starts a
// test, so no test here has to set the pause itself.
struct Quiet {
    Quiet() { ui::LogPane::pauseMs() = 0; }
};
const Quiet quiet;

// Waits (a bounded while, only so that a broken build cannot hang) until f() holds.
template <class F>
void waitFor(F f) {
    // 60000 sleeps of 1 ms make a limit of about a minute. Running out is not reported, so a
    // caller must check the condition afterwards. The calling thread is blocked meanwhile: on the
    // window's thread the event loop would stand still.
    for (int i = 0; i < 60000 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Holds every piece of work at its start until opened, so that a test acts on the window
// while the work is surely still to do.
struct Gate {
    // Set on the window's thread and read on the thread of the work, hence atomic.
    std::atomic<bool> open{false};
    Gate() {
        // The hook is one for the whole process and captures this gate, so there can be one Gate
        // at a time and it must outlive the work it holds. A gate nobody opens lets the work go
        // after about a minute, when waitFor() gives up.
        ui::workStartHook() = [this](sheet::WorkControl&) { waitFor([this] { return open.load(); }); };
    }
    // Without this the hook would go on pointing at a destroyed gate and the next work would read
    // it.
    ~Gate() { ui::workStartHook() = nullptr; }
};

// Runs action once from the event loop, as soon as when() holds (checked at every turn of
// the loop), and keeps every window title seen meanwhile.
class During {
public:
    // Must be created before the click that starts the work, because that click returns only when
    // the work is over. From then on the timer looks at the window at each turn of the event loop.
    During(QWidget* window, std::function<bool()> when, std::function<void()> action)
        : window_(window), when_(std::move(when)), action_(std::move(action)) {
        // An interval of 0 makes the timer fire whenever the event loop has dealt with its waiting
        // events, so even titles that stand briefly have a chance to be seen.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A title is added only when it differs from the last one, so the list shows the
            // changes in order and not one entry per turn.
            if (window_ && (titles.isEmpty() || titles.back() != window_->windowTitle()))
                titles << window_->windowTitle();
            // when_() is still asked after the window has gone, so a condition that uses a window
            // which may be deleted has to test for that itself.
            if (fired || !when_()) return;
            // Set before the action runs: if the action turns the event loop, the timer fires
            // again inside it and would otherwise start the action a second time.
            fired = true;
            action_();
        });
        timer_.start();
    }
    bool fired = false;
    QStringList titles;

private:
    // A QPointer turns null when the window is deleted, which happens while the launcher replaces
    // a tool.
    QPointer<QWidget> window_;
    std::function<bool()> when_;
    std::function<void()> action_;
    QTimer timer_;
};

// A folder of n small workbooks of one layout: 序号 / 单位 / 数量 labels in row 1, two data rows.
std::string makeFolder(int n) {
    const std::string dir = testsupport::tempDir();
    for (int k = 1; k <= n; ++k) {
        const std::string unit = "单位" + std::to_string(k);
        sheet::RowList rows = {
            {sheet::CellValue::text("序号"), sheet::CellValue::text("单位"), sheet::CellValue::text("数量")},
            {sheet::CellValue::integer(1), sheet::CellValue::text(unit), sheet::CellValue::integer(k)},
            {sheet::CellValue::integer(2), sheet::CellValue::text(unit + "乙"),
             sheet::CellValue::integer(2 * k)},
        };
        std::string error;
        EXPECT_TRUE(testsupport::saveUserWorkbook(dir + "/" + unit + ".xlsx", rows, &error)) << error;
    }
    return dir;
}

const std::string& folder300() {
    // The folder is written at the first call and shared by all later ones, so tests may read it
    // but must not change it.
    static const std::string dir = makeFolder(300);
    return dir;
}

// The names in a folder, hidden ones included.
std::vector<std::string> entries(const QString& folder) {
    std::vector<std::string> out;
    for (const QString& e : QDir(folder).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back(e.toStdString());
    return out;
}
using Names = std::vector<std::string>;

void writeText(const QString& path, const char* text) {
    // The text is no workbook, so a save that touched the file would show at once in its bytes.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

std::vector<ui::ScriptedDialogs::Call> asked(const ui::ScriptedDialogs& d) { return d.of(q("confirm")); }

// A tool window with one long step whose work a test gives, and one short step.
class BusyWindow : public ui::ToolWindow {
public:
    // Both buttons go through connectHandler(), as the tests of refused clicks and of errors
    // caught by the handler's guard need.
    BusyWindow() {
        auto* layout = new QVBoxLayout(this);
        btWork = new QPushButton(q("work"), this);
        btOther = new QPushButton(q("other"), this);
        layout->addWidget(btWork);
        layout->addWidget(btOther);
        setWindowTitle(q("工具"));
        connectHandler(btWork, &BusyWindow::btWork_Click);
        connectHandler(btOther, &BusyWindow::btOther_Click);
    }
    void btWork_Click() {
        events.push_back("start");
        // runWork() returns here only if the work ended normally. After a stop or an exception the
        // handler is left at this line, so "after" is missing from events; the tests tell the
        // outcomes apart by that.
        ui::runWork(this, q("正在处理"), work);
        events.push_back("after");
    }
    void btOther_Click() { events.push_back("other"); }

    QPushButton *btWork, *btOther;
    // Runs on the second thread and must be set before btWork is clicked. It may capture a test's
    // locals by reference, because click() does not return before the work is done.
    std::function<void(sheet::WorkControl&)> work;
    std::vector<std::string> events;
};

}  // namespace

// ---- the mechanism ----------------------------------------------------------------------------

TEST(RunWork, TheEventLoopTurnsTheTitleShowsHowFarAndOtherClicksStartNothing) {
    ui::ScriptedDialogs d;
    BusyWindow w;
    w.show();
    // Counted by the window's thread and read by the work, so it is atomic, like the flag below.
    std::atomic<int> ticks{0};
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    std::atomic<bool> shown{false};
    // The condition is the full title with "3/10", so the clicks come when the progress is really
    // on show.
    During during(
        &w, [&] { return w.windowTitle() == q("工具 - 正在处理 3/10"); },
        [&] {
            w.btOther->click();
            w.btWork->click();
            // Set last: the work waits for this flag, so it cannot end before both clicks have
            // been tried.
            shown = true;
        });
    // The work counts 3 of 10 and goes on only once the window has shown it and its event loop
    // has turned a few times meanwhile.
    w.work = [&](sheet::WorkControl& c) {
        c.set_total(10);
        c.set_done(3);
        waitFor([&] { return shown.load() && ticks.load() >= 5; });
    };
    w.btWork->click();
    EXPECT_TRUE(shown);
    EXPECT_GE(ticks.load(), 5);
    // A second "start" or an "other" here would mean that a click got through while the work ran.
    EXPECT_EQ(w.events, (std::vector<std::string>{"start", "after"}));  // nothing else started
    // Before a total is known the title ends in "……"; the count takes its place once the work has
    // set one.
    EXPECT_TRUE(during.titles.contains(q("工具 - 正在处理……")));
    EXPECT_EQ(w.windowTitle(), q("工具"));
    // The refused clicks must be silent too: no message tells the user of them.
    EXPECT_TRUE(d.calls.empty());
    // idle again: the buttons work
    w.btOther->click();
    EXPECT_EQ(w.events.back(), "other");
}

TEST(RunWork, AFailureOfTheWorkReachesTheHandlerAndItsGuard) {
    ui::ScriptedDialogs d;
    BusyWindow w;
    // Thrown on the second thread, the exception has to reach the handler on the window's thread.
    // The handler does not catch it, so it passes on to the guard, which shows it as an error.
    w.work = [](sheet::WorkControl&) { throw std::runtime_error("坏文件 <b>x</b>"); };
    w.btWork->click();
    EXPECT_EQ(w.events, std::vector<std::string>{"start"});
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.last().kind, q("critical"));
    EXPECT_EQ(d.last().title, q("错误"));
    // The message of an exception is plain text, so the guard must escape it before it goes into a
    // dialog that reads markup.
    EXPECT_EQ(d.last().text, q("坏文件 &lt;b&gt;x&lt;/b&gt;"));
    EXPECT_EQ(w.windowTitle(), q("工具"));
    EXPECT_FALSE(w.isRunning());
}

TEST(RunWork, ClosingWhileItRunsAsksYesStopsTheWorkNoLetsItFinish) {
    enum How { CloseButton, Escape };
    for (How how : {CloseButton, Escape})
        for (bool yes : {true, false}) {
            SCOPED_TRACE(std::string(how == CloseButton ? "close" : "Esc") + (yes ? " Yes" : " No"));
            ui::ScriptedDialogs d;
            d.answerConfirm(yes);
            BusyWindow w;
            w.show();
            std::atomic<bool> acted{false};
            bool stopSeen = false;
            w.work = [&](sheet::WorkControl& c) {
                waitFor([&] { return acted.load(); });
                stopSeen = c.stop_requested();
            };
            During during(
                &w, [&] { return w.isRunning(); },
                [&] {
                    if (how == CloseButton)
                        EXPECT_FALSE(w.close());  // not yet: it closes once the work has stopped
                    else QTest::keyClick(&w, Qt::Key_Escape);
                    if (yes) w.close();  // asked once is enough
                    EXPECT_TRUE(w.isVisible());
                    acted = true;
                });
            w.btWork->click();
            const auto questions = asked(d);
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].title, q("确认停止"));
            EXPECT_EQ(questions[0].text, q("正在处理，确定停止并关闭吗？"));
            EXPECT_EQ(questions[0].parent, &w);
            EXPECT_EQ(d.calls.size(), 1u);  // nothing else was said
            EXPECT_EQ(stopSeen, yes);
            EXPECT_EQ(w.isVisible(), !yes);
            const std::vector<std::string> events =
                yes ? std::vector<std::string>{"start"} : std::vector<std::string>{"start", "after"};
            EXPECT_EQ(w.events, events);
            EXPECT_FALSE(w.isRunning());
            EXPECT_EQ(w.windowTitle(), q("工具"));
        }
    // An idle window closes without a question.
    ui::ScriptedDialogs d;
    BusyWindow w;
    w.show();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(d.calls.empty());
}

// ---- the extraction window on 300 workbooks --------------------------------------------------------

namespace {

struct ExtractSetup {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    ExtractSetup(bool scanned = true) {
        w.show();
        if (!scanned) return;
        d.answerFile(QString::fromStdString(folder300()));
        w.form().btBrowsHBDir->click();
        EXPECT_EQ(w.form().tbHBDirFilNums->text(), q("300"));
        w.form().txtShuzu->setText(q("B2,C2"));
        w.form().txtHuizong->setText(q("B,C"));
        d.clear();
    }
};

}  // namespace

TEST(ExtractWindowWork, ExtractionKeepsTheGuardShowsProgressAndFinishesWhenTheUserSaysNo) {
    ExtractSetup s;
    WinDuobiao& w = s.w;
    const QString title = w.windowTitle();
    Gate gate;
    During during(
        &w, [&] { return w.windowTitle().startsWith(title + q(" - 正在提取")); },
        [&] {
            // other buttons of the window start nothing
            w.form().btStartHuizong->click();
            w.form().btBrowsHBDir->click();
            w.form().btDaochuXls->click();
            EXPECT_TRUE(s.d.calls.empty());
            s.d.answerConfirm(false);
            w.close();
            gate.open = true;
        });
    w.form().btStartHeBing->click();
    EXPECT_TRUE(during.fired);
    ASSERT_EQ(s.d.calls.size(), 1u);
    EXPECT_EQ(s.d.last().title, q("确认停止"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), title);
    EXPECT_EQ(w.form().tbHBDirFilNums2->text(), q("300"));
    ui::RowTableModel* m = ui::tableModel(w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->rowCount(), 300);
    QStringList units;
    for (int r = 0; r < 300; ++r) units << m->text(r, 1);  // after the source column
    EXPECT_TRUE(units.contains(q("单位1")));
    EXPECT_TRUE(units.contains(q("单位300")));
}

TEST(ExtractWindowWork, EveryLongStepStopsWhenTheUserSaysYes) {
    struct Step {
        const char* name;
        const char* doing;
        std::function<void(ExtractSetup&)> prepare;  // before the work is held
        std::function<void(ExtractSetup&)> press;
        std::function<void(ExtractSetup&)> check;
    };
    auto nothing = [](ExtractSetup&) {};
    const QString out = QString::fromStdString(testsupport::tempDir());
    const QString target = out + q("/单元格筛选.xlsx");
    const Step steps[] = {
        {"scan", "正在浏览目录", nothing,
         [](ExtractSetup& s) {
             s.d.answerFile(QString::fromStdString(folder300()));
             s.w.form().btBrowsHBDir->click();
         },
         [](ExtractSetup& s) {
             EXPECT_TRUE(s.w.filesList.isEmpty());
             EXPECT_EQ(s.w.form().tbHBDirFilNums->text(), q("0"));
         }},
        {"extract", "正在提取", nothing, [](ExtractSetup& s) { s.w.form().btStartHeBing->click(); },
         [](ExtractSetup& s) {
             EXPECT_EQ(ui::tableModel(s.w.form().tableViewTongji), nullptr);
             EXPECT_EQ(s.w.form().tbHBDirFilNums2->text(), q("0"));
         }},
        {"gather", "正在汇总", nothing, [](ExtractSetup& s) { s.w.form().btStartHuizong->click(); },
         [](ExtractSetup& s) {
             EXPECT_EQ(ui::tableModel(s.w.form().tableViewTongji), nullptr);
             EXPECT_EQ(s.w.form().tbHBDirFilNums2->text(), q("0"));
         }},
        {"export", "正在保存",
         [&](ExtractSetup& s) {
             s.w.form().btStartHeBing->click();  // a grid to export
             ASSERT_EQ(s.w.form().tbHBDirFilNums2->text(), q("300"));
             writeText(target, "the export from before");
             s.d.clear();
         },
         [&](ExtractSetup& s) {
             s.d.answerFile(target);
             s.w.form().btDaochuXls->click();
         },
         [&](ExtractSetup&) {
             // the save stopped: the earlier file as it was, nothing half-written beside it
             EXPECT_EQ(entries(out), Names{"单元格筛选.xlsx"});
             EXPECT_EQ(testsupport::readFile(target.toStdString()), "the export from before");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ExtractSetup s(std::string(step.name) != "scan");
        step.prepare(s);
        WinDuobiao& w = s.w;
        const QString title = w.windowTitle();
        Gate gate;
        During during(
            &w, [&] { return w.windowTitle().startsWith(title + q(" - ") + q(step.doing)); },
            [&] {
                s.d.answerConfirm(true);
                w.close();
                gate.open = true;
            });
        step.press(s);
        EXPECT_TRUE(during.fired);
        const auto questions = asked(s.d);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, q("确认停止"));
        // stopped quietly, then closed
        EXPECT_TRUE(s.d.of(q("critical")).empty());
        EXPECT_TRUE(s.d.of(q("about")).empty());
        EXPECT_TRUE(s.d.of(q("information")).empty());
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.isRunning());
        EXPECT_EQ(w.windowTitle(), title);
        step.check(s);
    }
}

TEST(ExtractWindowWork, GatheringFinishesWithItsNormalResultWhenTheUserSaysNo) {
    ExtractSetup s;
    Gate gate;
    During during(
        &s.w, [&] { return s.w.windowTitle().contains(q(" - 正在汇总")); },
        [&] {
            s.d.answerConfirm(false);
            s.w.close();
            gate.open = true;
        });
    s.w.form().btStartHuizong->click();
    EXPECT_TRUE(during.fired);
    EXPECT_EQ(asked(s.d).size(), 1u);
    ui::RowTableModel* m = ui::tableModel(s.w.form().tableViewTongji);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columnCount(), 3 + 300 * 2);  // the template's columns, then B and C of each workbook
    EXPECT_TRUE(s.w.isVisible());
}

// ---- the two-table window's load ----------------------------------------------------------------

TEST(LookupWindowWork, LoadingATableAsksBeforeItGoesAndKeepsTheGuard) {
    const std::string dir = testsupport::tempDir();
    const QString book = QString::fromStdString(dir + "/大表.xlsx");
    {
        sheet::RowList rows = {{sheet::CellValue::text("编号"), sheet::CellValue::text("名称")}};
        for (int r = 1; r <= 3000; ++r)
            rows.push_back({sheet::CellValue::integer(r), sheet::CellValue::text("名" + std::to_string(r))});
        std::string error;
        ASSERT_TRUE(testsupport::saveUserWorkbook(book.toStdString(), rows, &error)) << error;
    }
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ui::ScriptedDialogs d;
        Win2biaoFind w;
        w.show();
        w.form().spinBoxAbN1->setValue(1);
        w.form().spinBoxAbN2->setValue(2);
        const QString title = w.windowTitle();
        Gate gate;
        std::size_t callsBefore = 0;
        During during(
            &w, [&] { return w.windowTitle().startsWith(title + q(" - 正在读取A表")); },
            [&] {
                callsBefore = d.calls.size();
                w.form().btDaoruBbiao->click();  // would ask its confirmation: it must not start
                w.form().btClearAbiao->click();
                EXPECT_EQ(d.calls.size(), callsBefore);
                d.answerConfirm(yes);
                w.close();
                gate.open = true;
            });
        d.answerConfirm(true);
        d.answerFile(book);
        w.form().btDaoruAbiao->click();
        EXPECT_TRUE(during.fired);
        ASSERT_EQ(d.calls.size(), callsBefore + 1);
        EXPECT_EQ(d.last().title, q("确认停止"));
        EXPECT_EQ(w.isVisible(), !yes);
        EXPECT_EQ(w.form().tbABnum->text(), yes ? q("0") : q("3000"));
        EXPECT_EQ(w.windowTitle(), title);
    }
}

// ---- the merge window on 300 workbooks --------------------------------------------------------------

namespace {

struct MergeSetup {
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    explicit MergeSetup(bool scanned = true) {
        w.show();
        // the template from the first workbook: labels in row 1, data from row 2
        w.form().spinBoxHB1->setValue(1);
        w.form().spinBoxHB2->setValue(2);
        d.answerConfirm(true);
        d.answerFile(QString::fromStdString(folder300() + "/单位1.xlsx"));
        w.form().btBrowsHBmb->click();
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        auto* select =
            w.HBMBModel
                ? qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)))
                : nullptr;
        EXPECT_NE(select, nullptr);
        if (select) select->click();
        EXPECT_TRUE(w.templateSelected());
        if (scanned) {
            d.answerFile(QString::fromStdString(folder300()));
            w.form().btBrowsHBDir->click();
            EXPECT_EQ(w.form().tbHBDirFilNums->text(), q("300"));
        }
        d.clear();
    }
};

int sheetRows(const QString& path) {
    sheet::Sheet s;
    if (!testsupport::readBack(path.toStdString(), s)) return -1;
    return s.rows();
}

}  // namespace

TEST(MergeWindowWork, TheScanStopsWhenTheUserSaysYes) {
    MergeSetup s(false);
    const QString title = s.w.windowTitle();
    Gate gate;
    During during(
        &s.w, [&] { return s.w.windowTitle().startsWith(title + q(" - 正在检查工作簿")); },
        [&] {
            s.d.answerConfirm(true);
            s.w.close();
            gate.open = true;
        });
    s.d.answerFile(QString::fromStdString(folder300()));
    s.w.form().btBrowsHBDir->click();
    EXPECT_TRUE(during.fired);
    ASSERT_EQ(asked(s.d).size(), 1u);
    EXPECT_TRUE(s.d.of(q("about")).empty());
    EXPECT_FALSE(s.w.isVisible());
    EXPECT_EQ(s.w.form().tableWidget->rowCount(), 0);
    EXPECT_TRUE(s.w.dicCanHBxls.isEmpty());
    EXPECT_EQ(s.w.windowTitle(), title);
}

TEST(MergeWindowWork, AMergeStoppedByTheUserLeavesTheChosenFileAsItWas) {
    MergeSetup s;
    const QString out = QString::fromStdString(testsupport::tempDir());
    const QString target = out + q("/合并结果.xlsx");
    writeText(target, "the merge from before");
    const QString title = s.w.windowTitle();
    During during(
        &s.w, [&] { return s.w.windowTitle().startsWith(title + q(" - 正在合并 ")); },
        [&] {
            // the other buttons start nothing meanwhile
            s.w.form().btClearHBfiles->click();
            s.w.form().btBrowsHBDir->click();
            s.w.form().btStartHeBing->click();
            EXPECT_EQ(s.d.calls.size(), 2u);  // the merge's question and its save dialog only
            s.d.answerConfirm(true);
            s.w.close();
        });
    s.d.answerConfirm(true);
    s.d.answerFile(target);
    s.w.form().btStartHeBing->click();
    EXPECT_TRUE(during.fired);
    EXPECT_TRUE(during.titles.contains(title + q(" - 正在合并 1/300")));
    const auto questions = asked(s.d);
    ASSERT_EQ(questions.size(), 2u);  // the merge's, then the stop's
    EXPECT_EQ(questions[1].title, q("确认停止"));
    EXPECT_TRUE(s.d.of(q("critical")).empty());
    EXPECT_TRUE(s.d.of(q("about")).empty());
    EXPECT_TRUE(s.d.of(q("information")).empty());
    EXPECT_FALSE(s.w.isVisible());
    EXPECT_EQ(s.w.windowTitle(), title);
    EXPECT_FALSE(s.w.txtRecStr().contains(q("已合并保存为")));
    EXPECT_EQ(entries(out), Names{"合并结果.xlsx"});
    EXPECT_EQ(testsupport::readFile(target.toStdString()), "the merge from before");
}

TEST(MergeWindowWork, AMergeTheUserLetsGoOnEndsWithItsNormalResult) {
    MergeSetup s;
    const QString out = QString::fromStdString(testsupport::tempDir());
    const QString target = out + q("/合并结果.xlsx");
    writeText(target, "the merge from before");
    const QString title = s.w.windowTitle();
    During during(
        &s.w, [&] { return s.w.windowTitle().startsWith(title + q(" - 正在合并 ")); },
        [&] {
            s.d.answerConfirm(false);
            s.w.close();
        });
    s.d.answerConfirm(true);
    s.d.answerFile(target);
    s.w.form().btStartHeBing->click();
    EXPECT_TRUE(during.fired);
    EXPECT_TRUE(during.titles.contains(title + q(" - 正在合并 1/300")));
    EXPECT_EQ(asked(s.d).size(), 2u);
    ASSERT_EQ(s.d.of(q("information")).size(), 1u);
    EXPECT_EQ(s.d.last().title, q("合并保存"));
    EXPECT_TRUE(s.w.isVisible());
    EXPECT_EQ(s.w.windowTitle(), title);
    EXPECT_EQ(entries(out), Names{"合并结果.xlsx"});
    EXPECT_EQ(sheetRows(target), 1 + 300 * 2);
}

// ---- the launcher -------------------------------------------------------------------------------------

namespace {
// Goes through all top-level widgets, hidden ones included, and compares the class name exactly. A
// window that was closed but not yet deleted is therefore still counted.
QList<QWidget*> toolWindows(const char* className) {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), className) == 0) out << w;
    return out;
}
}  // namespace

TEST(LauncherWork, ReplacingAWorkingToolAsksFirst) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ui::ScriptedDialogs d;
        std::unique_ptr<QMainWindow> launcher(createLauncher());
        launcher->show();
        auto* btTool1 = launcher->findChild<QPushButton*>(q("btTool1"));
        btTool1->click();
        ASSERT_EQ(toolWindows("WinDuobiao").size(), 1);
        QPointer<WinDuobiao> first = qobject_cast<WinDuobiao*>(toolWindows("WinDuobiao")[0]);
        d.answerFile(QString::fromStdString(folder300()));
        first->form().btBrowsHBDir->click();
        first->form().txtShuzu->setText(q("B2"));
        d.clear();
        Gate gate;
        During during(
            first, [&] { return first && first->windowTitle().contains(q(" - 正在提取")); },
            [&] {
                d.answerConfirm(yes);
                btTool1->click();
                gate.open = true;
            });
        first->form().btStartHeBing->click();
        EXPECT_TRUE(during.fired);
        ASSERT_EQ(asked(d).size(), 1u);
        EXPECT_EQ(asked(d)[0].title, q("确认停止"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (yes) {
            // the old window stopped and went; a fresh one stands in its place
            EXPECT_TRUE(first.isNull());
            ASSERT_EQ(toolWindows("WinDuobiao").size(), 1);
            EXPECT_TRUE(toolWindows("WinDuobiao")[0]->isVisible());
        } else {
            // the old window kept working to its result; no second window opened
            ASSERT_FALSE(first.isNull());
            EXPECT_EQ(toolWindows("WinDuobiao").size(), 1);
            EXPECT_TRUE(first->isVisible());
            EXPECT_EQ(first->form().tbHBDirFilNums2->text(), q("300"));
        }
        launcher.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

#ifndef _WIN32  // a forked child: POSIX only
// The launcher's confirmed close ends the process at once; a save under way in a tool leaves
// no temporary file, and the workbook it would have replaced stays (in a child process).
TEST(LauncherWork, TheProgramsEndRemovesTheTemporaryFilesOfSavesUnderWay) {
    const QString dir = QString::fromStdString(testsupport::tempDir());
    const QString target = dir + q("/合并.xlsx");
    writeText(target, "kept");
    const pid_t pid = fork();
    if (pid == 0) {
        auto* out = new sheet::XlsxRowStream(target.toStdString());  // still being written
        out->add_rows(sheet::RowList{{sheet::CellValue::text("行")}});
        waitFor([&] {
            for (const std::string& e : entries(dir))
                if (e.size() > 4 && e.compare(e.size() - 4, 4, ".tmp") == 0) return true;
            return false;
        });
        ui::ScriptedDialogs d;
        d.answerConfirm(true);
        QMainWindow* launcher = createLauncher();
        launcher->show();
        launcher->close();
        _exit(42);  // not reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(entries(dir), Names{"合并.xlsx"});
    EXPECT_EQ(testsupport::readFile(target.toStdString()), "kept");
}
#endif

// ---- the progress strip and its 停止 ---------------------------------------------------------------

namespace {
struct Strip {
    QWidget* strip = nullptr;
    QLabel* text = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* stop = nullptr;
};
Strip stripOf(QWidget* w) {
    Strip s;
    s.strip = w->findChild<QWidget*>(q("workProgress"));
    if (!s.strip) return s;
    s.text = s.strip->findChild<QLabel*>(q("workProgressText"));
    s.bar = s.strip->findChild<QProgressBar*>(q("workProgressBar"));
    s.stop = s.strip->findChild<QPushButton*>(q("btTingzhi"));
    return s;
}
}  // namespace

// While the work runs the window's foot shows what it does, k/n and a bar; 停止 stops the work
// without a question or a message and the window stays open and usable; the strip goes.
TEST(RunWork, TheStripShowsHowFarAndStopKeepsTheWindowOpen) {
    ui::ScriptedDialogs d;
    BusyWindow w;
    w.resize(600, 300);
    w.show();
    std::atomic<bool> stopped{false};
    w.work = [&](sheet::WorkControl& c) {
        c.set_total(40);
        c.set_done(7);
        waitFor([&] { return c.stop_requested(); });
        stopped = c.stop_requested();
    };
    QString shownText;
    int barMax = -1, barValue = -1;
    bool stripInside = false;
    During during(
        &w,
        [&] {
            const Strip s = stripOf(&w);
            return s.text && s.text->text().contains(q("7/40"));
        },
        [&] {
            const Strip s = stripOf(&w);
            shownText = s.text->text();
            barMax = s.bar->maximum();
            barValue = s.bar->value();
            stripInside =
                s.strip->isVisible() && w.rect().contains(s.strip->geometry()) && s.stop->isVisible();
            s.stop->click();
        });
    w.btWork->click();
    EXPECT_TRUE(during.fired);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(shownText, q("正在处理 7/40"));
    EXPECT_EQ(barMax, 40);
    EXPECT_EQ(barValue, 7);
    EXPECT_TRUE(stripInside);
    EXPECT_EQ(w.events, (std::vector<std::string>{"start"}));  // stopped: the handler went no further
    EXPECT_TRUE(d.calls.empty());                              // neither a question nor a message
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isRunning());
    EXPECT_FALSE(stripOf(&w).strip->isVisible());
    EXPECT_EQ(w.windowTitle(), q("工具"));
    // The window works on: the next press runs to its end.
    w.work = [](sheet::WorkControl&) {};
    w.btWork->click();
    EXPECT_EQ(w.events, (std::vector<std::string>{"start", "start", "after"}));
    EXPECT_TRUE(stripOf(&w).stop->isEnabled());
}

// A merge, whose stacking runs on the GUI thread, is stopped by 停止 like by the confirmed close:
// the chosen file stays as it was, nothing is said, and the window stays open with its list.
TEST(MergeWindowWork, StopDuringTheMergeLeavesTheFileAndKeepsTheWindow) {
    MergeSetup s;
    const QString out = QString::fromStdString(testsupport::tempDir());
    const QString target = out + q("/合并结果.xlsx");
    writeText(target, "the merge from before");
    QString shown;
    During during(
        &s.w,
        [&] {
            const Strip st = stripOf(&s.w);
            return st.text && st.text->text().startsWith(q("正在合并 "));
        },
        [&] {
            const Strip st = stripOf(&s.w);
            shown = st.text->text();
            EXPECT_EQ(st.bar->maximum(), 300);
            st.stop->click();
        });
    s.d.answerConfirm(true);
    s.d.answerFile(target);
    s.w.form().btStartHeBing->click();
    EXPECT_TRUE(during.fired);
    EXPECT_TRUE(shown.contains(q("/300"))) << shown.toStdString();
    EXPECT_EQ(asked(s.d).size(), 1u);  // the merge's own question only
    EXPECT_TRUE(s.d.of(q("critical")).empty());
    EXPECT_TRUE(s.d.of(q("information")).empty());
    EXPECT_TRUE(s.w.isVisible());
    EXPECT_FALSE(s.w.isRunning());
    EXPECT_EQ(s.w.form().tableWidget->rowCount(), 300);
    EXPECT_EQ(entries(out), Names{"合并结果.xlsx"});
    EXPECT_EQ(testsupport::readFile(target.toStdString()), "the merge from before");
    // Merged again, to its end.
    s.d.answerConfirm(true);
    s.d.answerFile(target);
    s.w.form().btStartHeBing->click();
    EXPECT_EQ(s.d.of(q("information")).size(), 1u);
    EXPECT_EQ(sheetRows(target), 1 + 300 * 2);
}
