// Telling this program's results from other workbooks (sheet::is_own_output), which a folder
// tool asks of every xlsx file before it reads it: the time of one answer beside the time of
// opening the same file, for results of three sizes and for the corpus's packages.
//   ./bench_own_output [CORPUS_DIR]     (the corpus: ../shared/corpus beside the project)
// Columns: files, microseconds per answer (the first time a file is asked, and asked again),
// microseconds per opening, how many were ours.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sheet/own_output.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"

namespace {

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

RowList result(std::size_t rows) {
    RowList list;
    for (std::size_t r = 0; r < rows; ++r) {
        Row row;
        for (int c = 0; c < 10; ++c)
            row.push_back(c % 2 ? CellValue::text("单位" + std::to_string(r % 97) + "-" + std::to_string(c))
                                : CellValue::integer(std::int64_t(r * 10 + c)));
        list.push_back(std::move(row));
    }
    return list;
}

// files asked rounds times over (the first round apart: the files are then asked once each,
// as a folder scan asks them), and opened once.
void measure(const char* name, const std::vector<std::string>& files, int rounds) {
    int ours = 0;
    const double t0 = benchsupport::now();
    for (const std::string& f : files) ours += sheet::is_own_output(f) ? 1 : 0;
    const double first = (benchsupport::now() - t0) / double(files.size());
    const double t1 = benchsupport::now();
    for (int k = 1; k < rounds; ++k)
        for (const std::string& f : files) (void)sheet::is_own_output(f);
    const double again = (benchsupport::now() - t1) / double((rounds - 1) * files.size());
    const double t2 = benchsupport::now();
    for (const std::string& f : files) (void)sheet::open_workbook(f);
    const double opened = (benchsupport::now() - t2) / double(files.size());
    std::printf("%-26s %6zu %10.1f %10.1f %12.1f %6d\n", name, files.size(), first * 1e6, again * 1e6,
                opened * 1e6, ours);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = argc > 1 ? argv[1] : "";
    const std::string dir = benchsupport::tempFolder() + "/bench_own_output_" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::printf("%-26s %6s %10s %10s %12s %6s\n", "files", "count", "us_first", "us_again", "us_opened",
                "ours");
    std::vector<std::pair<std::string, std::string>> results;  // name, path
    for (const std::size_t rows : {10u, 10000u, 200000u}) {
        const std::string path = dir + "/result_" + std::to_string(rows) + ".xlsx";
        std::string error;
        if (!sheet::save_xlsx(path, result(rows), &error)) {
            std::printf("saving %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        results.push_back({"a result of " + std::to_string(rows) + " rows", path});
    }
    // Once before the measuring: the first allocation after the rows were freed sorts the
    // freed memory, which is no part of an answer.
    (void)sheet::is_own_output(results.front().second);
    for (const auto& [name, path] : results) measure(name.c_str(), {path}, 200);
    std::vector<std::string> packages;
    std::ifstream index(corpus.empty() ? std::string() : corpus + "/index.tsv");
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        if (fields.size() > 5 && fields[5] == "xlsx") packages.push_back(corpus + "/files/" + fields[0]);
    }
    if (!packages.empty()) measure("the corpus's packages", packages, 5);
    std::filesystem::remove_all(dir, ec);
    return 0;
}
