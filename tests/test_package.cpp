// The Debian package: built here if the build folder has none (or an older one than the
// program), unpacked with dpkg-deb into a scratch folder, and the unpacked program started from
// a working directory without vrel.ico or lib/: it finds its icon, tutorial, condition help and
// demo workbooks in its own data folder. lintian reports no error; the menu entry and the
// AppStream metainfo validate.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <map>

#include "support/test_support.h"

namespace {

// Checks the packaged program from the outside: external tools run as child processes and their
// exit codes and output are judged. The fixture obtains one package path for the whole suite,
// making the package with cpack when needed, and the tests that read the package stop at once if
// that path is empty. Every child goes through one helper, which starts it in this build folder
// unless told otherwise. The package is also searched for here, so cpack has to leave its result
// in this folder.
const QString kBuild = QFileInfo(QStringLiteral(MARROWIN_APP)).absolutePath();

// The code stays -1 for a program that did not start or that crashed, so it cannot be mistaken for
// an ordinary exit code of 0.
struct Outcome {
    int code = -1;
    QString out, err;
};

Outcome run(const QString& program, const QStringList& args, const QString& cwd = kBuild, int ms = 600000) {
    QProcess p;
    p.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the unpacked Qt program run on a machine without a display. The
    // rest of the environment is passed on, PATH included.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    // A program that cannot be started returns here with code -1 and a message in err, which the
    // callers print when their check fails.
    if (!p.waitForStarted(30000)) {
        r.err = program + QStringLiteral(" did not start");
        return r;
    }
    p.waitForFinished(ms);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Decoded as UTF-8 because the printed data paths contain Chinese file names that are compared
    // later.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Gives an empty string when the tool is not on the PATH; the tests assert on that, so a missing
// tool is a failure and not a skip.
QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// The package in the build folder, made first when missing or older than the program.
QString package() {
    // QDir::Time sorts the latest modified first, so the first entry is the newest package. With
    // no match, the default QFileInfo reports that it does not exist.
    auto newest = [] {
        const QFileInfoList debs =
            QDir(kBuild).entryInfoList({QStringLiteral("marrowin_*_amd64.deb")}, QDir::Files, QDir::Time);
        return debs.isEmpty() ? QFileInfo() : debs.first();
    };
    QFileInfo deb = newest();
    // Only the program file's time is compared: a package from 10:00 is kept for a program built
    // at 9:00 and made again for one built at 11:00.
    if (!deb.exists() || deb.lastModified() < QFileInfo(QStringLiteral(MARROWIN_APP)).lastModified()) {
        const Outcome r = run(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB")});
        // EXPECT records a failed cpack without leaving the function, which an ASSERT could not do
        // here because the function returns a value. The folder is then searched again, since the
        // earlier entry may be absent or outdated.
        EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        deb = newest();
    }
    return deb.exists() ? deb.absoluteFilePath() : QString();
}

// The path is found once per suite, because cpack may be slow, and the tests only read it. The
// string is created in the suite's set-up and freed in its tear-down.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() { deb_ = new QString(package()); }
    static void TearDownTestSuite() { delete deb_; }
    static QString* deb_;
};
QString* Package::deb_ = nullptr;

}  // namespace

TEST_F(Package, UnpackedProgramFindsItsFilesBesideIt) {
    ASSERT_FALSE(deb_->isEmpty()) << "no package";
    const QString root = QString::fromStdString(testsupport::tempDir()) + QStringLiteral("/root");
    // dpkg-deb creates the root folder itself and extracts without installing, so no administrator
    // rights are needed.
    const Outcome x = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), *deb_, root});
    ASSERT_EQ(x.code, 0) << x.err.toStdString();
    const QString share = root + QStringLiteral("/usr/share/marrowin");
    for (const char* f :
         {"usr/bin/marrowin", "usr/share/applications/marrowin.desktop",
          "usr/share/metainfo/marrowin.metainfo.xml", "usr/share/icons/hicolor/scalable/apps/marrowin.svg",
          "usr/share/icons/hicolor/48x48/apps/marrowin.png", "usr/share/doc/marrowin/copyright",
          "usr/share/doc/marrowin/changelog.gz", "usr/share/man/man1/marrowin.1.gz",
          "usr/share/marrowin/demo/两表/A表.xlsx", "usr/share/marrowin/demo/两表/B表.xlsx",
          "usr/share/marrowin/demo/各单位报表/4-财务部.xls"})
        EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + QString::fromUtf8(f))) << f;

    // Started from an empty working directory, the unpacked program looks in its own data folder.
    const QString empty = QString::fromStdString(testsupport::tempDir());
    const Outcome r =
        run(root + QStringLiteral("/usr/bin/marrowin"), {QStringLiteral("--print-data-paths")}, empty, 60000);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    std::map<QString, QStringList> lines;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        // The first tab-separated field is the key and the rest its value: "demo", a path and
        // "found" become lines["demo"] = {path, "found"}.
        lines[parts.value(0)] = parts.mid(1);
    }
    const std::pair<const char*, QString> expected[] = {
        {"vrel.ico", share + QStringLiteral("/vrel.ico")},
        {"lib/《Marrowin(Quorvel)V1.0》教程.pdf",
         share + QStringLiteral("/lib/《Marrowin(Quorvel)V1.0》教程.pdf")},
        {"lib/条件表达式说明.pdf", share + QStringLiteral("/lib/条件表达式说明.pdf")},
        {"demo", share + QStringLiteral("/demo")},
    };
    for (const auto& [name, path] : expected) {
        // A name the program did not print yields an empty list, so a missing line fails the
        // comparison too.
        const QStringList got = lines[QString::fromUtf8(name)];
        EXPECT_EQ(got, (QStringList{QDir::cleanPath(path), QStringLiteral("found")})) << name << "\n"
                                                                                      << r.out.toStdString();
    }
    EXPECT_EQ(lines[QStringLiteral("icon")], QStringList{QStringLiteral("loaded")}) << r.out.toStdString();

    // A copy in the working directory still wins over the installed one.
    ASSERT_TRUE(QFile::copy(share + QStringLiteral("/vrel.ico"), empty + QStringLiteral("/vrel.ico")));
    // Same command and same folder as before; only the copied icon differs, so a changed path can
    // come only from it.
    const Outcome here =
        run(root + QStringLiteral("/usr/bin/marrowin"), {QStringLiteral("--print-data-paths")}, empty, 60000);
    EXPECT_TRUE(here.out.contains(QStringLiteral("vrel.ico\t") + empty + QStringLiteral("/vrel.ico\tfound")))
        << here.out.toStdString();
}

TEST_F(Package, ControlFields) {
    ASSERT_FALSE(deb_->isEmpty()) << "no package";
    // Without field names, -f prints the whole control section. The line ends in the checks below
    // pin the full value, so "Package: marrowin-data" would not pass.
    const Outcome r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), *deb_});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Package: marrowin\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Architecture: amd64\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Section: utils\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Maintainer: ")));
    // Plain substring search, so version limits after a name do not matter, and a longer name such
    // as libzip4t64 also matches.
    for (const char* dep : {"fonts-noto-cjk", "libqt5widgets5", "libqt5gui5", "libzip4", "libc6"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(dep))) << dep << "\n" << r.out.toStdString();
    // Compound documents are read by the program's own code: neither libgsf nor its glib.
    for (const char* dep : {"libgsf", "libglib"})
        EXPECT_FALSE(r.out.contains(QString::fromLatin1(dep))) << dep << "\n" << r.out.toStdString();
    // The version is part of the expected name, so raising it means changing this line as well.
    EXPECT_TRUE(QFileInfo(*deb_).fileName().startsWith(QStringLiteral("marrowin_1.0.0_amd64.deb")));
}

TEST_F(Package, LintianReportsNoError) {
    ASSERT_FALSE(deb_->isEmpty()) << "no package";
    const QString lintian = tool("lintian");
    ASSERT_FALSE(lintian.isEmpty()) << "lintian is missing (scripts/install-deps.sh installs it)";
    // Lifts lintian's cap on repeated tags, so that every finding is printed and can be examined.
    const Outcome r = run(lintian, {QStringLiteral("--no-tag-display-limit"), *deb_});
    for (const QString& line : r.out.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: "))) << line.toStdString();
    // A lintian that crashed or never started has code -1 and perhaps no output, which the search
    // for error lines alone would let through.
    EXPECT_TRUE(r.code == 0 || r.code == 2) << "lintian failed to run: " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("E: "))) << r.out.toStdString();
}

TEST_F(Package, MenuEntryAndMetainfoValidate) {
    // These are the files in the source tree, not the copies inside the package.
    const QString source = QStringLiteral(MARROWIN_SOURCE_DIR "/data");
    const QString desktopValidate = tool("desktop-file-validate");
    ASSERT_FALSE(desktopValidate.isEmpty()) << "desktop-file-validate is missing (desktop-file-utils)";
    const Outcome d = run(desktopValidate, {source + QStringLiteral("/marrowin.desktop")});
    EXPECT_EQ(d.code, 0) << d.out.toStdString() << d.err.toStdString();
    const QString appstream = tool("appstreamcli");
    ASSERT_FALSE(appstream.isEmpty()) << "appstreamcli is missing (appstream)";
    // With --no-net the result does not depend on a network connection.
    const Outcome a = run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                      source + QStringLiteral("/marrowin.metainfo.xml")});
    // Both streams are searched, so an error line counts wherever it is printed; warnings and
    // hints do not fail the test.
    for (const QString& line : (a.out + a.err).split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: "))) << line.toStdString();
}
