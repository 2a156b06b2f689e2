/*
 * Runs a handler's slow work on a worker thread while the calling thread spins a nested event
 * loop, and shows how far the work is. The two threads meet in the window's WorkControl: the work
 * counts there, a timer copies the counts into the title and the strip, and the stop button or a
 * confirmed close sets the stop there. Once the worker is joined, runWork turns a stop or a
 * failure into an exception on the calling thread.
 */
#include "ui/work.h"

#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "ui/dialogs.h"
#include "ui/styles.h"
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
    // The separator is three characters long; show() skips the title plus 3 to get the strip's
    // words, so the two must change together.
    return title + QStringLiteral(" - ") + step;
}

namespace {

// The strip at the foot of a tool window: what is being done, how far, and 停止. One a window,
// made when first needed, hidden between pieces of work.
QWidget* progressStrip(QWidget* window) {
    // The object name is what keeps it to one strip a window; the names of the parts below are
    // likewise looked up again by ProgressTitle.
    if (auto* strip = window->findChild<QFrame*>(QStringLiteral("workProgress"), Qt::FindDirectChildrenOnly))
        return strip;
    auto* strip = new QFrame(window);
    strip->setObjectName(QStringLiteral("workProgress"));
    strip->setFrameShape(QFrame::StyledPanel);
    strip->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* label = new QLabel(strip);
    label->setObjectName(QStringLiteral("workProgressText"));
    label->setTextFormat(Qt::PlainText);
    auto* bar = new QProgressBar(strip);
    bar->setObjectName(QStringLiteral("workProgressBar"));
    bar->setTextVisible(false);
    bar->setMinimumWidth(160);
    auto* stop = new QPushButton(QStringLiteral("停止"), strip);
    stop->setObjectName(QStringLiteral("btTingzhi"));
    stop->setStyleSheet(pushButtonStyle(QStringLiteral("rgb(255, 0, 0)")));
    // Otherwise Enter in the dialog could press this button and stop the work.
    stop->setAutoDefault(false);
    layout->addWidget(label, 1);
    layout->addWidget(bar, 2);
    layout->addWidget(stop);
    // Connected directly, not through connectHandler: the window's guard refuses clicks while a
    // handler runs, which is just when this button has to work.
    QObject::connect(stop, &QPushButton::clicked, strip, [window, stop] {
        auto* tool = qobject_cast<ToolWindow*>(window);
        if (!tool || !tool->isRunning()) return;
        tool->workControl().request_stop();
        stop->setEnabled(false);
        stop->setText(QStringLiteral("正在停止"));
    });
    strip->hide();
    return strip;
}

// Lays the strip over the foot of the window, as wide as the window allows.
void placeStrip(QWidget* window, QWidget* strip) {
    const int height = strip->sizeHint().height();
    // At least half the window, but 8 pixels clear of each side: a window 1000 wide with a hint of
    // 300 gives 500, at x = 492; one 300 wide with a hint of 400 gives 284, at x = 8.
    const int width =
        std::min(window->width() - 16, std::max(strip->sizeHint().width(), window->width() / 2));
    strip->setGeometry(window->width() - width - 8, window->height() - height - 8, width, height);
    strip->raise();
}

}  // namespace

ProgressTitle::ProgressTitle(QWidget* window, QString doing)
    : window_(window), title_(window ? window->windowTitle() : QString()), doing_(std::move(doing)) {
    if (window_ && qobject_cast<ToolWindow*>(window_)) {
        strip_ = progressStrip(window_);
        auto* stop = strip_->findChild<QPushButton*>(QStringLiteral("btTingzhi"));
        // The strip is reused, so an earlier stop may have left the button disabled and
        // relabelled.
        stop->setEnabled(true);
        stop->setText(QStringLiteral("停止"));
    }
    show(0, 0);
    if (strip_) strip_->show();
}

ProgressTitle::~ProgressTitle() { restore(); }

void ProgressTitle::show(std::size_t done, std::size_t total) {
    // After restore() a late call must not write progress over the title given back.
    if (!window_ || restored_) return;
    const QString shown = text(title_, doing_, done, total);
    window_->setWindowTitle(shown);
    if (!strip_) return;
    strip_->findChild<QLabel*>(QStringLiteral("workProgressText"))->setText(shown.mid(title_.size() + 3));
    auto* bar = strip_->findChild<QProgressBar*>(QStringLiteral("workProgressBar"));
    // A count past the total (a folder that grew meanwhile) shows as the total.
    const int n = int(std::min<std::size_t>(total, 1u << 30));
    // The cap of 2^30 keeps the total within an int. With no total the range is 0 to 0, which Qt
    // draws as a busy bar.
    bar->setRange(0, n);
    bar->setValue(n > 0 ? int(std::min<std::size_t>(done, std::size_t(n))) : 0);
    placeStrip(window_, strip_);
}

void ProgressTitle::restore() {
    if (restored_) return;
    restored_ = true;
    if (window_) window_->setWindowTitle(title_);
    if (strip_) strip_->hide();
}

// ---- stopping -----------------------------------------------------------------------------------

QString stopTitle() { return QStringLiteral("确认停止"); }
QString stopQuestion() { return QStringLiteral("正在处理，确定停止并关闭吗？"); }

bool confirmStop(ToolWindow* window) {
    if (!window->isRunning() || window->workControl().stop_requested()) return true;
    // The question may process events, during which the window can be destroyed; it is then not
    // touched again.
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
    // A handler may call runWork several times: a stop asked in one piece also ends the next,
    // while the counts start from zero.
    control.throw_if_stopped();
    control.set_total(0);
    control.set_done(0);

    ProgressTitle progress(window, doing);
    QEventLoop loop;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    // Copied before the worker starts, so that the worker does not read the shared static.
    const std::function<void(sheet::WorkControl&)> hook = workStartHook();
    auto body = [&] {
        try {
            if (hook) hook(control);
            work(control);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the calling thread.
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
        // Also needed when the loop was skipped: the worker may still be posting to `loop`, and
        // `failure` may be read once it has ended.
        worker.join();
    }
    progress.restore();
    // Checked before the failure, so a stop wins over an error the work met while stopping.
    control.throw_if_stopped();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ui
