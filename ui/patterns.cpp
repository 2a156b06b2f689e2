#include "ui/patterns.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <exception>
#include <new>
#include <sys/time.h>
#include <time.h>

#include "ui/dialogs.h"
#include "ui/work.h"
#include "sheet/workbook.h"
#include "ui/datafiles.h"

namespace ui {

// ---- styles -------------------------------------------------------------------------------------

QString pushButtonStyle(const QString& rgb, bool heightRule) {
    QString colour = rgb.trimmed();
    QString compact = colour;
    compact.remove(QLatin1Char(' '));
    // The red sheet is written the way the forms carry it.
    if (compact == QLatin1String("rgb(255,0,0)")) colour = QStringLiteral("rgb( 255, 0,0)");
    QString s = QStringLiteral("QPushButton {\ncolor: ") + colour +
                QStringLiteral(";\nborder-style:solid;\nborder-width:1px;\nborder-radius:5px;    \n"
                               "border-color: rgb(89, 173, 229);\n");
    if (heightRule) s += QStringLiteral("height:18px;\n");
    s += QStringLiteral(
        "}\nQPushButton:hover{\nbackground-color: qconicalgradient(cx:0, cy:0, angle:135, stop:0 "
        "rgba(255, 255, 0, 80), stop:0.375 rgba(255, 255, 0, 80), stop:0.423533 rgba(251, 255, 0, "
        "145), stop:0.45 rgba(247, 255, 0, 208), stop:0.477581 rgba(255, 244, 71, 130), "
        "stop:0.518717 rgba(255, 218, 71, 130), stop:0.55 rgba(255, 255, 0, 255), stop:0.57754 "
        "rgba(255, 203, 0, 130), stop:0.625 rgba(255, 255, 0, 80), stop:1 rgba(255, 255, 0, 80));\n}");
    return s;
}

QString valueLabelStyle(const QString& rgb, bool whiteBackground) {
    QString s = QStringLiteral("color: ") + rgb.trimmed() +
                QStringLiteral(";\nborder-width:1px;\nborder-style: solid;\nborder-color: #4B91E5;");
    if (whiteBackground) s += QStringLiteral("\nbackground-color: rgb(255, 255, 255);");
    return s;
}

void styleValueLabel(QLabel* label, const QString& rgb, bool whiteBackground) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setWordWrap(true);
    label->setStyleSheet(valueLabelStyle(rgb, whiteBackground));
}

// ---- construction of a tool window -------------------------------------------------------------

void setWindowIconFromCwd(QWidget* w) {
    // A bare name, resolved against the working directory; a missing file gives no icon.
    if (const QString icon = dataFile(QString::fromUtf8(kIconFile)); QFileInfo::exists(icon)) w->setWindowIcon(QIcon(icon));
}

void initToolWindow(QDialog* w, bool addMinimizeButton) {
    if (addMinimizeButton) w->setWindowFlags(w->windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIconFromCwd(w);
}

// ---- paths and time -----------------------------------------------------------------------------

namespace {
QString withSlash(QString p) {
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}
bool isFolder(const QString& p) {
    QFileInfo fi(p);
    return fi.isAbsolute() && fi.isDir();
}
}  // namespace

QString defaultDesktopPath(const QString& sub) {
    const QString windowsDesktop = QStringLiteral("C:/Users/Administrator/Desktop/");
    if (isFolder(windowsDesktop + sub)) return withSlash(windowsDesktop + sub);
    if (sub.isEmpty() && isFolder(windowsDesktop)) return windowsDesktop;

    QString base = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (base.isEmpty() || !isFolder(base)) base = QDir::homePath();
    base = withSlash(base);
    if (!sub.isEmpty() && isFolder(base + sub)) return withSlash(base + sub);
    return base;
}

QString fileTimeStamp() {
    // Strictly increasing within the process, so two proposals never share a name even when
    // asked for within the same microsecond.
    static long long last = 0;
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    long long us = (long long)tv.tv_sec * 1000000LL + tv.tv_usec;
    if (us <= last) us = last + 1;
    last = us;
    time_t secs = time_t(us / 1000000LL);
    struct tm lt {};
    localtime_r(&secs, &lt);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%06lld", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, us % 1000000LL);
    return QString::fromLatin1(buf);
}

QString proposedSavePath(const QString& prefix) {
    return defaultDesktopPath() + prefix + fileTimeStamp() + QStringLiteral(".xlsx");
}

namespace {
// Rich text folds every run of blanks (ideographic blanks and tabs too) into one space and
// drops line breaks; a single ASCII blank between two other characters survives as it is.
bool foldedByRichText(const QString& text) {
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSpace()) continue;
        if (c != QLatin1Char(' ')) return true;
        if (i == 0 || i + 1 == n || text.at(i - 1).isSpace() || text.at(i + 1).isSpace()) return true;
    }
    return false;
}
}  // namespace

QString esc(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 40);
    const bool keepBlanks = foldedByRichText(text);
    // Blanks, tabs and line breaks then show exactly as they stand.
    if (keepBlanks) out += QLatin1String("<span style=\"white-space:pre-wrap\">");
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\r':  // CR LF and a lone CR are line breaks as well
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) break;
            out += QLatin1Char('\n');
            break;
        default: out += c;
        }
    }
    if (keepBlanks) out += QLatin1String("</span>");
    return out;
}

QString unreadableLogLine(const QString& name, const QString& reason) {
    return QStringLiteral("文件[") + esc(name) + QStringLiteral("]无法读取：") + esc(reason);
}

bool isWorkbookFile(const QString& fileName) {
    const QByteArray utf8 = fileName.toUtf8();
    return sheet::is_workbook_file_name(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// ---- log pane -----------------------------------------------------------------------------------

int& LogPane::pauseMs() {
    static int ms = 10;
    return ms;
}

void LogPane::setPane(QTextEdit* pane) {
    pane_ = pane;
    shown_ = -1;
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
    for (int at = html.indexOf(QLatin1Char('<'), from); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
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
    if (pauseMs() > 0) QThread::msleep(static_cast<unsigned long>(pauseMs()));
}

// ---- running-handler guard -----------------------------------------------------------------------

ToolWindow::ToolWindow(QWidget* parent) : QDialog(parent) {}

ToolWindow::~ToolWindow() = default;

void ToolWindow::retire() {
    retired_ = true;
    hide();
    if (running_ == 0) deleteLater();
}

void ToolWindow::reject() {
    if (running_ == 0) return QDialog::reject();
    if (closeWhenDone_ || !confirmStop(this)) return;  // asked before, or No: keeps working
    closeWhenDone_ = true;
}

bool ToolWindow::runGuarded(const std::function<void()>& f) {
    if (running_ > 0 || retired_) return false;
    control_.reset();
    ++running_;
    try {
        f();
    } catch (const sheet::WorkStopped&) {
        // the user stopped the work: nothing to report
    } catch (const std::bad_alloc&) {
        dialogs().critical(this, QStringLiteral("错误"), QStringLiteral("内存不足"));
    } catch (const std::exception& e) {
        dialogs().critical(this, QStringLiteral("错误"), esc(QString::fromUtf8(e.what())));
    } catch (...) {
        dialogs().critical(this, QStringLiteral("错误"), QStringLiteral("未知错误"));
    }
    --running_;
    if (running_ == 0 && closeWhenDone_) {
        closeWhenDone_ = false;
        QDialog::reject();
    }
    if (retired_ && running_ == 0) deleteLater();
    return true;
}

void ToolWindow::connectRaw(QAbstractButton* button, std::function<void()> f) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, f = std::move(f)] { runGuarded(f); });
}

}  // namespace ui
