// A save reaches the disk before the workbook takes the target's name: its file is flushed
// (fsync) while it is still the temporary, and the folder after the rename; a flush the disk
// refuses fails the save with the disk's reason. This program defines fsync itself: every call
// the writer makes comes here, is recorded (what was flushed, what the target held then) and
// handed on to the system's fsync, or failed when a test says so.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sheet/own_output.h"
#include "sheet/writer.h"
#include "support/test_support.h"

namespace {

struct Flush {
    std::string path;    // what the flushed descriptor names
    std::string target;  // what the watched target held at that moment
};

std::mutex g_lock;
std::vector<Flush> g_flushes;
std::string g_watched;  // the target of the save under test
int g_fail_at = -1;     // the call (counted from 0) to fail, -1 for none
int g_fail_errno = 0;

void watch(const std::string& target, int failAt = -1, int err = 0) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_flushes.clear();
    g_watched = target;
    g_fail_at = failAt;
    g_fail_errno = err;
}

std::vector<Flush> flushes() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_flushes;
}

}  // namespace

extern "C" int fsync(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char named[PATH_MAX];
    const ssize_t n = readlink(link, named, sizeof named);
    int fail = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_flushes.push_back(
            {std::string(named, n > 0 ? std::size_t(n) : 0), testsupport::readFile(g_watched)});
        if (g_fail_at == int(g_flushes.size()) - 1) fail = g_fail_errno;
    }
    if (fail) {
        errno = fail;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync system_fsync = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    return system_fsync ? system_fsync(fd) : 0;
}

namespace {

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

std::string realDir(const std::string& dir) {
    char buf[PATH_MAX];
    return realpath(dir.c_str(), buf) ? std::string(buf) : dir;
}

const RowList kRows{Row{CellValue::text("名称"), CellValue::text("数量")},
                    Row{CellValue::text("甲"), CellValue::integer(3)}};

// The two ways to save: all the rows at once, and rows streamed.
struct Saver {
    const char* name;
    std::function<bool(const std::string&, std::string*, std::string*)> save;
};
const Saver kSavers[] = {
    {"save_xlsx", [](const std::string& path, std::string* error,
                     std::string* detail) { return sheet::save_xlsx(path, kRows, error, nullptr, detail); }},
    {"XlsxRowStream",
     [](const std::string& path, std::string* error, std::string* detail) {
         sheet::XlsxRowStream stream(path);
         stream.add_rows(kRows);
         return stream.finish(error, detail);
     }},
};

TEST(WriterSync, TheWorkbookIsFlushedBeforeItsRenameAndTheFolderAfterIt) {
    for (const Saver& s : kSavers) {
        const std::string dir = testsupport::tempDir();
        const std::string target = dir + "/结果.xlsx";
        testsupport::writeFile(target, "the old result");
        watch(target);
        std::string error, detail;
        ASSERT_TRUE(s.save(target, &error, &detail)) << s.name << ": " << error << " " << detail;
        const std::vector<Flush> seen = flushes();
        ASSERT_EQ(seen.size(), 2u) << s.name;
        // First the workbook, still in its temporary folder beside the target, the target as it was.
        const std::string folder = seen[0].path.substr(0, seen[0].path.find_last_of('/'));
        EXPECT_EQ(folder.substr(0, folder.find_last_of('/')), realDir(dir)) << s.name << ": " << seen[0].path;
        const std::string folderName = folder.substr(folder.find_last_of('/') + 1);
        EXPECT_TRUE(sheet::is_unfinished_save_name(folderName)) << s.name << ": " << seen[0].path;
        EXPECT_EQ(folderName.rfind(".结果.xlsx.", 0), 0u) << s.name << ": " << seen[0].path;
        EXPECT_EQ(seen[0].path.substr(seen[0].path.find_last_of('/') + 1), "结果.xlsx") << s.name;
        EXPECT_EQ(seen[0].target, "the old result") << s.name;
        // Then the folder, the workbook in place by then.
        EXPECT_EQ(seen[1].path, realDir(dir)) << s.name;
        EXPECT_EQ(seen[1].target, testsupport::readFile(target)) << s.name;
        EXPECT_NE(seen[1].target, "the old result") << s.name;
        EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{"结果.xlsx"}) << s.name;
    }
}

// A flush the disk refuses fails the save with the disk's reason, the system's text kept apart.
// Refused for the workbook, the target stays as it was; refused for the folder, the workbook
// has its name already (a rename cannot be undone) but the save still says it failed. A file
// system that has nothing to flush (EINVAL) is no failure. No temporary remains in any case.
TEST(WriterSync, AFlushTheDiskRefusesFailsTheSave) {
    const struct {
        const char* name;
        int call;  // 0: the workbook, 1: the folder
        int err;
        const char* reason;  // "" for a save that succeeds
    } cases[] = {
        {"the workbook, an I/O error", 0, EIO, "无法写入文件"},
        {"the workbook, the disk full", 0, ENOSPC, "磁盘已满"},
        {"the workbook, the quota used up", 0, EDQUOT, "磁盘已满"},
        {"the folder, an I/O error", 1, EIO, "无法写入文件"},
        {"the workbook, nothing to flush", 0, EINVAL, ""},
        {"the folder, nothing to flush", 1, EINVAL, ""},
    };
    for (const Saver& s : kSavers)
        for (const auto& c : cases) {
            const std::string dir = testsupport::tempDir();
            const std::string target = dir + "/out.xlsx";
            testsupport::writeFile(target, "the old result");
            watch(target, c.call, c.err);
            std::string error, detail;
            const bool saved = s.save(target, &error, &detail);
            const std::string label = std::string(s.name) + ", " + c.name;
            EXPECT_EQ(saved, *c.reason == 0) << label;
            EXPECT_EQ(error, c.reason) << label;
            if (*c.reason) {
                EXPECT_NE(detail.find(std::strerror(c.err)), std::string::npos) << label << ": " << detail;
            }
            if (c.call == 0 && *c.reason) {
                EXPECT_EQ(testsupport::readFile(target), "the old result") << label;
            } else {
                EXPECT_NE(testsupport::readFile(target), "the old result") << label;
            }
            EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{"out.xlsx"}) << label;
        }
    watch("");
}

}  // namespace
