// Photographs of the launcher and the three tool windows, for looking at them as a user does:
//     xvfb-run -s "-screen 0 1920x1080x24" build/window_shots build/shots/100
//     QT_SCALE_FACTOR=1.5 xvfb-run -s "-screen 0 1920x1080x24" build/window_shots build/shots/150
// Each window is shown at its start size and again as large as the screen; the merge window holds a
// template of 20 labels (and once with the progress strip of a running merge), the two-table
// window a typed table A. Writes <folder>/<name>.png and <name>-large.png.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QThread>

#include <cstdio>
#include <memory>

#include "app/launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/myWinXlsHebing.h"
#include "ui/startup.h"
#include "ui/work.h"

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

bool shoot(QWidget* w, const QString& folder, const QString& name) {
    w->show();
    settle();
    bool ok = w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    const QSize start = w->size();
    // As large as the screen (a display without a window manager does not maximise).
    w->resize(w->screen()->availableGeometry().size() - QSize(8, 36));
    settle();
    std::printf("%s: %dx%d, enlarged to %dx%d\n", qPrintable(name), start.width(), start.height(), w->width(),
                w->height());
    ok = w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("-large.png")) && ok;
    w->resize(start);
    settle();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::prepareApplication(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_shots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    ui::ScriptedDialogs d;
    bool ok = true;
    {
        std::unique_ptr<QMainWindow> launcher(createLauncher());
        ok = shoot(launcher.get(), folder, QStringLiteral("launcher")) && ok;
    }
    {
        WinDuobiao w;
        ok = shoot(&w, folder, QStringLiteral("extract")) && ok;
    }
    {
        Win2biaoFind w;
        w.form().txtShuZuA->setText(QStringLiteral("张三,李四,王五,赵六,钱七,孙八,周九,吴十"));
        w.form().btDaoruShuZuA->click();
        ok = shoot(&w, folder, QStringLiteral("lookup")) && ok;
    }
    {
        WinXlsHebing w;
        QStringList labels;
        for (int i = 1; i <= 20; ++i) labels << QStringLiteral("第%1项销售金额（万元）").arg(i);
        w.form().txtXlsMBLbs->setPlainText(labels.join(QLatin1Char(',')));
        w.form().txtHBmbName->setText(QStringLiteral("二十个标签的模板"));
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        ok = shoot(&w, folder, QStringLiteral("merge")) && ok;
        // The strip at the window's foot while a long piece of work runs.
        w.show();
        ui::ProgressTitle progress(&w, QStringLiteral("正在合并"));
        progress.show(12, 300);
        settle();
        ok = w.grab().save(folder + QStringLiteral("/merge-working.png")) && ok;
    }
    return ok ? 0 : 1;
}
