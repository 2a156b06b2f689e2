// Comparison of two 100,000-row tables on a two-label key (身份证号 and 姓名), through the
// window: the load of each table, then the comparison from the confirmed click to the shown
// summary (keys built from the views' texts), and the comparison logic alone.
// Data: A.xlsx and B.xlsx of the peers' gen_ab.py in $PEERDATA (default /tmp/peerdata).
#include <QTextEdit>

#include "bench_lookup_common.h"
#include "tools/lookup/compare.h"

int main() {
    lookupbench::app();
    const std::string dir = benchsupport::peerData();
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    w.show();
    const lookupbench::Span loadA = lookupbench::load(w, d, true, dir + "/A.xlsx");
    const lookupbench::Span loadB = lookupbench::load(w, d, false, dir + "/B.xlsx");
    if (w.form().tbABnum->text().toInt() == 0 || w.form().tbBBnum->text().toInt() == 0) {
        std::fprintf(stderr, "tables not loaded (see %s)\n", dir.c_str());
        return 1;
    }
    for (const char* l : {"身份证号", "姓名"}) {
        lookupbench::pick(w.form().PnlRBLSZDLabelsA, l);
        w.form().btSetABijiao->click();
        lookupbench::pick(w.form().PnlRBLSZDLabelsB, l);
        w.form().btSetBBijiao->click();
    }
    lookupbench::Span best{1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        d.answerConfirm(true);
        const lookupbench::Span s = lookupbench::timed([&] { w.form().btStartBijiaoLB->click(); });
        if (s.cpu < best.cpu) best = s;
    }
    std::printf("rows A %s, B %s\n", qPrintable(w.form().tbABnum->text()),
                qPrintable(w.form().tbBBnum->text()));
    std::printf("load A %.3f s wall / %.3f s CPU, load B %.3f s wall / %.3f s CPU\n", loadA.wall, loadA.cpu,
                loadB.wall, loadB.cpu);
    std::printf(
        "compare (click to summary, best of 3) %.3f s wall / %.3f s CPU = %.1f%% of loading both (CPU)\n",
        best.wall, best.cpu, 100.0 * best.cpu / (loadA.cpu + loadB.cpu));
    std::printf("summary: %s\n", qPrintable(w.form().tbABresult->toPlainText()));

    // The logic alone on the same keys.
    std::vector<std::string> ka, kb;
    auto key = [](const QString& x, const QString& y) {
        const std::string sx = x.toStdString(), sy = y.toStdString();
        return twotable::make_key({sx, sy});
    };
    for (int r = 0; r < w.itemModelA->rowCount(); ++r)
        ka.push_back(key(w.itemModelA->text(r, 1), w.itemModelA->text(r, 2)));
    for (int r = 0; r < w.itemModelB->rowCount(); ++r)
        kb.push_back(key(w.itemModelB->text(r, 0), w.itemModelB->text(r, 1)));
    twotable::Comparison c;
    const lookupbench::Span logic = lookupbench::timed([&] { c = twotable::compare_keys(ka, kb); });
    std::printf("compare_keys alone %.4f s wall / %.4f s CPU (same %lld)\n", logic.wall, logic.cpu, c.same);
    std::printf("peak RSS %.0f MiB\n", benchsupport::peakRssMiB());
    return 0;
}
