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
}  // namespace benchsupport
