// The signals that end a program from outside (SIGINT, SIGTERM, SIGHUP) during a save: the
// save's temporary folder goes with the process, the file it was to replace stays as it was,
// and the process still ends as the signal ends it. Checked on a save in a child process of
// this test, and on the program itself: a merge verb whose save is under way, and the windows.
// Fixtures: workbooks written here with the project's writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sheet/own_output.h"
#include "sheet/platform_signals.h"
#include "sheet/writer.h"
#include "support/test_support.h"
#include "support/user_workbook.h"

extern char** environ;

namespace {

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

const struct {
    int number;
    const char* name;
} kEndSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

void pause(long ms) {
    struct timespec t {
        ms / 1000, (ms % 1000) * 1000000
    };
    nanosleep(&t, nullptr);
}

// How a child process ended: its wait status, or -1 while it still runs.
int ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

// Waits for the child to end (killing it after a minute, so that a fault cannot hang the test).
int waitEnd(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        const int status = ended(pid);
        if (status != -1) return status;
        pause(10);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child did not end within a minute";
    return status;
}

// Waits until a save's temporary appears in dir: true once it is there, false when the child
// ended first (or after a minute).
bool waitForTemporary(const std::string& dir, pid_t pid, int* status) {
    for (int i = 0; i < 60000; ++i) {
        for (const std::string& name : testsupport::folderNames(dir))
            if (sheet::is_unfinished_save_name(name)) return true;
        if ((*status = ended(pid)) != -1) return false;
        pause(1);
    }
    return false;
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// ---- a save in a child of this test ------------------------------------------------------------

// A child whose rows keep coming: its save is under way until a signal ends it.
pid_t childSavingForever(const std::string& target, bool hangupIgnored) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (hangupIgnored) signal(SIGHUP, SIG_IGN);
    sheet::end_saves_with_signals();
    sheet::XlsxRowStream stream(target);
    for (int batch = 0; batch < 600000; ++batch) {
        RowList rows;
        for (int r = 0; r < 20; ++r)
            rows.push_back(Row{CellValue::integer(batch), CellValue::text("第" + std::to_string(r) + "行")});
        stream.add_rows(std::move(rows));
        pause(1);
    }
    _exit(3);
}

TEST(EndSignals, RemoveTheTemporaryOfASaveUnderWayAndEndTheProcessAsTheSignalDoes) {
    for (const auto& sig : kEndSignals) {
        const std::string dir = testsupport::tempDir();
        const std::string target = dir + "/结果.xlsx";
        testsupport::writeFile(target, "the old result");
        const pid_t pid = childSavingForever(target, false);
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(waitForTemporary(dir, pid, &status)) << sig.name << ": " << describe(status);
        kill(pid, sig.number);
        status = waitEnd(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig.name << ": " << describe(status);
        EXPECT_EQ(WTERMSIG(status), sig.number) << sig.name;
        EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{"结果.xlsx"}) << sig.name;
        EXPECT_EQ(testsupport::readFile(target), "the old result") << sig.name;
    }
}

// Started with hang-ups ignored (as nohup starts a program), it keeps ignoring them.
TEST(EndSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    const std::string dir = testsupport::tempDir();
    const pid_t pid = childSavingForever(dir + "/out.xlsx", true);
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(waitForTemporary(dir, pid, &status)) << describe(status);
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    status = waitEnd(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{});
}

// ---- the program -------------------------------------------------------------------------------

// Starts the program with the arguments, its output streams thrown away (or standard output
// into a pipe, read end in *out), without a display; QT_QPA_PLATFORM as given ("" for none).
pid_t startProgram(const std::vector<std::string>& args, const char* platform, int* out = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("DISPLAY=", 0) == 0 ||
            var.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(var);
    }
    if (*platform) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    std::vector<char*> argv{const_cast<char*>(MARROWIN_APP)}, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (out && pipe(fds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, MARROWIN_APP, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

sheet::CellValue T(const std::string& s) { return CellValue::text(s); }
sheet::CellValue I(std::int64_t i) { return CellValue::integer(i); }

// A folder of workbooks of one layout (labels in row 1, data from row 2) and the sample that
// gives their labels: enough rows that the writer takes most of a second to save their merge,
// so that a signal sent once the save's temporary appears lands well within the save.
struct MergeJob {
    // The merged sheet stays within the format's 1,048,576 rows.
    static constexpr int kUnits = 16, kRows = 60000;
    std::string dir = testsupport::tempDir();
    std::string folder = dir + "/报表", sample = dir + "/样表.xlsx", outDir = dir + "/输出";
    MergeJob() {
        const Row labels{T("序号"), T("单位"), T("姓名"), T("数量"), T("单价"),
                         T("金额"), T("日期"), T("地址"), T("电话"), T("备注")};
        std::string error;
        EXPECT_TRUE(testsupport::saveUserWorkbook(sample, RowList{labels, Row{I(1), T("甲")}}, &error)) << error;
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        EXPECT_EQ(mkdir(outDir.c_str(), 0755), 0);
        // One unit's workbook written, the others copies of it (a copy costs far less than a save).
        RowList rows{labels};
        for (int r = 0; r < kRows; ++r)
            rows.push_back(Row{I(r + 1), T("某单位"), T("姓名" + std::to_string(r % 977)), I(r % 13),
                               CellValue::decimal(r * 0.25), CellValue::decimal(r * 3.25), I(45000 + r % 400),
                               T("某路" + std::to_string(r % 5000) + "号"), T("1380000" + std::to_string(r)),
                               T("第" + std::to_string(r) + "行")});
        const std::string first = folder + "/单位1.xlsx";
        EXPECT_TRUE(testsupport::saveUserWorkbook(first, rows, &error)) << error;
        const std::string bytes = testsupport::readFile(first);
        for (int unit = 2; unit <= kUnits; ++unit)
            testsupport::writeFile(folder + "/单位" + std::to_string(unit) + ".xlsx", bytes);
    }
    std::vector<std::string> args(const std::string& out) const {
        return {"merge", folder, "--template", sample, "--label-row", "1", "--data-row", "2", "-o", out};
    }
};

TEST(EndSignals, AMergeVerbInterruptedWhileItSavesLeavesNoTemporary) {
    if (std::strlen(MARROWIN_APP) == 0) GTEST_SKIP() << "program not built";
    const MergeJob job;
    // Undisturbed, the job saves its workbook (and leaves nothing else).
    const std::string whole = job.outDir + "/完整.xlsx";
    const pid_t first = startProgram(job.args(whole), "");
    ASSERT_GT(first, 0);
    const int done = waitEnd(first);
    ASSERT_TRUE(WIFEXITED(done) && WEXITSTATUS(done) == 0) << describe(done);
    ASSERT_EQ(testsupport::folderNames(job.outDir), std::vector<std::string>{"完整.xlsx"});
    std::remove(whole.c_str());

    const struct {
        int number;
        const char* name;
        bool existing;  // a result of an earlier run to replace
    } cases[] = {{SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", false}, {SIGHUP, "SIGHUP", true}};
    for (const auto& c : cases) {
        const std::string out = job.outDir + "/合并.xlsx";
        std::remove(out.c_str());
        if (c.existing) testsupport::writeFile(out, "the earlier result");
        const pid_t pid = startProgram(job.args(out), "");
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(waitForTemporary(job.outDir, pid, &status)) << c.name << ": " << describe(status);
        kill(pid, c.number);
        status = waitEnd(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": " << describe(status);
        EXPECT_EQ(WTERMSIG(status), c.number) << c.name;
        EXPECT_EQ(testsupport::folderNames(job.outDir),
                  c.existing ? std::vector<std::string>{"合并.xlsx"} : std::vector<std::string>{})
            << c.name;
        if (c.existing) {
            EXPECT_EQ(testsupport::readFile(out), "the earlier result") << c.name;
        }
    }
}

// The windows end at once on each of the signals (no question asked), by that signal.
TEST(EndSignals, TheWindowsEndByTheSignal) {
    if (std::strlen(MARROWIN_APP) == 0) GTEST_SKIP() << "program not built";
    for (const auto& sig : kEndSignals) {
        int out = -1;
        const pid_t pid = startProgram({}, "offscreen", &out);
        ASSERT_GT(pid, 0);
        // Started: the launcher's first line is out (a minute at most).
        char c = 0;
        pollfd ready{out, POLLIN, 0};
        while (poll(&ready, 1, 60000) == 1 && read(out, &c, 1) == 1 && c != '\n') {}
        close(out);
        ASSERT_EQ(c, '\n') << sig.name << ": the launcher did not start";
        ASSERT_EQ(ended(pid), -1) << sig.name << ": the program ended by itself";
        kill(pid, sig.number);
        const int status = waitEnd(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig.name << ": " << describe(status);
        EXPECT_EQ(WTERMSIG(status), sig.number) << sig.name;
    }
}

}  // namespace
