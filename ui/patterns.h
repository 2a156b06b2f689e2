// Patterns every window repeats: construction steps, button and label styles, file dialog
// start paths, the file time stamp, rich-text escaping, the log pane, and the guard that
// keeps a window's handlers from running inside one another.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>

#include "sheet/parallel.h"

class QAbstractButton;
class QLabel;
class QTextCursor;
class QWidget;

namespace ui {

// ---- styles ---------------------------------------------------------------------------------
// The shared push-button style sheet with the given text colour, e.g. "rgb(255, 0, 0)".
QString pushButtonStyle(const QString& rgb, bool heightRule = true);
// Bordered value label: bold, word-wrapped, blue (or red) text, 1px #4B91E5 border.
QString valueLabelStyle(const QString& rgb, bool whiteBackground = false);
// Makes a label a bordered value label: bold, word wrap, valueLabelStyle().
void styleValueLabel(QLabel* label, const QString& rgb = QStringLiteral("rgb(0, 0, 255)"),
                     bool whiteBackground = false);

// ---- construction of a tool window ----------------------------------------------------------
// Steps 3 and 4: optional minimize button, icon "vrel.ico" from the working directory (else
// from the program's data folder, ui/datafiles.h).
void initToolWindow(QDialog* w, bool addMinimizeButton);
void setWindowIconFromCwd(QWidget* w);

// ---- paths and time ---------------------------------------------------------------------------
// "C:/Users/Administrator/Desktop/" + sub when it exists; otherwise the user's desktop
// folder (or home) + sub when that exists, else the desktop / home itself. Always ends in '/'
// for a folder.
QString defaultDesktopPath(const QString& sub = QString());
// Proposed save path: defaultDesktopPath() + prefix + fileTimeStamp() + ".xlsx".
QString proposedSavePath(const QString& prefix);
// 20 digits: yyyyMMddhhmmss + microseconds.
QString fileTimeStamp();
// Escape text a user or a file controls before it goes into rich text: shown as rich text
// (message box, log pane, result pane) it reads exactly as written, with "<", "&" and
// entities as they stand, and runs of blanks, tabs and line breaks kept (such a text comes
// wrapped in a span that keeps white space; a text without them is only escaped).
QString esc(const QString& text);
// Workbook file: suffix xls / xlsx / et in any letter case.
bool isWorkbookFile(const QString& fileName);
// The log line (rich text, without its closing line breaks) for a workbook a folder tool met
// but could not read: "文件[name]无法读取：reason", both escaped. Every folder tool uses it.
QString unreadableLogLine(const QString& name, const QString& reason);

// ---- log pane ----------------------------------------------------------------------------------
// The window keeps the log as one HTML string (text and "<br/>" line breaks, the markup of a
// line closed within it); append() adds to it, show() makes the pane show it, refresh() shows
// it, processes pending events and pauses 10 ms.
// The pane reads as if the whole string were set as its rich text, but only what was appended
// since the pane last showed the log is added to it (the whole log again only when the pane
// shows something else, e.g. what the user typed): each line is a paragraph of its own, so
// adding one costs that line, not the whole log. A line is shown by its first kLogLineChars
// characters of markup, then "…"; html() keeps it whole.
class LogPane {
public:
    static constexpr int kLogLineChars = 2000;

    explicit LogPane(QTextEdit* pane = nullptr) : pane_(pane) {}
    void setPane(QTextEdit* pane);
    const QString& html() const { return html_; }
    void clear();
    void append(const QString& html) { html_ += html; }
    void show();
    void refresh();                  // show + process events + 10 ms pause
    void log(const QString& html) {  // append + refresh
        append(html);
        refresh();
    }
    // Pause used by refresh(); tests and benchmarks may set it to 0.
    static int& pauseMs();

private:
    void render(const QString& html, int from);
    void addLine(QTextCursor& cursor, const QString& html, int from, int to);

    QPointer<QTextEdit> pane_;
    QString html_;
    // What the pane shows: html_[0, shown_) as rendered into `doc_`, untouched since (its
    // revision); shown_ < 0 when the pane shows something else.
    int shown_ = -1;
    QPointer<QTextDocument> doc_;
    int revision_ = -1;
    bool breakPending_ = false;  // the log's last line break, not shown until a line follows
    int lineChars_ = 0;          // markup characters shown of the last line
    bool lineCut_ = false;       // the last line is shown cut short
};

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

    template <class W>
    void connectHandler(QAbstractButton* button, void (W::*handler)()) {
        W* self = static_cast<W*>(this);
        connectRaw(button, [self, handler] { (self->*handler)(); });
    }
    // Runs f under the guard (for handlers not attached to a button, e.g. the select button
    // of a table row). Returns false when another handler was running and f did not run.
    bool runGuarded(const std::function<void()>& f);

    // The long work of the running handler is watched and stopped through this (work.h);
    // it starts afresh with every handler.
    sheet::WorkControl& workControl() { return control_; }
    // Closing the window (its close button, Esc) while a handler runs asks whether to stop
    // (ui::confirmStop): Yes stops the work and the window closes once the handler has
    // returned; No keeps it working.
    void reject() override;

private:
    void connectRaw(QAbstractButton* button, std::function<void()> f);
    int running_ = 0;
    bool retired_ = false;
    bool closeWhenDone_ = false;
    sheet::WorkControl control_;
};

}  // namespace ui
