// The base of every tool window: its construction steps and the guard that keeps its
// handlers from running inside one another.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

#include "sheet/parallel.h"

class QAbstractButton;
class QWidget;

namespace ui {

// Steps 3 and 4: optional minimize button, icon "vrel.ico" from the working directory (else
// from the program's data folder, ui/datafiles.h).
void initToolWindow(QDialog* w, bool addMinimizeButton);
void setWindowIconFromCwd(QWidget* w);

// Puts the window's form on a page in a scroll area, so that a window made smaller than its
// form needs (a small or magnified screen) shows scroll bars rather than cut or hidden controls.
void scrollWhenShort(QWidget* w);

// The size a window of the wanted size takes on a screen whose free room is `available`, its
// frame (title bar, borders) around it: no larger than the room, no smaller than the minimum.
QSize sizeWithin(QSize wanted, QSize minimum, QRect available, QMargins frame);
// Shrinks a window that would run off its screen (a 1280 x 720 form on a 1920 x 1080 screen at
// 150 %) to the screen's free room.
void fitIntoScreen(QWidget* w);

// The keyboard's way through a window: Tab visits every visible control in reading order
// (the window's parts top to bottom, parts side by side left to right, and inside each part
// the same), never stays inside a table or a multi-line field (Tab leaves them), and returns
// to the first. Returns the controls in that order. Run once the window is laid out (shown),
// and again when controls come and go.
std::vector<QWidget*> orderTabsByReading(QWidget* window);

// ---- running-handler guard -----------------------------------------------------------------------
// Every tool window derives from ToolWindow and connects its buttons with connectHandler():
// while one handler of the window runs (including inside a log refresh that processes
// events), clicks on that window's buttons start nothing else. The launcher retires a
// replaced window with retire(): it is hidden at once and destroyed as soon as no handler of
// it is on the stack.
class ToolWindow : public QDialog {
    Q_OBJECT
public:
    explicit ToolWindow(QWidget* parent = nullptr);
    ~ToolWindow() override;

    bool isRunning() const { return running_ > 0; }
    void retire();
    // What the user would lose if the window went now (tables loaded, a folder scanned, a
    // result shown), as a question names it ("已载入的表格和结果"); empty when there is nothing to
    // lose. A running handler is asked about by ui::confirmStop instead.
    virtual QString workToLose() const { return QString(); }

    template <class W>
    void connectHandler(QAbstractButton* button, void (W::*handler)()) {
        W* self = static_cast<W*>(this);
        connectRaw(button, [self, handler] { (self->*handler)(); });
    }
    // Runs f under the guard (for handlers not attached to a button, e.g. the select button
    // of a table row). Returns false when another handler was running and f did not run.
    bool runGuarded(const std::function<void()>& f);

    // A file or folder dropped on the window (ui/drops.h): the handler runs under the guard and
    // gets the path from chosenFile / chosenFolder instead of a dialog.
    bool runDropped(const QString& path, const std::function<void()>& handler);
    // The open-file and folder dialogs of a handler: the dialogs seam, or the dropped path.
    QString chosenFile(const QString& caption, const QString& dir, const QString& filter);
    QString chosenFolder(QWidget* parent, const QString& caption, const QString& dir);

    // The long work of the running handler is watched and stopped through this (work.h);
    // it starts afresh with every handler.
    sheet::WorkControl& workControl() { return control_; }
    // Closing the window (its close button, Esc) while a handler runs asks whether to stop
    // (ui::confirmStop): Yes stops the work and the window closes once the handler has
    // returned; No keeps it working.
    void reject() override;

protected:
    // The first show orders the Tab chain (orderTabsByReading) and puts the focus on the first
    // control; a handler that has run orders it again (it may have added controls).
    void showEvent(QShowEvent* event) override;

private:
    void connectRaw(QAbstractButton* button, std::function<void()> f);
    void afterShow();
    int running_ = 0;
    bool retired_ = false;
    bool closeWhenDone_ = false;
    bool shownBefore_ = false;
    QString dropped_;
    sheet::WorkControl control_;
};

}  // namespace ui
