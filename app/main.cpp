#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/batch.h"
#include "app/launcher.h"
#include "app/tutorial.h"
#include "sheet/platform.h"
#include "sheet/platform_signals.h"
#include "ui/startup.h"
#include "ui/tool_window.h"

int main(int argc, char** argv) {
    // Interrupted, terminated or hung up (a verb's run as much as the windows): the temporaries of
    // the saves under way go with the process, which then ends as the signal ends it.
    sheet::end_saves_with_signals();
#ifdef Q_OS_WIN
    // The windows scale with the display (125 %, 150 %, 200 %) at its exact factor; the
    // manifest declares the program aware of each monitor's DPI.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
    const std::vector<std::string> args = sheet::platform::arguments(argc, argv);
    sheet::platform::prepare_console();
    // Writing the tutorial (and the data-path check) opens windows, but never on a screen.
    if (tutorial::is_tutorial_mode(args)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ui::prepareApplication(app);
        return tutorial::run(args, std::cout, std::cerr);
    }
    // A verb (marrowin merge ...), help, the version, or a word the program does not know: no
    // window and no display.
    if (batch::is_batch(args)) {
        QCoreApplication app(argc, argv);
        return batch::run(args, std::cout, std::cerr, sheet::platform::is_terminal(stderr));
    }
#ifndef Q_OS_WIN
    // The launcher alone, where no display is to be had (a terminal on a server, a script): say
    // so, instead of letting the window system's plug-in abort the program.
    if (args.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::cerr << batch::kNoDisplay;
        return batch::kFailed;
    }
#endif
    // The launcher, with Qt's own options if any: Qt takes those it knows out of argv. Whatever
    // it leaves is read as it would be alone (a word the program does not know refused), and no
    // window opens.
    QApplication app(argc, argv);
    if (argc > 1)
        return batch::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                          sheet::platform::is_terminal(stderr));
    // Fusion style, the 9-point application font (before any window exists), Simplified
    // Chinese glyphs and the numeric locale.
    ui::prepareApplication(app);
    QMainWindow* window = nullptr;
    try {
        std::fputs("全局字体大小已设置为:9\n", stdout);
        std::fflush(stdout);
        window = createLauncher();
        ui::setWindowIconFromCwd(window);
        window->show();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
    }
    int rc = app.exec();
    delete window;
    return rc;
}
