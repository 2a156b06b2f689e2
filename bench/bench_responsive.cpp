// How responsive the windows stay during their long steps: the longest gap between two turns
// of the event loop (a 10 ms timer notes the time between its calls; the gap also counts the
// GUI thread's own work before and after the step's second-thread part) while
//   - the extraction window scans, extracts, gathers and exports a folder of generated workbooks,
//   - the merge window scans and merges it (with the 10 ms pause per log line, as the user
//     sees it, and without it),
//   - the two-table window loads a table of 200,000 rows ($PEERDATA/big.xlsx when present,
//     otherwise one made here: 200,000 x 10),
// and how the merge's cost grows with the number of workbooks (300 against 4,000, pauses off).
// Usage: bench_responsive [workbooks=300] [--scaling|--only-scaling [SMALL LARGE]] [--big PATH]
// The workbooks are made with the project's writer: labels 序号..备注 in row 1, 20 data rows of 8
// columns.
#include <QApplication>
#include <QtWidgets>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/startup.h"
#include "ui/table.h"
#include "bench_support.h"
#include "window_steps.h"
#include "sheet/writer.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
// The merge window's generated form, generated for this program as well (see the window's header).
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "tests/support/user_workbook.h"

using sheet::CellValue;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

using Figure = benchsupport::StepFigure;
using benchsupport::measureStep;

void print(const char* what, const Figure& f) {
    std::printf("%-44s %8.3f s   longest gap %7.1f ms   (%d turns seen)\n", what, f.seconds, f.gapMs,
                f.ticks);
    std::fflush(stdout);
}

const char* kLabels[] = {"序号", "单位", "姓名", "部门", "数量", "金额", "日期", "备注"};

std::string makeFolder(int n) {
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    const std::string dir = dirs.back()->path().toStdString();
    for (int k = 1; k <= n; ++k) {
        sheet::RowList rows;
        sheet::Row head;
        for (const char* l : kLabels) head.push_back(CellValue::text(l));
        rows.push_back(head);
        for (int r = 1; r <= 20; ++r)
            rows.push_back({CellValue::integer(r), CellValue::text("单位" + std::to_string(k)),
                            CellValue::text("姓名" + std::to_string(r)),
                            CellValue::text("部门" + std::to_string(r % 4)), CellValue::integer(r * k),
                            CellValue::decimal(r * 1.25 + k), CellValue::text("2024-03-15"),
                            CellValue::text(r % 3 ? "" : "备注")});
        std::string error;
        if (!testsupport::saveUserWorkbook(dir + "/单位" + std::to_string(k) + ".xlsx", rows, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    }
    return dir;
}

std::string makeBigTable() {
    static QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/big.xlsx";
    sheet::RowList rows;
    rows.reserve(200001);
    sheet::Row head;
    for (int c = 0; c < 10; ++c) head.push_back(CellValue::text("列" + std::to_string(c + 1)));
    rows.push_back(head);
    for (int r = 1; r <= 200000; ++r) {
        sheet::Row row;
        for (int c = 0; c < 10; ++c)
            row.push_back(c % 2 ? CellValue::integer(r * 10 + c)
                                : CellValue::text("文本" + std::to_string(r + c)));
        rows.push_back(std::move(row));
    }
    std::string error;
    if (!testsupport::saveUserWorkbook(path, rows, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return path;
}

void extraction(const std::string& folder, int n) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    char what[80];
    std::snprintf(what, sizeof what, "extraction: scan of %d workbooks", n);
    print(what, benchsupport::scanFolder(w, d, folder));
    w.form().txtShuzu->setText(q("B2,C3,E4,F5"));
    w.form().cbTiaojian11->setChecked(true);
    w.form().txtSXname11->setText(q("E"));
    w.form().txtBiaodashi11->setText(q("x>100"));
    w.form().rbAnShuzhi11->setChecked(true);
    std::snprintf(what, sizeof what, "extraction: extract (%d workbooks)", n);
    print(what, measureStep([&] { w.form().btStartHeBing->click(); }));
    QTemporaryDir out;
    d.answerFile(out.path() + q("/导出.xlsx"));
    std::snprintf(what, sizeof what, "extraction: export (%s rows)",
                  qPrintable(w.form().tbHBDirFilNums2->text()));
    print(what, measureStep([&] { w.form().btDaochuXls->click(); }));
    w.form().txtShuzu->setText(q("B2"));
    w.form().txtHuizong->setText(q("E,F"));
    std::snprintf(what, sizeof what, "extraction: gathering (%d workbooks)", n);
    print(what, measureStep([&] { w.form().btStartHuizong->click(); }));
}

// The merge window with its template taken from the folder's first workbook and the folder
// scanned; returns the scan's figure.
Figure mergeScan(WinXlsHebing& w, ui::ScriptedDialogs& d, const std::string& folder) {
    benchsupport::showWindow(w);
    benchsupport::captureTemplate(w, d, folder + "/单位1.xlsx");
    d.answerFile(QString::fromStdString(folder));
    return measureStep([&] { w.form().btBrowsHBDir->click(); });
}

Figure mergeRun(WinXlsHebing& w, ui::ScriptedDialogs& d) {
    QTemporaryDir out;
    d.answerConfirm(true);
    d.answerFile(out.path() + q("/合并.xlsx"));
    return measureStep([&] { w.form().btStartHeBing->click(); });
}

void merging(const std::string& folder, int n, bool withPause) {
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    char what[80];
    const Figure scan = mergeScan(w, d, folder);
    std::snprintf(what, sizeof what, "merge: scan of %d workbooks", n);
    print(what, scan);
    const int saved = ui::LogPane::pauseMs();
    if (!withPause) ui::LogPane::pauseMs() = 0;
    std::snprintf(what, sizeof what, "merge: merge of %d workbooks (%s)", n,
                  withPause ? "10 ms pauses" : "no pauses");
    print(what, mergeRun(w, d));
    ui::LogPane::pauseMs() = saved;
}

void lookupLoad(const std::string& path) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    const Figure f = benchsupport::loadTableA(w, d, path);
    char what[80];
    std::snprintf(what, sizeof what, "two-table: load of A (%s rows)", qPrintable(w.form().tbABnum->text()));
    print(what, f);
}

void scaling(int small, int large) {
    const int sizes[] = {small, large};
    double merge[2] = {0, 0}, scan[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string folder = makeFolder(sizes[i]);
        ui::ScriptedDialogs d;
        WinXlsHebing w;
        const int saved = ui::LogPane::pauseMs();
        ui::LogPane::pauseMs() = 0;
        const Figure s = mergeScan(w, d, folder);
        const Figure m = mergeRun(w, d);
        ui::LogPane::pauseMs() = saved;
        scan[i] = s.seconds;
        merge[i] = m.seconds;
        char what[80];
        std::snprintf(what, sizeof what, "scaling: scan of %d workbooks", sizes[i]);
        print(what, s);
        std::snprintf(what, sizeof what, "scaling: merge of %d workbooks (no pauses)", sizes[i]);
        print(what, m);
    }
    std::printf("scaling: %d / %d workbooks (x%.1f): scan x%.1f, merge x%.1f\n", large, small,
                double(large) / small, scan[1] / scan[0], merge[1] / merge[0]);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    int n = 300;
    bool doScaling = false, onlyScaling = false;
    int small = 300, large = 4000;
    std::string big;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scaling") == 0 || std::strcmp(argv[i], "--only-scaling") == 0) {
            doScaling = true;
            onlyScaling = argv[i][2] == 'o';
            if (i + 2 < argc && std::atoi(argv[i + 1]) > 0 && std::atoi(argv[i + 2]) > 0) {
                small = std::atoi(argv[++i]);
                large = std::atoi(argv[++i]);
            }
        } else if (std::strcmp(argv[i], "--big") == 0 && i + 1 < argc) big = argv[++i];
        else n = std::max(1, std::atoi(argv[i]));
    }
    if (onlyScaling) {
        scaling(small, large);
        return 0;
    }
    const std::string folder = makeFolder(n);
    extraction(folder, n);
    merging(folder, n, true);
    merging(folder, n, false);
    if (big.empty()) {
        const std::string peer = benchsupport::peerData() + "/big.xlsx";
        big = QFileInfo::exists(QString::fromStdString(peer)) ? peer : makeBigTable();
    }
    lookupLoad(big);
    if (doScaling) scaling(small, large);
    std::printf("peak memory %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}
