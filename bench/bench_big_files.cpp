// bench_big_files: what opening very large files costs, in memory and time. Each case runs in
// a child process of its own, so that one case's peak does not hide in another's; the peak is
// the child's maximum resident set (wait4's ru_maxrss), the time the wall-clock time of its
// opens. The files are made at run time in a temporary folder, removed at the end:
//
// - a 3 GiB file of zeros named .xls (a sparse file: it takes no disk space), as a copy gone
//   wrong or a disk image leaves one in a folder of workbooks;
// - two such files opened at once, on two threads (the folder tools read several workbooks
//   side by side);
// - comma-separated text of about 200 MB saved as .xls, in UTF-8 and in GB18030, as systems
//   export a year of records.
//
// Usage: bench_big_files [MB of the text files, default 200]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sheet/workbook.h"

namespace {

constexpr std::uint64_t kZeroFile = 3ull << 30;
constexpr int kCols = 20;

bool sparse_file(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && ok;
}

// The text of cell (r, c): identity numbers kept as text, names, amounts, dates, counts. The
// name is 用户 in the encoding the file is written in.
std::string cell(int r, int c, const std::string& user) {
    switch (c % 5) {
    case 0: return "1101011990" + std::to_string(10000000 + r * 7 + c);
    case 1: return user + std::to_string(r);
    case 2: return std::to_string(r % 1000) + "." + std::to_string(c % 10) + "5";
    case 3: return "2023-03-" + std::to_string(10 + r % 18);
    default: return std::to_string(r * kCols + c);
    }
}

// Comma-separated rows up to about `bytes`, written a megabyte at a time; the rows written.
int write_text(const std::string& path, std::uint64_t bytes, const std::string& user) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::string buf;
    std::uint64_t written = 0;
    int rows = 0;
    while (written < bytes) {
        for (int c = 0; c < kCols; ++c) {
            if (c) buf += ',';
            buf += cell(rows, c, user);
        }
        buf += "\r\n";
        ++rows;
        if (buf.size() >= (1u << 20)) {
            written += buf.size();
            if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) rows = -1;
            buf.clear();
            if (rows < 0) break;
        }
    }
    if (rows >= 0 && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) rows = -1;
    if (std::fclose(f) != 0) rows = -1;
    return rows;
}

struct Outcome {
    bool ok = false;
    std::string what;  // the sheet's shape, or the reason it was refused
};

Outcome open_one(const std::string& path) {
    const sheet::OpenResult r = sheet::open_workbook(path);
    Outcome o;
    o.ok = r.ok();
    if (!r.ok()) o.what = "refused: " + r.message;
    else if (r.book->sheets.empty()) o.what = "no sheet";
    else o.what = std::to_string(r.book->sheets[0].rows()) + " x " + std::to_string(r.book->sheets[0].cols());
    return o;
}

// Runs the case in a child process; prints its outcome, wall time and peak memory.
void run_case(const char* name, const std::function<std::string()>& work) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::printf("%-44s cannot fork\n", name);
        return;
    }
    if (pid == 0) {
        ::close(pipefd[0]);
        const double t0 = benchsupport::now();
        std::string line = work();
        char tail[64];
        std::snprintf(tail, sizeof tail, "\t%.2f", benchsupport::now() - t0);
        line += tail;
        const ssize_t n = ::write(pipefd[1], line.data(), line.size());
        (void)n;
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string line;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, std::size_t(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    struct rusage ru {};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {}
    const std::size_t tab = line.rfind('\t');
    const std::string what = tab == std::string::npos ? "(ended without an answer)" : line.substr(0, tab);
    const std::string secs = tab == std::string::npos ? "-" : line.substr(tab + 1);
    std::printf(
        "%-44s %8s s  peak %7.0f MiB  %s%s\n", name, secs.c_str(), double(ru.ru_maxrss) / 1024.0,
        what.c_str(),
        WIFSIGNALED(status) ? (" [killed by signal " + std::to_string(WTERMSIG(status)) + "]").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t text_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    char tmpl[4096];
    std::snprintf(tmpl, sizeof tmpl, "%s/bench_big_files_XXXXXX", benchsupport::tempFolder().c_str());
    if (!::mkdtemp(tmpl)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string zeros1 = dir + "/zeros1.xls", zeros2 = dir + "/zeros2.xls";
    const std::string utf8 = dir + "/export_utf8.xls", gb = dir + "/export_gb18030.xls";
    int status = 0;
    const int utf8_rows = write_text(utf8, text_mb << 20, "\xE7\x94\xA8\xE6\x88\xB7");
    const int gb_rows = write_text(gb, text_mb << 20, "\xD3\xC3\xBB\xA7");
    if (!sparse_file(zeros1, kZeroFile) || !sparse_file(zeros2, kZeroFile) || utf8_rows < 0 || gb_rows < 0) {
        std::fprintf(stderr, "cannot write the files in %s\n", dir.c_str());
        status = 1;
    } else {
        std::printf("%-44s %10s  %17s  %s\n", "case", "time", "peak memory", "outcome");
        run_case("3 GiB of zeros named .xls", [&] { return open_one(zeros1).what; });
        run_case("two of them at once, two threads", [&] {
            Outcome a, b;
            std::thread other([&] { b = open_one(zeros2); });
            a = open_one(zeros1);
            other.join();
            return a.what + " | " + b.what;
        });
        run_case(("comma-separated UTF-8, " + std::to_string(text_mb) + " MiB").c_str(),
                 [&] { return open_one(utf8).what; });
        run_case(("comma-separated GB18030, " + std::to_string(text_mb) + " MiB").c_str(),
                 [&] { return open_one(gb).what; });
    }
    for (const std::string& p : {zeros1, zeros2, utf8, gb}) std::remove(p.c_str());
    ::rmdir(dir.c_str());
    return status;
}
