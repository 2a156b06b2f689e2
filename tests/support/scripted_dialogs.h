// Scripted answers for the dialogs seam: the tests and benchmarks install one, press the
// window's buttons, and read back every title and text the window showed.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace ui {

// Answers from a script and records every call. Unscripted questions are answered No,
// unscripted file dialogs are cancelled.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString
            kind;  // "confirm", "critical", "information", "about", "openFile", "chooseFolder", "saveFile", "openWithDesktop",
            // "password" (the answer is never recorded)
        QString title;   // title or caption
        QString text;    // text; for file dialogs the start directory / proposed path
        QString filter;  // file dialogs
        QWidget* parent = nullptr;
    };

    ScriptedDialogs();            // installs itself
    ~ScriptedDialogs() override;  // restores the previous implementation

    void answerConfirm(bool yes) { confirms_.push_back(yes); }
    void answerFile(const QString& path) { files_.push_back(path); }  // open, folder and save dialogs
    // Password questions: the text to type, or a cancel. Unscripted ones are cancelled.
    void answerPassword(const QString& typed) { passwords_.push_back(typed); }
    void cancelPassword() { passwords_.push_back(std::nullopt); }

    std::vector<Call> calls;
    // Convenience: the calls of one kind, and the last one.
    std::vector<Call> of(const QString& kind) const;
    Call last() const { return calls.empty() ? Call{} : calls.back(); }
    void clear() { calls.clear(); }

    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& dir) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                     const QString& filter) override;
    void openWithDesktop(const QString& path) override;
    bool askPassword(QWidget* parent, const QString& title, const QString& text, QString* password) override;

private:
    std::deque<std::optional<QString>> passwords_;
    std::deque<bool> confirms_;
    std::deque<QString> files_;
    Dialogs* previous_ = nullptr;
};

}  // namespace ui
