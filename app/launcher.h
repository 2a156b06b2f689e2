// What the entry point and the tests need of the launcher, without the generated form.
#pragma once

#include <QString>

class QMainWindow;

// A new launcher window (class MainWindow), not yet shown.
QMainWindow* createLauncher();

// The tutorial: in the working directory, else in the program's data folder (ui::dataFile).
QString tutorialPath();

// Ends this process at once: SIGTERM to itself, then after 1 s SIGKILL; should both fail, the
// failure is printed ("关闭进程失败: " + description) and the process exits with status 1.
// No destructor or exit handler runs. The temporary files of saves still under way are removed
// first (sheet::remove_unfinished_saves).
[[noreturn]] void kill_current_process();
