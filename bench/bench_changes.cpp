// What the listing of what changed costs (compare --changes, the tick box 另输出两表差异明细):
// tables A and B of N rows (--rows N, default 100,000) keyed by an ID, with ten value columns
// each, B in another column order and one cell in three of its rows changed. The comparison,
// finding the differing cells, building the listing's rows and saving it, at N and at 2N rows:
// time and memory grow with the cells, the peak's growth is printed beside the cells'. Tables
// live in memory (the reading is what bench_lookup measures).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/writer.h"
#include "tools/lookup/compare.h"

using sheet::CellValue;

namespace {

using benchsupport::Span;
using benchsupport::timed;

constexpr int kValues = 10;

void run(int rows) {
    sheet::RowList a(1), b(1);
    a[0].push_back(CellValue::text("编号"));
    for (int c = 0; c < kValues; ++c) a[0].push_back(CellValue::text("项目" + std::to_string(c)));
    for (int c = kValues - 1; c >= 0; --c) b[0].push_back(CellValue::text("项目" + std::to_string(c)));
    b[0].push_back(CellValue::text("编号"));
    for (int i = 0; i < rows; ++i) {
        sheet::Row ra{CellValue::text("ID" + std::to_string(i))}, rb;
        for (int c = 0; c < kValues; ++c) ra.push_back(CellValue::integer(i * 10 + c));
        for (int c = kValues - 1; c >= 0; --c)
            rb.push_back(CellValue::integer(i * 10 + c + ((i % 3 == 0 && c == i % kValues) ? 1 : 0)));
        rb.push_back(CellValue::text("ID" + std::to_string(i)));
        a.push_back(std::move(ra));
        b.push_back(std::move(rb));
    }
    const auto dic_a = twotable::label_map(a), dic_b = twotable::label_map(b);
    const twotable::CellTexts ta = [&](int r, int c, std::string& out) {
        out.clear();
        sheet::append_text_of(out, a[std::size_t(r) + 1][std::size_t(c)]);
    };
    const twotable::CellTexts tb = [&](int r, int c, std::string& out) {
        out.clear();
        sheet::append_text_of(out, b[std::size_t(r) + 1][std::size_t(c)]);
    };
    const double before = benchsupport::peakRssMiB();
    twotable::Comparison c;
    const Span compare =
        timed([&] { twotable::compare_tables(rows, {"编号"}, dic_a, ta, rows, {"编号"}, dic_b, tb, c); });
    twotable::Changes ch;
    const Span find = timed([&] {
        ch = twotable::find_changes(c, twotable::compared_columns(dic_a, {"编号"}, dic_b, {"编号"}), {"编号"},
                                    ta, tb);
    });
    sheet::RowList listing;
    const Span build = timed([&] { listing = twotable::changes_table(a, b, dic_a, ch); });
    const std::string path = benchsupport::tempFolder() + "/bench_changes.xlsx";
    std::string error;
    const Span save = timed([&] {
        if (!sheet::save_xlsx(path, listing, &error)) std::fprintf(stderr, "save: %s\n", error.c_str());
    });
    std::remove(path.c_str());
    std::printf(
        "rows %d: %lld differing cells of %lld compared; comparison %.3f s, finding %.3f s, listing rows "
        "%.3f s, saving %.3f s (CPU); peak RSS %.0f MiB (+%.0f MiB)\n",
        rows, ch.count, static_cast<long long>(c.same) * kValues, compare.cpu, find.cpu, build.cpu, save.cpu,
        benchsupport::peakRssMiB(), benchsupport::peakRssMiB() - before);
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));
    run(rows);
    run(2 * rows);
    return 0;
}
