// The batch verbs of the program: the three tools' jobs (merge, compare, lookup, extract,
// gather) run from a command line, for scripts and schedulers, through the same logic as the
// windows, so that a verb and a window given the same input write the same workbook. No
// window, no display: only QtCore is used.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace batch {

// Exit codes of a verb.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;  // bad input: the refusal's text on the error stream
inline constexpr int kFailed = 2;   // the job failed (e.g. the output could not be written)
// The result was written, but inputs were left out (workbooks that could not be read, folders
// that could not be entered), each named on the error stream.
inline constexpr int kLeftOut = 3;

// Whether args (the process arguments after the program's name) ask for a verb or for help,
// rather than the launcher window.
bool is_batch(const std::vector<std::string>& args);

// Runs a verb: args are the process arguments after the program's name ("merge", "FOLDER",
// "--template", ...). Log lines, refusals and failures go to err; with progress, a line that
// counts the workbooks (rewritten in place) too, for a terminal. Help goes to out.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false);

}  // namespace batch
