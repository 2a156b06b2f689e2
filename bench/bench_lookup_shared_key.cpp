// Two tables whose key column is empty in every row, so that every row of A shares its key
// with every row of B: 40,000 x 40,000 rows by default (--rows N for another size). The
// lookup under each policy and the comparison run through the verbs as a script runs them
// (tables read from their workbooks, result written), the duplicate check of the window on
// the keys of A, and the reading of both tables alone for the floor; then the lookup under
// All on 1,000 x 1,000 such rows, whose 1,000,001 result rows still fit a worksheet. Each case runs in a child
// process of its own, so that its peak resident memory (the child's ru_maxrss) is its own; the
// child's address space is capped (--limit-gib G, 16 by default) so that a case that would take
// all the machine's memory ends in an allocation failure instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "bench_support.h"
#include "sheet/text.h"
#include "sheet/writer.h"
#include "tools/lookup/compare.h"

using sheet::CellValue;

namespace {

struct Setup {
    int rows = 40000;
    double limitGiB = 16;
    std::string dir, a, b;
    static constexpr int kFittingRows = 1000;
    std::string fittingA, fittingB;  // kFittingRows each
};

// A: 键 (empty), 编号; B: 键 (empty), 姓名, 电话. Labels in row 1, data from row 2.
bool writeTables(const std::string& pathA, const std::string& pathB, int rows) {
    sheet::RowList a, b;
    a.push_back({CellValue::text("键"), CellValue::text("编号")});
    b.push_back({CellValue::text("键"), CellValue::text("姓名"), CellValue::text("电话")});
    for (int i = 1; i <= rows; ++i) {
        a.push_back({CellValue(), CellValue::text("a" + std::to_string(i))});
        b.push_back(
            {CellValue(), CellValue::text("n" + std::to_string(i)), CellValue::integer(13900000000 + i)});
    }
    std::string error;
    if (!sheet::save_xlsx(pathA, a, &error) || !sheet::save_xlsx(pathB, b, &error)) {
        std::fprintf(stderr, "cannot write the tables: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The last line a verb wrote to its error stream (its outcome or its refusal).
std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Runs a verb; its exit code and the last line of its log.
std::string verb(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int rc = batch::run(args, out, err);
    return "exit " + std::to_string(rc) + ": " + lastLine(err.str());
}

std::string lookup(const std::string& a, const std::string& b, const std::string& dir, const char* policy) {
    return verb({"lookup", a, b, "--a-key", "键", "--b-key", "键", "--return", "姓名,电话", "--policy",
                 policy, "--a-rows", "1,2", "--b-rows", "1,2", "-o", dir + "/result_" + policy + ".xlsx"});
}

std::string compare(const Setup& s) {
    return verb(
        {"compare", s.a, s.b, "--key", "键", "--a-rows", "1,2", "--b-rows", "1,2", "-o", s.dir + "/four"});
}

sheet::RowList load(const std::string& path) {
    std::string error;
    return twotable::load_table(path, 1, 2, &error);
}

std::string readBoth(const Setup& s) {
    const sheet::RowList a = load(s.a), b = load(s.b);
    return "rows A " + std::to_string(a.size()) + ", B " + std::to_string(b.size()) + " (labels included)";
}

// The window's duplicate check on A's key column: the keys of the rows as shown, their groups.
std::string duplicates(const Setup& s) {
    const sheet::RowList a = load(s.a);
    const twotable::CellTexts texts = [&a](int r, int c, std::string& out) {
        out.clear();
        const sheet::Row& row = a[std::size_t(r) + 1];
        if (std::size_t(c) < row.size()) sheet::append_text_of(out, row[std::size_t(c)]);
    };
    const auto groups = twotable::duplicate_groups(
        twotable::row_keys(int(a.size()) - 1, {"键"}, twotable::label_map(a), texts));
    std::size_t rows = 0;
    for (const auto& g : groups) rows += g.rows.size();
    return std::to_string(groups.size()) + " repeated key(s) over " + std::to_string(rows) + " rows";
}

struct Case {
    const char* name;
    std::function<std::string(const Setup&)> run;
};

// Runs one case in a child process and prints its outcome, wall and CPU time and peak memory.
void runChild(const Setup& s, const Case& c) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return;
    std::fflush(stdout);
    const double t0 = benchsupport::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = rlim_t(s.limitGiB * 1024 * 1024 * 1024);
        setrlimit(RLIMIT_AS, &cap);
        std::string outcome;
        try {
            outcome = c.run(s);
        } catch (const std::exception& e) {
            outcome = std::string("exception: ") + e.what();
        }
        const ssize_t written = write(pipeFd[1], outcome.data(), outcome.size());
        (void)written;
        _exit(0);
    }
    close(pipeFd[1]);
    std::string outcome;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) outcome.append(buf, std::size_t(n));
    close(pipeFd[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double wall = benchsupport::now() - t0;
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (WIFSIGNALED(status)) outcome += " [ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    std::printf("%-20s %7.2f s wall %8.2f s CPU  peak %8.0f MiB  %s\n", c.name, wall, cpu,
                double(ru.ru_maxrss) / 1024.0, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Setup s;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc) s.rows = std::atoi(argv[++i]);
        else if (arg == "--limit-gib" && i + 1 < argc) s.limitGiB = std::atof(argv[++i]);
        else only.push_back(arg);
    }
    std::string pattern = benchsupport::tempFolder() + "/bench_shared_key_XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    s.dir = pattern;
    s.a = s.dir + "/A.xlsx";
    s.b = s.dir + "/B.xlsx";
    s.fittingA = s.dir + "/A1000.xlsx";
    s.fittingB = s.dir + "/B1000.xlsx";

    const Case cases[] = {
        {"read A and B", readBoth},
        {"lookup first", [](const Setup& x) { return lookup(x.a, x.b, x.dir, "first"); }},
        {"lookup last", [](const Setup& x) { return lookup(x.a, x.b, x.dir, "last"); }},
        {"lookup all", [](const Setup& x) { return lookup(x.a, x.b, x.dir, "all"); }},
        {"compare", compare},
        {"duplicates of A", duplicates},
        {"lookup all 1000x1000", [](const Setup& x) { return lookup(x.fittingA, x.fittingB, x.dir, "all"); }},
    };
    // The tables are written by a child as well: this process stays small, and each case's
    // child starts from its size.
    runChild(s, {"write A and B", [](const Setup& x) {
                     const bool ok = writeTables(x.a, x.b, x.rows) &&
                                     writeTables(x.fittingA, x.fittingB, Setup::kFittingRows);
                     return ok ? "written" : "failed";
                 }});
    std::printf("%d rows in A and in B, every key empty; this process %.0f MiB when a case starts\n", s.rows,
                benchsupport::currentRssMiB());
    for (const Case& c : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        runChild(s, c);
    }
    std::error_code ec;
    std::filesystem::remove_all(s.dir, ec);
    return 0;
}
