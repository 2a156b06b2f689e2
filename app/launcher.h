// What the entry point and the tests need of the launcher, without the generated form.
#pragma once

#include <QString>

class QMainWindow;

// A new launcher window (class MainWindow), not yet shown.
QMainWindow* createLauncher();

// The question a tool button asks before it replaces a window of that tool that holds tables or
// results: title "确认", text "[<tool>]窗口中<what would be lost>将被清除，要重新打开吗？".
inline QString replaceTitle() { return QStringLiteral("确认"); }
QString replaceQuestion(const QString& tool, const QString& lost);

// The tutorial: in the working directory, else in the program's data folder (ui::dataFile).
QString tutorialPath();

// Ends this process at once: SIGTERM to itself, then after 1 s SIGKILL; should both fail, the
// failure is printed ("关闭进程失败: " + description) and the process exits with status 1.
// No destructor or exit handler runs. The temporary files of saves still under way are removed
// first (sheet::remove_unfinished_saves).
[[noreturn]] void kill_current_process();
