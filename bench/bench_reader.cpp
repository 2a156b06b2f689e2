// bench_reader [FILE ...]: opens each workbook and takes every worksheet's rows as the tools
// do, printing the time, the peak memory and, for an xlsx file, the time it takes just to
// inflate all the package's parts in this same process (the floor any xlsx reader stands on).
// Default files: $PEERDATA/big.xlsx and $PEERDATA/big.xls (PEERDATA defaults to /tmp/peerdata).
//
// Peak memory is the process's high-water mark, so the reading runs first and the inflating
// floor after it; "rows" is the memory of the row lists returned (vectors and 16-byte values,
// the shared strings they point to not counted).
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <unordered_set>
#include <vector>

#include "bench_support.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "sheet/xlsx/package.h"

namespace {

// Seconds to inflate every part of the package on one thread, and the number of inflated bytes.
double inflate_all(const std::string& path, std::uint64_t& bytes, double& cpu) {
    const double t0 = benchsupport::now();
    const double c0 = benchsupport::cpuSeconds();
    const std::string data = benchsupport::readFile(path);
    sheet::xlsx::Package pkg;
    sheet::OpenError err;
    std::string detail;
    bytes = 0;
    if (!pkg.open(data, err, detail)) return -1;
    pkg.set_read_ahead(false);  // the floor: inflating on one thread, nothing else
    for (const std::string& name : pkg.part_names()) {
        pkg.read(
            name,
            [&](const char*, std::size_t n, bool) {
                bytes += n;
                return true;
            },
            err, detail);
    }
    cpu = benchsupport::cpuSeconds() - c0;
    return benchsupport::now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        const std::string d = benchsupport::peerData();
        files = {d + "/big.xlsx", d + "/big.xls"};
    }
    for (const std::string& f : files) {
        const double rss0 = benchsupport::currentRssMiB();
        const double t0 = benchsupport::now();
        const double c0 = benchsupport::cpuSeconds();
        sheet::OpenResult r = sheet::open_workbook(f);
        std::size_t sheets = 0, rows = 0, cells = 0;
        double rows_mib = 0, texts_mib = 0;  // texts: each distinct block once, with its header
        std::unordered_set<const char*> texts;
        std::vector<sheet::RowList> kept;
        if (r.ok())
            for (sheet::Sheet& s : r.book->sheets) kept.push_back(s.take_rows());
        const double t1 = benchsupport::now();
        const double c1 = benchsupport::cpuSeconds();
        const double peak = benchsupport::peakRssMiB();  // before the accounting below
        for (const sheet::RowList& list : kept) {
            ++sheets;
            rows += list.size();
            rows_mib += double(list.capacity() * sizeof(sheet::Row)) / (1 << 20);
            for (const sheet::Row& row : list) {
                rows_mib += double(row.capacity() * sizeof(sheet::CellValue)) / (1 << 20);
                for (const sheet::CellValue& v : row) {
                    cells += !v.is_empty();
                    if (v.is_text() && texts.insert(v.text_view().data()).second)
                        texts_mib += double(v.text_view().size() + 16) / (1 << 20);
                }
            }
        }
        if (!r.ok()) {
            std::printf("%s: failed: %s (%.3f s)\n", f.c_str(), r.message.c_str(), t1 - t0);
            continue;
        }
        std::printf(
            "%s: read %.3f s (cpu %.3f s), %zu sheets, %zu rows, %zu cells; peak RSS %.1f MiB (%.1f MiB "
            "before), row lists %.1f MiB + %.1f MiB of texts they hold\n",
            f.c_str(), t1 - t0, c1 - c0, sheets, rows, cells, peak, rss0, rows_mib, texts_mib);
        kept.clear();
        r.book.reset();
        std::uint64_t bytes = 0;
        double ci = 0;
        const double ti = inflate_all(f, bytes, ci);
        if (ti >= 0)
            std::printf(
                "%s: inflating all parts alone %.3f s (cpu %.3f s, %.1f MiB); reading / inflating = %.2f "
                "(cpu %.2f)\n",
                f.c_str(), ti, ci, double(bytes) / (1 << 20), (t1 - t0) / ti, (c1 - c0) / ci);
        std::fflush(stdout);
    }
    return 0;
}
