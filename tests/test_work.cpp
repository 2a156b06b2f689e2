// Long work that another thread watches and may stop: items counted and no new one started
// after a stop, and saves that, stopped or cut off by the program's end, leave the folder as it
// was (no temporary file, an existing workbook untouched).
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sheet/parallel.h"
#include "sheet/writer.h"
#include "support/test_support.h"

namespace {

// The names in a folder, hidden ones included.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const QString& e :
         QDir(QString::fromStdString(folder))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back(e.toStdString());
    return out;
}
using Names = std::vector<std::string>;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

sheet::RowList someRows(std::size_t n) {
    sheet::RowList rows;
    for (std::size_t r = 0; r < n; ++r)
        rows.push_back(
            {sheet::CellValue::text("行" + std::to_string(r)), sheet::CellValue::decimal(double(r) / 4)});
    return rows;
}

// Waits (a bounded while) until the folder holds a save's temporary folder.
bool waitForTempFolder(const std::string& folder) {
    for (int i = 0; i < 10000; ++i) {
        for (const std::string& e : entries(folder))
            if (e.front() == '.' && e.size() > 4 && e.compare(e.size() - 4, 4, ".tmp") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

// ---- items of a piece of work ------------------------------------------------------------------

TEST(WorkControl, EveryItemIsCountedAndAStopStartsNoNewItem) {
    {
        sheet::WorkControl c;
        sheet::for_each_index(
            500, [](std::size_t) {}, &c);
        EXPECT_EQ(c.done(), 500u);
        EXPECT_FALSE(c.stop_requested());
    }
    {
        // Each item takes a millisecond: without the stop all 2,000 would run.
        sheet::WorkControl c;
        std::atomic<std::size_t> started{0};
        EXPECT_THROW(sheet::for_each_index(
                         2000,
                         [&](std::size_t i) {
                             started.fetch_add(1);
                             if (i == 3) c.request_stop();
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         },
                         &c),
                     sheet::WorkStopped);
        EXPECT_LT(started.load(), 1000u);
        EXPECT_EQ(c.done(), started.load());  // every item begun was finished and counted
    }
    {
        // Asked before it began: nothing runs.
        sheet::WorkControl c;
        c.request_stop();
        std::atomic<int> started{0};
        EXPECT_THROW(sheet::for_each_index(
                         10, [&](std::size_t) { started.fetch_add(1); }, &c),
                     sheet::WorkStopped);
        EXPECT_THROW(sheet::for_each_index(
                         0, [&](std::size_t) { started.fetch_add(1); }, &c),
                     sheet::WorkStopped);
        EXPECT_EQ(started.load(), 0);
    }
    {
        // A stop wins over a failure met meanwhile: nobody waits for the failure's message.
        sheet::WorkControl c;
        EXPECT_THROW(sheet::for_each_index(
                         100,
                         [&](std::size_t i) {
                             if (i == 1) {
                                 c.request_stop();
                                 throw std::runtime_error("damaged");
                             }
                         },
                         &c),
                     sheet::WorkStopped);
    }
    {
        // Without a stop a failure still reaches the caller.
        sheet::WorkControl c;
        EXPECT_THROW(sheet::for_each_index(
                         100,
                         [&](std::size_t i) {
                             if (i == 1) throw std::runtime_error("damaged");
                         },
                         &c),
                     std::runtime_error);
    }
}

// ---- kept threads ------------------------------------------------------------------------------------

TEST(KeptThreads, EveryItemRunsOnceAndTheCallerReturnsWhenAllAreDone) {
    for (std::size_t n : {0u, 1u, 2u, 37u, 5000u})
        for (unsigned threads : {1u, 4u, 64u}) {
            std::vector<std::atomic<int>> calls(n);
            auto work = [&](std::size_t i) { calls[i].fetch_add(1); };
            sheet::for_each_on_kept_threads(n, work, threads);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << n << " items, item " << i;
        }
    // One thread: all on the caller's.
    std::atomic<int> elsewhere{0};
    const auto me = std::this_thread::get_id();
    auto work = [&](std::size_t) {
        if (std::this_thread::get_id() != me) elsewhere.fetch_add(1);
    };
    sheet::for_each_on_kept_threads(200, work, 1);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(KeptThreads, ABurstGoesOnWhileAnotherHoldsEveryKeptThread) {
    // The first burst's items wait (a bounded while) for the second's one item; the second is
    // asked for once the kept threads are all inside the first, and runs on its own caller.
    std::atomic<bool> released{false}, started{false};
    std::atomic<int> timed_out{0};
    std::thread first([&] {
        auto wait_for_release = [&](std::size_t) {
            started = true;
            for (int k = 0; k < 10000 && !released; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!released) timed_out.fetch_add(1);
        };
        sheet::for_each_on_kept_threads(256, wait_for_release, 256);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto release = [&](std::size_t) { released = true; };
    sheet::for_each_on_kept_threads(1, release, 8);
    first.join();
    EXPECT_EQ(timed_out.load(), 0);
}

TEST(KeptThreads, ManyCallersAtOnceEachGetEveryItem) {
    constexpr int kCallers = 8;
    constexpr std::size_t kItems = 3000;
    std::vector<std::vector<std::atomic<int>>> calls(kCallers);
    for (auto& c : calls) c = std::vector<std::atomic<int>>(kItems);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                auto work = [&](std::size_t i) { calls[c][i].fetch_add(1); };
                sheet::for_each_on_kept_threads(kItems, work, 6);
            }
        });
    for (std::thread& t : callers) t.join();
    for (int c = 0; c < kCallers; ++c)
        for (std::size_t i = 0; i < kItems; ++i)
            ASSERT_EQ(calls[c][i].load(), 20) << "caller " << c << " item " << i;
}

// ---- saves ------------------------------------------------------------------------------------------

TEST(StoppedSave, LeavesTheFolderAsItWas) {
    const std::string dir = testsupport::tempDir();
    const std::string target = dir + "/结果.xlsx";
    writeText(target, "the workbook from before");
    std::string error;

    // A stop asked before the save began.
    sheet::WorkControl stopped;
    stopped.request_stop();
    EXPECT_FALSE(sheet::save_xlsx(target, someRows(100), &error, &stopped));
    EXPECT_EQ(error, sheet::kSaveStopped);
    EXPECT_EQ(entries(dir), Names{"结果.xlsx"});
    EXPECT_EQ(testsupport::readFile(target), "the workbook from before");

    // A stop asked while the rows are handed over to the writing thread.
    {
        sheet::WorkControl c;
        sheet::XlsxRowStream out(target, 0, &c);
        out.add_rows(someRows(1000));
        ASSERT_TRUE(waitForTempFolder(dir));
        c.request_stop();
        out.add_rows(someRows(1000));
        EXPECT_FALSE(out.finish(&error));
        EXPECT_EQ(error, sheet::kSaveStopped);
    }
    EXPECT_EQ(entries(dir), Names{"结果.xlsx"});
    EXPECT_EQ(testsupport::readFile(target), "the workbook from before");

    // Not stopped: the workbook replaces the old file and its temporary folder goes.
    sheet::WorkControl fine;
    ASSERT_TRUE(sheet::save_xlsx(target, someRows(100), &error, &fine)) << error;
    EXPECT_EQ(entries(dir), Names{"结果.xlsx"});
    EXPECT_NE(testsupport::readFile(target), "the workbook from before");
}

#ifndef _WIN32  // a forked child: POSIX only
// The program ending at once while a save is under way (in a child process): the temporary
// folder goes, the workbook it would have replaced stays, and no later save begins.
TEST(UnfinishedSaves, AreRemovedWhenTheProgramEndsAtOnce) {
    const std::string dir = testsupport::tempDir();
    const std::string target = dir + "/合并.xlsx";
    writeText(target, "kept");
    const pid_t pid = fork();
    if (pid == 0) {
        auto* out = new sheet::XlsxRowStream(target);  // left running, as at a sudden end
        out->add_rows(someRows(1000));
        if (!waitForTempFolder(dir)) _exit(2);
        if (sheet::remove_unfinished_saves() != 1) _exit(3);
        std::string error;
        if (sheet::save_xlsx(dir + "/later.xlsx", someRows(1), &error)) _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(dir), Names{"合并.xlsx"});
    EXPECT_EQ(testsupport::readFile(target), "kept");
}
#endif
