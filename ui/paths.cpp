#include "ui/paths.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "sheet/workbook.h"

namespace ui {

namespace {
QString withSlash(QString p) {
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}
bool isFolder(const QString& p) {
    QFileInfo fi(p);
    return fi.isAbsolute() && fi.isDir();
}
}  // namespace

QString defaultDesktopPath(const QString& sub) {
#ifndef Q_OS_WIN
    // On Windows the user's own Desktop, below, is that folder for whoever is signed in.
    const QString windowsDesktop = QStringLiteral("C:/Users/Administrator/Desktop/");
    if (isFolder(windowsDesktop + sub)) return withSlash(windowsDesktop + sub);
    if (sub.isEmpty() && isFolder(windowsDesktop)) return windowsDesktop;
#endif

    QString base = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (base.isEmpty() || !isFolder(base)) base = QDir::homePath();
    base = withSlash(base);
    if (!sub.isEmpty() && isFolder(base + sub)) return withSlash(base + sub);
    return base;
}

QString fileTimeStamp() {
    // Strictly increasing within the process, so two proposals never share a name even when
    // asked for within the same microsecond.
    static long long last = 0;
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    if (us <= last) us = last + 1;
    last = us;
    // The local time of the microsecond given out, which may lie a little past now.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(us / 1000LL);
    const QDate d = at.date();
    const QTime t = at.time();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%06lld", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second(), us % 1000000LL);
    return QString::fromLatin1(buf);
}

QString proposedSavePath(const QString& prefix) {
    return defaultDesktopPath() + prefix + fileTimeStamp() + QStringLiteral(".xlsx");
}

bool isWorkbookFile(const QString& fileName) {
    const QByteArray utf8 = fileName.toUtf8();
    return sheet::is_workbook_file_name(std::string_view(utf8.constData(), size_t(utf8.size())));
}

}  // namespace ui
