// Saving workbooks: the time, the processor time, the size of the saved file and the memory
// of saves of typical and awkward results. Each case runs in a child process of its own, so
// that its peak memory is its own; a case still saving after the time limit is stopped.
//   ./bench_writer                          every case
//   ./bench_writer mixed shared             the cases whose names hold one of the words
//   ./bench_writer --timeout 120 --keep DIR
// Columns: rows x columns, seconds (wall), processor seconds of the save, MiB saved, MiB of
// memory held by the rows before the save, peak MiB of the process.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/value.h"
#include "sheet/writer.h"

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

namespace {

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* kDepartments[] = {"财务部", "人事部", "销售一部", "销售二部",
                              "技术部", "行政部", "采购部",   "仓储部"};
const char* kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
const char* kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊",
                        "军", "洋", "勇", "艳", "杰", "涛", "明"};

// A result as the tools write it: 20 columns of a payroll-like table, each text made afresh
// per cell (as a reader that does not share them gives them): sequence numbers, staff codes,
// names, identity numbers (text), departments and posts (few distinct), dates (serials),
// amounts with cents, rates, remarks mostly empty.
RowList mixedRows(std::size_t rows) {
    std::mt19937_64 rng(42);
    RowList list;
    list.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        Row row;
        row.reserve(20);
        row.push_back(CellValue::integer(std::int64_t(r + 1)));
        row.push_back(CellValue::text("E" + std::to_string(100000 + r)));
        row.push_back(
            CellValue::text(std::string(kSurnames[rng() % 10]) + kGiven[rng() % 15] + kGiven[rng() % 15]));
        row.push_back(CellValue::text("1101011990" + std::to_string(10000000 + rng() % 89999999)));
        row.push_back(CellValue::text(kDepartments[rng() % 8]));
        row.push_back(CellValue::text(rng() % 5 ? "职员" : "主管"));
        row.push_back(CellValue::decimal(double(40000 + rng() % 5000)));  // a date's serial
        for (int k = 0; k < 8; ++k) row.push_back(CellValue::decimal(double(rng() % 2000000) / 100.0));
        row.push_back(CellValue::decimal(double(rng() % 1000) / 997.0));
        row.push_back(CellValue::integer(std::int64_t(rng() % 31)));
        row.push_back(rng() % 4 ? CellValue() : CellValue::text("已核对"));
        row.push_back(CellValue::text(rng() % 2 ? "是" : "否"));
        row.push_back(CellValue::decimal(double(rng() % 100000000) / 100.0));
        list.push_back(std::move(row));
    }
    return list;
}

// rows x cols texts, every one distinct (about 20 characters each).
RowList uniqueTextRows(std::size_t rows, std::size_t cols) {
    RowList list;
    list.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        Row row;
        for (std::size_t c = 0; c < cols; ++c)
            row.push_back(
                CellValue::text("备注" + std::to_string(r) + "-" + std::to_string(c) + " 已于当日核对"));
        list.push_back(std::move(row));
    }
    return list;
}

// The long text of the hostile workbooks: Chinese and Latin lines, XML specials, 32 KiB.
std::string longText(std::size_t bytes) {
    static const std::string piece = "长文本 long text <&> 0123456789 第二行\n";
    std::string s;
    while (s.size() + piece.size() + 1 <= bytes) s += piece;
    s.append(bytes - s.size() - 1, 'x');
    s += '.';
    return s;
}

// One text of 32 KiB in every cell of column A: shared (one block, as a reader of a shared
// string gives it).
RowList sharedTextRows(std::size_t rows) {
    const CellValue t = CellValue::text(longText(32 << 10));
    RowList list(rows);
    for (Row& row : list) row.push_back(t);
    return list;
}

// The same texts made afresh for every cell: 50 texts of 4 KiB, each in many cells.
RowList repeatedCopiesRows(std::size_t rows) {
    RowList list;
    list.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        list.push_back(Row{CellValue::integer(std::int64_t(r)),
                           CellValue::text(longText(4096) + std::to_string(r % 50))});
    return list;
}

struct Case {
    std::string name;
    std::size_t rows;
    std::size_t cols;
    std::function<RowList()> make;
    bool stream = false;  // handed to the writer in batches of 1,000 rows, as the merge does
};

void runCase(const Case& c, const std::string& path) {
    RowList rows = c.make();
    const double held = benchsupport::currentRssMiB();
    std::string error;
    const double t0 = benchsupport::now(), c0 = cpuNow();
    bool ok;
    if (c.stream) {
        sheet::XlsxRowStream out(path, sheet::sheet_xml_estimate(rows));
        for (std::size_t r = 0; r < rows.size(); r += 1000) {
            RowList batch;
            for (std::size_t i = r; i < std::min(rows.size(), r + 1000); ++i) batch.push_back(rows[i]);
            out.add_rows(std::move(batch));
        }
        ok = out.finish(&error);
    } else {
        ok = sheet::save_xlsx(path, rows, &error);
    }
    const double wall = benchsupport::now() - t0, cpu = cpuNow() - c0;
    struct stat st {};
    const double mib = ::stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1 << 20) : 0;
    std::printf("%-26s %8zu x %-3zu %8.2f %8.2f %9.1f %9.0f %9.0f  %s\n", c.name.c_str(), c.rows, c.cols,
                wall, cpu, mib, held, benchsupport::peakRssMiB(), ok ? "ok" : error.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double timeout = 300;
    std::string keep;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else filters.push_back(a);
    }
    const std::vector<Case> cases = {
        {"mixed", 200000, 20, [] { return mixedRows(200000); }},
        {"mixed_stream", 200000, 20, [] { return mixedRows(200000); }, true},
        {"unique_texts", 200000, 10, [] { return uniqueTextRows(200000, 10); }},
        {"repeated_4k_copies", 200000, 2, [] { return repeatedCopiesRows(200000); }},
        {"shared_text_32k_x10000", 10000, 1, [] { return sharedTextRows(10000); }},
        {"shared_text_32k_x1000000", 1000000, 1, [] { return sharedTextRows(1000000); }},
        {"shared_text_32k_x1000000_stream", 1000000, 1, [] { return sharedTextRows(1000000); }, true},
    };
    std::printf("%-26s %14s %8s %8s %9s %9s %9s\n", "case", "rows x cols", "wall_s", "cpu_s", "file_MiB",
                "held_MiB", "peak_MiB");
    std::fflush(stdout);  // not again in every child
    int failed = 0;
    for (const Case& c : cases) {
        bool wanted = filters.empty();
        for (const std::string& f : filters) wanted |= c.name.find(f) != std::string::npos;
        if (!wanted) continue;
        const std::string folder = keep.empty() ? benchsupport::tempFolder() : keep;
        const std::string path =
            folder + "/bench_writer_" + std::to_string(::getpid()) + "_" + c.name + ".xlsx";
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(unsigned(timeout));
            runCase(c, path);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-26s %8zu x %-3zu  stopped after %.0f s (or failed)\n", c.name.c_str(), c.rows,
                        c.cols, timeout);
            ++failed;
        }
        if (keep.empty()) std::remove(path.c_str());
        // A save stopped by the time limit leaves its temporary folder beside the target.
        if (!WIFEXITED(status)) {
            const std::string left = ".bench_writer_" + std::to_string(::getpid()) + "_";
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                if (e.path().filename().string().rfind(left, 0) == 0)
                    std::filesystem::remove_all(e.path(), ec);
        }
    }
    return failed ? 1 : 0;
}
