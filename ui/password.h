// Reading a workbook that may be encrypted: the read runs without a password first; where the
// workbook needs one, the user is asked for it (a masked field, through the dialogs seam) and
// the read runs again with it; a wrong one is said to be wrong and asked for again, until the
// workbook opens or the user cancels.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace sheet {
class Passwords;
}

namespace ui {

// read(password) reads the workbook with that password (empty: none) and returns true when
// the workbook needs a password it was not given (a wrong one included); its outcome
// otherwise stays with the caller. Returns false when the user cancelled the question: the
// caller then ends as if no file had been chosen. The password typed lives only in this call
// (it is wiped once the read has run) and never goes into a message.
bool readWithPassword(QWidget* parent, const QString& path,
                      const std::function<bool(const std::string& password)>& read);

// The question's title and texts, "{file}" the escaped file name.
QString passwordTitle();
QString passwordQuestion(const QString& path);
QString wrongPasswordQuestion(const QString& path);

// ---- the passwords of a folder's workbooks ---------------------------------------------------
// A folder tool's password field: masked; several passwords are typed separated by blanks, and
// each is tried on every encrypted workbook. The field is emptied (its characters overwritten
// first) when its window closes or is destroyed, so the passwords live no longer than the
// window is open; they are never stored, logged or shown.
void preparePasswordsField(QLineEdit* field, QWidget* window);
// The passwords typed in the field (sheet::passwords_from_field).
sheet::Passwords fieldPasswords(const QLineEdit* field);
// Empties the field, overwriting what it held.
void forgetPasswords(QLineEdit* field);

}  // namespace ui
