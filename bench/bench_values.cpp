// Speed of the value rules over typical office cell mixes, and of the xlsx writer.
//   ./bench_values                      all benchmarks
//   ./bench_values --benchmark_filter=Write
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/value.h"
#include "sheet/writer.h"

using sheet::CellValue;

namespace {

// Decimals as sheets hold them: counts and amounts (whole), money with cents, date serials,
// ratios, a few large and tiny ones.
std::vector<double> officeDecimals(std::size_t n) {
    // The seed is fixed and the standard defines this engine's sequence, so each run measures the
    // same values.
    std::mt19937_64 rng(42);
    std::vector<double> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Cases 0 and 1 share a branch, as do 3 and 4, so small counts and money with cents each
        // take about a quarter of the values and the other kinds an eighth.
        switch (rng() % 8) {
        case 0:
        case 1: v.push_back(double(rng() % 1000)); break;
        case 2: v.push_back(double(rng() % 10000000)); break;
        case 3:
        case 4: v.push_back(double(rng() % 10000000) / 100.0); break;
        case 5: v.push_back(43000.0 + double(rng() % 3000)); break;
        // Dividing by 997 gives long fractions, such as 1000 / 997 = 1.003009..., which need many
        // digits as text.
        case 6: v.push_back(double(rng() % 1000000) / 997.0); break;
        // Reaches 99999 * 1e12, about 1e17, which is beyond 2^53, where doubles no longer hold
        // every whole number.
        default: v.push_back(double(rng() % 100000) * 1e12); break;
        }
    }
    return v;
}

// Texts as sheets hold them: numbers typed as text, names, identity numbers, dates, codes.
std::vector<std::string> officeTexts(std::size_t n) {
    static const char* pool[] = {
        "85",
        "0012",
        "12.50",
        "1234.56",
        " 12 ",
        "3.5",
        "100",
        "合计",
        "张三",
        "北京市海淀区",
        "110101199003071234",
        "2023-03-15",
        "",
        "备注：已核对",
        "A-001",
        "1,234",
        "１２３",
        "1e3",
        "13800138000",
        "0.05",
        "是",
        "-42",
        "N/A",
        "abc",
        "99.9%",
    };
    std::mt19937_64 rng(7);
    std::vector<std::string> v;
    v.reserve(n);
    // The pool's size is computed from the array, so entries can be added without touching this
    // line, though that changes which texts are drawn.
    for (std::size_t i = 0; i < n; ++i) v.push_back(pool[rng() % (sizeof pool / sizeof *pool)]);
    return v;
}

// A cell mix as a reader delivers it: about half numbers, half texts, some empty.
std::vector<CellValue> officeCells(std::size_t n) {
    // Both lists are made at full length and indexed by the same i: odd positions take the
    // decimal, even ones the text. The empty cells of the mix are the pool's empty text.
    auto d = officeDecimals(n);
    auto t = officeTexts(n);
    std::vector<CellValue> cells;
    cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        cells.push_back(i % 2 ? CellValue::decimal(d[i]) : CellValue::text(t[i]));
    return cells;
}

// 65536 values per pass. It is even, which BM_WriteXlsx relies on to keep each column to one kind
// of value.
constexpr std::size_t kN = 1 << 16;

// Appends into one string that is cleared but not replaced, so after the first values its buffer
// is normally reused and the formatting itself dominates. BM_TextOfDecimalString takes a new
// result for each value, and the difference between the two shows what that costs.
void BM_TextOfDecimal(benchmark::State& state) {
    auto values = officeDecimals(kN);
    std::string out;
    for (auto _ : state) {
        for (double d : values) {
            out.clear();
            sheet::append_decimal_text(out, d);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * values.size()));
}
BENCHMARK(BM_TextOfDecimal);

void BM_TextOfDecimalString(benchmark::State& state) {
    auto values = officeDecimals(kN);
    for (auto _ : state)
        for (double d : values) benchmark::DoNotOptimize(sheet::decimal_text(d));
    state.SetItemsProcessed(std::int64_t(state.iterations() * values.size()));
}
BENCHMARK(BM_TextOfDecimalString);

void BM_ParseNumber(benchmark::State& state) {
    auto texts = officeTexts(kN);
    for (auto _ : state) {
        for (const auto& t : texts) {
            double d;
            benchmark::DoNotOptimize(sheet::parse_number(t, d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseNumber);

// The texts are made before the timed loop, so only parsing is measured. Each one is the text of a
// decimal, unlike in BM_ParseNumber, where names, dates and codes are mixed in.
void BM_ParseNumberDecimalTexts(benchmark::State& state) {
    auto values = officeDecimals(kN);
    std::vector<std::string> texts;
    for (double d : values) texts.push_back(sheet::decimal_text(d));
    for (auto _ : state) {
        for (const auto& t : texts) {
            double d;
            benchmark::DoNotOptimize(sheet::parse_number(t, d));
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseNumberDecimalTexts);

// Half of the cells are already decimals and half are texts, so the time per item averages the two
// paths.
void BM_TryNumberTwoTable(benchmark::State& state) {
    auto cells = officeCells(kN);
    const sheet::Gate gate{.dot = true, .max_len = 8};  // the two-table window's, as it loads A and B
    for (auto _ : state)
        for (const auto& c : cells) benchmark::DoNotOptimize(sheet::try_number(c, gate));
    state.SetItemsProcessed(std::int64_t(state.iterations() * cells.size()));
}
BENCHMARK(BM_TryNumberTwoTable);

// Same cells as BM_TryNumberTwoTable, but through try_number_or_text and with a max_len of 9
// instead of 8.
void BM_TryNumberNamedCell(benchmark::State& state) {
    auto cells = officeCells(kN);
    const sheet::Gate gate{.dot = true, .max_len = 9};  // the named cells'
    for (auto _ : state)
        for (const auto& c : cells) benchmark::DoNotOptimize(sheet::try_number_or_text(c, gate));
    state.SetItemsProcessed(std::int64_t(state.iterations() * cells.size()));
}
BENCHMARK(BM_TryNumberNamedCell);

void BM_NormalisedText(benchmark::State& state) {
    auto cells = officeCells(kN);
    for (auto _ : state)
        for (const auto& c : cells) benchmark::DoNotOptimize(sheet::normalised_text(c));
    state.SetItemsProcessed(std::int64_t(state.iterations() * cells.size()));
}
BENCHMARK(BM_NormalisedText);

// The writer on a big output: rows x 10 columns of the office mix. Peak memory is the
// process's, so run this one alone (--benchmark_filter=Write) to read it.
void BM_WriteXlsx(benchmark::State& state) {
    const std::size_t rows = std::size_t(state.range(0));
    auto cells = officeCells(kN);
    sheet::RowList list;
    list.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        sheet::Row row;
        // Walks the mix row by row and wraps at its end. As a row has 10 cells and the mix
        // alternates, even columns get texts and odd ones decimals: row 1, column 3 takes cell 13,
        // a decimal.
        for (std::size_t c = 0; c < 10; ++c) row.push_back(cells[(r * 10 + c) % cells.size()]);
        list.push_back(std::move(row));
    }
    // Read once the rows are built, before any saving. The peak never falls, so peak_MiB minus
    // this figure is what the saving added to it.
    const double before = benchsupport::peakRssMiB();
    std::string path = benchsupport::tempFolder() + "/bench_values_" + std::to_string(::getpid()) + ".xlsx";
    for (auto _ : state) {
        std::string error;
        if (!sheet::save_xlsx(path, list, &error)) state.SkipWithError(error.c_str());
    }
    // Stays outside the timed loop, so deleting the file is not measured.
    std::remove(path.c_str());
    // Items are cells here: 100000 rows of 10 make a million per iteration.
    state.SetItemsProcessed(std::int64_t(state.iterations() * rows * 10));
    state.counters["rows_MiB_held"] = before;
    state.counters["peak_MiB"] = benchsupport::peakRssMiB();
}
// The argument is the row count that state.range(0) returns. One fixed iteration keeps the peak
// that of a single save.
BENCHMARK(BM_WriteXlsx)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
