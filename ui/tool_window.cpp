#include "ui/tool_window.h"

#include <QAbstractButton>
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
