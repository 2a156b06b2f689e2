// Files that come with the program: the working directory's copy first, else the data folder's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/test_support.h"
#include "ui/datafiles.h"

namespace {

// Checks where ui::dataFile finds a file, against real files in a temporary folder, and which
// folder ui::dataFolder names. touch makes the files with their folders; a table then pairs a name
// and a data folder with the path expected. The working directory belongs to the whole process, so
// the test changes it and sets it back.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Ends touch only, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

TEST(DataFiles, WorkingDirectoryFirstThenDataFolder) {
    const QString before = QDir::currentPath();
    const QString root = QString::fromStdString(testsupport::tempDir());
    const QString cwd = root + "/cwd", folder = root + "/share/marrowin";
    QDir().mkpath(cwd);
    QDir().mkpath(folder);
    // Asserted, since otherwise the lookups would run against the old directory.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    touch(cwd + "/both.txt");
    touch(folder + "/both.txt");
    touch(cwd + "/lib/here.pdf");
    touch(folder + "/lib/there.pdf");

    // Where no copy exists, the working directory's path is still expected, not an empty string.
    const struct {
        const char* name;
        const char* file;
        QString folder;
        QString expected;
    } cases[] = {
        {"in both: the working directory's copy wins", "both.txt", folder, cwd + "/both.txt"},
        {"only in the working directory", "lib/here.pdf", folder, cwd + "/lib/here.pdf"},
        {"only in the data folder", "lib/there.pdf", folder, folder + "/lib/there.pdf"},
        {"nowhere: the working directory's path", "lib/none.pdf", folder, cwd + "/lib/none.pdf"},
        {"no data folder known", "lib/there.pdf", QString(), cwd + "/lib/there.pdf"},
        {"a data folder that does not exist", "lib/there.pdf", root + "/missing", cwd + "/lib/there.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::dataFile(QString::fromUtf8(c.file), c.folder), c.expected) << c.name;
    // Reached even after a mismatch, as EXPECT_EQ does not leave the test.
    QDir::setCurrent(before);
}

TEST(DataFiles, DataFolderLiesBesideTheProgramsFolder) {
#ifdef Q_OS_WIN
    // Installed or unpacked, the files lie in the program's own folder.
    EXPECT_EQ(ui::dataFolder(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
#else
    // cleanPath resolves the "..": /opt/bin gives /opt/share/marrowin.
    EXPECT_EQ(ui::dataFolder(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/marrowin"));
#endif
    EXPECT_TRUE(QFileInfo(ui::dataFolder()).isAbsolute());
}
