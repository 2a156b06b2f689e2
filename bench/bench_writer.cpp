// Saving workbooks: the time, the processor time, the size of the saved file and the memory
// of saves of typical and awkward results. Each case runs in a child process of its own, so
// that its peak memory is its own; a case still saving after the time limit is stopped.
//   ./bench_writer                          every case
//   ./bench_writer mixed shared             the cases whose names hold one of the words
//   ./bench_writer --timeout 120 --keep DIR
//   ./bench_writer --samples DIR            writes the sample workbooks bench/writer_roundtrip.sh
//                                           opens with other readers, and nothing else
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
#include "sheet/number_format.h"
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
    std::printf("%-26s %8zu x %-3zu %8.3f %8.3f %9.1f %9.0f %9.0f  %s\n", c.name.c_str(), c.rows, c.cols,
                wall, cpu, mib, held, benchsupport::peakRssMiB(), ok ? "ok" : error.c_str());
    std::fflush(stdout);
}

// The sample workbooks for other readers (bench/writer_roundtrip.sh): a heading row, names,
// identity numbers as texts and as integers no double holds, dates and times in their
// formats, amounts, a text longer than a cell holds, error values; saved at once (whole.xlsx) and streamed
// (streamed.xlsx), with the heading row bold and frozen.
int writeSamples(const std::string& dir) {
    const sheet::FormatId day = sheet::intern_format("yyyy-mm-dd");
    const sheet::FormatId chinese = sheet::intern_format("yyyy\"年\"m\"月\"d\"日\"");
    const sheet::FormatId clock = sheet::intern_format("h:mm:ss");
    RowList rows{Row{CellValue::text("姓名"), CellValue::text("身份证号"), CellValue::text("证件号（整数）"),
                     CellValue::text("入职日期"), CellValue::text("生日"), CellValue::text("打卡时间"),
                     CellValue::text("金额"), CellValue::text("备注")}};
    for (int r = 0; r < 3000; ++r) {
        CellValue hired = CellValue::decimal(43466 + r % 365), born = CellValue::integer(30000 + r),
                  punched = CellValue::decimal((r % 86400) / 86400.0 + 0.375);
        hired.set_format(day);
        born.set_format(chinese);
        punched.set_format(clock);
        rows.push_back(Row{CellValue::text(std::string(kSurnames[r % 10]) + kGiven[r % 15]),
                           CellValue::text("1101011990030745" + std::to_string(10 + r % 90)),
                           CellValue::integer_from_digits("1101011990030" + std::to_string(74578 + r)), hired, born,
                           punched, CellValue::decimal(r * 1.25),
                           r == 7   ? CellValue::text(std::string(40000, 'x'))
                           : r == 8 ? CellValue::error("#DIV/0!")
                           : r == 9 ? CellValue::error("#N/A")
                                    : CellValue::text(r % 3 ? "" : "已核对 & <确认>")});
    }
    sheet::SaveOptions options;
    options.heading_rows = 1;
    std::string error;
    std::vector<std::string> warnings;
    if (!sheet::save_xlsx(dir + "/whole.xlsx", rows, options, &error, nullptr, nullptr, &warnings)) {
        std::fprintf(stderr, "whole.xlsx: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : warnings) std::printf("whole.xlsx: %s\n", w.c_str());
    sheet::XlsxRowStream stream(dir + "/streamed.xlsx", 0, nullptr, options);
    for (std::size_t r = 0; r < rows.size(); r += 1000)
        stream.add_rows(RowList(rows.begin() + long(r), rows.begin() + long(std::min(rows.size(), r + 1000))));
    if (!stream.finish(&error, nullptr, &warnings)) {
        std::fprintf(stderr, "streamed.xlsx: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : warnings) std::printf("streamed.xlsx: %s\n", w.c_str());
    return 0;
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
        else if (a == "--samples" && i + 1 < argc) return writeSamples(argv[++i]);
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
