// The guard shared by every tool window: while one handler of a window runs (even inside a
// log refresh that lets pending clicks through), clicks on that window's buttons start
// nothing; a window retired while its handler runs goes away only once the handler returns.
// And the scripted dialogs that answer a window in the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/paths.h"
#include "ui/rich_text.h"
#include "ui/tool_window.h"

namespace {

class GuardedWindow : public ui::ToolWindow {
public:
    GuardedWindow() {
        auto* layout = new QVBoxLayout(this);
        btLong = new QPushButton(QStringLiteral("long"), this);
        btOther = new QPushButton(QStringLiteral("other"), this);
        btFail = new QPushButton(QStringLiteral("fail"), this);
        btAsk = new QPushButton(QStringLiteral("ask"), this);
        pane = new QTextEdit(this);
        for (QWidget* w :
             {static_cast<QWidget*>(btLong), static_cast<QWidget*>(btOther), static_cast<QWidget*>(btFail),
              static_cast<QWidget*>(btAsk), static_cast<QWidget*>(pane)})
            layout->addWidget(w);
        log.setPane(pane);
        ui::initToolWindow(this, true);
        connectHandler(btLong, &GuardedWindow::btLong_Click);
        connectHandler(btOther, &GuardedWindow::btOther_Click);
        connectHandler(btFail, &GuardedWindow::btFail_Click);
        connectHandler(btAsk, &GuardedWindow::btAsk_Click);
    }
    void btLong_Click() {
        events.push_back("long:start");
        for (int i = 0; i < 3; ++i) {
            // the step's data: a second operation must not touch it in the middle
            data.push_back(i);
            log.log(QStringLiteral("第%1步<br/>").arg(i));
            if (duringRefresh) {
                auto f = duringRefresh;
                duringRefresh = nullptr;
                f();
                QApplication::processEvents();
            }
        }
        events.push_back("long:end");
    }
    void btOther_Click() {
        events.push_back("other");
        data.clear();
    }
    void btFail_Click() { throw std::runtime_error("坏文件 <b>x</b>"); }
    void btAsk_Click() {
        if (!ui::dialogs().confirm(this, QStringLiteral("确认"), QStringLiteral("继续吗？"))) return;
        const QString path =
            ui::dialogs().openFile(this, QStringLiteral("打开表格文件"), ui::defaultDesktopPath(),
                                   QStringLiteral("表格文件(*.xls *.xlsx *.et)"));
        ui::dialogs().about(this, QStringLiteral("完成"), ui::esc(path));
    }

    QPushButton *btLong, *btOther, *btFail, *btAsk;
    QTextEdit* pane;
    ui::LogPane log;
    std::vector<std::string> events;
    std::vector<int> data;
    std::function<void()> duringRefresh;
};

struct NoPause : ::testing::Test {
    void SetUp() override { saved = ui::LogPane::pauseMs(), ui::LogPane::pauseMs() = 0; }
    void TearDown() override { ui::LogPane::pauseMs() = saved; }
    int saved = 10;
};

}  // namespace

using Guard = NoPause;

TEST_F(Guard, ClicksArrivingDuringALogRefreshStartNothing) {
    GuardedWindow w;
    w.show();
    // A click on the same window lands while the long handler refreshes its log.
    w.duringRefresh = [&] {
        QTimer::singleShot(0, w.btOther, &QPushButton::click);
        QTimer::singleShot(0, w.btLong, &QPushButton::click);
    };
    w.btLong->click();
    EXPECT_EQ(w.events, (std::vector<std::string>{"long:start", "long:end"}));
    EXPECT_EQ(w.data, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.pane->toPlainText(), QStringLiteral("第0步\n第1步\n第2步"));
    // once the handler has returned, the buttons work again
    w.btOther->click();
    EXPECT_EQ(w.events.back(), "other");
    EXPECT_TRUE(w.data.empty());
}

TEST_F(Guard, OtherWindowsStayUsableWhileOneRuns) {
    GuardedWindow a, b;
    a.show();
    b.show();
    a.duringRefresh = [&] { QTimer::singleShot(0, b.btOther, &QPushButton::click); };
    a.btLong->click();
    EXPECT_EQ(b.events, std::vector<std::string>{"other"});
    EXPECT_EQ(a.events, (std::vector<std::string>{"long:start", "long:end"}));
}

TEST_F(Guard, RetiredDuringItsHandlerTheWindowLivesUntilTheHandlerReturns) {
    QPointer<GuardedWindow> w = new GuardedWindow;
    w->show();
    bool aliveAfterRetire = false;
    w->duringRefresh = [&] {
        // what the launcher does when the same tool button is pressed again
        QTimer::singleShot(0, [&] { w->retire(); });
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveAfterRetire = !w.isNull();
        if (w) {
            EXPECT_FALSE(w->isVisible());
        }
    };
    w->btLong->click();
    EXPECT_TRUE(aliveAfterRetire);
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(w->events.back(), "long:end");  // the handler ran to its end on live data
    // a retired window starts nothing more
    w->btOther->click();
    EXPECT_EQ(w->events.back(), "long:end");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(Guard, AnIdleWindowRetiresAtOnce) {
    QPointer<GuardedWindow> w = new GuardedWindow;
    w->show();
    w->retire();
    EXPECT_FALSE(w->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(Guard, AFailureNobodyCaughtEndsThatHandlerOnlyWithAnEscapedMessage) {
    ui::ScriptedDialogs dialogs;
    GuardedWindow w;
    w.btFail->click();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("critical"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("错误"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("坏文件 &lt;b&gt;x&lt;/b&gt;"));
    EXPECT_EQ(dialogs.last().parent, &w);
    EXPECT_FALSE(w.isRunning());
    w.btOther->click();
    EXPECT_EQ(w.events.back(), "other");
}

TEST(ScriptedDialogs, AnswerInOrderRecordEveryCallAndDefaultToNoOrCancel) {
    GuardedWindow w;
    {
        ui::ScriptedDialogs dialogs;
        EXPECT_EQ(&ui::dialogs(), &dialogs);
        // unscripted: the question is answered No and nothing else happens
        w.btAsk->click();
        ASSERT_EQ(dialogs.calls.size(), 1u);
        EXPECT_EQ(dialogs.calls[0].kind, QStringLiteral("confirm"));
        EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("确认"));
        EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("继续吗？"));
        EXPECT_EQ(dialogs.calls[0].parent, &w);
        dialogs.clear();

        dialogs.answerConfirm(true);
        dialogs.answerFile(QStringLiteral("/tmp/<a>.xlsx"));
        w.btAsk->click();
        ASSERT_EQ(dialogs.calls.size(), 3u);
        const auto open = dialogs.of(QStringLiteral("openFile"));
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].title, QStringLiteral("打开表格文件"));
        EXPECT_EQ(open[0].text, ui::defaultDesktopPath());
        EXPECT_EQ(open[0].filter, QStringLiteral("表格文件(*.xls *.xlsx *.et)"));
        EXPECT_EQ(dialogs.last().kind, QStringLiteral("about"));
        EXPECT_EQ(dialogs.last().text, QStringLiteral("/tmp/&lt;a&gt;.xlsx"));
        dialogs.clear();

        // confirmed, then the file dialog is cancelled: an empty path
        dialogs.answerConfirm(true);
        w.btAsk->click();
        EXPECT_EQ(dialogs.last().kind, QStringLiteral("about"));
        EXPECT_EQ(dialogs.last().text, QString());
    }
    // the scripted implementation is gone: the standard one is back
    ui::Dialogs* standard = &ui::dialogs();
    {
        ui::ScriptedDialogs nested;
        EXPECT_EQ(&ui::dialogs(), &nested);
    }
    EXPECT_EQ(&ui::dialogs(), standard);
}

TEST(StandardDialogs, ConfirmationDefaultsToNoAndMessagesAreRichText) {
    // The real boxes, answered by a timer that looks at the box while it is open.
    QWidget parent;
    struct Seen {
        bool found = false;
        QString title, text;
        bool defaultIsNo = false;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    auto inspectThen = [&](int key) {
        QTimer::singleShot(50, [&, key] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                seen.found = true;
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.format = box->textFormat();
                seen.defaultIsNo =
                    box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
                QTest::keyClick(box, Qt::Key(key));
            }
        });
    };
    inspectThen(Qt::Key_Escape);
    EXPECT_FALSE(
        ui::dialogs().confirm(&parent, QStringLiteral("确认退出程序"), QStringLiteral("确定要关闭程序吗？")));
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QStringLiteral("确认退出程序"));
    EXPECT_TRUE(seen.defaultIsNo);

    seen = Seen{};
    inspectThen(Qt::Key_Return);  // Enter takes the default: No
    EXPECT_FALSE(ui::dialogs().confirm(&parent, QStringLiteral("t"), QStringLiteral("x")));
    EXPECT_TRUE(seen.found);

    seen = Seen{};
    inspectThen(Qt::Key_Escape);
    ui::dialogs().critical(&parent, QStringLiteral("错误"),
                           ui::esc(QStringLiteral("a<b")) + QStringLiteral("\nc"));
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.format, Qt::RichText);
    EXPECT_EQ(seen.text, QStringLiteral("a&lt;b<br/>c"));
}
