#include "ui/datafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ui {

QString dataFolder() {
    // applicationDirPath() resolves /proc/self/exe, so a symbolic link to the program still
    // finds the folder the program really lies in.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (exeDir.isEmpty()) return QString();
#ifdef Q_OS_WIN
    // Installed or unpacked on Windows, everything lies beside the program.
    return QDir::cleanPath(exeDir);
#else
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/marrowin"));
#endif
}

QString dataFile(const QString& relativePath, const QString& folder) {
    const QString here = QDir::current().absoluteFilePath(relativePath);
    if (QFileInfo::exists(here) || folder.isEmpty()) return here;
    const QString installed = QDir(folder).absoluteFilePath(relativePath);
    return QFileInfo::exists(installed) ? installed : here;
}

QString dataFile(const QString& relativePath) { return dataFile(relativePath, dataFolder()); }

}  // namespace ui
