// Walking a folder tree: a folder's own files first, in listing order, then each sub-folder
// depth first; files only; links to folders not followed; unlistable folders skipped. And the
// helper that reads a folder's workbooks side by side.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sheet/folder.h"
#include "sheet/parallel.h"
#include "support/test_support.h"

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

std::vector<std::string> walk(const std::string& root) {
    std::vector<std::string> out;
    sheet::walk_folder(root, [&](const sheet::FoundFile& f) {
        // the name is the last part of the path
        EXPECT_EQ(f.path.substr(f.path.size() - f.name.size()), f.name);
        out.push_back(f.path.substr(root.size() + 1));
    });
    return out;
}

// The order the file system lists a folder's entries in (Qt's unsorted listing reads the
// same directory stream).
QStringList listing(const std::string& dir, QDir::Filters filters) {
    return QDir(QString::fromStdString(dir)).entryList(filters | QDir::NoDotAndDotDot, QDir::Unsorted);
}

}  // namespace

TEST(FolderWalk, OwnFilesFirstThenSubfoldersDepthFirstInListingOrder) {
    const std::string root = testsupport::tempDir();
    for (const char* d : {"b", "b/deep", "a", "c"}) mkdir((root + "/" + d).c_str(), 0755);
    for (const char* f : {"z.xlsx", "m.xls", "a.et", "汇总表.xlsx", "b/2.xlsx", "b/1.xlsx", "b/deep/x.xls",
                          "a/只读.xls", "c/readme.txt"})
        touch(root + "/" + f);

    std::vector<std::string> expected;
    for (const QString& f : listing(root, QDir::Files)) expected.push_back(f.toStdString());
    std::function<void(const std::string&, const std::string&)> expect = [&](const std::string& dir,
                                                                             const std::string& rel) {
        for (const QString& sub : listing(dir, QDir::Dirs)) {
            const std::string subRel = rel + sub.toStdString() + "/";
            for (const QString& f : listing(dir + "/" + sub.toStdString(), QDir::Files))
                expected.push_back(subRel + f.toStdString());
            expect(dir + "/" + sub.toStdString(), subRel);
        }
    };
    expect(root, "");

    const std::vector<std::string> got = walk(root);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(got.size(), 9u);
    // the root's own four files come before anything of a sub-folder
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i].find('/'), std::string::npos) << got[i];
    // "b/deep/x.xls" follows b's own files directly
    auto at = [&](const std::string& p) { return std::find(got.begin(), got.end(), p) - got.begin(); };
    EXPECT_EQ(at("b/deep/x.xls"), std::max(at("b/1.xlsx"), at("b/2.xlsx")) + 1);
}

TEST(FolderWalk, LinksToFoldersAreNotFollowedAndLoopsEnd) {
    const std::string root = testsupport::tempDir();
    mkdir((root + "/sub").c_str(), 0755);
    touch(root + "/sub/a.xlsx");
    touch(root + "/file.xls");
    ASSERT_EQ(symlink((root + "/sub").c_str(), (root + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink((root + "/file.xls").c_str(), (root + "/link-to-file.xls").c_str()), 0);
    ASSERT_EQ(symlink((root + "/missing").c_str(), (root + "/dangling.xls").c_str()), 0);

    std::vector<std::string> got = walk(root);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"file.xls", "link-to-file.xls", "sub/a.xlsx"}));
}

TEST(FolderWalk, UnlistableFoldersAndMissingRootsAreSkipped) {
    EXPECT_TRUE(walk("/nonexistent/folder/for/sure").empty());
    EXPECT_TRUE(walk(testsupport::tempDir()).empty());

    const std::string root = testsupport::tempDir();
    mkdir((root + "/locked").c_str(), 0755);
    touch(root + "/locked/hidden.xlsx");
    touch(root + "/seen.xlsx");
    chmod((root + "/locked").c_str(), 0);
    const bool canStillList = access((root + "/locked").c_str(), R_OK | X_OK) == 0;  // as root
    std::vector<std::string> got = walk(root);
    chmod((root + "/locked").c_str(), 0755);
    if (canStillList) EXPECT_EQ(got.size(), 2u);
    else EXPECT_EQ(got, std::vector<std::string>{"seen.xlsx"});
}

TEST(FolderWalk, RootWithTrailingSlashGivesSinglySeparatedPaths) {
    const std::string root = testsupport::tempDir();
    touch(root + "/a.xlsx");
    std::vector<std::string> paths;
    sheet::walk_folder(root + "/", [&](const sheet::FoundFile& f) { paths.push_back(f.path); });
    EXPECT_EQ(paths, std::vector<std::string>{root + "/a.xlsx"});
}

// Reading a folder's workbooks side by side: every item done exactly once, each thread's
// number below the worker count, and a failure in one item reaches the caller after the
// threads have stopped (no item started after it is seen).
TEST(ForEachIndex, EveryItemOnceAndFailuresReachTheCaller) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> seen(n);
        std::atomic<bool> badWorker{false};
        const std::size_t workers = sheet::worker_count(n);
        sheet::for_each_index(n, [&](std::size_t i, std::size_t worker) {
            seen[i].fetch_add(1);
            if (worker >= workers) badWorker = true;
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << "n=" << n << " i=" << i;
        EXPECT_FALSE(badWorker) << n;
    }
    // Each item takes a millisecond: without the stop all 2,000 would run (a second or more).
    std::atomic<int> started{0};
    EXPECT_THROW(sheet::for_each_index(2000,
                                       [&](std::size_t i) {
                                           started.fetch_add(1);
                                           if (i == 3) throw std::runtime_error("damaged");
                                           std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                       }),
                 std::runtime_error);
    EXPECT_LT(started.load(), 1000);
}

// Names are handed over as the file system's bytes, also when they are not UTF-8, and
// readable_name shows such bytes as \xHH while leaving UTF-8 alone.
TEST(FolderWalk, NamesKeepTheirBytesAndShowReadably) {
    const std::string root = testsupport::tempDir();
    const std::string odd = "\xB1\xA8\xB1\xED.xlsx";  // GBK bytes of a Chinese name
    touch(root + "/" + odd);
    std::vector<sheet::FoundFile> found;
    sheet::walk_folder(root, [&](const sheet::FoundFile& f) { found.push_back(f); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, odd);
    EXPECT_EQ(found[0].path, root + "/" + odd);
    EXPECT_EQ(access(found[0].path.c_str(), R_OK), 0);

    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"plain.xlsx", "plain.xlsx"},
        {"汇总表.xls", "汇总表.xls"},
        {odd, "\\xB1\\xA8\\xB1\\xED.xlsx"},
        {"a\xE6\xB1.et", "a\\xE6\\xB1.et"},            // a character cut short
        {"\xC0\xAF.xls", "\\xC0\\xAF.xls"},            // an overlong slash
        {"\xED\xA0\x80x", "\\xED\\xA0\\x80x"},         // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"表\xFF", "表\\xFF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sheet::readable_name(c.bytes), c.shown) << c.shown;
}
