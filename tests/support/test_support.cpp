/*
 * Holds the main of the test programs and the helpers they share for fixtures, the corpus,
 * temporary folders and whole files. main sets up the Qt application, runs the tests and then
 * removes the temporary folders this process made. Each of those folders comes from tempDir(),
 * also the ones screenshotFile and copyTree use, and is noted in one TempDirs list behind a mutex.
 * A folder that cannot be removed makes a run whose tests passed exit with 1.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "sheet/platform.h"

#ifdef MARROWIN_TEST_GUI
#include <QApplication>
#include "ui/startup.h"
#endif

namespace testsupport {

std::string fixture(const std::string& name) {
    return std::string(MARROWIN_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::string corpusDir() {
    const char* named = std::getenv("MARROWIN_CORPUS_DIR");
    // A variable set to nothing counts as not set.
    return named && *named ? std::string(named) : std::string(MARROWIN_CORPUS_DIR);
}

CorpusCheck checkCorpus(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both parts must be there. With ec, a path that cannot be examined counts as missing instead
    // of throwing.
    if (fs::is_regular_file(fs::path(dir) / "index.tsv", ec) && fs::is_directory(fs::path(dir) / "files", ec))
        return {};
    const std::string where = fs::path(dir).lexically_normal().string();
    const char* intended = std::getenv("MARROWIN_NO_CORPUS");
    if (intended && *intended && std::string(intended) != "0")
        return {CorpusCheck::Skip,
                "Skipped on purpose (MARROWIN_NO_CORPUS is set): this test reads the "
                "spreadsheet corpus, and there is none in " +
                    where + "."};
    return {CorpusCheck::Fail,
            "The spreadsheet corpus is missing: looked for index.tsv and files/ in " + where +
                " (the folder MARROWIN_CORPUS_DIR names, otherwise shared/corpus beside the project). "
                "Put the corpus there (CI has it beside the clone) or name its folder in "
                "MARROWIN_CORPUS_DIR; to run without it on purpose, set MARROWIN_NO_CORPUS=1 and the "
                "tests that read it are skipped."};
}

namespace {

// The folders tempDir() made, each with the process that made it: a forked child inherits the
// list, and must not remove what its parent still uses.
class TempDirs {
public:
    ~TempDirs() { removeAll(); }  // for a program that ends by exit() before main removes them

    std::string add() {
        QTemporaryDir dir;
        dir.setAutoRemove(false);  // its removal cannot see names that are not UTF-8; ours can
        // On failure the running test fails and the caller gets "", with nothing added to the
        // list.
        if (!dir.isValid()) {
            ADD_FAILURE() << "cannot make a temporary folder: " << dir.errorString().toStdString();
            return {};
        }
        std::lock_guard<std::mutex> lock(mutex_);
        dirs_.push_back({dir.path().toStdString(), QCoreApplication::applicationPid()});
        return dirs_.back().path;
    }

    bool removeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked for at each call, not kept: in a forked child it differs from the owner noted by
        // the parent, so the parent's folders go to kept.
        const qint64 me = QCoreApplication::applicationPid();
        bool all = true;
        std::vector<Dir> kept;
        for (const Dir& d : dirs_) {
            if (d.owner != me) {
                kept.push_back(d);
                continue;
            }
            std::string error;
            if (!removeTree(d.path, &error)) {
                std::fprintf(stderr, "test support: the temporary folder %s stays: %s\n", d.path.c_str(),
                             error.c_str());
                all = false;
            }
        }
        // Folders whose removal failed leave the list too, so the destructor does not try or
        // report them again after main has.
        dirs_ = std::move(kept);
        return all;
    }

private:
    struct Dir {
        std::string path;
        qint64 owner;
    };
    std::mutex mutex_;
    std::vector<Dir> dirs_;
};

// Made at the first call and destroyed at exit, which is when the destructor's removeAll runs.
TempDirs& tempDirs() {
    static TempDirs dirs;
    return dirs;
}

// Gives the owner every right on each folder of the tree, without following a link.
void openUp(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(p, ec))) return;
    // The rights come before the listing, since a folder that its owner may not read or search
    // cannot be walked.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) openUp(it->path());
}

}  // namespace

std::string tempDir() { return tempDirs().add(); }

bool removeTempDirs() { return tempDirs().removeAll(); }

bool removeTree(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Rights are changed only when a plain removal fails, and the removal is then tried once more;
    // the reason reported is that of the second try. A path that does not exist counts as removed.
    fs::remove_all(path, ec);
    if (ec) {
        // A folder without write permission keeps its entries.
        openUp(path);
        ec.clear();
        fs::remove_all(path, ec);
    }
    if (!ec) return true;
    if (error) *error = ec.message();
    return false;
}

std::string screenshotFile(const std::string& name) {
    const char* named = std::getenv("MARROWIN_SCREENSHOT_DIR");
    // Each such call makes a new folder, removed with the others at the end.
    if (!named || !*named) return tempDir() + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(named, ec);
    EXPECT_FALSE(ec) << named << ": " << ec.message();
    return std::string(named) + "/" + name;
}

std::string readFile(const std::string& path) {
    std::ifstream in(sheet::platform::fs_path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    // The unnamed stream is closed at the end of this statement, so the content can be read back
    // once the function returns.
    std::ofstream(sheet::platform::fs_path(path), std::ios::binary) << content;
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sheet::platform::fs_path(dir), ec))
        names.push_back(sheet::platform::utf8_path(e.path().filename()));
    // A directory iterator promises no order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string copyTree(const std::string& from,
                     const std::vector<std::pair<std::string, std::string>>& replaced) {
    namespace fs = std::filesystem;
    // "tree" does not exist yet in the fresh folder, so fs::copy makes it and puts the content of
    // from directly in it.
    const fs::path to = sheet::platform::fs_path(tempDir()) / "tree";
    std::error_code ec;
    fs::copy(sheet::platform::fs_path(from), to, fs::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (const auto& [path, fix] : replaced) {
        // Adds a file or replaces the copied one; its folder must already be in the tree, as
        // copy_file makes none.
        fs::copy_file(sheet::platform::fs_path(fixture(fix)), to / sheet::platform::fs_path(path),
                      fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << path << ": " << ec.message();
    }
    return sheet::platform::utf8_path(to);
}

}  // namespace testsupport

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef MARROWIN_TEST_GUI
    // Must come before QApplication, which picks its platform when built. A platform the caller
    // named is kept; offscreen needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::prepareApplication(app);
#else
    QCoreApplication app(argc, argv);
#endif
    const int failed = RUN_ALL_TESTS();
    // Done here rather than left to the TempDirs destructor, which runs too late to change the
    // exit code.
    const bool removed = testsupport::removeTempDirs();
    return failed ? failed : removed ? 0 : 1;
}
