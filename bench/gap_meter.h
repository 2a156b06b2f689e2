// How responsive the event loop stays: the longest time between two calls of a 10 ms timer
// while a step runs (the gap also counts the GUI thread's own work before and after a step's
// second-thread part).
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace benchsupport {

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
        note();
        timer_.stop();
    }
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

}  // namespace benchsupport
