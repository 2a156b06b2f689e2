// Extraction window on a big folder: 1,000 small workbooks (500 xlsx made here with our
// writer, 500 xls copied from a prepared folder) spread over nested folders, each with one
// 200-row sheet. Three addresses and one condition on a 200-row column. Times, in one run:
//   - reading every workbook once with our reader (the floor),
//   - the folder scan,
//   - the extraction from the click to the shown grid,
//   - the export of that grid to a workbook (save dialog answered by script),
//   - a gathering of two columns of every workbook and its export.
// The xls half must be prepared once:
//   /usr/bin/python3 tests/fixtures/extract/make_bench_xls.py $TMPDIR/extract_bench_xls 500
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

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/startup.h"
#include "ui/table.h"
#include "bench_support.h"
#include "peer_folders.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/extract/gather.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"


namespace {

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
    if (!peerfolders::prepareExtractTree()) return 2;
    std::printf("tree ready in %.2f s (%s)\n", benchsupport::now() - t0, peerfolders::extractTree().c_str());

    ui::ScriptedDialogs dialogs;
    WinDuobiao w;
    // Shown, as the user has it: a hidden table view measures every row to fit its columns.
    w.show();
    QApplication::processEvents();
    dialogs.answerFile(QString::fromStdString(peerfolders::extractTree()));
    t0 = benchsupport::now();
    w.form().btBrowsHBDir->click();
    const double scan = benchsupport::now() - t0;
    std::printf("scan: %d workbooks in %.3f s\n", int(w.filesList.size()), scan);
    if (w.filesList.size() != peerfolders::kExtractWorkbooks) {
        std::fprintf(stderr, "expected %d workbooks\n", peerfolders::kExtractWorkbooks);
        return 1;
    }
    std::vector<std::string> paths;
    for (const QString& f : w.filesList) paths.push_back(f.toStdString());

    w.form().txtShuzu->setText("a1,b5,e10");
    w.form().cbTiaojian11->setChecked(true);
    w.form().txtXZname11->setText("c");
    w.form().txtSXname11->setText("b");
    w.form().txtBiaodashi11->setText("x>=90");
    w.form().rbAnShuzhi11->setChecked(true);
    const QString out = QString::fromStdString(peerfolders::extractTree()) + "/../extract_bench_out.xlsx";

    // Warm the file cache so that every measurement reads from memory alike.
    for (const auto& p : paths) (void)sheet::open_workbook(p);

    std::vector<double> reads, extracts, exports;
    int gridRows = 0;
    for (int r = 0; r < rounds; ++r) {
        t0 = benchsupport::now();
        std::size_t cells = 0;
        for (const auto& p : paths) {
            const sheet::OpenResult o = sheet::open_workbook(p);
            if (o.ok())
                cells += std::size_t(o.book->sheets[0].rows()) * std::size_t(o.book->sheets[0].cols());
        }
        reads.push_back(benchsupport::now() - t0);

        t0 = benchsupport::now();
        w.form().btStartHeBing->click();
        QApplication::processEvents();
        extracts.push_back(benchsupport::now() - t0);
        gridRows = w.form().tbHBDirFilNums2->text().toInt();

        dialogs.answerFile(out);
        t0 = benchsupport::now();
        w.form().btDaochuXls->click();
        exports.push_back(benchsupport::now() - t0);
        if (dialogs.last().kind != "information") {
            std::fprintf(stderr, "export failed: %s\n", dialogs.last().text.toUtf8().constData());
            return 1;
        }
        std::printf(
            "round %d: read once %.3f s (%zu cells), extraction %.3f s (%d grid rows), export %.3f s\n",
            r + 1, reads.back(), cells, extracts.back(), gridRows, exports.back());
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
    w.form().txtShuzu->setText("a1");
    w.form().txtHuizong->setText("b,c");
    t0 = benchsupport::now();
    w.form().btStartHuizong->click();
    QApplication::processEvents();
    const double gather = benchsupport::now() - t0;
    ui::RowTableModel* gm = ui::tableModel(w.form().tableViewTongji);
    std::printf("gathering: %.3f s (%d rows x %d columns)\n", gather, gm ? gm->rowCount() : 0,
                gm ? gm->columnCount() : 0);
    dialogs.answerFile(out);
    t0 = benchsupport::now();
    w.form().btDaochuXls->click();
    std::printf("gathering export: %.3f s\n", benchsupport::now() - t0);

    const double read = median(reads), extract = median(extracts);
    std::printf("median: read once %.3f s, extraction %.3f s = %.2fx the read, export %.3f s\n", read,
                extract, extract / read, median(exports));
    std::printf("peak RSS %.1f MiB\n", benchsupport::peakRssMiB());
    QFile::remove(out);
    return 0;
}
