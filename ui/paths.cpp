#include "ui/paths.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <string_view>
#include <sys/time.h>
#include <time.h>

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
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    long long us = (long long)tv.tv_sec * 1000000LL + tv.tv_usec;
    if (us <= last) us = last + 1;
    last = us;
    time_t secs = time_t(us / 1000000LL);
    struct tm lt {};
    localtime_r(&secs, &lt);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%06lld", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, us % 1000000LL);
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
