/*
 * Drives the tool windows by clicking their own buttons and times one click at a time. The load
 * and scan helpers show the window, hand the scripted dialogs their answers and only then click
 * inside measureStep, so neither the showing nor the setup is counted. The gap timer ticks only
 * when the event loop turns, either within the step or in the pass that follows it.
 */
#include "window_steps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtWidgets>

#include <algorithm>
#include <chrono>

#include "tests/support/scripted_dialogs.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/extract/form.h"
#include "tools/lookup/form.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"

namespace benchsupport {

namespace {

double now() {
    using namespace std::chrono;
    // Seconds on a clock that never runs backwards; only the difference of two calls has a
    // meaning.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The longest time between two calls of a 10 ms timer while it runs.
class GapMeter {
public:
    GapMeter() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        max_ = 0;
        ticks_ = 0;
        timer_.start();
    }
    void stop() {
        // Closes the interval since the last tick, which would otherwise be missing from max_. It
        // also counts as a tick, so a measured step reports at least 1.
        note();
        timer_.stop();
    }
    // Nanoseconds to milliseconds: a max_ of 25,000,000 gives 25.0.
    double maxGapMs() const { return double(max_) / 1e6; }
    int ticks() const { return ticks_; }

private:
    void note() {
        const qint64 now = clock_.nsecsElapsed();
        max_ = std::max(max_, now - last_);
        last_ = now;
        ++ticks_;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, max_ = 0;
    int ticks_ = 0;
};

}  // namespace

StepFigure measureStep(const std::function<void()>& step) {
    GapMeter meter;
    const double t0 = now();
    meter.start();
    step();
    // Delivers the events the step left pending while the clock still runs, so their handling
    // counts in the figures.
    QApplication::processEvents();
    meter.stop();
    return StepFigure{now() - t0, meter.maxGapMs(), meter.ticks()};
}

void showWindow(QWidget& w) {
    w.show();
    QApplication::processEvents();
}

StepFigure loadTableA(Win2biaoFind& w, ui::ScriptedDialogs& d, const std::string& path) {
    showWindow(w);
    w.form().spinBoxAbN1->setValue(1);
    w.form().spinBoxAbN2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(path));
    return measureStep([&] { w.form().btDaoruAbiao->click(); });
}

StepFigure scanFolder(WinDuobiao& w, ui::ScriptedDialogs& d, const std::string& folder) {
    showWindow(w);
    d.answerFile(QString::fromStdString(folder));
    return measureStep([&] { w.form().btBrowsHBDir->click(); });
}

bool captureTemplate(WinXlsHebing& w, ui::ScriptedDialogs& d, const std::string& path, int labelRow,
                     int dataRow) {
    w.form().spinBoxHB1->setValue(labelRow);
    w.form().spinBoxHB2->setValue(dataRow);
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(path));
    w.form().btBrowsHBmb->click();
    if (w.form().txtXlsMBLbs->toPlainText().isEmpty()) return false;
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    if (!w.HBMBModel) return false;
    // Clicks the button in the first row's first cell. If there is none, the cast gives null and
    // templateSelected() below decides the result.
    if (auto* select =
            qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0))))
        select->click();
    return w.templateSelected();
}

}  // namespace benchsupport
