// The one way windows talk to the user through modal dialogs. Windows never call
// QMessageBox, QFileDialog or QDesktopServices themselves: they ask dialogs(). The default
// implementation calls Qt's standard static functions; tests install a ScriptedDialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace ui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // QMessageBox::question with Yes | No, No the default; true only for Yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty string when cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& dir) = 0;
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                             const QString& filter) = 0;
    // Opens a local file with the desktop's default application; the outcome is ignored.
    virtual void openWithDesktop(const QString& path) = 0;
};

// What a message box shows for a message text, as plain text: the text goes through the
// box's own rich-text rendering (tests compare this with what the user should read).
QString shownText(const QString& messageText);

// The implementation in use (the standard one unless a test installed another).
Dialogs& dialogs();
// Installs d (not owned) and returns the previous one; nullptr restores the standard one.
Dialogs* setDialogs(Dialogs* d);

// Answers from a script and records every call. Unscripted questions are answered No,
// unscripted file dialogs are cancelled.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString kind;     // "confirm", "critical", "about", "openFile", "chooseFolder", "saveFile", "openWithDesktop"
        QString title;    // title or caption
        QString text;     // text; for file dialogs the start directory / proposed path
        QString filter;   // file dialogs
        QWidget* parent = nullptr;
    };

    ScriptedDialogs();  // installs itself
    ~ScriptedDialogs() override;  // restores the previous implementation

    void answerConfirm(bool yes) { confirms_.push_back(yes); }
    void answerFile(const QString& path) { files_.push_back(path); }  // open, folder and save dialogs

    std::vector<Call> calls;
    // Convenience: the calls of one kind, and the last one.
    std::vector<Call> of(const QString& kind) const;
    Call last() const { return calls.empty() ? Call{} : calls.back(); }
    void clear() { calls.clear(); }

    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& dir) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                     const QString& filter) override;
    void openWithDesktop(const QString& path) override;

private:
    std::deque<bool> confirms_;
    std::deque<QString> files_;
    Dialogs* previous_ = nullptr;
};

}  // namespace ui
