// Files that come with the program: the window icon "vrel.ico", the tutorial and the condition
// help under "lib/", the demo workbooks under "demo/". Each is looked for in the working
// directory first (a copy there wins, as it always has) and, when it is not there, in the
// program's data folder: <folder of the executable>/../share/marrowin, which is
// /usr/share/marrowin for the installed program and works the same for a package unpacked
// anywhere; on Windows the folder of the executable itself.
#pragma once

#include <QString>

namespace ui {

// The tutorial and the condition help, relative to the working directory or the data folder.
inline constexpr const char* kTutorialFile = "lib/《Marrowin(Quorvel)V1.0》教程.pdf";
inline constexpr const char* kConditionHelpFile = "lib/条件表达式说明.pdf";
inline constexpr const char* kIconFile = "vrel.ico";

// The program's data folder (absolute, cleaned; it need not exist).
QString dataFolder();

// Where relativePath is: the working directory's copy when it exists, else the data folder's
// when that exists, else the working directory's path all the same (so that whoever opens it
// finds nothing there, as with no data folder at all). Always an absolute path.
QString dataFile(const QString& relativePath);
// The same with the data folder given (for tests).
QString dataFile(const QString& relativePath, const QString& folder);

}  // namespace ui
