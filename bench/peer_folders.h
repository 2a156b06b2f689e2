// Folders of many workbooks shared by the benchmarks: the extraction benchmark's tree of 1,000
// workbooks, and the 300 workbooks of the merge benchmark made by the peers' generator
// (../shared/peers/gen/gen_merge.py beside the project) into $PEERDATA/merge.
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "sheet/value.h"
#include "sheet/writer.h"
#include "tests/support/user_workbook.h"

namespace peerfolders {

// The prepared xls workbooks and the tree, in the system's temporary folder ($TMPDIR, or /tmp).
inline std::string extractXlsDir() { return benchsupport::tempFolder() + "/extract_bench_xls"; }
inline std::string extractTree() { return benchsupport::tempFolder() + "/extract_bench_tree"; }
constexpr int kPerKind = 500;
constexpr int kExtractWorkbooks = 2 * kPerKind;

// Same layout as make_bench_xls.py.
inline sheet::RowList extractWorkbookRows(int k) {
    sheet::RowList rows;
    rows.push_back({sheet::CellValue::text("单位" + std::to_string(k)), sheet::CellValue::text("得分"),
                    sheet::CellValue::text("备注")});
    for (int r = 1; r < 200; ++r) {
        char id[32];
        std::snprintf(id, sizeof id, "1101011990%08d", k * 1000 + r);
        rows.push_back({sheet::CellValue::text("单位" + std::to_string(k) + "-" + std::to_string(r)),
                        sheet::CellValue::decimal(double((r * 7 + k) % 100)),
                        sheet::CellValue::text("备注" + std::to_string(r)),
                        sheet::CellValue::decimal(r + 0.25), sheet::CellValue::text(id),
                        sheet::CellValue::decimal(double(r))});
    }
    return rows;
}

// Folder of the i-th workbook: ten folders, some nested.
inline std::string extractFolderOf(int i) {
    static const char* dirs[] = {"",      "/a", "/a/a1", "/a/a1/deep", "/b",
                                 "/b/b1", "/c", "/c/c1", "/c/c2",      "/d"};
    return extractTree() + dirs[i % 10];
}

// The extraction benchmark's tree, made once (a marker file says it is complete): 1,000 small
// workbooks (500 xlsx made here with our writer, 500 xls copied from a prepared folder) over
// ten nested folders, each with one 200-row sheet, and a few files that are not workbooks.
// The xls half must be prepared once:
//   /usr/bin/python3 tests/fixtures/extract/make_bench_xls.py $TMPDIR/extract_bench_xls 500
// (the script's default folder is that one).
inline bool prepareExtractTree() {
    const std::string marker = extractTree() + "/.complete";
    if (std::filesystem::exists(marker)) return true;
    if (!std::filesystem::exists(extractXlsDir() + "/b0499.xls")) {
        std::fprintf(stderr,
                     "missing %s: make it once with\n"
                     "  /usr/bin/python3 tests/fixtures/extract/make_bench_xls.py %s %d\n",
                     extractXlsDir().c_str(), extractXlsDir().c_str(), kPerKind);
        return false;
    }
    std::filesystem::remove_all(extractTree());
    for (int i = 0; i < 2 * kPerKind; ++i) {
        const std::string dir = extractFolderOf(i);
        std::filesystem::create_directories(dir);
        char name[32];
        if (i % 2 == 0) {
            std::snprintf(name, sizeof name, "/w%04d.xlsx", i);
            std::string err;
            if (!testsupport::saveUserWorkbook(dir + name, extractWorkbookRows(i), &err)) {
                std::fprintf(stderr, "cannot write %s: %s\n", name, err.c_str());
                return false;
            }
        } else {
            std::snprintf(name, sizeof name, "/b%04d.xls", i / 2);
            std::filesystem::copy_file(extractXlsDir() + name, dir + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    for (int i = 0; i < 10; ++i) {  // a few files that are not workbooks
        QFile f(QString::fromStdString(extractFolderOf(i) + "/readme.txt"));
        if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
    QFile m(QString::fromStdString(marker));
    return m.open(QIODevice::WriteOnly);
}

// The 300 workbooks of the merge benchmark (labels in row 4, data from row 6), "" with a
// message saying how to make them when they are missing.
inline std::string mergeFolder() {
    const std::string dir = benchsupport::peerData() + "/merge";
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".xlsx") ++n;
    if (n >= 300) return dir;
    std::fprintf(
        stderr,
        "need the 300 workbooks: /usr/bin/python3 ../shared/peers/gen/gen_merge.py %s 300 200 (from the project folder)\n",
        dir.c_str());
    return {};
}

}  // namespace peerfolders
