// The one way windows talk to the user through modal dialogs. Windows never call
// QMessageBox, QFileDialog or QDesktopServices themselves: they ask dialogs(). The default
// implementation calls Qt's standard static functions; tests install scripted answers.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

namespace ui {

// The title of every error message a window shows.
inline const QString kErrorTitle = QStringLiteral("错误");

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // QMessageBox::question with Yes | No, No the default; true only for Yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    // Refusals and failures: the critical icon and one OK button.
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // A step that has succeeded (a result saved, a template added): the information icon and
    // one OK button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty string when cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& dir) = 0;
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                             const QString& filter) = 0;
    // Opens a local file with the desktop's default application; the outcome is ignored.
    virtual void openWithDesktop(const QString& path) = 0;
    // Asks for a password in a masked field (the input dialog of QInputDialog::getText with
    // QLineEdit::Password; the text is rich text, like a message's). False when cancelled;
    // otherwise *password receives what was typed. The caller keeps it only as long as it
    // needs it: never in a member, a log or a message.
    virtual bool askPassword(QWidget* parent, const QString& title, const QString& text,
                             QString* password) = 0;
};

// What a message box shows for a message text, as plain text: the text goes through the
// box's own rich-text rendering (tests compare this with what the user should read).
QString shownText(const QString& messageText);

// The save dialog for a job's result, asked again (after a message saying why) while the chosen
// file is one of the job's inputs, which are only ever read. Empty when cancelled.
QString saveResultFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                       const std::vector<std::string>& inputs);

// The implementation in use (the standard one unless a test installed another).
Dialogs& dialogs();
// Installs d (not owned) and returns the previous one; nullptr restores the standard one.
Dialogs* setDialogs(Dialogs* d);

}  // namespace ui
