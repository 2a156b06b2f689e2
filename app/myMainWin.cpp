#include "app/myMainWin.h"

#include <QCloseEvent>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui_MainWin.h"

#include "ui/dialogs.h"
#include "ui/datafiles.h"
#include "ui/tool_window.h"
#include "ui/work.h"
#include "sheet/platform_signals.h"
#include "sheet/writer.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/myWinXlsHebing.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), form_(std::make_unique<Ui_MainWindow>()) {
    form_->setupUi(this);
    ui::setWindowIconFromCwd(this);
    connect(form_->btJiaocheng, &QPushButton::clicked, this, &MainWindow::btJiaocheng_Click);
    connect(form_->btTool1, &QPushButton::clicked, this, &MainWindow::btTool1_Click);
    connect(form_->btTool2, &QPushButton::clicked, this, &MainWindow::btTool2_Click);
    connect(form_->btTool3, &QPushButton::clicked, this, &MainWindow::btTool3_Click);
}

MainWindow::~MainWindow() {
    // Only reached when the event loop ends some other way than the confirmed close.
    delete winDuobiao.data();
    delete win2biaoFind.data();
    delete winXlsHebing.data();
}

QMainWindow* createLauncher() { return new MainWindow(); }

QString tutorialPath() { return ui::dataFile(QString::fromUtf8(ui::kTutorialFile)); }

void MainWindow::btJiaocheng_Click() { ui::dialogs().openWithDesktop(tutorialPath()); }

namespace {
// A new window of a tool replaces the previous one. The previous one may still be inside one
// of its handlers (its work runs while the launcher answers): the user is asked whether to stop
// it; on No it keeps working and no new window opens. Otherwise it is hidden now and destroyed
// once that handler has returned.
template <class W>
void openTool(QPointer<W>& field) {
    if (W* old = field.data(); old && !ui::confirmStop(old)) return;
    W* fresh = new W();
    if (W* old = field.data()) old->retire();
    field = fresh;
    fresh->show();
}
}  // namespace

void MainWindow::btTool1_Click() { openTool(winDuobiao); }
void MainWindow::btTool2_Click() { openTool(win2biaoFind); }
void MainWindow::btTool3_Click() { openTool(winXlsHebing); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!ui::dialogs().confirm(this, QStringLiteral("确认退出程序"), QStringLiteral("确定要关闭程序吗？"))) {
        event->ignore();
        return;
    }
    kill_current_process();
}

void kill_current_process() {
    // The saves still under way in tool windows end with the process: their temporary files go
    // first, so that no half-written file stays behind (the files they replace stay as they were).
    sheet::remove_unfinished_saves();
    // Nothing here may run destructors or exit handlers.
    const std::string failure = sheet::end_own_process();
    if (!failure.empty()) {
        const std::string line = "关闭进程失败: " + failure + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    std::_Exit(1);
}
