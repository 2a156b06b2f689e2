// scripts/install-deps.sh on machines of every kind, played by small stand-ins on its PATH: who
// runs it (root, a user with sudo, a user without sudo), which packages are missing, whether the
// locale with a decimal comma is there, and whether sudo or apt-get fail. The stand-ins write
// what they are asked to do into a log; nothing is installed and no system file is touched.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const char* const kStubs[][2] = {
    {"id", "echo \"$STUB_UID\"\n"},
    // Every package is installed but those STUB_MISSING names.
    {"dpkg-query",
     "for p in $STUB_MISSING; do [ \"$p\" = \"$3\" ] && exit 1; done\n"
     "printf 'install ok installed'\n"},
    {"locale", "echo C; echo POSIX; [ -n \"$STUB_LOCALE\" ] && echo de_DE.utf8; exit 0\n"},
    {"apt-get", "echo \"apt-get $*\" >> \"$STUB_LOG\"; exit \"${STUB_APT_RC:-0}\"\n"},
    {"locale-gen", "echo \"locale-gen${*:+ $*}\" >> \"$STUB_LOG\"\n"},
};
const char* const kSudo = "echo \"sudo $*\" >> \"$STUB_LOG\"\n"
                          "[ -n \"$STUB_SUDO_RC\" ] && exit \"$STUB_SUDO_RC\"\n"
                          "exec \"$@\"\n";

void writeScript(const std::string& path, const std::string& body) {
    testsupport::writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

struct Machine {
    bool root = false;
    bool sudo = false;
    const char* missing = "";  // packages
    bool locale = false;       // de_DE.UTF-8 already generated
    const char* sudoRc = "";   // sudo refuses with this code ("" for: runs the command)
    const char* aptRc = "0";
    const char* localeGen = nullptr;  // the list of locales to generate (nullptr: no such file)
};

struct Outcome {
    int code = -1;
    std::string err, log;
    std::string localeGen;      // the list of locales afterwards ("" when there is none)
    std::string localeGenPath;  // where the script was told it is
};

Outcome installDeps(const Machine& m) {
    const std::string dir = testsupport::tempDir();
    const std::string bin = dir + "/bin";
    fs::create_directory(bin);
    for (const auto& stub : kStubs) writeScript(bin + "/" + stub[0], stub[1]);
    if (m.sudo) writeScript(bin + "/sudo", kSudo);
    for (const char* tool : {"grep", "sed", "tee"}) {
        const QString real = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        EXPECT_FALSE(real.isEmpty()) << tool;
        fs::create_symlink(real.toStdString(), bin + "/" + tool);
    }
    QProcessEnvironment env;
    env.insert("PATH", QString::fromStdString(bin));
    env.insert("HOME", QString::fromStdString(dir));
    env.insert("STUB_UID", m.root ? "0" : "1000");
    env.insert("STUB_MISSING", QString::fromUtf8(m.missing));
    env.insert("STUB_LOG", QString::fromStdString(dir + "/log"));
    env.insert("STUB_APT_RC", QString::fromUtf8(m.aptRc));
    // Never the system's own list.
    const std::string localeGen = dir + "/locale.gen";
    if (m.localeGen) testsupport::writeFile(localeGen, m.localeGen);
    env.insert("MARROWIN_LOCALE_GEN", QString::fromStdString(localeGen));
    if (m.locale) env.insert("STUB_LOCALE", "1");
    if (*m.sudoRc) env.insert("STUB_SUDO_RC", QString::fromUtf8(m.sudoRc));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {QString::fromUtf8(MARROWIN_SOURCE_DIR "/scripts/install-deps.sh")});
    EXPECT_TRUE(p.waitForFinished(60000));
    Outcome r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString() + p.readAllStandardOutput().toStdString();
    r.log = testsupport::readFile(dir + "/log");
    r.localeGen = testsupport::readFile(localeGen);
    r.localeGenPath = localeGen;
    return r;
}

const std::string kInstall = "apt-get update && apt-get install -y --no-install-recommends cmake lintian";
// The line that generates the locale by hand, with the list of locales at path.
std::string localeLine(const std::string& path) { return "echo 'de_DE.UTF-8 UTF-8' >> " + path + " && locale-gen"; }
const std::string kInstalled = "apt-get update -qq\napt-get install -y -qq --no-install-recommends cmake lintian\n";

TEST(InstallDeps, WithoutRootAndWithoutSudoItSaysWhatToRunAsRoot) {
    const struct {
        const char* name;
        Machine machine;
        int code;
        bool install, generate;  // what the line to run as root does
    } cases[] = {
        {"packages and the locale missing", {.missing = "cmake lintian"}, 1, true, true},
        {"packages missing", {.missing = "cmake lintian", .locale = true}, 1, true, false},
        // The build works; only the test under a decimal comma is skipped meanwhile.
        {"the locale missing", {}, 0, false, true},
        {"nothing missing", {.locale = true}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = installDeps(c.machine);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.log, "") << "nothing is tried";
        EXPECT_EQ(r.localeGen, "") << "nothing is written";
        EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
        if (!c.install && !c.generate) {
            EXPECT_EQ(r.err, "");
            continue;
        }
        const std::string line = c.install && c.generate ? kInstall + " && " + localeLine(r.localeGenPath)
                                 : c.install             ? kInstall
                                                         : localeLine(r.localeGenPath);
        EXPECT_NE(r.err.find("needs root; this user is not root, and sudo is not installed."), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("as root (for instance after 'su -'), run:\n\n    " + line + "\n\n"),
                  std::string::npos)
            << r.err;
        if (c.install) {
            EXPECT_NE(r.err.find("these Debian packages are missing: cmake lintian\n"), std::string::npos) << r.err;
        }
    }
}

TEST(InstallDeps, RootInstallsDirectlyAndAUserThroughSudo) {
    Outcome r = installDeps({.root = true, .sudo = true, .missing = "cmake lintian", .locale = true});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.log, kInstalled);
    r = installDeps({.sudo = true, .missing = "cmake lintian", .locale = true});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.log, "sudo apt-get update -qq\napt-get update -qq\n"
                     "sudo apt-get install -y -qq --no-install-recommends cmake lintian\n"
                     "apt-get install -y -qq --no-install-recommends cmake lintian\n");
    r = installDeps({.sudo = true, .locale = true});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.log, "") << "nothing missing, nothing asked for";
}

TEST(InstallDeps, WhenSudoOrAptGetFailsItFailsAndSaysWhatToRunAsRoot) {
    const struct {
        const char* name;
        Machine machine;
        std::string log;
    } cases[] = {
        {"sudo refuses", {.sudo = true, .missing = "cmake lintian", .locale = true, .sudoRc = "1"},
         "sudo apt-get update -qq\n"},
        {"apt-get fails", {.root = true, .missing = "cmake lintian", .locale = true, .aptRc = "100"},
         "apt-get update -qq\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = installDeps(c.machine);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.log, c.log);
        EXPECT_NE(r.err.find("install-deps: installing cmake lintian failed (see above).\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("run:\n\n    " + kInstall + "\n\n"), std::string::npos) << r.err;
    }
}

// The locale with a decimal comma: its line in the list of locales uncommented or added, once,
// then locale-gen; nothing when it is there already.
TEST(InstallDeps, TheCommaLocaleIsAddedToTheListOfLocalesAndGenerated) {
    const std::string others = "# en_GB.UTF-8 UTF-8\nfr_FR.UTF-8 UTF-8\n";
    const struct {
        const char* name;
        Machine machine;
        std::string after;  // the list afterwards
        std::string log;
    } cases[] = {
        {"commented out", {.root = true, .localeGen = "# en_GB.UTF-8 UTF-8\n#  de_DE.UTF-8 UTF-8\nfr_FR.UTF-8 UTF-8\n"},
         "# en_GB.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\nfr_FR.UTF-8 UTF-8\n", "locale-gen\n"},
        {"not in the list", {.root = true, .localeGen = others.c_str()}, others + "de_DE.UTF-8 UTF-8\n", "locale-gen\n"},
        {"listed, not generated", {.root = true, .localeGen = "de_DE.UTF-8 UTF-8\n"}, "de_DE.UTF-8 UTF-8\n",
         "locale-gen\n"},
        {"no list", {.root = true}, "de_DE.UTF-8 UTF-8\n", "locale-gen\n"},
        {"a user with sudo", {.sudo = true, .localeGen = others.c_str()}, others + "de_DE.UTF-8 UTF-8\n",
         "sudo tee -a @\nsudo locale-gen\nlocale-gen\n"},
        {"generated already", {.root = true, .locale = true, .localeGen = others.c_str()}, others, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = installDeps(c.machine);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.localeGen, c.after);
        std::string log = c.log;
        for (std::size_t at; (at = log.find('@')) != std::string::npos;) log.replace(at, 1, r.localeGenPath);
        EXPECT_EQ(r.log, log);
    }
}

}  // namespace
