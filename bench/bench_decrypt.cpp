// bench_decrypt: reads one workbook as the tools do, once as it is and once encrypted with a
// password (agile encryption, AES-256 and SHA-512 over 100,000 rounds, as the desktop suites
// save it), both made here at run time: 200,000 rows x 10 columns of texts and numbers. Prints
// the best of seven opens of each, taken in turns (wall-clock and CPU time), and what
// decryption adds (target: under 20 %). The target is checked on the CPU time: on a busy
// machine the wall time also holds the time spent waiting for a core.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tests/support/encrypt_package.h"

namespace {

constexpr int kRows = 200000, kCols = 10, kRuns = 7;

struct Timing {
    double wall = 1e9, cpu = 1e9;
};

// One open, kept in best when it is faster.
bool time_open(const std::string& path, const std::string& password, Timing& best) {
    sheet::OpenOptions opt;
    opt.password = password;
    const double t0 = benchsupport::now(), c0 = benchsupport::cpuSeconds();
    const sheet::OpenResult r = sheet::open_workbook(path, opt);
    const double t = benchsupport::now() - t0, c = benchsupport::cpuSeconds() - c0;
    if (!r.ok() || r.book->sheets.empty() || r.book->sheets[0].rows() != kRows + 1) {
        std::fprintf(stderr, "%s: not read as expected: %s %s\n", path.c_str(), r.message.c_str(),
                     r.detail.c_str());
        return false;
    }
    if (t < best.wall) best.wall = t;
    if (c < best.cpu) best.cpu = c;
    return true;
}

}  // namespace

int main() {
    sheet::RowList rows;
    rows.reserve(kRows + 1);
    sheet::Row head;
    for (int c = 0; c < kCols; ++c) head.push_back(sheet::CellValue::text("列" + std::to_string(c + 1)));
    rows.push_back(std::move(head));
    for (int r = 0; r < kRows; ++r) {
        sheet::Row row;
        for (int c = 0; c < kCols; ++c) {
            if (c % 3 == 0) row.push_back(sheet::CellValue::text("用户" + std::to_string(r * 7 + c)));
            else row.push_back(sheet::CellValue::decimal(r * 0.25 + c));
        }
        rows.push_back(std::move(row));
    }
    const std::string base = "/tmp/bench_decrypt_" + std::to_string(::getpid());
    const std::string plain = base + ".xlsx", encrypted = base + "_encrypted.xlsx";
    std::string error;
    if (!sheet::save_xlsx(plain, rows, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", plain.c_str(), error.c_str());
        return 1;
    }
    rows.clear();
    const std::string package = benchsupport::readFile(plain);
    if (!benchsupport::writeFile(encrypted, testsupport::encrypt_package(package, "密码password", 100000))) {
        std::fprintf(stderr, "cannot write %s\n", encrypted.c_str());
        return 1;
    }
    // In turns, so that a machine that gets busier or quieter meanwhile weighs on both alike.
    bool ok = true;
    Timing a, b;
    for (int i = 0; i < kRuns && ok; ++i)
        ok = time_open(plain, "", a) && time_open(encrypted, "密码password", b);
    std::remove(plain.c_str());
    std::remove(encrypted.c_str());
    if (!ok) return 1;
    const double added_wall = 100.0 * (b.wall - a.wall) / a.wall, added_cpu = 100.0 * (b.cpu - a.cpu) / a.cpu;
    std::printf("workbook %d x %d, %.1f MB\n", kRows, kCols, package.size() / 1e6);
    std::printf("as it is:  %.3f s (cpu %.3f s)\n", a.wall, a.cpu);
    std::printf("encrypted: %.3f s (cpu %.3f s)\n", b.wall, b.cpu);
    std::printf("decryption adds %.1f %% of the CPU time (%.1f %% of the wall-clock time)%s\n", added_cpu,
                added_wall,
                added_cpu < 20 ? "  [target < 20 % of CPU: met]" : "  [target < 20 % of CPU: MISSED]");
    std::printf("peak memory %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}
