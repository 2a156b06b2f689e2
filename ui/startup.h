// Application-wide set-up done once the QApplication exists (also by the test programs):
// the Fusion style, the 9-point font, Simplified Chinese glyphs for the forms' SimSun, and
// the C numeric locale that the xlsx writer's number printing needs; and Qt's own Chinese
// translation, so that the standard buttons of message boxes read 是/否/确定/取消 and the file
// dialogs are Chinese.
#pragma once

#include <QStringList>

class QApplication;

namespace ui {
void prepareApplication(QApplication& app);

// Qt's own translation of its dialogs (Debian: qttranslations5-l10n).
inline constexpr const char* kQtTranslation = "qtbase_zh_CN.qm";
// Where it is looked for, in this order: a "translations" folder beside the program (the
// Windows build ships the file there), then the folder of Qt's translations.
QStringList qtTranslationFolders();
// Loads it from the first folder that has it and installs it (once per application; later
// calls do nothing). False when no folder has it: Qt then speaks English.
bool installQtTranslation(QApplication& app);
}  // namespace ui
