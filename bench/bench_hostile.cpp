// bench_hostile [--small] [--keep] [--timeout S] [NAME_PART ...]: writes each hostile workbook
// (tests/support/hostile.h, full scale unless --small) into a temporary folder and runs every
// step on it, each in a child process of its own, printing one line per (workbook, step): the
// outcome, whether it is the expected one, the wall time and the child's peak memory. Then
// the folder of 5,000 workbooks with awkward names, through the folder steps. NAME_PART picks
// the members whose names hold it ("odd_names" for the folder).
//
// Steps are a table: a step is a name and a function of the workbook's path that says what
// came of it. More steps (window operations, pauses between repaints) go into kSteps (and
// kFolderSteps for the folder); a step that only makes sense for some workbooks returns
// Skipped for the others.
//
// A step that runs past the time limit (default 60 s) is killed and shown as TIMEOUT. The
// child's address space is limited to 6 GiB so that a runaway reader cannot take the machine
// down; running into that limit shows as a failure, with the peak it reached.
// bench-links: sheet hostile_support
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

#include "bench_support.h"
#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/workbook.h"
#include "support/hostile.h"

namespace {

struct Outcome {
    enum Kind { Done, Failed, Skipped } kind = Done;
    std::string what;   // a short description: "ok 3x3", "TooLarge", ...
    bool expected = true;
    // A step that checks its result afterwards gives the figures of the work alone;
    // otherwise (< 0) the whole step is measured.
    double seconds = -1, peak_mib = -1;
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
             o.what += " " + std::to_string(r.book->sheets[0].rows()) + "x" + std::to_string(r.book->sheets[0].cols());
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
         const sheet::RowList t =
             sheet::GetLstDicMoban(path, 1, 2, false, 8, false, sheet::LabelledVariant::TwoTable, &error);
         Outcome o;
         o.kind = t.empty() ? Outcome::Failed : Outcome::Done;
         o.what = t.empty() ? "empty" : std::to_string(t.size()) + " rows";
         // Rows: the label row and the data rows, as many as the sheet has.
         o.expected = m.expect.error == sheet::OpenError::None ? !t.empty() && (m.expect.rows < 0 || int(t.size()) == m.expect.rows)
                                                             : t.empty();
         return o;
     }},
    // Capturing a merge template: the label row alone.
    {"GetXlsColumns",
     [](const hostile::Member& m, const std::string& path) {
         std::string error;
         const std::vector<std::string> labels = sheet::GetXlsColumns(path, 1, true, &error);
         Outcome o;
         o.kind = labels.empty() ? Outcome::Failed : Outcome::Done;
         o.what = std::to_string(labels.size()) + " labels";
         o.expected = m.expect.error == sheet::OpenError::None ? !labels.empty() : labels.empty();
         return o;
     }},
};

// Steps over a whole folder (the folder of awkward names): the same shape, the path being
// the folder's.
const std::vector<Step> kFolderSteps = {
    // Every workbook of the tree opened in walk order, as the folder tools go through them.
    {"walk+open_each",
     [](const hostile::Member& m, const std::string& dir) {
         int files = 0, ok = 0;
         sheet::walk_folder(dir, [&](const sheet::FoundFile& f) {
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
};

struct Measured {
    Outcome outcome;
    double seconds = 0, peak_mib = 0;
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
        std::snprintf(line, sizeof line, "%d %d %.6f %.3f %s", int(o.kind), int(o.expected),
                      o.seconds >= 0 ? o.seconds : t1 - t0, o.peak_mib >= 0 ? o.peak_mib : benchsupport::peakRssMiB(),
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
    double secs = 0, peak = 0;
    if (!WIFEXITED(status) || std::sscanf(text.c_str(), "%d %d %lf %lf %n", &kind, &expected, &secs, &peak, &used) < 4) {
        out.crashed = true;
        return out;
    }
    out.outcome.kind = Outcome::Kind(kind);
    out.outcome.expected = expected != 0;
    out.outcome.what = text.substr(std::size_t(used));
    out.seconds = secs;
    out.peak_mib = peak;
    return out;
}

// One line of the table; returns whether the outcome was not the expected one.
bool print_row(const std::string& name, const Step& step, double written, const Measured& r) {
    const bool bad = r.timed_out || r.crashed || !r.outcome.expected;
    const std::string what = r.timed_out ? "TIMEOUT" : r.crashed ? "CRASHED" : r.outcome.what;
    std::printf("%-40s %-15s %8.2f %9.3f %10.1f  %-8s %s\n", name.c_str(), step.name, written, r.seconds, r.peak_mib,
                bad ? "NO" : "yes", what.c_str());
    std::fflush(stdout);
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    hostile::Scale scale = hostile::Scale::Full;
    bool keep = false;
    double timeout = 60;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") scale = hostile::Scale::Small;
        else if (a == "--keep") keep = true;
        else if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
        else filters.push_back(a);
    }
    char tmpl[] = "/tmp/bench_hostile_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    hostile::write_secret(dir);
    std::printf("# hostile workbooks in %s; peak = the child process's high-water mark (RSS)\n", dir.c_str());
    std::printf("%-40s %-15s %8s %9s %10s  %-8s %s\n", "workbook", "step", "write_s", "wall_s", "peak_MiB", "expected",
                "outcome");
    int unexpected = 0;
    for (const hostile::Member& m : hostile::members(scale, dir)) {
        bool wanted = filters.empty();
        for (const std::string& f : filters) wanted |= m.name.find(f) != std::string::npos;
        if (!wanted) continue;
        const std::string path = dir + "/" + m.name;
        const double w0 = benchsupport::now();
        if (!m.write(path)) {
            std::printf("%-40s could not be written\n", m.name.c_str());
            ++unexpected;
            continue;
        }
        const double written = benchsupport::now() - w0;
        for (const Step& step : kSteps) {
            const Measured r = run_child(step, m, path, timeout);
            if (r.outcome.kind == Outcome::Skipped) continue;
            unexpected += print_row(m.name, step, written, r);
        }
        if (!keep) std::filesystem::remove(path);
    }
    // The folder of awkward names: 5,000 small workbooks (fewer with --small).
    bool folder_wanted = filters.empty();
    for (const std::string& f : filters) folder_wanted |= std::string("odd_names").find(f) != std::string::npos;
    if (folder_wanted) {
        const int count = scale == hostile::Scale::Full ? 5000 : 200;
        const std::string sub = dir + "/odd_names";
        std::filesystem::create_directory(sub);
        hostile::Member m;
        m.name = "odd_names_x" + std::to_string(count) + "/";
        m.expect.rows = count;  // the number of workbooks
        const double w0 = benchsupport::now();
        const bool written = hostile::write_odd_names_folder(sub, count).size() == std::size_t(count);
        const double w = benchsupport::now() - w0;
        if (!written) {
            std::printf("%-40s could not be written\n", m.name.c_str());
            ++unexpected;
        }
        for (const Step& step : kFolderSteps) {
            if (!written) break;
            const Measured r = run_child(step, m, sub, timeout);
            if (r.outcome.kind == Outcome::Skipped) continue;
            unexpected += print_row(m.name, step, w, r);
        }
    }
    if (!keep) std::filesystem::remove_all(dir);
    std::printf("# %d unexpected outcome(s)\n", unexpected);
    return unexpected == 0 ? 0 : 2;
}
