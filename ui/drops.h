// Files dropped on a window: a workbook dropped on a table's area loads it as that table, a
// folder dropped on a folder tool scans it, a workbook dropped on the merge window's template
// area captures it. A drop runs the handler its button runs, through the window's guard, with
// the dropped path where the handler would ask a file dialog: every question and refusal of
// the button comes as for the button.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ui {

class ToolWindow;

struct DropHandlers {
    std::function<void()> workbook;  // one local workbook file (xls, xlsx, et)
    std::function<void()> folder;    // one local folder
};

// Makes area take drops of one local file or folder that a handler is given for; the drag of
// anything else is refused (the pointer shows it). The handler finds the path through
// ToolWindow::chosenFile / chosenFolder.
void acceptDrops(ToolWindow* window, QWidget* area, DropHandlers handlers);

}  // namespace ui
