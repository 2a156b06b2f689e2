// Walking a folder tree: a folder's own files first, in listing order, then each sub-folder
// depth first; files only; links followed, each real folder once; a folder that cannot be
// entered named with its reason. The list of a folder's workbooks as the folder tools take it,
// and the helper that reads a folder's workbooks side by side.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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
#include "sheet/own_output.h"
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

// Links are followed, to folders too, and each real folder is walked once: a link back up the
// tree ends there, and a folder reached by two ways gives its files once.
TEST(FolderWalk, LinksToFoldersAreFollowedAndEachFolderWalkedOnce) {
    const std::string root = testsupport::tempDir(), outside = testsupport::tempDir();
    mkdir((root + "/sub").c_str(), 0755);
    touch(root + "/sub/a.xlsx");
    touch(root + "/file.xls");
    touch(outside + "/b.xlsx");
    ASSERT_EQ(symlink((root + "/sub").c_str(), (root + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/sub/elsewhere").c_str()), 0);
    ASSERT_EQ(symlink((root + "/file.xls").c_str(), (root + "/link-to-file.xls").c_str()), 0);
    ASSERT_EQ(symlink((root + "/missing").c_str(), (root + "/dangling.xls").c_str()), 0);

    std::vector<std::string> got = walk(root);
    std::sort(got.begin(), got.end());
    // sub is reached by its own name or by the link, whichever the listing gives first.
    const std::string via = got.size() > 2 && got[2].rfind("link-to-sub/", 0) == 0 ? "link-to-sub/" : "sub/";
    EXPECT_EQ(got, (std::vector<std::string>{"file.xls", "link-to-file.xls", via + "a.xlsx",
                                             via + "elsewhere/b.xlsx"}));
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
        // control characters: a line break must not start a line of its own in a log
        {"换行\n文件.xlsx", "换行\\x0A文件.xlsx"},
        {"a\rb\tc\x7F", "a\\x0Db\\x09c\\x7F"},
        {std::string("nul\0.xls", 8), "nul\\x00.xls"},
        {"c1\xC2\x85.xls", "c1\\u0085.xls"},  // NEL, a valid character
        {"\xE2\x80\xA8ls\xE2\x80\xAEslx.exe",
         "\\u2028ls\\u202Eslx.exe"},  // line separator, right-to-left override
        {"\x85", "\\x85"},            // a lone byte stays \xHH
    };
    for (const Case& c : cases) EXPECT_EQ(sheet::readable_name(c.bytes), c.shown) << c.shown;
}

// ---- folders the walk cannot enter ----------------------------------------------------------------

namespace {

struct Walked {
    std::vector<std::string> files;    // relative to the root
    std::vector<std::string> leftOut;  // "relative path: reason"
    std::vector<std::string> order;    // both, in walk order
};

Walked walkAll(const std::string& root, const std::function<void(const sheet::FoundFile&)>& onFile = {}) {
    Walked w;
    sheet::WalkCallbacks cb;
    const auto rel = [&](const std::string& p) {
        return p.size() > root.size() ? p.substr(root.size() + 1) : p;
    };
    cb.file = [&](const sheet::FoundFile& f) {
        w.files.push_back(rel(f.path));
        w.order.push_back(rel(f.path));
        if (onFile) onFile(f);
    };
    cb.leftOut = [&](const sheet::FolderLeftOut& f) {
        w.leftOut.push_back(rel(f.path) + ": " + f.reason);
        w.order.push_back(rel(f.path) + ": " + f.reason);
    };
    sheet::walk_folder(root, cb);
    return w;
}

// Folders nested `levels` deep under `at`, each named `name`; returns the innermost's path.
std::string nest(const std::string& at, int levels, const std::string& name) {
    std::string p = at;
    for (int i = 0; i < levels; ++i) {
        p += "/" + name;
        EXPECT_EQ(mkdir(p.c_str(), 0755), 0) << i;
    }
    return p;
}

// Removes a folder tree by handles, as its paths may be too long to name.
void removeTreeAt(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        DIR* d = fdopendir(fd);
        std::vector<std::pair<std::string, bool>> entries;
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                entries.push_back({e->d_name, e->d_type == DT_DIR});
        for (const auto& [n, folder] : entries) {
            if (folder) removeTreeAt(dirfd(d), n.c_str());
            else unlinkat(dirfd(d), n.c_str(), 0);
        }
        closedir(d);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

// A folder that is gone by the time the walk enters it (here removed while the walk reports
// the files before it: as root too), one more than 256 levels down, and one whose path is
// longer than the system allows: each named once with its reason, in walk order, and the rest
// of the tree walked as usual.
TEST(FolderWalk, FoldersThatCannotBeEnteredAreNamedWithTheirReason) {
    {
        const std::string root = testsupport::tempDir();
        touch(root + "/a.xlsx");
        mkdir((root + "/gone").c_str(), 0755);
        touch(root + "/gone/inside.xlsx");
        const Walked w = walkAll(root, [&](const sheet::FoundFile& f) {
            if (f.name == "a.xlsx") {
                std::remove((root + "/gone/inside.xlsx").c_str());
                rmdir((root + "/gone").c_str());
            }
        });
        EXPECT_EQ(w.order, (std::vector<std::string>{"a.xlsx", "gone: 文件夹已不存在"}));
    }
    {
        const std::string root = testsupport::tempDir();
        const std::string last = nest(root, sheet::kMaxFolderDepth, "d");  // the deepest walked
        touch(last + "/deepest.xlsx");
        const std::string beyond = nest(last, 2, "e");
        touch(beyond + "/unseen.xlsx");
        mkdir((last + "/f").c_str(), 0755);
        const Walked w = walkAll(root);
        std::string rel;
        for (int i = 0; i < sheet::kMaxFolderDepth; ++i) rel += (i ? "/d" : "d");
        EXPECT_EQ(w.files, std::vector<std::string>{rel + "/deepest.xlsx"});
        std::vector<std::string> leftOut = w.leftOut;
        std::sort(leftOut.begin(), leftOut.end());
        EXPECT_EQ(leftOut, (std::vector<std::string>{rel + "/e: 文件夹层级超过256层",
                                                     rel + "/f: 文件夹层级超过256层"}));
    }
    {
        // Names of 200 bytes, nested until the path is past the system's limit.
        const std::string root = testsupport::tempDir();
        const std::string name(200, 'n');
        touch(root + "/near.xlsx");
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        const int levels = PATH_MAX / 201 + 2;
        for (int i = 0; i < levels; ++i) {
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << i;
            const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            ASSERT_GE(fd, 0) << i;
        }
        close(openat(fd, "far.xlsx", O_WRONLY | O_CREAT, 0644));
        close(fd);
        const Walked w = walkAll(root);
        int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        removeTreeAt(rootFd, name.c_str());
        close(rootFd);
        EXPECT_EQ(w.files, std::vector<std::string>{"near.xlsx"});
        ASSERT_EQ(w.leftOut.size(), 1u);
        const std::string& line = w.leftOut[0];
        EXPECT_EQ(line.substr(line.size() - std::string(": 路径超过系统允许的长度").size()),
                  ": 路径超过系统允许的长度");
        EXPECT_GE(root.size() + 1 + line.find(':'), std::size_t(PATH_MAX))
            << "the first path too long is named";
        EXPECT_LT(root.size() + 1 + line.find(':') - 201, std::size_t(PATH_MAX));
    }
    {
        const Walked w = walkAll("/nonexistent/folder/for/sure");
        EXPECT_EQ(w.leftOut, std::vector<std::string>{"/nonexistent/folder/for/sure: 文件夹已不存在"});
    }
}

TEST(FolderWalk, AFolderWithoutTheRightToListItIsNamed) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, where a folder without permissions can still be listed";
    const std::string root = testsupport::tempDir();
    mkdir((root + "/locked").c_str(), 0755);
    touch(root + "/locked/hidden.xlsx");
    touch(root + "/seen.xlsx");
    chmod((root + "/locked").c_str(), 0);
    const Walked w = walkAll(root);
    chmod((root + "/locked").c_str(), 0755);
    EXPECT_EQ(w.order, (std::vector<std::string>{"seen.xlsx", "locked: 没有权限"}));
}

// ---- the workbooks of a folder tree, as the folder tools list them ------------------------------

namespace {
const auto kOwnByName = [](const std::string& path) { return path.find("结果") != std::string::npos; };
}

// This program's results and the temporary folders of its saves (not entered) are passed over,
// each where the walk met it, counted apart from the folders left out; the workbooks keep
// walk order. One file and one folder a level, so that the walk order is known.
TEST(ListWorkbooks, OwnOutputsAndSaveTemporariesArePassedOverInWalkOrder) {
    const std::string root = testsupport::tempDir();
    for (const char* d : {"sub", "sub/deeper", "sub/deeper/.合并.xlsx.0a1b2c3d.tmp"})
        mkdir((root + "/" + d).c_str(), 0755);
    for (const char* f : {"结果.xlsx", "notes.txt", "sub/乙.xls", "sub/deeper/结果2.xlsx",
                          "sub/deeper/.合并.xlsx.0a1b2c3d.tmp/合并.xlsx"})
        touch(root + "/" + f);

    sheet::ListOptions opt;
    opt.isOwnOutput = kOwnByName;
    sheet::WorkControl control;
    const sheet::WorkbookList list = sheet::list_workbooks(root, opt, &control);
    std::vector<std::string> met;
    std::size_t k = 0;
    for (std::size_t i = 0; i <= list.workbooks.size(); ++i) {
        for (; k < list.passedOver.size() && list.passedOver[k].workbooksBefore <= i; ++k)
            met.push_back(sheet::passed_over_line(list.passedOver[k],
                                                  [](std::string_view t) { return std::string(t); }));
        if (i < list.workbooks.size()) met.push_back(list.workbooks[i].path.substr(root.size() + 1));
    }
    EXPECT_EQ(met, (std::vector<std::string>{
                       "文件[结果.xlsx]是本程序输出的结果，未列入",
                       "sub/乙.xls",
                       "文件[结果2.xlsx]是本程序输出的结果，未列入",
                       "文件夹[.合并.xlsx.0a1b2c3d.tmp]是本程序未完成的保存留下的临时文件夹，未列入",
                   }));
    EXPECT_EQ(list.files, 4u);  // the one inside the temporary folder is not met
    EXPECT_EQ(list.workbookFiles, 3u);
    EXPECT_EQ(control.done(), 3u);  // every file with a workbook's name the walk met
    EXPECT_EQ(list.ownOutputs(), 3u);
    EXPECT_EQ(list.foldersLeftOut(), 0u);
    ASSERT_EQ(list.passedOver.size(), 3u);
    EXPECT_EQ(list.passedOver[2].path, root + "/sub/deeper/.合并.xlsx.0a1b2c3d.tmp");

    // A folder whose name only looks a little like a temporary is entered; by default the
    // writer's own mark decides, and a workbook the user saved is listed.
    mkdir((root + "/sub/.x.tmp").c_str(), 0755);
    touch(root + "/sub/.x.tmp/丙.et");
    const sheet::WorkbookList plain = sheet::list_workbooks(root + "/sub");
    std::vector<std::string> names;
    for (const sheet::FoundFile& f : plain.workbooks) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"丙.et", "乙.xls", "结果2.xlsx"}));
}

TEST(ListWorkbooks, TextsOfWhatWasPassedOverAndLeftOut) {
    using K = sheet::PassedOver::Kind;
    const auto bracket = [](std::string_view t) { return "<" + std::string(t) + ">"; };
    struct Case {
        sheet::PassedOver p;
        const char* line;
    } cases[] = {
        {{K::OwnOutput, "/a/合\n并.xlsx", "合\n并.xlsx", "", 0},
         "文件[<合\\x0A并.xlsx>]是本程序输出的结果，未列入"},
        {{K::UnfinishedSave, "/a/.b.xlsx.0000abcd.tmp", ".b.xlsx.0000abcd.tmp", "", 0},
         "文件夹[<.b.xlsx.0000abcd.tmp>]是本程序未完成的保存留下的临时文件夹，未列入"},
        {{K::FolderLeftOut, "/a/\xFF子", "\xFF子", "没有权限", 0},
         "文件夹[</a/\\xFF子>]无法打开：<没有权限>"},
    };
    for (const Case& c : cases) EXPECT_EQ(sheet::passed_over_line(c.p, bracket), c.line);

    struct Counts {
        std::size_t own, folders;
        std::vector<std::string> lines;
    } counts[] = {
        {0, 0, {}},
        {2, 0, {"本程序输出的文件[2]个，未列入"}},
        {0, 1, {"无法打开的文件夹[1]个，其中的文件未列入"}},
        {1, 3, {"本程序输出的文件[1]个，未列入", "无法打开的文件夹[3]个，其中的文件未列入"}},
    };
    for (const Counts& c : counts)
        EXPECT_EQ(sheet::passed_over_counts(c.own, c.folders), c.lines) << c.own << c.folders;

    struct Note {
        std::size_t files, folders;
        const char* note;
    } notes[] = {
        {0, 0, ""},
        {1, 0, "，另有1个文件未能读取，见日志"},
        {0, 2, "，另有2个文件夹无法打开，见日志"},
        {3, 1, "，另有3个文件未能读取、1个文件夹无法打开，见日志"},
    };
    for (const Note& n : notes) EXPECT_EQ(sheet::left_out_note(n.files, n.folders), n.note);
}

// A folder left out is one of the list's entries, counted apart.
TEST(ListWorkbooks, FoldersLeftOutAreListedAndCounted) {
    const std::string root = testsupport::tempDir();
    touch(root + "/a.xlsx");
    const std::string last = nest(root, sheet::kMaxFolderDepth + 1, "d");
    touch(last + "/b.xlsx");
    sheet::ListOptions opt;
    opt.isOwnOutput = nullptr;  // none is ours
    const sheet::WorkbookList list = sheet::list_workbooks(root, opt);
    ASSERT_EQ(list.workbooks.size(), 1u);
    ASSERT_EQ(list.passedOver.size(), 1u);
    EXPECT_EQ(list.passedOver[0].kind, sheet::PassedOver::Kind::FolderLeftOut);
    EXPECT_EQ(list.passedOver[0].path, last);
    EXPECT_EQ(list.passedOver[0].name, "d");
    EXPECT_EQ(list.passedOver[0].reason, "文件夹层级超过256层");
    EXPECT_EQ(list.passedOver[0].workbooksBefore, 1u);
    EXPECT_EQ(list.foldersLeftOut(), 1u);
    EXPECT_EQ(list.ownOutputs(), 0u);
}
