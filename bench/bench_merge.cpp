// The merge window on a big folder: 300 workbooks of 200 data rows x 12 columns (title rows,
// labels in row 4, units in row 5, data from row 6, columns in varying order) made by the
// peers' gen_merge.py (../shared/peers/gen/ beside the project) into $PEERDATA/merge, copied to
// a scratch folder with a few extras: workbooks with a label outside the template and
// unreadable files.
// The scan and the merge run through the window's buttons (dialogs answered by script) with
// the 10 ms pause per log line switched off; the pauses the user would sit through are
// reported separately. Prints the times and the peak resident memory.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtWidgets>

#include <cstdio>
#include <ctime>
#include <string>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/startup.h"
#include "bench_support.h"
#include "sheet/writer.h"
#include "sheet/workbook.h"
// The window's generated form, generated for this program as well (see the window's header).
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "tools/merge/merge.h"
#include "tests/support/user_workbook.h"

using sheet::CellValue;

namespace {

// CPU seconds of this process (user + system): the machine is shared, so wall time also
// counts other people's work.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* kLabels = "序号,工号,姓名,身份证号,部门,岗位,入职日期,基本工资,绩效奖金,扣款,实发工资,备注";

// A workbook of the same layout with one extra label that the template does not know.
void writeOutsider(const QString& path, int k) {
    sheet::RowList rows;
    rows.push_back({CellValue::text("工资表")});
    rows.push_back({CellValue::text("填报单位")});
    rows.push_back({CellValue::text("制表日期")});
    sheet::Row head;
    for (const QString& l : QString::fromUtf8(kLabels).split(','))
        head.push_back(CellValue::text(l.toStdString()));
    head.push_back(CellValue::text("奖金说明"));
    rows.push_back(head);
    rows.push_back({});
    for (int r = 0; r < 200; ++r) {
        sheet::Row row;
        row.push_back(CellValue::integer(r + 1));
        for (int c = 1; c < 13; ++c) row.push_back(CellValue::text("x" + std::to_string(k * 1000 + c)));
        rows.push_back(std::move(row));
    }
    std::string err;
    if (!testsupport::saveUserWorkbook(path.toStdString(), rows, &err)) std::fprintf(stderr, "%s\n", err.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::prepareApplication(app);

    const QString source = QString::fromStdString(benchsupport::peerData()) + "/merge";
    QDir src(source);
    const QStringList names = src.entryList({"*.xlsx"}, QDir::Files, QDir::Name);
    if (names.size() < 300) {
        std::fprintf(stderr, "need the 300 workbooks: /usr/bin/python3 gen_merge.py %s 300 200\n",
                     qPrintable(source));
        return 1;
    }
    QTemporaryDir scratch;
    const QString folder = scratch.path() + "/各单位";
    QDir().mkpath(folder + "/补报");
    for (int i = 0; i < names.size(); ++i)
        QFile::copy(src.filePath(names[i]), (i % 10 == 9 ? folder + "/补报/" : folder + "/") + names[i]);
    for (int k = 0; k < 5; ++k) writeOutsider(folder + QString("/补报/外单位%1.xlsx").arg(k + 1), k);
    for (int k = 0; k < 3; ++k) {
        QFile bad(folder + QString("/损坏%1.xlsx").arg(k + 1));
        bad.open(QIODevice::WriteOnly);
        bad.write(QByteArray("PK\x03\x04 this is not a package", 29));
    }

    ui::LogPane::pauseMs() = 0;
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    // The template as captured from one of the workbooks.
    w.form().txtXlsMBLbs->setPlainText(QString::fromUtf8(kLabels));
    w.form().txtHBmbName->setText("工资表");
    d.answerConfirm(true);
    w.form().btAddHBmb->click();
    auto* select = qobject_cast<QPushButton*>(w.form().tableViewHBmb->indexWidget(w.HBMBModel->index(0, 0)));
    select->click();

    const double rssBefore = benchsupport::currentRssMiB();
    int refreshes = 0;
    const double c0 = cpuNow();
    const double t0 = benchsupport::now();
    d.answerFile(folder);
    w.form().btBrowsHBDir->click();
    const double t1 = benchsupport::now();
    const double c1 = cpuNow();
    refreshes += 1;  // "浏览目录……"
    const double rssAfterScan = benchsupport::currentRssMiB();

    const QString out = scratch.path() + "/合并.xlsx";
    d.answerConfirm(true);
    d.answerFile(out);
    const double c2 = cpuNow();
    const double t2 = benchsupport::now();
    w.form().btStartHeBing->click();
    const double t3 = benchsupport::now();
    const double c3 = cpuNow();
    int mergeable = 0;
    for (int r = 0; r < w.form().tableWidget->rowCount(); ++r)
        if (w.form().tableWidget->item(r, 2)->text() == QStringLiteral("能")) ++mergeable;
    refreshes += 1 + mergeable;  // "合并保存……" and one line per workbook

    if (d.last().kind != "about") {
        std::fprintf(stderr, "merge failed: %s\n", qPrintable(d.last().text));
        return 1;
    }
    sheet::OpenResult back = sheet::open_workbook(out.toStdString());
    const int outRows = back.ok() ? back.book->sheets[0].rows() : -1;

    // Where the merge's time goes: the same work without the window.
    const std::vector<std::string> templ = merge::split_labels(kLabels);
    const double c4 = cpuNow();
    sheet::RowList rows;
    rows.push_back(merge::heading_row(templ));
    for (int r = 0; r < w.form().tableWidget->rowCount(); ++r) {
        auto table = w.dicCanHBxls.value(w.rowPath(r));
        if (table) merge::append_rows(templ, *table, false, rows);
    }
    const double c5 = cpuNow();
    std::string err;
    sheet::save_xlsx((scratch.path() + "/again.xlsx").toStdString(), rows, &err);
    const double c6 = cpuNow();
    merge::ScanOptions opt;
    const double t7 = benchsupport::now(), c7 = cpuNow();
    const merge::ScanResult again = merge::scan_folder(folder.toStdString(), templ, opt);
    const double t8 = benchsupport::now(), c8 = cpuNow();

    std::printf("folder: %d files listed, %d mergeable, output %d rows (with heading)\n",
                w.form().tableWidget->rowCount(), mergeable, outRows);
    std::printf("scan:  %.3f s wall, %.3f s cpu\n", t1 - t0, c1 - c0);
    std::printf("merge: %.3f s wall, %.3f s cpu (build rows + save, log refresh without its pause)\n",
                t3 - t2, c3 - c2);
    std::printf("scan + merge: %.3f s wall, %.3f s cpu\n", (t1 - t0) + (t3 - t2), (c1 - c0) + (c3 - c2));
    std::printf("  of which, without the window: rows in template order %.3f s cpu, save %.3f s cpu\n",
                c5 - c4, c6 - c5);
    std::printf("  the scan's reading alone: %.3f s wall, %.3f s cpu (%d workbooks listed)\n", t8 - t7,
                c8 - c7, int(again.listed.size()));
    std::printf("pauses the user also waits: %d log refreshes x 10 ms = %.2f s\n", refreshes,
                refreshes * 0.010);
    std::printf("memory: %.1f MiB before the scan, %.1f MiB after it (tables kept), peak %.1f MiB\n",
                rssBefore, rssAfterScan, benchsupport::peakRssMiB());
    return 0;
}
