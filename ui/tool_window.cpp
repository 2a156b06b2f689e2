#include "ui/tool_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>
#include <QFileInfo>
#include <QIcon>

#include <exception>
#include <new>

#include "ui/datafiles.h"
#include "ui/dialogs.h"
#include "ui/rich_text.h"
#include "ui/work.h"

namespace ui {

// ---- construction of a tool window -------------------------------------------------------------

void setWindowIconFromCwd(QWidget* w) {
    // A bare name, resolved against the working directory, else the program's data folder; a
    // missing file gives no icon.
    if (const QString icon = dataFile(QString::fromUtf8(kIconFile)); QFileInfo::exists(icon))
        w->setWindowIcon(QIcon(icon));
}

void initToolWindow(QDialog* w, bool addMinimizeButton) {
    if (addMinimizeButton) w->setWindowFlags(w->windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIconFromCwd(w);
}

// ---- the keyboard's way through a window ------------------------------------------------------

namespace {

bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
}

// The visible child widgets of a part, in reading order: by their tops, those whose spans
// overlap vertically forming one row read left to right (a tall table beside a column of
// buttons: the table, then the buttons top to bottom).
std::vector<QWidget*> readingOrder(QWidget* part, QWidget* window) {
    struct Placed {
        QWidget* w;
        QRect r;
    };
    std::vector<Placed> kids;
    for (QObject* o : part->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisibleTo(window)) continue;
        kids.push_back({w, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(kids.begin(), kids.end(), [](const Placed& a, const Placed& b) { return a.r.top() < b.r.top(); });
    std::vector<QWidget*> out;
    for (std::size_t i = 0; i < kids.size();) {
        std::size_t j = i + 1;
        int bottom = kids[i].r.bottom();
        while (j < kids.size() && kids[j].r.top() < bottom) bottom = std::max(bottom, kids[j++].r.bottom());
        std::stable_sort(kids.begin() + long(i), kids.begin() + long(j), [](const Placed& a, const Placed& b) {
            return a.r.left() != b.r.left() ? a.r.left() < b.r.left() : a.r.top() < b.r.top();
        });
        for (std::size_t k = i; k < j; ++k) out.push_back(kids[k].w);
        i = j;
    }
    return out;
}

void collectControls(QWidget* part, QWidget* window, std::vector<QWidget*>& out) {
    for (QWidget* w : readingOrder(part, window)) {
        // A scroll area that only holds a part of the form is no stop of its own (its frame
        // would take the focus without showing it); what it holds is.
        if (qobject_cast<QScrollArea*>(w)) w->setFocusPolicy(Qt::NoFocus);
        if (takesTab(w)) out.push_back(w);
        // A control made of widgets (a spin box's field) is one stop; a table's cell widgets
        // and a scroll area's contents are stops of their own, its scroll bars are not.
        if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) continue;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            if (auto* view = qobject_cast<QAbstractItemView*>(w)) view->setTabKeyNavigation(false);
            if (auto* text = qobject_cast<QTextEdit*>(w)) text->setTabChangesFocus(true);
            if (auto* text = qobject_cast<QPlainTextEdit*>(w)) text->setTabChangesFocus(true);
            collectControls(area->viewport(), window, out);
            continue;
        }
        collectControls(w, window, out);
    }
}

}  // namespace

std::vector<QWidget*> orderTabsByReading(QWidget* window) {
    std::vector<QWidget*> controls;
    collectControls(window, window, controls);
    for (std::size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
    return controls;
}

void ToolWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const std::vector<QWidget*> controls = orderTabsByReading(this);
    if (shownBefore_) return;
    shownBefore_ = true;
    // The first control to act on, not a pane that only shows text (the log, a help text).
    for (QWidget* c : controls) {
        const auto* text = qobject_cast<QTextEdit*>(c);
        if (text && text->isReadOnly()) continue;
        c->setFocus(Qt::TabFocusReason);
        break;
    }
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
        dialogs().critical(this, kErrorTitle, QStringLiteral("内存不足"));
    } catch (const std::exception& e) {
        dialogs().critical(this, kErrorTitle, esc(QString::fromUtf8(e.what())));
    } catch (...) {
        dialogs().critical(this, kErrorTitle, QStringLiteral("未知错误"));
    }
    --running_;
    // The handler may have added controls (label choices, a template's select button).
    if (running_ == 0 && !retired_ && isVisible()) orderTabsByReading(this);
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
