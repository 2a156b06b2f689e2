// The log pane of a tool window, and the log line every folder tool writes for a workbook it
// could not read.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

class QTextCursor;

namespace ui {

// The log line (rich text, without its closing line breaks) for a workbook a folder tool met
// but could not read: "文件[name]无法读取：reason", both escaped. Every folder tool uses it.
QString unreadableLogLine(const QString& name, const QString& reason);

// ---- log pane ----------------------------------------------------------------------------------
// The window keeps the log as one HTML string (text and "<br/>" line breaks, the markup of a
// line closed within it); append() adds to it, show() makes the pane show it, refresh() shows
// it, processes pending events and pauses 10 ms (at most once every kPauseEveryMs).
// The pane reads as if the whole string were set as its rich text, but only what was appended
// since the pane last showed the log is added to it (the whole log again only when the pane
// shows something else, e.g. what the user typed): each line is a paragraph of its own, so
// adding one costs that line, not the whole log. A line is shown by its first kLogLineChars
// characters of markup, then "…"; html() keeps it whole.
class LogPane {
public:
    static constexpr int kLogLineChars = 2000;
    static constexpr int kPauseEveryMs = 100;

    explicit LogPane(QTextEdit* pane = nullptr) : pane_(pane) {}
    void setPane(QTextEdit* pane);
    const QString& html() const { return html_; }
    void clear();
    void append(const QString& html) { html_ += html; }
    void show();
    void refresh();                  // show + process events + 10 ms pause (see above)
    void log(const QString& html) {  // append + refresh
        append(html);
        refresh();
    }
    // Pause used by refresh(); tests and benchmarks may set it to 0.
    static int& pauseMs();
    // Pauses refresh() has taken, over every pane (for tests).
    static int& pausesTaken();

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
    QElapsedTimer lastPause_;    // since refresh() last paused
};

}  // namespace ui
