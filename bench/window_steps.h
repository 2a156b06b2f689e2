// The tool windows in the benchmarks, driven offscreen through the dialogs seam as a user
// drives them, and one step of a window measured: the wall time from the click to the shown
// result (the event loop turned once after it), and the longest pause between two turns of the
// event loop meanwhile (a 10 ms timer notes the time between its calls; the pause also counts
// the GUI thread's own work before and after a step's second-thread part).
#pragma once

#include <functional>
#include <string>

class QWidget;
class Win2biaoFind;
class WinDuobiao;
class WinXlsHebing;
namespace ui {
class ScriptedDialogs;
}

namespace benchsupport {

struct StepFigure {
    double seconds = 0;  // from the click to the shown result
    double gapMs = 0;    // the longest pause between two turns of the event loop
    int ticks = 0;       // the turns the timer saw
};

// Runs one step of a window (a click) and lets the window show its result.
StepFigure measureStep(const std::function<void()>& step);

// Shows the window and lets it settle before anything is measured.
void showWindow(QWidget& w);

// The two-table window shown, then its load of table A from path (labels in row 1, data from
// row 2) measured.
StepFigure loadTableA(Win2biaoFind& w, ui::ScriptedDialogs& d, const std::string& path);

// The extraction window shown, then its scan of the folder measured.
StepFigure scanFolder(WinDuobiao& w, ui::ScriptedDialogs& d, const std::string& folder);

// The merge window's template captured from the workbook at path (labels in labelRow, data
// from dataRow), added and selected. False when the workbook gave no labels or no template
// came to be selected.
bool captureTemplate(WinXlsHebing& w, ui::ScriptedDialogs& d, const std::string& path, int labelRow = 1,
                     int dataRow = 2);

}  // namespace benchsupport
