// bench-links: tool_extract
// Extraction window on a big folder: 1,000 small workbooks (500 xlsx made here with our
// writer, 500 xls copied from a prepared folder) spread over nested folders, each with one
// 200-row sheet. Three addresses and one condition on a 200-row column. Times, in one run:
//   - reading every workbook once with our reader (the floor),
//   - the folder scan,
//   - the extraction from the click to the shown grid,
//   - the export of that grid to a workbook (save dialog answered by script),
//   - a gathering of two columns of every workbook and its export.
// The xls half must be prepared once:
//   /usr/bin/python3 tests/fixtures/extract/make_bench_xls.py /tmp/extract_bench_xls 500
// Usage: bench_extract [rounds]   (QT_QPA_PLATFORM=offscreen is set when missing)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/dialogs.h"
#include "app/ui/patterns.h"
#include "app/ui/startup.h"
#include "app/ui/table.h"
#include "bench_support.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/extract/gather.h"
#include "tools/extract/myWinDuobiao.h"

namespace fs = std::filesystem;

namespace {

const char* kXlsDir = "/tmp/extract_bench_xls";
const char* kTree = "/tmp/extract_bench_tree";
constexpr int kPerKind = 500;

// Same layout as make_bench_xls.py.
sheet::RowList workbookRows(int k) {
    sheet::RowList rows;
    rows.push_back({sheet::CellValue::text("单位" + std::to_string(k)), sheet::CellValue::text("得分"),
                    sheet::CellValue::text("备注")});
    for (int r = 1; r < 200; ++r) {
        char id[32];
        std::snprintf(id, sizeof id, "1101011990%08d", k * 1000 + r);
        rows.push_back({sheet::CellValue::text("单位" + std::to_string(k) + "-" + std::to_string(r)),
                        sheet::CellValue::decimal(double((r * 7 + k) % 100)),
                        sheet::CellValue::text("备注" + std::to_string(r)), sheet::CellValue::decimal(r + 0.25),
                        sheet::CellValue::text(id), sheet::CellValue::decimal(double(r))});
    }
    return rows;
}

// Folder of the i-th workbook: ten folders, some nested.
std::string folderOf(int i) {
    static const char* dirs[] = {"", "/a", "/a/a1", "/a/a1/deep", "/b", "/b/b1", "/c", "/c/c1", "/c/c2", "/d"};
    return std::string(kTree) + dirs[i % 10];
}

bool prepareTree() {
    const std::string marker = std::string(kTree) + "/.complete";
    if (fs::exists(marker)) return true;
    if (!fs::exists(std::string(kXlsDir) + "/b0499.xls")) {
        std::fprintf(stderr,
                     "missing %s: make it once with\n"
                     "  /usr/bin/python3 tests/fixtures/extract/make_bench_xls.py %s %d\n",
                     kXlsDir, kXlsDir, kPerKind);
        return false;
    }
    fs::remove_all(kTree);
    for (int i = 0; i < 2 * kPerKind; ++i) {
        const std::string dir = folderOf(i);
        fs::create_directories(dir);
        char name[32];
        if (i % 2 == 0) {
            std::snprintf(name, sizeof name, "/w%04d.xlsx", i);
            std::string err;
            if (!sheet::save_xlsx(dir + name, workbookRows(i), err)) {
                std::fprintf(stderr, "cannot write %s: %s\n", name, err.c_str());
                return false;
            }
        } else {
            std::snprintf(name, sizeof name, "/b%04d.xls", i / 2);
            fs::copy_file(std::string(kXlsDir) + name, dir + name, fs::copy_options::overwrite_existing);
        }
    }
    for (int i = 0; i < 10; ++i) {  // a few files that are not workbooks
        QFile f(QString::fromStdString(folderOf(i) + "/readme.txt"));
        if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
    QFile m(QString::fromStdString(marker));
    return m.open(QIODevice::WriteOnly);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    ui::LogPane::pauseMs() = 0;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    double t0 = benchsupport::now();
    if (!prepareTree()) return 2;
    std::printf("tree ready in %.2f s (%s)\n", benchsupport::now() - t0, kTree);

    ui::ScriptedDialogs dialogs;
    WinDuobiao w;
    // Shown, as the user has it: a hidden table view measures every row to fit its columns.
    w.show();
    QApplication::processEvents();
    dialogs.answerFile(QString::fromUtf8(kTree));
    t0 = benchsupport::now();
    w.btBrowsHBDir->click();
    const double scan = benchsupport::now() - t0;
    std::printf("scan: %d workbooks in %.3f s\n", int(w.filesList.size()), scan);
    if (w.filesList.size() != 2 * kPerKind) {
        std::fprintf(stderr, "expected %d workbooks\n", 2 * kPerKind);
        return 1;
    }
    std::vector<std::string> paths;
    for (const QString& f : w.filesList) paths.push_back(f.toStdString());

    w.txtShuzu->setText("a1,b5,e10");
    w.cbTiaojian11->setChecked(true);
    w.txtXZname11->setText("c");
    w.txtSXname11->setText("b");
    w.txtBiaodashi11->setText("x>=90");
    w.rbAnShuzhi11->setChecked(true);
    const QString out = QString::fromUtf8(kTree) + "/../extract_bench_out.xlsx";

    // Warm the file cache so that every measurement reads from memory alike.
    for (const auto& p : paths) (void)sheet::open_workbook(p);

    std::vector<double> reads, extracts, exports;
    int gridRows = 0;
    for (int r = 0; r < rounds; ++r) {
        t0 = benchsupport::now();
        std::size_t cells = 0;
        for (const auto& p : paths) {
            const sheet::OpenResult o = sheet::open_workbook(p);
            if (o.ok()) cells += std::size_t(o.book->sheets[0].rows()) * std::size_t(o.book->sheets[0].cols());
        }
        reads.push_back(benchsupport::now() - t0);

        t0 = benchsupport::now();
        w.btStartHeBing->click();
        QApplication::processEvents();
        extracts.push_back(benchsupport::now() - t0);
        gridRows = w.tbHBDirFilNums2->text().toInt();

        dialogs.answerFile(out);
        t0 = benchsupport::now();
        w.btDaochuXls->click();
        exports.push_back(benchsupport::now() - t0);
        if (dialogs.last().kind != "about") {
            std::fprintf(stderr, "export failed: %s\n", dialogs.last().text.toUtf8().constData());
            return 1;
        }
        std::printf("round %d: read once %.3f s (%zu cells), extraction %.3f s (%d grid rows), export %.3f s\n", r + 1,
                    reads.back(), cells, extracts.back(), gridRows, exports.back());
    }
    {
        // The logic alone, without the window (to see where the time goes).
        std::vector<extract::FilterCondition> conds;
        QString error;
        extract::collectConditions(w.stripInputs(), &conds, &error);
        t0 = benchsupport::now();
        const auto rows = extract::extractRows(paths, 1, QStringList{"A1", "B5", "E10"}, conds);
        const double logic = benchsupport::now() - t0;
        t0 = benchsupport::now();
        const auto g = extract::gatherRows(paths, 1, "A1", {"B", "C"});
        std::printf("logic alone: extraction %.3f s (%zu rows), gathering %.3f s\n", logic, rows.size(),
                    benchsupport::now() - t0);
    }
    // Gathering two columns of every workbook side by side (200 rows x 2,006 columns).
    w.txtShuzu->setText("a1");
    w.txtHuizong->setText("b,c");
    t0 = benchsupport::now();
    w.btStartHuizong->click();
    QApplication::processEvents();
    const double gather = benchsupport::now() - t0;
    ui::RowTableModel* gm = ui::tableModel(w.tableViewTongji);
    std::printf("gathering: %.3f s (%d rows x %d columns)\n", gather, gm ? gm->rowCount() : 0,
                gm ? gm->columnCount() : 0);
    dialogs.answerFile(out);
    t0 = benchsupport::now();
    w.btDaochuXls->click();
    std::printf("gathering export: %.3f s\n", benchsupport::now() - t0);

    const double read = median(reads), extract = median(extracts);
    std::printf("median: read once %.3f s, extraction %.3f s = %.2fx the read, export %.3f s\n", read, extract,
                extract / read, median(exports));
    std::printf("peak RSS %.1f MiB\n", benchsupport::peakRssMiB());
    QFile::remove(out);
    return 0;
}
