/*
 * Puts questions, messages and file choices to the user as modal dialogs. Callers go through
 * dialogs(), which hands out the object last given to setDialogs, or a built-in one made of Qt's
 * own dialogs when none is installed. Message texts pass through richText before a box or the
 * password dialog shows them, and shownText sends a text the same way without a window.
 * saveResultFile asks dialogs() afresh for each step, so an installed replacement answers both the
 * file choice and the refusal.
 */
#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>
#include <QUrl>

#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "ui/rich_text.h"
#include "ui/utf8.h"

namespace ui {

namespace {

// Message texts are rich text: callers escape what a user or a file controls (ui::esc) and
// may break lines with "<br/>". Plain line breaks are kept as breaks too.
QString richText(const QString& text) {
    QString t = text;
    // Must come before the single "\n": "a\r\nb" becomes "a<br/>b", while in the other order the
    // "\r" would stay behind in the text.
    t.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

// The same boxes QMessageBox's static functions build, with the text format fixed to rich
// text so that an escaped "&lt;" never shows as written.
int runBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, richText(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::RichText);
    box.setStandardButtons(buttons);
    // With NoButton the choice is left to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return box.exec();
}

class StandardDialogs : public Dialogs {
public:
    bool confirm(QWidget* parent, const QString& title, const QString& text) override {
        // Closing the box with Esc counts as No, the one button with the No role.
        return runBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No) == QMessageBox::Yes;
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        runBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        runBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    void about(QWidget* parent, const QString& title, const QString& text) override {
        // QMessageBox::about: an information box with the application icon and one Ok button.
        QMessageBox box(parent);
        box.setWindowTitle(title);
        box.setTextFormat(Qt::RichText);
        box.setText(richText(text));
        QIcon icon = box.windowIcon();
        // actualSize may return less than asked but not more: an icon whose largest image is 48 x
        // 48 is shown at that size, not stretched to 64.
        QSize size = icon.actualSize(QSize(64, 64));
        box.setIconPixmap(icon.pixmap(size));
        box.addButton(QMessageBox::Ok);
        box.exec();
    }
    QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& dir) override {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
    QString saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                     const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
    }
    void openWithDesktop(const QString& path) override {
        // fromLocalFile takes the text as a path, so a "#" or "?" in a file name is not read as
        // the start of a fragment or query.
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    bool askPassword(QWidget* parent, const QString& title, const QString& text, QString* password) override {
        // The dialog QInputDialog::getText builds, with its label fixed to rich text so that
        // an escaped file name shows as the user named it.
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(richText(text));
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        // QInputDialog has no accessor for its label, so it is reached as a child, after
        // setLabelText has made sure it exists.
        for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::RichText);
        const bool ok = dialog.exec() == QDialog::Accepted;
        if (ok && password) *password = dialog.textValue();
        // Empties the field on both outcomes, and only after textValue() was read; on cancel
        // *password keeps what it held.
        dialog.setTextValue(QString());
        return ok;
    }
};

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
StandardDialogs& standard() {
    static StandardDialogs s;
    return s;
}

Dialogs* current = nullptr;

}  // namespace

// For example "&lt;b&gt;" followed by a line break and "x" comes back as "<b>", a line break and
// "x".
QString shownText(const QString& messageText) {
    QTextDocument doc;
    doc.setHtml(richText(messageText));
    return doc.toPlainText();
}

Dialogs& dialogs() { return current ? *current : standard(); }

QString saveResultFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                       const std::vector<std::string>& inputs) {
    // Ends only on a cancel or on a path that matches no input, so scripted answers must come to
    // one of these. Each round proposes the same name again.
    for (;;) {
        const QString path = dialogs().saveFile(parent, caption, proposed, filter);
        if (path.isEmpty()) return path;
        const std::string target = us(path);
        const std::string* input = sheet::same_file_among(target, inputs);
        if (!input) return path;
        // The sentence contains file names and the box takes rich text, hence esc.
        dialogs().critical(parent, kErrorTitle,
                           esc(qs(sheet::output_is_input_text(sheet::readable_name(target),
                                                              sheet::readable_name(*input)))));
    }
}

// A caller can put back what it replaced by passing the returned pointer in again; nullptr,
// returned when nothing was installed, fits that too.
Dialogs* setDialogs(Dialogs* d) {
    Dialogs* previous = current;
    current = d;
    return previous;
}

}  // namespace ui
