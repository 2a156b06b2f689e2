// Shared helpers for the benchmark programs.
#pragma once

#include <string>

namespace benchsupport {
// Peak resident set size of this process so far, in MiB.
double peakRssMiB();
// Current resident set size, in MiB.
double currentRssMiB();
// Monotonic seconds.
double now();
// $PEERDATA or /tmp/peerdata
std::string peerData();
// The system's temporary folder: $TMPDIR, or /tmp.
std::string tempFolder();
// CPU seconds (user + system) of this process so far: on a busy machine the wall time also
// holds the time spent waiting for a core.
double cpuSeconds();
// A file's bytes (empty when it cannot be read).
std::string readFile(const std::string& path);
// Writes the bytes as the file; false when that fails.
bool writeFile(const std::string& path, const std::string& data);

// The wall and CPU seconds a step took.
struct Span {
    double wall = 0, cpu = 0;
};
template <class F>
Span timed(F&& f) {
    const double w0 = now(), c0 = cpuSeconds();
    f();
    return {now() - w0, cpuSeconds() - c0};
}
}  // namespace benchsupport
