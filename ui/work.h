// Long work of a handler without a frozen window: the reading, scanning, gathering and saving
// of a handler run on a second thread while the window goes on repainting and answering; its
// title shows how far the work is ("k/n"); closing the window meanwhile asks whether to stop,
// and a stop reaches the work through the window's WorkControl.
//
// A handler wraps only its data work, which must not touch widgets:
//     sheet::RowList rows;
//     ui::runWork(this, QStringLiteral("正在提取"), [&](sheet::WorkControl& c) { rows = read(paths, &c); });
//     ...show rows...
// Everything before and after stays on the GUI thread, in its order. The guard of the window
// (ToolWindow) holds all along: clicks on its buttons start nothing while the work runs.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "ui/tool_window.h"
#include "sheet/parallel.h"

namespace ui {

// Runs work(control) on a second thread (on this one when no thread can be had) and returns
// once it has returned. Meanwhile this thread runs its event loop: the window repaints, other
// windows work, and every 100 ms the window's title shows the progress the work counts in
// control (total and done). A failure of the work is rethrown here. When the user asked the
// window to stop (closing it), control's stop is set, and once the work has returned this
// throws sheet::WorkStopped whatever the work's outcome; the window's guard takes that quietly
// and the window then closes. Called when a stop was already asked, it throws at once.
void runWork(ToolWindow* window, const QString& doing, const std::function<void(sheet::WorkControl&)>& work);

// The progress shown while it lives, in the window's title, "<title> - <doing> k/n" (with a
// total), "<doing> k" (only a count), "<doing>……" (nothing counted yet), and in a strip at the
// window's foot (object name "workProgress"): the same words, a progress bar of k out of n
// (moving to and fro while there is no total) and a 停止 button ("btTingzhi"). 停止 asks the
// running work to stop, as a confirmed close does, but the window stays open. The title is
// given back and the strip hidden when it goes. For loops that run on the GUI thread
// themselves; runWork keeps one of its own.
class ProgressTitle {
public:
    ProgressTitle(QWidget* window, QString doing);
    ~ProgressTitle();
    ProgressTitle(const ProgressTitle&) = delete;
    ProgressTitle& operator=(const ProgressTitle&) = delete;
    void show(std::size_t done, std::size_t total);
    void restore();
    // The text shown for a step of a piece of work.
    static QString text(const QString& title, const QString& doing, std::size_t done, std::size_t total);

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> strip_;
    QString title_;
    QString doing_;
    bool restored_ = false;
};

// Asked before a window whose handler is running goes (closed, or replaced by the launcher):
// a Yes/No confirmation "确认停止" / "正在处理，确定停止并关闭吗？". Yes asks the running work to
// stop and gives true; No gives false. An idle window, or one already asked to stop, gives
// true without asking.
bool confirmStop(ToolWindow* window);

// For tests: when set, called on the working thread before each piece of work (e.g. to hold
// the work until the test has acted on the window meanwhile).
std::function<void(sheet::WorkControl&)>& workStartHook();

// The confirmation's texts.
QString stopTitle();
QString stopQuestion();

}  // namespace ui
