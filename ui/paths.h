// Where file dialogs start and what a proposed save is called: the desktop folder, the
// time stamp in a file name, and the test for a workbook file name.
#pragma once

#include <QString>

namespace ui {

// "C:/Users/Administrator/Desktop/" + sub when it exists; otherwise the user's desktop
// folder (or home) + sub when that exists, else the desktop / home itself. Always ends in '/'
// for a folder.
QString defaultDesktopPath(const QString& sub = QString());
// Proposed save path: defaultDesktopPath() + prefix + fileTimeStamp() + ".xlsx".
QString proposedSavePath(const QString& prefix);
// 20 digits: yyyyMMddhhmmss + microseconds.
QString fileTimeStamp();
// Workbook file: suffix xls / xlsx / et in any letter case.
bool isWorkbookFile(const QString& fileName);

}  // namespace ui
