// Loading a 200,000 x 20 workbook as table A: the labelled reader alone, then the window's
// load from the click to the shown table with its label buttons. The difference is what the
// window and the table presentation add.
// Data: big.xlsx of the peers' generator in $PEERDATA (default /tmp/peerdata).
#include <algorithm>
#include <vector>

#include "bench_lookup_common.h"
#include "sheet/labelled.h"
#include "tools/lookup/compare.h"

int main(int argc, char** argv) {
    lookupbench::app();
    const std::string path = argc > 1 ? argv[1] : benchsupport::peerData() + "/big.xlsx";
    // The reader's time varies from run to run (it may have other threads' help): five runs.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> reader, window, readerCpu, windowCpu, added, addedMain;
    double readerMain = 0;
    std::size_t rows = 0, shown = 0;
    auto readAlone = [&] {
        sheet::RowList t;
        const lookupbench::Span s =
            lookupbench::timed([&] { t = sheet::GetLstDicMoban(path, twotable::load_options(1, 2)); });
        reader.push_back(s.wall);
        readerCpu.push_back(s.cpu);
        readerMain = s.mainCpu;
        rows = t.size();
    };
    auto readInWindow = [&] {
        ui::ScriptedDialogs d;
        Win2biaoFind w;
        w.show();
        QApplication::processEvents();
        const lookupbench::Span s = lookupbench::load(w, d, true, path);
        window.push_back(s.wall);
        windowCpu.push_back(s.cpu);
        addedMain.push_back(s.mainCpu);
        shown = w.form().tbABnum->text().toULongLong();
    };
    for (int run = 0; run < runs; ++run) {
        // Turn about, so that neither always comes after the other's freeing of its table.
        if (run % 2 == 0) {
            readAlone();
            readInWindow();
        } else {
            readInWindow();
            readAlone();
        }
        added.push_back(window.back() - reader.back());
        addedMain.back() -= readerMain;
        if (shown + 1 != rows) {
            std::fprintf(stderr, "window shows %zu rows, reader gave %zu\n", shown, rows);
            return 1;
        }
    }
    std::sort(reader.begin(), reader.end());
    std::sort(window.begin(), window.end());
    std::sort(readerCpu.begin(), readerCpu.end());
    std::sort(windowCpu.begin(), windowCpu.end());
    std::sort(added.begin(), added.end());
    std::sort(addedMain.begin(), addedMain.end());
    const double rc = readerCpu[readerCpu.size() / 2], wc = windowCpu[windowCpu.size() / 2];
    const double r = reader[reader.size() / 2], wl = window[window.size() / 2];
    std::printf("%s: %zu data rows\n", path.c_str(), rows ? rows - 1 : 0);
    std::printf("reader alone (median of %d) %.3f s\n", runs, r);
    std::printf("window load, click to shown table (median of %d) %.3f s\n", runs, wl);
    std::printf("window + presentation add %.3f s = %.1f%% of the reader's time (wall)\n", wl - r,
                100.0 * (wl - r) / r);
    // Each run reads alone and then through the window back to back: the difference within a
    // run is less disturbed by other jobs on the machine than the difference of the medians.
    std::printf("window + presentation add, median of the runs' own differences: %.3f s = %.1f%%\n",
                added[added.size() / 2], 100.0 * added[added.size() / 2] / r);
    std::printf("CPU: reader %.3f s, window load %.3f s: window + presentation add %.1f%%\n", rc, wc,
                100.0 * (wc - rc) / rc);
    std::printf("main thread's CPU: window + presentation add %.3f s (median of the runs' own differences)\n",
                addedMain[addedMain.size() / 2]);
    std::printf("peak RSS %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}
