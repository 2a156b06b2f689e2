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
// A word on the command line that the program does not know: nothing was done.
inline constexpr int kUnknownWord = 2;
// What the program says when it is started for its windows where no display is to be had.
inline constexpr const char* kNoDisplay =
    "没有可用的显示器，程序窗口无法打开：请在桌面上启动本程序。不需要窗口的命令（合并、比较、查找、提取）见 marrowin --help。\n";

// The program's version, as the build names it.
const char* version();

// Whether args (the process arguments after the program's name) are for run: a verb, help, the
// version, or a word the program does not know (which run refuses, without a window or a
// display). Not for run: no arguments, and Qt's own options (-style fusion, --platform xcb ...),
// which start the launcher window; what Qt leaves of those goes to run. The tutorial's words are
// told apart before this.
bool is_batch(const std::vector<std::string>& args);

// Runs a verb: args are the process arguments after the program's name ("merge", "FOLDER",
// "--template", ...). Log lines, refusals and failures go to err; with progress, a line that
// counts the workbooks (rewritten in place) too, for a terminal. Help goes to out.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false);

}  // namespace batch
