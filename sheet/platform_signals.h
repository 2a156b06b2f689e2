// How the program ends when it is told to from outside, and how it ends itself at once: the
// one place that speaks to the operating system about it. Here POSIX signals; a Windows build
// supplies this file's functions from a file of its own (a console control handler in place of
// the signals, TerminateProcess in place of kill).
#pragma once

#include <string>

namespace sheet {

// From now on, the signals that end the program from outside (SIGINT: an interrupt from the
// terminal; SIGTERM: the user or the system ending it; SIGHUP: its terminal gone) first remove
// the temporaries of the saves under way (remove_unfinished_saves, sheet/writer.h), then end
// the program as the signal ends it: the exit status still names the signal. The files the
// saves were to replace stay as they were. A signal the program was started with ignored (as
// nohup starts it) stays ignored. Call once, first thing in main.
void end_saves_with_signals();

// Asks the system to end this process as its terminate signal ends it and, should it still run
// a second later, kills it. Returns only when the process outlived that: with the refusal
// ("kill(SIGTERM): Operation not permitted"), or empty when the system refused nothing.
std::string end_own_process();

}  // namespace sheet
