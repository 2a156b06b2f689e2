#include "ui/tool_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTextEdit>

#include <algorithm>
#include <utility>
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
    Qt::WindowFlags flags = w->windowFlags() | Qt::WindowMaximizeButtonHint;
    if (addMinimizeButton) flags |= Qt::WindowMinimizeButtonHint;
    w->setWindowFlags(flags);
    // The form's start size is a start: a window may be enlarged and maximised, its tables and
    // label lists taking the room.
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    scrollWhenShort(w);
    setWindowIconFromCwd(w);
}

namespace {
// The page of a scroll area that holds a window's form: as large as the form's minimum at least,
// the form filling it.
class FormPage : public QWidget {
public:
    QWidget* form = nullptr;
    QSize minimumSizeHint() const override {
        return form ? form->minimumSizeHint().expandedTo(form->minimumSize()) : QSize();
    }
    QSize sizeHint() const override { return form ? form->sizeHint() : QSize(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (form) form->setGeometry(rect());
    }
};
}  // namespace

void scrollWhenShort(QWidget* w) {
    QLayout* form = w->layout();
    if (!form) return;
    // A group box's title is drawn in its layout's top margin: a margin lower than the title
    // lets the first row, squeezed up in a short window, cover it.
    for (QGroupBox* box : w->findChildren<QGroupBox*>()) {
        QLayout* inside = box->layout();
        if (!inside || box->title().isEmpty()) continue;
        const int title = QFontMetrics(box->font()).height() + 2;
        QMargins m = inside->contentsMargins();
        if (m.top() < title) {
            m.setTop(title);
            inside->setContentsMargins(m);
        }
    }
    // The form's layout moves, with its widgets, onto a page that a scroll area holds; the page
    // takes the whole room the window gives, and scrolls only when the room is less than the
    // form's minimum. (The page has no layout of its own: a scroll area sizes a page with a
    // word-wrapping layout by its height for width, which Qt overestimates for these forms.)
    auto* page = new FormPage;
    page->setObjectName(QStringLiteral("formPage"));
    auto* formWidget = new QWidget(page);
    formWidget->setObjectName(QStringLiteral("formWidget"));
    formWidget->setLayout(form);
    page->form = formWidget;
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("formScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(page);
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
}

QSize sizeWithin(QSize wanted, QSize minimum, QRect available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return QSize(std::max(minimum.width(), std::min(wanted.width(), room.width())),
                 std::max(minimum.height(), std::min(wanted.height(), room.height())));
}

void fitIntoScreen(QWidget* w) {
    QScreen* screen = w->screen();
    if (!screen) return;
    // Before the window manager has framed it the frame is unknown: room for a title bar.
    QMargins frame(w->geometry().left() - w->frameGeometry().left(),
                   w->geometry().top() - w->frameGeometry().top(),
                   w->frameGeometry().right() - w->geometry().right(),
                   w->frameGeometry().bottom() - w->geometry().bottom());
    if (frame.isNull()) frame = QMargins(4, 32, 4, 4);
    const QSize fitted = sizeWithin(w->size(), w->minimumSizeHint().expandedTo(w->minimumSize()),
                                    screen->availableGeometry(), frame);
    if (fitted != w->size()) w->resize(fitted);
}

// ---- the keyboard's way through a window ------------------------------------------------------

namespace {

bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled(); }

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
    std::stable_sort(kids.begin(), kids.end(),
                     [](const Placed& a, const Placed& b) { return a.r.top() < b.r.top(); });
    std::vector<QWidget*> out;
    for (std::size_t i = 0; i < kids.size();) {
        std::size_t j = i + 1;
        int bottom = kids[i].r.bottom();
        while (j < kids.size() && kids[j].r.top() < bottom) bottom = std::max(bottom, kids[j++].r.bottom());
        std::stable_sort(
            kids.begin() + long(i), kids.begin() + long(j), [](const Placed& a, const Placed& b) {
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
    if (!shownBefore_) {
        // A word-wrapped text keeps the lines it has at the window's first size, however short
        // the window is made: the form scrolls instead of cutting it.
        for (QLabel* label : findChildren<QLabel*>())
            if (label->wordWrap() && label->isVisibleTo(this) && !label->text().isEmpty())
                label->setMinimumHeight(
                    std::max(label->minimumHeight(), label->heightForWidth(label->width())));
    }
    afterShow();
}

void ToolWindow::afterShow() {
    // The offscreen platform's screen is a nominal 800 x 600 that no window is fitted to.
    if (!shownBefore_ && QGuiApplication::platformName() != QLatin1String("offscreen")) fitIntoScreen(this);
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

bool ToolWindow::runDropped(const QString& path, const std::function<void()>& handler) {
    return runGuarded([&] {
        dropped_ = path;
        struct Forget {
            QString& p;
            ~Forget() { p.clear(); }
        } forget{dropped_};
        handler();
    });
}

QString ToolWindow::chosenFile(const QString& caption, const QString& dir, const QString& filter) {
    if (!dropped_.isEmpty()) return std::exchange(dropped_, QString());
    return dialogs().openFile(this, caption, dir, filter);
}

QString ToolWindow::chosenFolder(QWidget* parent, const QString& caption, const QString& dir) {
    if (!dropped_.isEmpty()) return std::exchange(dropped_, QString());
    return dialogs().chooseFolder(parent, caption, dir);
}

void ToolWindow::connectRaw(QAbstractButton* button, std::function<void()> f) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, f = std::move(f)] { runGuarded(f); });
}

}  // namespace ui
