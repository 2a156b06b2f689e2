// The lookup through the window on the peers' A.xlsx / B.xlsx (100,000 rows each, 60% of A's
// keys in B, some keys twice in B): key 身份证号, three return labels, policy 全部; the time
// from the confirmed lookup to the saved workbook, without and with a condition on each
// table, and loading both tables + lookup + writing as a whole.
#include <QCheckBox>
#include <QFileInfo>
#include <QTextEdit>

#include "bench_lookup_common.h"
#include "sheet/condition/condition.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/lookup/lookup.h"

namespace {

// Runs one whole lookup through the window and gives its time. Both calls in main use the same
// output path, and whatever is selected in the form at that moment decides what is looked up.
lookupbench::Span lookupOnce(Win2biaoFind& w, ui::ScriptedDialogs& d, const QString& out) {
    // Removing the earlier result first means that a workbook found here afterwards was written by
    // this run.
    QFile::remove(out);
    d.clear();
    d.answerConfirm(true);
    d.answerFile(out);
    // The confirmation is answered at once by the script; the time runs from the click.
    const lookupbench::Span t = lookupbench::timed([&] { w.form().btOutVlkupTbl->click(); });
    // An information dialog is the sign of success. Without one the last dialog's text is printed
    // and the process ends with status 1, so no figures are printed for a failed lookup.
    if (d.of("information").empty()) {
        std::fprintf(stderr, "lookup failed: %s\n", qPrintable(d.last().text));
        std::exit(1);
    }
    return t;
}

}  // namespace

int main() {
    // Qt needs the application object before any widget exists, so this comes ahead of the window.
    lookupbench::app();
    const std::string dir = benchsupport::peerData();
    const QString out = QString::fromStdString(dir) + "/out/bench_lookup.xlsx";
    QDir().mkpath(QFileInfo(out).path());
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    w.show();
    // Both tables must be loaded before the picks below, which search the panels for the label
    // buttons that loading creates.
    const lookupbench::Span loadA = lookupbench::load(w, d, true, dir + "/A.xlsx");
    const lookupbench::Span loadB = lookupbench::load(w, d, false, dir + "/B.xlsx");
    lookupbench::pick(w.form().PnlRBLSZDLabelsA, "身份证号");
    w.form().btSetAParam1->click();
    lookupbench::pick(w.form().PnlRBLSZDLabelsB, "身份证号");
    w.form().btSetBParam2->click();
    // Each label is checked and then added by its own click, because the radio buttons hold one
    // choice at a time.
    for (const char* l : {"姓名", "银行账号", "实发金额"}) {
        lookupbench::pick(w.form().PnlRBLSZDLabelsB, l);
        w.form().btSetBParam3->click();
    }
    // Under this policy a key of A found in two rows of B gives two result rows, so the result can
    // be longer than A.
    w.form().rb1AllRow->setChecked(true);

    const lookupbench::Span plain = lookupOnce(w, d, out);
    // The rows are counted now because the second lookup replaces this file; -1 stands for a
    // result that could not be opened.
    sheet::OpenResult back = sheet::open_workbook(out.toStdString());
    const int outRows = back.ok() ? back.book->sheets[0].rows() : -1;

    // Keys, return labels and policy stay as they were, so the two lookups differ only by the
    // conditions.
    w.form().cbAbiaoTiaojian->setChecked(true);
    w.form().txtAbiaoTiaojian->setPlainText(QString::fromUtf8("【基本工资】>5000"));
    w.form().cbBbiaoTiaojian->setChecked(true);
    w.form().txtBbiaoTiaojian->setPlainText(QString::fromUtf8("'【状态】'!='退回'"));
    const lookupbench::Span withCond = lookupOnce(w, d, out);

    // The evaluator alone on the same texts, as the window splices them.
    sheet::cond::LabelPrepare pa =
        sheet::cond::prepare_label_condition("【基本工资】>5000", w.dicABHeadAtNum);
    // Each condition is prepared once, outside the timed block, against its own table's label
    // columns.
    sheet::cond::LabelPrepare pb =
        sheet::cond::prepare_label_condition("'【状态】'!='退回'", w.dicBBHeadAtNum);
    long passed = 0;
    // This time includes fetching each requested cell from the view and converting it to
    // std::string.
    const lookupbench::Span condAlone = lookupbench::timed([&] {
        for (int r = 0; r < w.itemModelA->rowCount(); ++r)
            passed += sheet::cond::test_label_condition(
                pa.cond, [&](int c) { return w.itemModelA->text(r, c).toStdString(); });
        for (int r = 0; r < w.itemModelB->rowCount(); ++r)
            passed += sheet::cond::test_label_condition(
                pb.cond, [&](int c) { return w.itemModelB->text(r, c).toStdString(); });
    });
    // Each condition is tested once per row of its own table, so the divisor is the sum: 0.2 s
    // over 200,000 rows is 1 us per row.
    const int condRows = w.itemModelA->rowCount() + w.itemModelB->rowCount();

    std::printf("rows A %s, B %s; result rows %d (header included)\n", qPrintable(w.form().tbABnum->text()),
                qPrintable(w.form().tbBBnum->text()), outRows);
    std::printf("load A %.3f s wall / %.3f s CPU, load B %.3f s wall / %.3f s CPU\n", loadA.wall, loadA.cpu,
                loadB.wall, loadB.cpu);
    std::printf("lookup without conditions, confirmed click to saved workbook: %.3f s wall / %.3f s CPU\n",
                plain.wall, plain.cpu);
    // The added time is the difference of two complete lookups, so a change in the number of rows
    // written counts in it too.
    std::printf(
        "lookup with a condition on each table: %.3f s wall / %.3f s CPU (conditions add %.3f s CPU = %.2f us per row)\n",
        withCond.wall, withCond.cpu, withCond.cpu - plain.cpu, 1e6 * (withCond.cpu - plain.cpu) / condRows);
    std::printf("conditions alone on the views' texts: %.3f s CPU = %.2f us per row (%ld rows pass)\n",
                condAlone.cpu, 1e6 * condAlone.cpu / condRows, passed);
    // The steps of the lookup without the window: keys, matching, result rows, writing.
    {
        std::vector<std::string> ka, kb;
        twotable::LookupMatches m;
        sheet::RowList rows;
        std::string err;
        const int ca = w.dicABHeadAtNum.at("身份证号"), cb = w.dicBBHeadAtNum.at("身份证号");
        // These columns must stay in the order of the label list given to result_rows, since the
        // two are paired by position.
        const std::vector<int> rc = {w.dicBBHeadAtNum.at("姓名"), w.dicBBHeadAtNum.at("银行账号"),
                                     w.dicBBHeadAtNum.at("实发金额")};
        const lookupbench::Span keys = lookupbench::timed([&] {
            ka = twotable::column_texts(*w.lstAbiao, ca);
            kb = twotable::column_texts(*w.lstBbiao, cb);
        });
        // Index 0 of the key texts is the label row, so the range starts at 1.
        const lookupbench::Span match =
            lookupbench::timed([&] { m = twotable::match_rows(ka, kb, 1, int(kb.size()), {}, {}); });
        const lookupbench::Span build = lookupbench::timed([&] {
            rows = twotable::result_rows(*w.lstAbiao, *w.lstBbiao, {"姓名", "银行账号", "实发金额"}, rc, m,
                                         twotable::Policy::All, "未找到");
        });
        const lookupbench::Span write =
            lookupbench::timed([&] { sheet::save_xlsx(out.toStdString(), rows, &err); });
        std::printf(
            "steps (CPU): keys %.3f s, matching %.3f s, result rows %.3f s, writing %zu rows %.3f s\n",
            keys.cpu, match.cpu, build.cpu, rows.size(), write.cpu);
    }
    // The total takes the lookup without conditions; 2 s of CPU, for example, would print as
    // 15.5x.
    const double total = loadA.cpu + loadB.cpu + plain.cpu, totalWall = loadA.wall + loadB.wall + plain.wall;
    std::printf("load both + lookup + write: %.3f s CPU (%.1fx faster than the peer's 31 s), %.3f s wall\n",
                total, 31.0 / total, totalWall);
    // The peak covers the whole process, including the reopened result, which is held until main
    // returns, and the rows built again in the separate steps.
    std::printf("peak RSS %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}
