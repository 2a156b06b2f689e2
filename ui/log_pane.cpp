#include "ui/log_pane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <algorithm>

#include "ui/rich_text.h"

namespace ui {

QString unreadableLogLine(const QString& name, const QString& reason) {
    return QStringLiteral("文件[") + esc(name) + QStringLiteral("]无法读取：") + esc(reason);
}

int& LogPane::pauseMs() {
    static int ms = 10;
    return ms;
}

void LogPane::setPane(QTextEdit* pane) {
    pane_ = pane;
    shown_ = -1;
    // The log is the window's to write: the user reads, selects and copies it; Tab leaves it.
    if (pane_) {
        pane_->setReadOnly(true);
        pane_->setTabChangesFocus(true);
    }
}

void LogPane::clear() {
    html_.clear();
    shown_ = -1;
}

void LogPane::show() {
    if (!pane_) return;
    QTextDocument* doc = pane_->document();
    const bool onlyNew = shown_ >= 0 && doc == doc_ && doc->revision() == revision_ && shown_ <= html_.size();
    if (onlyNew && shown_ == html_.size()) return;
    // As setting a rich text does: no undo of it, the document not modified.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    if (!onlyNew) {
        doc->clear();
        breakPending_ = false;
        lineChars_ = 0;
        lineCut_ = false;
        render(html_, 0);
    } else {
        render(html_, shown_);
    }
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    shown_ = html_.size();
    doc_ = doc;
    revision_ = doc->revision();
}

namespace {
// The next line break tag ("<br/>", "<br>", "<br />", any letter case) of a log's HTML at or
// after `from`: its start, and its end in `end`; -1 when there is none.
int nextLineBreak(const QString& html, int from, int& end) {
    const int n = html.size();
    for (int at = html.indexOf(QLatin1Char('<'), from); at >= 0;
         at = html.indexOf(QLatin1Char('<'), at + 1)) {
        if (at + 3 >= n || (html[at + 1] != QLatin1Char('b') && html[at + 1] != QLatin1Char('B')) ||
            (html[at + 2] != QLatin1Char('r') && html[at + 2] != QLatin1Char('R')))
            continue;
        int i = at + 3;
        while (i < n && html[i].isSpace()) ++i;
        if (i < n && html[i] == QLatin1Char('/')) ++i;
        if (i < n && html[i] == QLatin1Char('>')) {
            end = i + 1;
            return at;
        }
    }
    return -1;
}
}  // namespace

// Adds html[from ..] to the end of the pane's document: each line a paragraph. A rich text
// drops a "<br/>" that ends it, so such a line break is added only once a line follows.
void LogPane::render(const QString& html, int from) {
    QTextCursor cursor(pane_->document());
    // The pane lays out what was added once, at the end of the edit (and going to the end
    // within it does not make the pane lay the whole log out first).
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    auto newLine = [&] {
        cursor.insertBlock();
        lineChars_ = 0;
        lineCut_ = false;
    };
    for (int at = from; at < html.size();) {
        int breakEnd = -1;
        const int breakAt = nextLineBreak(html, at, breakEnd);
        const int end = breakAt >= 0 ? breakAt : html.size();
        if (end > at) {
            if (breakPending_) newLine();
            breakPending_ = false;
            addLine(cursor, html, at, end);
        }
        if (breakAt < 0) break;
        if (breakPending_) newLine();
        // (Qt keeps a closing "<br />" or "<br>", and drops only a closing "<br/>".)
        breakPending_ = breakEnd - breakAt == 5 && html[breakAt + 3] == QLatin1Char('/');
        if (!breakPending_) newLine();
        at = breakEnd;
    }
    cursor.endEditBlock();
}

// Adds html[from, to), a part of one line, to the line the cursor is on, as far as the line's
// shown length allows.
void LogPane::addLine(QTextCursor& cursor, const QString& html, int from, int to) {
    if (lineCut_) return;
    const int room = kLogLineChars - lineChars_;
    if (to - from <= room) {
        cursor.insertHtml(html.mid(from, to - from));
        lineChars_ += to - from;
        return;
    }
    // The start of a long line, cut before any tag or character reference it would split.
    QString head = html.mid(from, std::max(room, 0));
    const int tag = head.lastIndexOf(QLatin1Char('<'));
    if (tag >= 0 && head.indexOf(QLatin1Char('>'), tag) < 0) head.truncate(tag);
    const int ref = head.lastIndexOf(QLatin1Char('&'));
    if (ref >= 0 && head.indexOf(QLatin1Char(';'), ref) < 0) head.truncate(ref);
    if (!head.isEmpty()) cursor.insertHtml(head);
    cursor.insertText(QString(QChar(0x2026)));
    lineCut_ = true;
}

void LogPane::refresh() {
    show();
    QCoreApplication::processEvents();
    // The pause gives the window a breath between the lines of a long loop. The work itself
    // runs on a second thread and the window repaints whenever events are processed, so one
    // pause in every kPauseEveryMs is enough: a loop over thousands of workbooks is not slowed
    // down by thousands of pauses (5,000 workbooks merged: 50 s of pauses before).
    if (pauseMs() <= 0) return;
    if (lastPause_.isValid() && lastPause_.elapsed() < kPauseEveryMs) return;
    QThread::msleep(static_cast<unsigned long>(pauseMs()));
    ++pausesTaken();
    lastPause_.start();
}

int& LogPane::pausesTaken() {
    static int n = 0;
    return n;
}

}  // namespace ui
