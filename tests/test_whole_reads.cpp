// Files read into memory whole (every workbook but a zip package): refused before a byte is
// read when they are larger than any workbook of their kind, and read within the process's
// budget of bytes, so that the folder tools' threads never hold more together than the
// machine has. The files past their caps are sparse: they take no room on the disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sheet/format.h"
#include "sheet/parallel.h"
#include "sheet/reasons.h"
#include "sheet/workbook.h"
#include "support/stored_zip.h"
#include "support/test_support.h"

namespace {

using sheet::OpenError;

const std::string kOle("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A file of `size` bytes that begins with `head` and holds zeros after it, without writing
// them (a sparse file).
bool sparse_file(const std::string& path, const std::string& head, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok =
        ::write(fd, head.data(), head.size()) == ssize_t(head.size()) && ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && ok;
}

double peak_mib() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Waits (without a clock) until the budget has `n` requests waiting.
void until_waiting(const sheet::ByteBudget& b, std::size_t n) {
    while (b.waiting() < n) std::this_thread::yield();
}

TEST(WholeReads, EachKindOfFileHasItsCap) {
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t cap;
    };
    const std::vector<Case> cases = {
        {"a compound document (xls, et)", kOle + std::string(100, '\0'), sheet::kMaxCompoundFile},
        {"a bare BIFF stream", std::string("\x09\x08\x10\x00", 4), sheet::kMaxCompoundFile},
        {"a zip archive beginning with its end record", std::string("PK\x05\x06", 4),
         sheet::kMaxCompoundFile},
        {"a web page", "<html><body><table>", sheet::kMaxMarkupFile},
        {"an XML spreadsheet after blanks", " \r\n<?xml version=\"1.0\"?>", sheet::kMaxMarkupFile},
        {"a web page in UTF-16", std::string("\xFF\xFE \0<\0t\0", 8), sheet::kMaxMarkupFile},
        {"comma-separated text", "姓名,金额\n张三,5\n", sheet::kMaxDelimitedFile},
        {"text beginning with PK", "PK001,苹果\n", sheet::kMaxDelimitedFile},
        {"zeros", std::string(64, '\0'), sheet::kMaxDelimitedFile},
        {"nothing", "", sheet::kMaxDelimitedFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::WholeRead w = sheet::whole_read_of(c.head);
        EXPECT_EQ(w.cap, c.cap);
        EXPECT_GE(w.holds, 2u);  // the file and what its reader makes of it
    }
    // A real xls stays below a few hundred megabytes; a text export may be larger.
    EXPECT_GE(sheet::kMaxCompoundFile, 512ull << 20);
    EXPECT_GT(sheet::kMaxDelimitedFile, sheet::kMaxCompoundFile);
}

TEST(WholeReads, AFilePastItsCapIsRefusedBeforeItIsRead) {
    const std::string dir = testsupport::tempDir();
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t size;
    };
    const std::vector<Case> cases = {
        {"3 GiB of zeros named .xls", "", 3ull << 30},
        {"a compound document a byte past its cap", kOle, sheet::kMaxCompoundFile + 1},
        {"a bare BIFF stream past the cap", std::string("\x09\x08\x10\x00", 4), sheet::kMaxCompoundFile + 1},
        {"a web page past its cap", "<html><table>", sheet::kMaxMarkupFile + 1},
        {"comma-separated text past its cap", "a,b\n", sheet::kMaxDelimitedFile + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/big.xls";
        ASSERT_TRUE(sparse_file(path, c.head, c.size));
        sheet::OpenOptions first;
        first.only_sheet = 0;
        for (const sheet::OpenResult& r : {sheet::open_workbook(path), sheet::open_workbook(path, first)}) {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, OpenError::TooLarge);
            EXPECT_EQ(r.message, "文件过大");
            EXPECT_EQ(r.message, sheet::reason_text(sheet::Reason::FileTooLarge));
        }
        std::remove(path.c_str());
    }
    // Not one of them was read: reading the smallest would have taken a gigabyte.
    EXPECT_LT(peak_mib(), 512.0);
}

TEST(WholeReads, ABudgetGrantsWhatFitsAndMakesTheRestWait) {
    sheet::ByteBudget budget(100);
    sheet::ByteBudget::Grant a = budget.acquire(40);
    sheet::ByteBudget::Grant b = budget.acquire(50);
    EXPECT_EQ(budget.held(), 90u);
    EXPECT_EQ(a.bytes(), 40u);

    // 20 more do not fit: the request waits until enough is given back.
    std::atomic<bool> granted{false};
    std::thread asker([&] {
        sheet::ByteBudget::Grant c = budget.acquire(20);
        granted = true;
    });
    until_waiting(budget, 1);
    EXPECT_FALSE(granted);
    a.release();
    asker.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.held(), 50u);  // the 20 came and went
    b.release();
    EXPECT_EQ(budget.held(), 0u);
    b.release();  // once only
    EXPECT_EQ(budget.held(), 0u);
}

TEST(WholeReads, ARequestLargerThanTheBudgetIsGrantedWhenNothingIsHeld) {
    sheet::ByteBudget budget(100);
    {
        const sheet::ByteBudget::Grant huge = budget.acquire(1000);
        EXPECT_EQ(budget.held(), 1000u);
    }
    EXPECT_EQ(budget.held(), 0u);
    // Held beside another grant, it waits for that one to end.
    sheet::ByteBudget::Grant small = budget.acquire(1);
    std::atomic<bool> granted{false};
    std::thread asker([&] {
        const sheet::ByteBudget::Grant huge = budget.acquire(1000);
        granted = true;
    });
    until_waiting(budget, 1);
    EXPECT_FALSE(granted);
    small = sheet::ByteBudget::Grant{};  // given back by the assignment
    asker.join();
    EXPECT_TRUE(granted);
}

TEST(WholeReads, RequestsAreServedInTheOrderTheyCome) {
    // A big request waiting is not passed over by a small one that would fit beside what is
    // held: each waits its turn (and the small one, which does not fit beside the big one,
    // comes after it has ended).
    sheet::ByteBudget budget(100);
    sheet::ByteBudget::Grant held = budget.acquire(60);
    std::vector<int> order;
    std::mutex lock;
    std::thread big([&] {
        const sheet::ByteBudget::Grant g = budget.acquire(95);
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(95);
    });
    until_waiting(budget, 1);
    std::thread small([&] {
        const sheet::ByteBudget::Grant g = budget.acquire(10);
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(10);
    });
    until_waiting(budget, 2);
    EXPECT_TRUE(order.empty());
    held.release();
    big.join();
    small.join();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], 95);
}

TEST(WholeReads, AWholeReadWaitsForTheProcessBudgetAndAZipPackageDoesNot) {
    const std::string dir = testsupport::tempDir();
    const std::string text = dir + "/text.xls", package = dir + "/book.xlsx";
    std::ofstream(text, std::ios::binary) << "姓名,金额\n张三,5\n";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::ofstream(package, std::ios::binary) << testsupport::stored_zip(
        {{"xl/workbook.xml",
          "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Type=\"" +
              rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + main +
              "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
              "</worksheet>"}});

    sheet::ByteBudget& budget = sheet::whole_read_budget();
    EXPECT_GE(budget.total(), sheet::kMinReadBudget);
    sheet::ByteBudget::Grant all = budget.acquire(budget.total());
    std::atomic<bool> done{false};
    sheet::OpenResult read;
    std::thread reader([&] {
        read = sheet::open_workbook(text);
        done = true;
    });
    until_waiting(budget, 1);
    EXPECT_FALSE(done);
    // A zip package is read part by part from the file: it needs no grant.
    const sheet::OpenResult zip = sheet::open_workbook(package);
    ASSERT_TRUE(zip.ok()) << zip.message;
    EXPECT_EQ(sheet::text_of(zip.book->sheets.at(0).value(0, 0)), "1.0");
    EXPECT_FALSE(done);
    all.release();
    reader.join();
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(sheet::text_of(read.book->sheets.at(0).value(1, 0)), "张三");
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
