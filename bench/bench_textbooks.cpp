// bench_textbooks: opens text files saved as workbooks, generated here at run time, as the
// tools open them (by content, from a file): a web page of 60,000 rows x 20 columns (the size
// a web system's "export to Excel" gives for a year of records; target: under 1 s), the same
// table as an XML spreadsheet and as comma-separated text. Prints each file's size, the
// wall-clock and CPU time of the best of three opens, and the process's peak memory. Reading
// is single-threaded, so the target is checked on the CPU time: on a busy machine the wall
// time also holds the time spent waiting for a core.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "sheet/workbook.h"

namespace {

constexpr int kRows = 60000, kCols = 20;

// The text of cell (r, c): a mix of what exports hold: identity numbers and codes kept as
// text, names, amounts, dates as text, counts.
std::string cell(int r, int c) {
    switch (c % 5) {
    case 0: return "1101011990" + std::to_string(10000000 + r * 7 + c);
    case 1: return "用户" + std::to_string(r);
    case 2: return std::to_string(r % 1000) + "." + std::to_string(c % 10) + "5";
    case 3: return "2023-03-" + std::to_string(10 + r % 18);
    default: return std::to_string(r * kCols + c);
    }
}

std::string web_page() {
    std::string s =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"application/vnd.ms-excel; "
        "charset=UTF-8\"></head><body><table border=\"1\">\n<tr>";
    for (int c = 0; c < kCols; ++c) s += "<th>列" + std::to_string(c + 1) + "</th>";
    s += "</tr>\n";
    for (int r = 0; r < kRows; ++r) {
        s += "<tr>";
        for (int c = 0; c < kCols; ++c) s += "<td>" + cell(r, c) + "</td>";
        s += "</tr>\n";
    }
    return s + "</table></body></html>\n";
}

std::string xml_spreadsheet() {
    std::string s =
        "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"Sheet1\"><Table>\n";
    for (int r = 0; r < kRows; ++r) {
        s += "<Row>";
        for (int c = 0; c < kCols; ++c) {
            const bool num = c % 5 == 2 || c % 5 == 4;
            s += num ? "<Cell><Data ss:Type=\"Number\">" : "<Cell><Data ss:Type=\"String\">";
            s += cell(r, c) + "</Data></Cell>";
        }
        s += "</Row>\n";
    }
    return s + "</Table></Worksheet></Workbook>\n";
}

std::string csv() {
    std::string s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) s += (c ? "," : "") + cell(r, c);
        s += "\r\n";
    }
    return s;
}

}  // namespace

int main() {
    struct Kind {
        const char* name;
        std::string (*make)();
    } kinds[] = {{"web page (.xls)", web_page},
                 {"XML spreadsheet (.xls)", xml_spreadsheet},
                 {"comma-separated (.xls)", csv}};
    const std::string path =
        benchsupport::tempFolder() + "/bench_textbooks_" + std::to_string(::getpid()) + ".xls";
    int status = 0;
    for (const Kind& k : kinds) {
        const std::string data = k.make();
        if (!benchsupport::writeFile(path, data)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        double best = 1e9, best_cpu = 0;
        for (int i = 0; i < 3; ++i) {
            const double t0 = benchsupport::now(), c0 = benchsupport::cpuSeconds();
            const sheet::OpenResult r = sheet::open_workbook(path);
            const double t = benchsupport::now() - t0, c = benchsupport::cpuSeconds() - c0;
            if (!r.ok() || r.book->sheets.empty() ||
                r.book->sheets[0].rows() != kRows + (k.make == web_page ? 1 : 0) ||
                r.book->sheets[0].cols() != kCols) {
                std::fprintf(stderr, "%s: not read as expected: %s\n", k.name, r.message.c_str());
                status = 1;
                break;
            }
            if (t < best) best = t, best_cpu = c;
        }
        std::printf("%-24s %d x %d, %6.1f MB: %.3f s (cpu %.3f s)%s\n", k.name, kRows, kCols,
                    data.size() / 1e6, best, best_cpu,
                    k.make == web_page ? (best_cpu < 1.0 ? "  [target < 1 s of CPU: met]"
                                                         : "  [target < 1 s of CPU: MISSED]")
                                       : "");
    }
    std::remove(path.c_str());
    std::printf("peak memory %.0f MiB\n", benchsupport::peakRssMiB());
    std::fflush(stdout);
    return status;
}
