#include "ui/work.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "ui/dialogs.h"
#include "ui/tool_window.h"

namespace ui {

// ---- progress in the title ------------------------------------------------------------------

QString ProgressTitle::text(const QString& title, const QString& doing, std::size_t done, std::size_t total) {
    QString step;
    if (total > 0)
        step = QStringLiteral("%1 %2/%3")
                   .arg(doing)
                   .arg(qulonglong(std::min(done, total)))
                   .arg(qulonglong(total));
    else if (done > 0) step = QStringLiteral("%1 %2").arg(doing).arg(qulonglong(done));
    else step = doing + QStringLiteral("……");
    return title + QStringLiteral(" - ") + step;
}

ProgressTitle::ProgressTitle(QWidget* window, QString doing)
    : window_(window), title_(window ? window->windowTitle() : QString()), doing_(std::move(doing)) {
    show(0, 0);
}

ProgressTitle::~ProgressTitle() { restore(); }

void ProgressTitle::show(std::size_t done, std::size_t total) {
    if (window_ && !restored_) window_->setWindowTitle(text(title_, doing_, done, total));
}

void ProgressTitle::restore() {
    if (restored_) return;
    restored_ = true;
    if (window_) window_->setWindowTitle(title_);
}

// ---- stopping -----------------------------------------------------------------------------------

QString stopTitle() { return QStringLiteral("确认停止"); }
QString stopQuestion() { return QStringLiteral("正在处理，确定停止并关闭吗？"); }

bool confirmStop(ToolWindow* window) {
    if (!window->isRunning() || window->workControl().stop_requested()) return true;
    QPointer<ToolWindow> alive(window);
    const bool yes = dialogs().confirm(window, stopTitle(), stopQuestion());
    if (!alive) return true;
    if (!yes) return false;
    window->workControl().request_stop();
    return true;
}

// ---- running the work ---------------------------------------------------------------------------

std::function<void(sheet::WorkControl&)>& workStartHook() {
    static std::function<void(sheet::WorkControl&)> hook;
    return hook;
}

void runWork(ToolWindow* window, const QString& doing, const std::function<void(sheet::WorkControl&)>& work) {
    sheet::WorkControl& control = window->workControl();
    control.throw_if_stopped();
    control.set_total(0);
    control.set_done(0);

    ProgressTitle progress(window, doing);
    QEventLoop loop;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    const std::function<void(sheet::WorkControl&)> hook = workStartHook();
    auto body = [&] {
        try {
            if (hook) hook(control);
            work(control);
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        // Queued: the loop (this thread's) ends once it sees it, even if it has not begun yet.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    };

    std::thread worker;
    try {
        worker = std::thread(body);
    } catch (const std::system_error&) {
        body();  // no second thread to be had: the work runs here, the window waits for it
    }
    if (worker.joinable()) {
        QTimer tick;
        tick.setInterval(100);
        QObject::connect(&tick, &QTimer::timeout, [&] { progress.show(control.done(), control.total()); });
        tick.start();
        if (!finished.load()) loop.exec();
        worker.join();
    }
    progress.restore();
    control.throw_if_stopped();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ui
