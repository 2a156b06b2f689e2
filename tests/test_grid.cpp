// The support the tests share. The grid assertion: equal grids pass, and a difference is named
// by the address of the first cell that differs, or by the first row one grid lacks. The
// temporary folders: gone when the program ends, whatever they hold, and only by the process
// that made them. The corpus: a test that reads it fails without it, unless running without it
// is intended. Pictures of windows: never in a fixed place of the shared temporary folder.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/grid.h"
#include "support/test_support.h"

namespace {

using testsupport::Grid;

TEST(Grid, CellAddresses) {
    const struct {
        std::size_t row, col;
        const char* address;
    } cases[] = {{0, 0, "A1"},   {6, 1, "B7"},     {0, 25, "Z1"},
                 {0, 26, "AA1"}, {9, 701, "ZZ10"}, {1048575, 16383, "XFD1048576"}};
    for (const auto& c : cases) EXPECT_EQ(testsupport::cellAddress(c.row, c.col), c.address) << c.address;
}

TEST(Grid, TheFirstDifferenceIsNamed) {
    const Grid want = {{"序号", "姓名"}, {"1", "张三"}, {"2", "李四"}};
    const struct {
        const char* name;
        Grid got;
        const char* message;  // the start of the failure's text; "" for equal grids
    } cases[] = {
        {"equal", want, ""},
        {"one cell differs",
         {{"序号", "姓名"}, {"1", "张三"}, {"2", "王五"}},
         "cell B3: got \"王五\", want \"李四\""},
        {"the first of two differences",
         {{"序号", "名"}, {"1", "张三"}, {"3", "李四"}},
         "cell B1: got \"名\""},
        {"a cell too many",
         {{"序号", "姓名", ""}, {"1", "张三"}, {"2", "李四"}},
         "cell C1: got \"\", want no cell"},
        {"a cell missing", {{"序号", "姓名"}, {"1"}, {"2", "李四"}}, "cell B2: got no cell, want \"张三\""},
        {"a row missing", {{"序号", "姓名"}, {"1", "张三"}}, "row 3: got no row, want"},
        {"a row too many",
         {{"序号", "姓名"}, {"1", "张三"}, {"2", "李四"}, {}},
         "row 4: got {}, want no row"},
    };
    for (const auto& c : cases) {
        const ::testing::AssertionResult r = testsupport::sameGrid(c.got, want);
        EXPECT_EQ(bool(r), std::string(c.message).empty()) << c.name;
        EXPECT_EQ(std::string(r.message()).rfind(c.message, 0), 0u) << c.name << ": " << r.message();
    }
}

// ---- temporary folders ---------------------------------------------------------------------

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What makes a folder hard to remove: a name that is not UTF-8, a folder without write permission,
// a link to something outside that must stay.
void fillAwkwardly(const std::string& dir, const std::string& outside) {
    writeFile(dir + "/bad\xFF\xFE(.xlsx", "x");
    writeFile(dir + "/单位.xlsx", "x");
    fs::create_directories(dir + "/locked/deeper");
    writeFile(dir + "/locked/deeper/f\xC0.txt", "x");
    chmod((dir + "/locked/deeper").c_str(), 0555);
    chmod((dir + "/locked").c_str(), 0);
    fs::create_symlink(outside, dir + "/link");
}

TEST(TempFolders, ATreeIsRemovedWhateverItHoldsAndWhatItLinksToStays) {
    const std::string outside = testsupport::tempDir();
    writeFile(outside + "/kept.txt", "kept");
    chmod(outside.c_str(), 0755);
    const std::string tree = testsupport::tempDir() + "/tree";
    fs::create_directory(tree);
    fillAwkwardly(tree, outside);
    std::string error;
    EXPECT_TRUE(testsupport::removeTree(tree, &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(testsupport::readFile(outside + "/kept.txt"), "kept");
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0755));  // not opened up
    EXPECT_TRUE(testsupport::removeTree(tree, &error)) << "a tree already gone: " << error;
}

// A child ended by exit() (as the tests of how the program ends do) runs the exit-time cleanup:
// it removes its own folders, and leaves those of its parent, who is still using them.
TEST(TempFolders, AChildEndedByExitRemovesItsOwnFoldersAndLeavesItsParents) {
    const std::string parents = testsupport::tempDir();
    writeFile(parents + "/in use.txt", "in use");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        const std::string own = testsupport::tempDir();
        fillAwkwardly(own, parents);
        if (write(fds[1], own.data(), own.size()) != ssize_t(own.size())) _exit(3);
        close(fds[1]);
        std::exit(0);
    }
    close(fds[1]);
    std::string childs;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) childs.append(buf, std::size_t(got));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_FALSE(childs.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(childs))) << childs << " stays";
    EXPECT_EQ(testsupport::readFile(parents + "/in use.txt"), "in use");
}

// ---- the corpus -------------------------------------------------------------------------------

// Sets (or, with nullopt, unsets) an environment variable for the scope, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

void readsTheCorpus() { REQUIRE_CORPUS(); }

TEST(Corpus, ATestThatReadsItFailsWithoutItUnlessThatIsIntended) {
    enum Layout { Nothing, IndexOnly, FilesOnly, Whole };
    enum Outcome { Runs, Fails, Skipped };
    const struct {
        const char* name;
        Layout layout;
        std::optional<std::string> noCorpus;  // MARROWIN_NO_CORPUS
        Outcome outcome;
    } cases[] = {
        {"no folder", Nothing, std::nullopt, Fails},
        {"an index without files", IndexOnly, std::nullopt, Fails},
        {"files without an index", FilesOnly, std::nullopt, Fails},
        {"the corpus", Whole, std::nullopt, Runs},
        {"no folder, intended", Nothing, "1", Skipped},
        {"half a corpus, intended", FilesOnly, "1", Skipped},
        {"no folder, said not to be intended", Nothing, "0", Fails},
        {"no folder, an empty setting", Nothing, "", Fails},
        {"the corpus, though said to be missing", Whole, "1", Runs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where it is looked for, written as the build writes it: through the project's folder.
        const std::string base = testsupport::tempDir();
        fs::create_directory(base + "/project");
        const std::string dir = base + "/project/../corpus";
        if (c.layout != Nothing) fs::create_directory(base + "/corpus");
        if (c.layout == IndexOnly || c.layout == Whole) writeFile(base + "/corpus/index.tsv", "source\n");
        if (c.layout == FilesOnly || c.layout == Whole) fs::create_directory(base + "/corpus/files");
        const ScopedEnv where("MARROWIN_CORPUS_DIR", dir);
        const ScopedEnv intended("MARROWIN_NO_CORPUS", c.noCorpus);
        EXPECT_EQ(testsupport::corpusDir(), dir);

        const testsupport::CorpusCheck check = testsupport::checkCorpus(dir);
        ::testing::TestPartResultArray parts;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &parts);
            readsTheCorpus();
        }
        if (c.outcome == Runs) {
            EXPECT_EQ(check.verdict, testsupport::CorpusCheck::Present);
            EXPECT_EQ(check.message, "");
            EXPECT_EQ(parts.size(), 0);
            continue;
        }
        ASSERT_EQ(parts.size(), 1);
        const ::testing::TestPartResult& part = parts.GetTestPartResult(0);
        const std::string said = part.message();
        EXPECT_NE(said.find(check.message), std::string::npos) << said;
        // Where it was looked for, plainly.
        EXPECT_NE(said.find(base + "/corpus"), std::string::npos) << said;
        EXPECT_EQ(said.find("/../"), std::string::npos) << said;
        if (c.outcome == Fails) {
            EXPECT_EQ(check.verdict, testsupport::CorpusCheck::Fail);
            EXPECT_TRUE(part.fatally_failed());
            // How to provide it, and how to say that running without it is intended.
            EXPECT_NE(said.find("MARROWIN_CORPUS_DIR"), std::string::npos) << said;
            EXPECT_NE(said.find("MARROWIN_NO_CORPUS=1"), std::string::npos) << said;
        } else {
            EXPECT_EQ(check.verdict, testsupport::CorpusCheck::Skip);
            EXPECT_TRUE(part.skipped());
            EXPECT_NE(said.find("MARROWIN_NO_CORPUS"), std::string::npos) << said;
        }
    }
}

TEST(Corpus, ByDefaultItIsTheFolderBesideTheProject) {
    const ScopedEnv where("MARROWIN_CORPUS_DIR", std::nullopt);
    EXPECT_EQ(testsupport::corpusDir(), std::string(MARROWIN_SOURCE_DIR) + "/../shared/corpus");
}

// ---- pictures of windows ----------------------------------------------------------------------

TEST(Screenshots, GoToTheTestsOwnFolderOrWhereAsked) {
    {
        const ScopedEnv asked("MARROWIN_SCREENSHOT_DIR", std::nullopt);
        const fs::path a = testsupport::screenshotFile("window.png");
        const fs::path b = testsupport::screenshotFile("window.png");
        EXPECT_EQ(a.filename(), "window.png");
        EXPECT_NE(a, b);  // two runs, or two users, never meet on one file
        EXPECT_NE(fs::path(QDir::tempPath().toStdString()), a.parent_path());
        EXPECT_TRUE(fs::is_directory(a.parent_path()));
        EXPECT_TRUE(fs::is_empty(a.parent_path()));
    }
    const std::string shots = testsupport::tempDir() + "/shots/today";
    const ScopedEnv asked("MARROWIN_SCREENSHOT_DIR", shots);
    EXPECT_EQ(testsupport::screenshotFile("window.png"), shots + "/window.png");
    EXPECT_TRUE(fs::is_directory(shots));
}

}  // namespace
