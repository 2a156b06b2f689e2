// Hostile and huge workbooks through the windows, timed from the click to the shown result:
// what a damaged or odd file costs the windows beyond reading it.
//   bench_windows_hostile lookup stray        ordinary table with one stray cell at XFD2, as A
//   bench_windows_hostile lookup wide N       N columns x 10 rows, as A
//   bench_windows_hostile lookup text BYTES ROWS   a label and ROWS cells below it, all one shared
//                                             text of BYTES, as A
//   bench_windows_hostile lookup label BYTES  that text as the label of a one-row table, as A
//   bench_windows_hostile extract text BYTES ROWS | stray | wide N   the gathering of column A
//   bench_windows_hostile merge text BYTES ROWS | label BYTES | stray | wide N   scan and merge
//                                             of a folder holding such a workbook
//   bench_windows_hostile merge many N        scan and merge of N small workbooks
//   bench_windows_hostile table wide N | text BYTES ROWS [COLS] | distinct BYTES ROWS [COLS]
//                                             the table presentation alone (distinct: a text of
//                                             its own in each cell)
//   bench_windows_hostile log BYTES N         N log lines, one of them holding BYTES of text
// Prints the seconds of each step. PAUSE_MS sets the log refresh's pause (default 10).
#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/rich_text.h"
#include "ui/startup.h"
#include "ui/table.h"
#include "ui/utf8.h"
#include "bench_support.h"
#include "window_steps.h"
#include "sheet/writer.h"
#include "tests/support/hostile.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "tests/support/user_workbook.h"

using sheet::CellValue;

namespace {

std::string dirPath;

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void save(const std::string& path, const sheet::RowList& rows) {
    std::string error;
    if (!testsupport::saveUserWorkbook(path, rows, &error)) fail(error);
}

// Label row 1 (序号, 姓名, 金额, 备注 ...), data from row 2.
std::string strayBook() {
    sheet::RowList rows;
    rows.push_back(
        {CellValue::text("序号"), CellValue::text("姓名"), CellValue::text("金额"), CellValue::text("备注")});
    for (int r = 0; r < 20; ++r)
        rows.push_back({CellValue::integer(r + 1), CellValue::text("张三"), CellValue::decimal(10.5 + r),
                        CellValue::text("无")});
    rows[1].resize(16384);
    rows[1][16383] = CellValue::text("x");  // XFD2
    const std::string path = dirPath + "/stray.xlsx";
    save(path, rows);
    return path;
}

std::string wideBook(int n) {
    sheet::RowList rows(11);
    for (int c = 0; c < n; ++c) {
        rows[0].push_back(CellValue::text("标签" + std::to_string(c + 1)));
        for (int r = 1; r <= 10; ++r) rows[size_t(r)].push_back(CellValue::integer(r * 100000 + c));
    }
    const std::string path = dirPath + "/wide.xlsx";
    save(path, rows);
    return path;
}

// A text that reads like a long remark: Chinese words, Latin words and numbers.
std::string longText(std::size_t bytes) {
    static const char* const words[] = {"备注说明", "abc", "文字", "12345", "长文本", "Remark", "第二段"};
    std::string t;
    for (std::size_t i = 0; t.size() < bytes; ++i) t += std::string(words[i % 7]) + ' ';
    return t;
}

// Column A: the label and `nrows` cells below it, all one shared text of `bytes`.
std::string textBook(std::size_t bytes, int nrows, const char* name = "text.xlsx") {
    const std::string path = dirPath + "/" + name;
    if (!hostile::write_shared_text_workbook(path, longText(bytes), nrows + 1)) fail("cannot write " + path);
    return path;
}

double loadA(const std::string& path) {
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    const double t = benchsupport::loadTableA(w, d, path).seconds;
    std::printf("A: %s rows, %d columns, %d label buttons\n", ui::us(w.form().tbABnum->text()).c_str(),
                ui::tableModel(w.form().tableViewA) ? ui::tableModel(w.form().tableViewA)->columnCount() : 0,
                int(w.form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>().size()));
    // The last label chosen as the lookup label of A.
    const auto buttons =
        w.form().PnlRBLSZDLabelsA->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!buttons.isEmpty()) {
        buttons.back()->setChecked(true);
        const double s0 = benchsupport::now();
        w.form().btSetAParam1->click();
        QApplication::processEvents();
        std::printf("choose the last label (%d characters): %.3f s\n", int(w.form().tbAParam1->text().size()),
                    benchsupport::now() - s0);
    }
    const double c0 = benchsupport::now();
    w.form().btClearAbiao->click();
    QApplication::processEvents();
    std::printf("clear A: %.3f s\n", benchsupport::now() - c0);
    return t;
}

double gather(const std::string& folder) {
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::scanFolder(w, d, folder);
    w.form().txtShuzu->setText(QStringLiteral("A1"));
    w.form().txtHuizong->setText(QStringLiteral("A"));
    const double t = benchsupport::measureStep([&] { w.form().btStartHuizong->click(); }).seconds;
    std::printf("grid: %s rows\n", ui::us(w.form().tbHBDirFilNums2->text()).c_str());
    return t;
}

// Template 序号, 姓名, 金额 (label row 1, data row 2) from a small sample.
void selectTemplate(WinXlsHebing& w, ui::ScriptedDialogs& d) {
    const std::string sample = dirPath + "/sample/样表.xlsx";
    QDir().mkpath(QString::fromStdString(dirPath + "/sample"));
    save(sample, {{CellValue::text("序号"), CellValue::text("姓名"), CellValue::text("金额"),
                   CellValue::text("备注1")}});
    if (!benchsupport::captureTemplate(w, d, sample)) fail("no template from " + sample);
}

void merge(const std::string& folder, bool andMerge) {
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    selectTemplate(w, d);
    d.answerFile(QString::fromStdString(folder));
    const double scan = benchsupport::measureStep([&] { w.form().btBrowsHBDir->click(); }).seconds;
    std::printf("scan: %.3f s, %d files listed\n", scan, w.form().tableWidget->rowCount());
    if (!andMerge) return;
    d.answerConfirm(true);
    d.answerFile(QString::fromStdString(dirPath + "/merged.xlsx"));
    d.clear();
    const double merged = benchsupport::measureStep([&] { w.form().btStartHeBing->click(); }).seconds;
    std::printf("merge: %.3f s (%s: %s)\n", merged, ui::us(d.last().kind).c_str(),
                ui::us(d.last().text.left(80)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    ui::LogPane::pauseMs() = std::getenv("PAUSE_MS") ? std::atoi(std::getenv("PAUSE_MS")) : 10;
    QTemporaryDir tmp(QDir::tempPath() + "/bench_windows_hostile-XXXXXX");
    dirPath = ui::us(tmp.path());
    auto arg = [&](int i, long long def) { return argc > i ? std::atoll(argv[i]) : def; };
    const std::string tool = argc > 1 ? argv[1] : "lookup";
    const std::string shape = argc > 2 ? argv[2] : "stray";
    double t = 0;
    if (tool == "lookup") {
        std::string path;
        if (shape == "stray") path = strayBook();
        else if (shape == "wide") path = wideBook(int(arg(3, 16384)));
        else if (shape == "text") path = textBook(size_t(arg(3, 1 << 20)), int(arg(4, 1000)));
        else if (shape == "label") path = textBook(size_t(arg(3, 1 << 20)), 1);
        else fail("unknown shape");
        t = loadA(path);
        std::printf("lookup %s: load A %.3f s\n", shape.c_str(), t);
    } else if (tool == "extract") {
        if (shape == "stray") strayBook();
        else if (shape == "wide") wideBook(int(arg(3, 16384)));
        else textBook(size_t(arg(3, 1 << 20)), int(arg(4, 1000)));
        t = gather(dirPath);
        std::printf("extract %s: gathering %.3f s\n", shape.c_str(), t);
    } else if (tool == "merge") {
        const std::string folder = dirPath + "/folder";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string saved = dirPath;
        dirPath = folder;
        if (shape == "text") textBook(size_t(arg(3, 1 << 20)), int(arg(4, 1000)));
        else if (shape == "label") textBook(size_t(arg(3, 1 << 20)), 1);
        else if (shape == "stray") strayBook();
        else if (shape == "wide") wideBook(int(arg(3, 16384)));
        else if (shape == "many") {
            for (int i = 0; i < int(arg(3, 4000)); ++i)
                save(folder + "/f" + std::to_string(i) + ".xlsx",
                     {{CellValue::text("序号"), CellValue::text("姓名"), CellValue::text("金额")},
                      {CellValue::integer(i), CellValue::text("张三"), CellValue::decimal(1.5)}});
        } else fail("unknown shape");
        dirPath = saved;
        merge(folder, shape != "label");
    } else if (tool == "table") {
        auto rows = std::make_shared<sheet::RowList>();
        QStringList labels;
        if (shape == "wide") {
            const int n = int(arg(3, 16384));
            rows->resize(11);
            for (int c = 0; c < n; ++c) {
                labels << QStringLiteral("标签%1").arg(c + 1);
                for (int r = 1; r <= 10; ++r)
                    (*rows)[size_t(r)].push_back(CellValue::integer(r * 100000 + c));
            }
        } else {
            // "text": one shared text; "distinct": a text of its own in every cell.
            const CellValue shared = CellValue::text(longText(size_t(arg(3, 1 << 20))));
            const int nrows = int(arg(4, 1000)), ncols = int(arg(5, 1));
            int n = 0;
            auto text = [&] {
                return shape == "distinct"
                           ? CellValue::text(std::to_string(++n) + longText(size_t(arg(3, 1 << 20))))
                           : shared;
            };
            rows->resize(size_t(nrows) + 1);
            labels << QStringLiteral("序号");
            for (int c = 0; c < ncols; ++c) labels << QStringLiteral("备注%1").arg(c + 1);
            for (int r = 1; r <= nrows; ++r) {
                (*rows)[size_t(r)].push_back(CellValue::integer(r));
                for (int c = 0; c < ncols; ++c) (*rows)[size_t(r)].push_back(text());
            }
        }
        QTableView view;
        view.resize(800, 400);
        view.show();
        QApplication::processEvents();
        const double t0 = benchsupport::now();
        ui::presentTable(&view, rows, 1, labels);
        QApplication::processEvents();
        std::printf("table %s: present %.3f s\n", shape.c_str(), benchsupport::now() - t0);
    } else if (tool == "log") {
        QTextEdit pane;
        pane.resize(600, 400);
        pane.show();
        ui::LogPane log(&pane);
        const QString big = QString::fromStdString(longText(size_t(arg(2, 1 << 20))));
        const int n = int(arg(3, 1000));
        const double t0 = benchsupport::now();
        for (int i = 0; i < n; ++i)
            log.log(i == n / 2 ? QStringLiteral("标签[%1]<br/>").arg(ui::esc(big))
                               : QStringLiteral("正在合并：第%1个文件<br/>").arg(i));
        std::printf("log %d lines: %.3f s\n", n, benchsupport::now() - t0);
    } else {
        fail("unknown tool");
    }
    return 0;
}
