// bench_hostile [--small] [--keep] [--timeout S] [--step STEP_PART] [NAME_PART ...]: writes each hostile workbook
// (tests/support/hostile.h, full scale unless --small) into a temporary folder and runs every
// step on it, each in a child process of its own, printing one line per (workbook, step): the
// outcome, whether it is the expected one, the wall time and the child's peak memory. Then
// the folder of 5,000 workbooks with awkward names, through the folder steps. NAME_PART picks
// the members whose names hold it ("odd_names" for the folder); --step picks the steps whose
// names hold STEP_PART (the reader's own line is always run: the targets compare with it).
//
// Steps are a table: a step is a name and a function of the workbook's path that says what
// came of it; kFolderSteps for the folder. A step that only makes sense for some workbooks
// returns Skipped for the others.
//
// Window steps ("win:...") run the windows offscreen, driven through the dialogs seam as a
// user drives them, with the log refresh's real 10 ms pause: the two-table window's load of
// table A; the extraction window's extraction (addresses A1, B2, C6) and gathering (column A,
// identifier A1) of a folder holding the workbook; the merge window's template capture (label
// row 1, data from row 2), folder scan and merge. Each measures its own click alone (what it
// needs first is done before) and also gives gap_ms, the longest pause between two turns of
// the event loop meanwhile (a 10 ms timer notes them). Then the same window steps over the
// peers' folders: the extraction benchmark's tree of 1,000 workbooks and the merge
// benchmark's 300 (bench/peer_folders.h says how they are made), and the folder of awkward
// names.
//
// Targets, checked in the last column: for a hostile workbook no step over 5 s or 2 GiB; for
// the two legitimately huge ones (1,048,576 x 1 and 10 x 16,384) a window step within 3x the
// reader's own time and memory (open_workbook's line); over a folder no pause over 200 ms.
//
// A step that runs past the time limit (default 60 s) is killed and shown as TIMEOUT. The
// child's address space is limited to 6 GiB so that a runaway reader cannot take the machine
// down; running into that limit shows as a failure, with the peak it reached.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QtWidgets>

#include "ui/dialogs.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/log_pane.h"
#include "ui/startup.h"
#include "ui/table.h"
#include "ui/utf8.h"
#include "bench_support.h"
#include "window_steps.h"
#include "peer_folders.h"
#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/workbook.h"
#include "support/hostile.h"
#include "tools/extract/form.h"
#include "tools/extract/myWinDuobiao.h"
#include "tools/lookup/compare.h"
#include "tools/lookup/form.h"
#include "tools/lookup/myWin2biaoFind.h"
#include "tools/merge/form.h"
#include "tools/merge/merge.h"
#include "tools/merge/myWinXlsHebing.h"

namespace {

struct Outcome {
    enum Kind { Done, Failed, Skipped } kind = Done;
    std::string what;  // a short description: "ok 3x3", "TooLarge", ...
    bool expected = true;
    // A step that checks its result afterwards gives the figures of the work alone;
    // otherwise (< 0) the whole step is measured.
    double seconds = -1, peak_mib = -1;
    double gap_ms = -1;  // window steps: the longest pause between two event-loop turns
};

struct Step {
    const char* name;
    std::function<Outcome(const hostile::Member& m, const std::string& path)> run;
};

const char* error_name(sheet::OpenError e) {
    switch (e) {
    case sheet::OpenError::None: return "ok";
    case sheet::OpenError::Missing: return "Missing";
    case sheet::OpenError::Unreadable: return "Unreadable";
    case sheet::OpenError::Unrecognised: return "Unrecognised";
    case sheet::OpenError::Damaged: return "Damaged";
    case sheet::OpenError::PasswordProtected: return "PasswordProtected";
    case sheet::OpenError::UnsupportedVersion: return "UnsupportedVersion";
    case sheet::OpenError::TooLarge: return "TooLarge";
    }
    return "?";
}


// ---- window steps ----------------------------------------------------------------------------

// The application of a child process that runs a window step (made once, in the child).
void ensureApplication() {
    static QApplication* app = nullptr;
    if (app) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_hostile";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    ui::prepareApplication(*app);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The figures of one window step, with the peak memory after it.
void record(Outcome& o, const benchsupport::StepFigure& f) {
    o.seconds = f.seconds;
    o.gap_ms = f.gapMs;
    o.peak_mib = benchsupport::peakRssMiB();
}

// Measures one action of a window: from its click to its shown result.
void measureAction(Outcome& o, const std::function<void()>& action) {
    record(o, benchsupport::measureStep(action));
}

// The text a window gave in its last message box, short.
std::string lastMessage(const ui::ScriptedDialogs& d, const char* kind) {
    for (auto it = d.calls.rbegin(); it != d.calls.rend(); ++it)
        if (it->kind == QLatin1String(kind)) return ui::us(ui::shownText(it->text).simplified().left(200));
    return {};
}

bool opens(const hostile::Member& m) { return m.expect.error == sheet::OpenError::None; }

// A folder holding just the workbook (a hard link: no copy of a big file), for the folder tools.
std::string folderOf(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string dir = path.substr(0, path.rfind('/')) + "/win_" + std::to_string(getpid());
    std::filesystem::create_directory(dir);
    if (link(path.c_str(), (dir + "/" + name).c_str()) != 0)
        std::filesystem::copy_file(path, dir + "/" + name);
    return dir;
}

Outcome skipped() {
    Outcome o;
    o.kind = Outcome::Skipped;
    return o;
}

Outcome loadA(const hostile::Member& m, const std::string& path) {
    ensureApplication();
    ui::ScriptedDialogs d;
    Win2biaoFind w;
    Outcome o;
    record(o, benchsupport::loadTableA(w, d, path));
    const std::string critical = lastMessage(d, "critical");
    ui::RowTableModel* model = ui::tableModel(w.form().tableViewA);
    if (!d.of("password").empty()) {
        // An encrypted workbook asks for its password; the question left unanswered is a
        // cancelled load.
        o.kind = Outcome::Failed;
        o.what = "asked for a password: " + ui::us(ui::shownText(d.of("password").front().text));
        o.expected = !opens(m) && m.expect.error == sheet::OpenError::PasswordProtected && critical.empty();
    } else if (critical.empty()) {
        o.what = ui::us(w.form().tbABnum->text()) + " rows x " +
                 std::to_string(model ? model->columnCount() : 0) + " columns";
        o.expected = opens(m) && (m.expect.rows < 0 || w.form().tbABnum->text().toInt() == m.expect.rows - 1);
    } else {
        o.kind = Outcome::Failed;
        o.what = critical;
        o.expected = !opens(m);
    }
    return o;
}

// Extraction of A1, B2, C6 from the workbook's folder.
Outcome extractCells(const hostile::Member& m, const std::string& path) {
    ensureApplication();
    const std::string folder = folderOf(path);
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::scanFolder(w, d, folder);
    w.form().txtShuzu->setText(QStringLiteral("A1,B2,C6"));
    Outcome o;
    measureAction(o, [&] { w.form().btStartHeBing->click(); });
    const bool logged = w.logText().contains(QStringLiteral("无法读取"));
    o.what = ui::us(w.form().tbHBDirFilNums2->text()) + " rows" + (logged ? ", logged unreadable" : "");
    o.expected = lastMessage(d, "critical").empty() &&
                 w.form().tbHBDirFilNums2->text() == QLatin1String("1") && logged != opens(m);
    if (!opens(m)) o.kind = Outcome::Failed;
    std::filesystem::remove_all(folder);
    return o;
}

// Gathering of column A, identifier A1, from the workbook's folder.
Outcome gatherColumn(const hostile::Member& m, const std::string& path) {
    ensureApplication();
    const std::string folder = folderOf(path);
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::scanFolder(w, d, folder);
    w.form().txtShuzu->setText(QStringLiteral("A1"));
    w.form().txtHuizong->setText(QStringLiteral("A"));
    Outcome o;
    measureAction(o, [&] { w.form().btStartHuizong->click(); });
    const bool logged = w.logText().contains(QStringLiteral("无法读取"));
    const std::string critical = lastMessage(d, "critical");
    ui::RowTableModel* grid = ui::tableModel(w.form().tableViewTongji);
    if (opens(m)) {
        o.what = ui::us(w.form().tbHBDirFilNums2->text()) + " rows x " +
                 std::to_string(grid ? grid->columnCount() : 0) + " columns";
        o.expected = critical.empty() && !logged &&
                     (m.expect.rows < 0 || w.form().tbHBDirFilNums2->text().toInt() == m.expect.rows + 1);
    } else {
        o.kind = Outcome::Failed;
        o.what = critical + (logged ? ", logged unreadable" : "");
        o.expected = logged;
    }
    std::filesystem::remove_all(folder);
    return o;
}

// Template capture from the workbook: label row 1, data from row 2.
Outcome captureTemplate(const hostile::Member& m, const std::string& path) {
    ensureApplication();
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    w.form().spinBoxHB1->setValue(1);
    w.form().spinBoxHB2->setValue(2);
    d.answerConfirm(true);
    d.answerFile(Q(path));
    Outcome o;
    measureAction(o, [&] { w.form().btBrowsHBmb->click(); });
    // The labels as the template takes them (the field shows the start of a long list).
    int labels = 0;
    if (!w.form().txtXlsMBLbs->toPlainText().isEmpty()) {
        d.answerConfirm(true);
        w.form().btAddHBmb->click();
        if (w.HBMBModel && w.HBMBModel->item(0, 5))
            labels = w.HBMBModel->item(0, 5)->text().count(QLatin1Char(',')) + 1;
    }
    const bool refused = w.txtRecStr().contains(QStringLiteral("未能读取模板标签："));
    o.what = std::to_string(labels) + " labels" + (refused ? ", reason logged" : "");
    o.expected = opens(m) ? labels > 0 && (m.expect.cols < 0 || labels == m.expect.cols) : refused;
    if (!opens(m)) o.kind = Outcome::Failed;
    return o;
}

// The folder scan with the template captured from the workbook itself (a workbook that
// cannot be read has none: skipped).
Outcome mergeScan(const hostile::Member& m, const std::string& path) {
    if (!opens(m)) return skipped();
    ensureApplication();
    const std::string folder = folderOf(path);
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    Outcome o;
    if (!benchsupport::captureTemplate(w, d, path, 1, 2)) {
        o.kind = Outcome::Failed;
        o.what = "no template";
        o.expected = false;
        return o;
    }
    d.answerFile(Q(folder));
    measureAction(o, [&] { w.form().btBrowsHBDir->click(); });
    const bool can = w.form().tableWidget->rowCount() == 1 &&
                     w.form().tableWidget->item(0, 2)->text() == QStringLiteral("能");
    o.what = can ? "mergeable" : "not mergeable";
    o.expected = can;
    std::filesystem::remove_all(folder);
    return o;
}

// The merge of the workbook's folder with that template: its rows, or a reason when a text is
// too long for an xlsx cell.
Outcome mergeRows(const hostile::Member& m, const std::string& path) {
    if (!opens(m)) return skipped();
    ensureApplication();
    const std::string folder = folderOf(path);
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    Outcome o;
    if (!benchsupport::captureTemplate(w, d, path, 1, 2)) {
        o.kind = Outcome::Failed;
        o.what = "no template";
        o.expected = false;
        return o;
    }
    d.answerFile(Q(folder));
    w.form().btBrowsHBDir->click();
    const std::string target = folder + "/合并.xlsx";
    d.answerConfirm(true);
    d.answerFile(Q(target));
    measureAction(o, [&] { w.form().btStartHeBing->click(); });
    if (d.last().kind == QLatin1String("about")) {
        sheet::OpenOptions opt;
        opt.only_sheet = 0;
        const sheet::OpenResult back = sheet::open_workbook(target, opt);
        const int rows = back.ok() ? back.book->sheets[0].rows() : -1;
        o.what = "saved, " + std::to_string(rows) + " rows";
        o.expected = m.expect.rows < 0 || rows == m.expect.rows;
    } else {
        o.kind = Outcome::Failed;
        o.what = lastMessage(d, "critical");
        // A text too long for a cell is saved cut to what a cell holds: no merge fails to save.
        o.expected = false;
    }
    std::filesystem::remove_all(folder);
    return o;
}

const std::vector<Step> kSteps = {
    // The reader itself, every worksheet, as the diagnostic tool reads them.
    {"open_workbook",
     [](const hostile::Member& m, const std::string& path) {
         const double t0 = benchsupport::now();
         const sheet::OpenResult r = sheet::open_workbook(path);
         Outcome o;
         o.seconds = benchsupport::now() - t0;
         o.peak_mib = benchsupport::peakRssMiB();
         o.what = error_name(r.error);
         if (r.ok() && !r.book->sheets.empty())
             o.what += " " + std::to_string(r.book->sheets[0].rows()) + "x" +
                       std::to_string(r.book->sheets[0].cols());
         const std::string why = hostile::mismatch(m.expect, r);
         o.expected = why.empty();
         if (!o.expected) o.what += " [" + why + "]";
         o.kind = r.ok() ? Outcome::Done : Outcome::Failed;
         return o;
     }},
    // Loading table A or B of the two-table window: the labelled reader, its variant.
    {"GetLstDicMoban",
     [](const hostile::Member& m, const std::string& path) {
         std::string error;
         const sheet::RowList t = sheet::GetLstDicMoban(path, twotable::load_options(1, 2), &error);
         Outcome o;
         o.kind = t.empty() ? Outcome::Failed : Outcome::Done;
         o.what = t.empty() ? "empty" : std::to_string(t.size()) + " rows";
         // Rows: the label row and the data rows, as many as the sheet has.
         o.expected = m.expect.error == sheet::OpenError::None
                          ? !t.empty() && (m.expect.rows < 0 || int(t.size()) == m.expect.rows)
                          : t.empty();
         return o;
     }},
    // Capturing a merge template: the label row alone.
    {"GetXlsColumns",
     [](const hostile::Member& m, const std::string& path) {
         std::string error;
         const std::vector<std::string> labels =
             sheet::GetXlsColumns(path, merge::template_options(1), &error);
         Outcome o;
         o.kind = labels.empty() ? Outcome::Failed : Outcome::Done;
         o.what = std::to_string(labels.size()) + " labels";
         o.expected = m.expect.error == sheet::OpenError::None ? !labels.empty() : labels.empty();
         return o;
     }},
    {"win:load_A", loadA},
    {"win:extract", extractCells},
    {"win:gather", gatherColumn},
    {"win:capture", captureTemplate},
    {"win:merge_scan", mergeScan},
    {"win:merge", mergeRows},
};

// Steps over a whole folder (the folder of awkward names): the same shape, the path being
// the folder's.
// The folders' parameters: where the labels are, and whether the workbooks share their
// labels (the extraction benchmark's tree names each workbook's unit in its label row).
struct FolderKind {
    int labelRow = 1, dataRow = 2;
    bool mergeable = true;
};
FolderKind kindOf(const hostile::Member& m) {
    if (m.name.rfind("peers_merge", 0) == 0) return {4, 6, true};
    if (m.name.rfind("peers_extract", 0) == 0) return {1, 2, false};
    return {};
}

std::string firstWorkbook(const std::string& dir) {
    std::string first;
    sheet::walk_folder(dir, [&](const sheet::FoundFile& f) {
        if (first.empty() && sheet::is_workbook_file_name(f.name)) first = f.path;
    });
    return first;
}

// Every workbook listed and read, nothing logged as unreadable.
Outcome folderScan(const hostile::Member& m, const std::string& dir) {
    ensureApplication();
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::showWindow(w);
    d.answerFile(Q(dir));
    Outcome o;
    measureAction(o, [&] { w.form().btBrowsHBDir->click(); });
    o.what = ui::us(w.form().tbHBDirFilNums->text()) + " workbooks listed";
    o.expected = w.form().tbHBDirFilNums->text().toInt() == m.expect.rows;
    return o;
}

Outcome folderExtract(const hostile::Member& m, const std::string& dir) {
    ensureApplication();
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::scanFolder(w, d, dir);
    w.form().txtShuzu->setText(QStringLiteral("A1,B2,C6"));
    Outcome o;
    measureAction(o, [&] { w.form().btStartHeBing->click(); });
    const bool logged = w.logText().contains(QStringLiteral("无法读取"));
    o.what = ui::us(w.form().tbHBDirFilNums2->text()) + " rows" + (logged ? ", some unreadable" : "");
    o.expected = w.form().tbHBDirFilNums2->text().toInt() == m.expect.rows && !logged;
    return o;
}

Outcome folderGather(const hostile::Member& m, const std::string& dir) {
    ensureApplication();
    ui::ScriptedDialogs d;
    WinDuobiao w;
    benchsupport::scanFolder(w, d, dir);
    w.form().txtShuzu->setText(QStringLiteral("A1"));
    w.form().txtHuizong->setText(QStringLiteral("A"));
    Outcome o;
    measureAction(o, [&] { w.form().btStartHuizong->click(); });
    ui::RowTableModel* grid = ui::tableModel(w.form().tableViewTongji);
    const int columns = grid ? grid->columnCount() : 0;
    o.what = ui::us(w.form().tbHBDirFilNums2->text()) + " rows x " + std::to_string(columns) + " columns";
    o.expected = lastMessage(d, "critical").empty() && columns > m.expect.rows;
    return o;
}

Outcome folderMergeScan(const hostile::Member& m, const std::string& dir) {
    const FolderKind k = kindOf(m);
    if (!k.mergeable) return skipped();
    ensureApplication();
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    Outcome o;
    if (!benchsupport::captureTemplate(w, d, firstWorkbook(dir), k.labelRow, k.dataRow)) {
        o.kind = Outcome::Failed;
        o.what = "no template";
        o.expected = false;
        return o;
    }
    d.answerFile(Q(dir));
    measureAction(o, [&] { w.form().btBrowsHBDir->click(); });
    int can = 0;
    for (int r = 0; r < w.form().tableWidget->rowCount(); ++r)
        can += w.form().tableWidget->item(r, 2)->text() == QStringLiteral("能");
    o.what = std::to_string(can) + " of " + std::to_string(w.form().tableWidget->rowCount()) + " mergeable";
    o.expected = can == m.expect.rows;
    return o;
}

Outcome folderMerge(const hostile::Member& m, const std::string& dir) {
    const FolderKind k = kindOf(m);
    if (!k.mergeable) return skipped();
    ensureApplication();
    ui::ScriptedDialogs d;
    WinXlsHebing w;
    benchsupport::showWindow(w);
    Outcome o;
    if (!benchsupport::captureTemplate(w, d, firstWorkbook(dir), k.labelRow, k.dataRow)) {
        o.kind = Outcome::Failed;
        o.what = "no template";
        o.expected = false;
        return o;
    }
    d.answerFile(Q(dir));
    w.form().btBrowsHBDir->click();
    QTemporaryDir out;
    const std::string target = out.path().toStdString() + "/合并.xlsx";
    d.answerConfirm(true);
    d.answerFile(Q(target));
    measureAction(o, [&] { w.form().btStartHeBing->click(); });
    sheet::OpenOptions opt;
    opt.only_sheet = 0;
    const sheet::OpenResult back = sheet::open_workbook(target, opt);
    o.what = back.ok() ? "saved, " + std::to_string(back.book->sheets[0].rows()) + " rows"
                       : lastMessage(d, "critical");
    o.expected = back.ok() && d.last().kind == QLatin1String("about");
    return o;
}

// Steps over a whole folder (the folder of awkward names, the peers' folders): the same
// shape, the path being the folder's; the member's expected rows are its number of workbooks.
const std::vector<Step> kFolderSteps = {
    // Every workbook of the tree opened in walk order, as the folder tools go through them.
    {"walk+open_each",
     [](const hostile::Member& m, const std::string& dir) {
         int files = 0, ok = 0;
         sheet::walk_folder(dir, [&](const sheet::FoundFile& f) {
             if (!sheet::is_workbook_file_name(f.name)) return;
             ++files;
             sheet::OpenOptions opt;
             opt.only_sheet = 0;
             ok += sheet::open_workbook(f.path, opt).ok();
         });
         Outcome o;
         o.what = std::to_string(ok) + " of " + std::to_string(files) + " opened";
         o.expected = ok == files && files == m.expect.rows;
         return o;
     }},
    {"win:scan", folderScan},
    {"win:extract", folderExtract},
    {"win:gather", folderGather},
    {"win:merge_scan", folderMergeScan},
    {"win:merge", folderMerge},
};

struct Measured {
    Outcome outcome;
    double seconds = 0, peak_mib = 0, gap_ms = -1;
    bool timed_out = false, crashed = false;
};

// Runs the step in a child process; the child reports back through a pipe.
Measured run_child(const Step& step, const hostile::Member& m, const std::string& path, double timeout) {
    Measured out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.crashed = true;
        return out;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max = 6ull << 30;
        setrlimit(RLIMIT_AS, &lim);
        const double t0 = benchsupport::now();
        const Outcome o = step.run(m, path);
        const double t1 = benchsupport::now();
        char line[1024];
        std::snprintf(line, sizeof line, "%d %d %.6f %.3f %.3f %s", int(o.kind), int(o.expected),
                      o.seconds >= 0 ? o.seconds : t1 - t0,
                      o.peak_mib >= 0 ? o.peak_mib : benchsupport::peakRssMiB(), o.gap_ms,
                      o.what.substr(0, 800).c_str());
        const ssize_t n = write(fds[1], line, std::strlen(line));
        (void)n;
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        out.crashed = true;
        return out;
    }
    const double start = benchsupport::now();
    int status = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (benchsupport::now() - start > timeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            out.timed_out = true;
            out.seconds = benchsupport::now() - start;
            break;
        }
        usleep(5000);
    }
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    close(fds[0]);
    if (out.timed_out) return out;
    int kind = 0, expected = 0, used = 0;
    double secs = 0, peak = 0, gap = -1;
    if (!WIFEXITED(status) ||
        std::sscanf(text.c_str(), "%d %d %lf %lf %lf %n", &kind, &expected, &secs, &peak, &gap, &used) < 5) {
        out.crashed = true;
        return out;
    }
    out.outcome.kind = Outcome::Kind(kind);
    out.outcome.expected = expected != 0;
    out.outcome.what = text.substr(std::size_t(used));
    out.seconds = secs;
    out.peak_mib = peak;
    out.gap_ms = gap;
    return out;
}

// One line of the table; returns whether the outcome was not the expected one. `target` is
// what the last column says of the targets ("" when the step has none).
bool print_row(const std::string& name, const Step& step, double written, const Measured& r,
               const std::string& target) {
    const bool bad = r.timed_out || r.crashed || !r.outcome.expected;
    const std::string what = r.timed_out ? "TIMEOUT" : r.crashed ? "CRASHED" : r.outcome.what;
    char gap[32] = "-";
    if (r.gap_ms >= 0) std::snprintf(gap, sizeof gap, "%.0f", r.gap_ms);
    std::printf("%-38s %-15s %7.2f %8.3f %9.1f %7s  %-3s %-14s %s\n", name.substr(0, 38).c_str(), step.name,
                written, r.seconds, r.peak_mib, gap, bad ? "NO" : "yes",
                target.empty() ? "-" : target.c_str(), what.c_str());
    std::fflush(stdout);
    return bad;
}

bool legitimatelyHuge(const std::string& name) {
    return name.rfind("rows_1048576x1", 0) == 0 || name.rfind("cols_16384x10", 0) == 0;
}

int misses = 0;

// A hostile workbook: every step within 5 s and 2 GiB.
std::string hostileTarget(const Measured& r) {
    std::string miss;
    if (r.timed_out || r.seconds > 5) miss += " >5s";
    if (r.peak_mib > 2048) miss += " >2GiB";
    if (!miss.empty()) ++misses;
    return miss.empty() ? "ok" : "MISS" + miss;
}

// A legitimately huge workbook: a window step within 3x the reader's time and memory ("t2.1x
// m1.4x"). The memory compared is the window's peak above an idle window program's (Qt's own),
// against the reader's whole peak.
std::string hugeTarget(const Measured& r, const Measured& reader, double idlePeak) {
    if (reader.seconds <= 0 || reader.peak_mib <= 0) return "";
    const double t = r.seconds / reader.seconds;
    const double mem = std::max(0.0, r.peak_mib - idlePeak) / reader.peak_mib;
    char buf[96];
    const bool miss = t > 3 || mem > 3 || r.timed_out;
    if (miss) ++misses;
    std::snprintf(buf, sizeof buf, "%s t%.1fx m%.1fx", miss ? "MISS" : "ok", t, mem);
    return buf;
}

// A folder: no pause between two event-loop turns over 200 ms.
std::string folderTarget(const Measured& r) {
    if (r.gap_ms < 0) return "";
    const bool miss = r.gap_ms > 200 || r.timed_out;
    if (miss) ++misses;
    return miss ? "MISS >200ms" : "ok";
}

}  // namespace

int main(int argc, char** argv) {
    hostile::Scale scale = hostile::Scale::Full;
    bool keep = false;
    double timeout = 60;
    std::vector<std::string> filters;
    std::string stepFilter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") scale = hostile::Scale::Small;
        else if (a == "--step" && i + 1 < argc) stepFilter = argv[++i];
        else if (a == "--keep") keep = true;
        else if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
        else filters.push_back(a);
    }
    std::string tmplText = benchsupport::tempFolder() + "/bench_hostile_XXXXXX";
    char* tmpl = tmplText.data();
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    hostile::write_secret(dir);
    // An idle window program: the three windows shown, nothing read (Qt's own memory).
    const Step idle{"win:idle", [](const hostile::Member&, const std::string&) {
                        ensureApplication();
                        Win2biaoFind a;
                        WinDuobiao b;
                        WinXlsHebing c;
                        for (QWidget* w : {static_cast<QWidget*>(&a), static_cast<QWidget*>(&b),
                                           static_cast<QWidget*>(&c)})
                            w->show();
                        QApplication::processEvents();
                        Outcome o;
                        o.what = "three windows shown";
                        return o;
                    }};
    const Measured idleRun = run_child(idle, hostile::Member{}, dir, timeout);
    std::printf(
        "# hostile workbooks in %s; peak = the child process's high-water mark (RSS); an idle window\n"
        "# program (three windows shown) peaks at %.1f MiB; gap_ms = the longest pause between two\n"
        "# event-loop turns during a window step; log refresh pause %d ms\n",
        dir.c_str(), idleRun.peak_mib, ui::LogPane::pauseMs());
    std::printf("%-38s %-15s %7s %8s %9s %7s  %-3s %-14s %s\n", "workbook", "step", "write_s", "wall_s",
                "peak_MiB", "gap_ms", "exp", "target", "outcome");
    int unexpected = 0;
    for (const hostile::Member& m : hostile::members(scale, dir)) {
        bool wanted = filters.empty();
        for (const std::string& f : filters) wanted |= m.name.find(f) != std::string::npos;
        if (!wanted) continue;
        const std::string path = dir + "/" + m.name;
        const double w0 = benchsupport::now();
        if (!m.write(path)) {
            std::printf("%-38s could not be written\n", m.name.c_str());
            ++unexpected;
            continue;
        }
        const double written = benchsupport::now() - w0;
        Measured reader;
        for (const Step& step : kSteps) {
            if (std::string(step.name) != "open_workbook" &&
                std::string(step.name).find(stepFilter) == std::string::npos)
                continue;
            const Measured r = run_child(step, m, path, timeout);
            if (r.outcome.kind == Outcome::Skipped) continue;
            if (std::string(step.name) == "open_workbook") reader = r;
            const bool window = std::string(step.name).rfind("win:", 0) == 0;
            const std::string target = !legitimatelyHuge(m.name) ? hostileTarget(r)
                                       : window                  ? hugeTarget(r, reader, idleRun.peak_mib)
                                                                 : "";
            unexpected += print_row(m.name, step, written, r, target);
        }
        if (!keep) std::filesystem::remove(path);
    }
    // Folders: the awkward names, 5,000 small workbooks (fewer with --small); the peers'
    // folders of the extraction and merge benchmarks (left out with a note when missing).
    struct Folder {
        hostile::Member m;
        std::string path;
        double written = 0;
    };
    std::vector<Folder> folders;
    auto folderWanted = [&](const std::string& name) {
        bool wanted = filters.empty();
        for (const std::string& f : filters) wanted |= name.find(f) != std::string::npos;
        return wanted;
    };
    const int count = scale == hostile::Scale::Full ? 5000 : 200;
    if (folderWanted("odd_names")) {
        Folder f;
        f.path = dir + "/odd_names";
        std::filesystem::create_directory(f.path);
        f.m.name = "odd_names_x" + std::to_string(count) + "/";
        f.m.expect.rows = count;  // the number of workbooks
        const double w0 = benchsupport::now();
        const bool written = hostile::write_odd_names_folder(f.path, count).size() == std::size_t(count);
        f.written = benchsupport::now() - w0;
        if (written) {
            folders.push_back(f);
        } else {
            std::printf("%-38s could not be written\n", f.m.name.c_str());
            ++unexpected;
        }
    }
    if (folderWanted("peers_extract")) {
        const double w0 = benchsupport::now();
        if (peerfolders::prepareExtractTree()) {
            Folder f;
            f.path = peerfolders::extractTree();
            f.m.name = "peers_extract_tree_x" + std::to_string(peerfolders::kExtractWorkbooks) + "/";
            f.m.expect.rows = peerfolders::kExtractWorkbooks;
            f.written = benchsupport::now() - w0;
            folders.push_back(f);
        } else {
            std::printf("# the extraction benchmark's tree is missing (see above): left out\n");
        }
    }
    if (folderWanted("peers_merge")) {
        const std::string merge = peerfolders::mergeFolder();
        if (!merge.empty()) {
            Folder f;
            f.path = merge;
            f.m.name = "peers_merge_x300/";
            f.m.expect.rows = 300;
            folders.push_back(f);
        } else {
            std::printf("# the merge benchmark's folder is missing (see above): left out\n");
        }
    }
    for (const Folder& f : folders)
        for (const Step& step : kFolderSteps) {
            if (std::string(step.name).find(stepFilter) == std::string::npos) continue;
            const Measured r = run_child(step, f.m, f.path, timeout);
            if (r.outcome.kind == Outcome::Skipped) continue;
            unexpected += print_row(f.m.name, step, f.written, r, folderTarget(r));
        }
    if (!keep) std::filesystem::remove_all(dir);
    std::printf("# %d unexpected outcome(s), %d target(s) missed\n", unexpected, misses);
    return unexpected == 0 ? 0 : 2;
}
