// Helpers shared by the two-table window's benchmarks: an offscreen application, scripted
// dialogs, loading a table through the window's own buttons and picking labels.
#pragma once

#include <QApplication>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/startup.h"
#include "bench_support.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "ui/table.h"

namespace lookupbench {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication a(argc, argv);
    static bool prepared = false;
    if (!prepared) {
        ui::prepareApplication(a);  // the program's style and font
        prepared = true;
    }
    return a;
}

struct Span;
template <class F>
Span timed(F&& f);

// Loads a workbook as table A or B (label row 1, data from row 2) through the load button;
// gives the time from the click to the shown table with its label buttons.
inline Span load(Win2biaoFind& w, ui::ScriptedDialogs& d, bool tableA, const std::string& path);

// CPU seconds of this process (user + system): unlike wall time, not inflated when other
// jobs share the machine's cores.
inline double cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// CPU seconds of the calling thread alone: the window's own work is all done by the main
// thread, while the reader may have other threads' help.
inline double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Wall, CPU and main-thread CPU seconds of one step.
struct Span {
    double wall = 0, cpu = 0, mainCpu = 0;
};
template <class F>
Span timed(F&& f) {
    const double w0 = benchsupport::now(), c0 = cpu(), t0 = threadCpu();
    f();
    return Span{benchsupport::now() - w0, cpu() - c0, threadCpu() - t0};
}

inline bool pick(QWidget* panel, const char* label) {
    for (auto* rb : panel->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (rb->text() == QString::fromUtf8(label)) {
            rb->setChecked(true);
            return true;
        }
    std::fprintf(stderr, "no label %s\n", label);
    return false;
}

inline Span load(Win2biaoFind& w, ui::ScriptedDialogs& d, bool tableA, const std::string& path) {
    (tableA ? w.form().spinBoxAbN1 : w.form().spinBoxBbN1)->setValue(1);
    (tableA ? w.form().spinBoxAbN2 : w.form().spinBoxBbN2)->setValue(2);
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(path));
    return timed([&] {
        (tableA ? w.form().btDaoruAbiao : w.form().btDaoruBbiao)->click();
        QApplication::processEvents();  // the label buttons and the view are shown
    });
}

}  // namespace lookupbench
