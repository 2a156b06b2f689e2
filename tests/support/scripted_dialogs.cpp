/*
 * Plays the user while a test drives the window. Building the object makes it the current Dialogs;
 * from then on each call is first recorded in calls, and a question then takes its answer from the
 * front of a queue. Confirmations, files and passwords have separate queues, so answers must be
 * scripted in the order the window asks within one queue, but not across queues. Open, folder and
 * save dialogs share the file queue.
 */
#include "tests/support/scripted_dialogs.h"

namespace ui {

ScriptedDialogs::ScriptedDialogs() { previous_ = setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() {
    // Restores only while this object is still the installed one; dialogs installed since then
    // stay in place.
    if (&dialogs() == this) setDialogs(previous_);
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::of(const QString& kind) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

bool ScriptedDialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({QStringLiteral("confirm"), title, text, QString(), parent});
    if (confirms_.empty()) return false;
    bool yes = confirms_.front();
    confirms_.pop_front();
    return yes;
}

void ScriptedDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({QStringLiteral("critical"), title, text, QString(), parent});
}

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({QStringLiteral("information"), title, text, QString(), parent});
}

void ScriptedDialogs::about(QWidget* parent, const QString& title, const QString& text) {
    calls.push_back({QStringLiteral("about"), title, text, QString(), parent});
}

// A null QString stands for a cancelled dialog; it takes nothing off the queue.
static QString nextFile(std::deque<QString>& files) {
    if (files.empty()) return QString();
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedDialogs::openFile(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
    calls.push_back({QStringLiteral("openFile"), caption, dir, filter, parent});
    return nextFile(files_);
}

QString ScriptedDialogs::chooseFolder(QWidget* parent, const QString& caption, const QString& dir) {
    calls.push_back({QStringLiteral("chooseFolder"), caption, dir, QString(), parent});
    return nextFile(files_);
}

QString ScriptedDialogs::saveFile(QWidget* parent, const QString& caption, const QString& proposed,
                                  const QString& filter) {
    calls.push_back({QStringLiteral("saveFile"), caption, proposed, filter, parent});
    return nextFile(files_);
}

void ScriptedDialogs::openWithDesktop(const QString& path) {
    calls.push_back({QStringLiteral("openWithDesktop"), QString(), path, QString(), nullptr});
}

bool ScriptedDialogs::askPassword(QWidget* parent, const QString& title, const QString& text,
                                  QString* password) {
    calls.push_back({QStringLiteral("password"), title, text, QString(), parent});
    // An empty queue and a scripted cancel both give false and leave *password as it was; the
    // scripted cancel must also be taken off, or it would answer the next question too.
    if (passwords_.empty() || !passwords_.front()) {
        if (!passwords_.empty()) passwords_.pop_front();
        return false;
    }
    if (password) *password = *passwords_.front();
    passwords_.pop_front();
    return true;
}

}  // namespace ui
