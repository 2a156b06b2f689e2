// The signals that end the program, on POSIX systems. The handler only writes the signal's
// number into a pipe (nothing else is safe inside a handler); a thread of its own reads it,
// removes the temporaries of the saves under way and ends the process with the signal's default
// action. The signals stay unblocked everywhere: a program started from here (the desktop's
// viewer of the tutorial) gets the usual signals, and the handler itself is reset by exec.
#include "sheet/platform_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "sheet/writer.h"

namespace sheet {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe from the handler to the thread that acts on the signal, and the process that set
// them up: a child forked from it has no such thread (until it runs another program, which
// resets the handler).
int g_pipe[2] = {-1, -1};
pid_t g_owner = 0;

extern "C" void on_end_signal(int sig) {
    const int saved = errno;
    if (::getpid() != g_owner) {
        // A forked child: ended by the signal as it would have been (delivered once the
        // handler returns).
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    } else {
        const unsigned char number = static_cast<unsigned char>(sig);
        const ssize_t ignored = ::write(g_pipe[1], &number, 1);  // a full pipe has a signal already
        (void)ignored;
    }
    errno = saved;
}

// The temporaries removed, the process ends as the signal ends it.
[[noreturn]] void end_as_signalled(int sig) {
    remove_unfinished_saves();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(sig, &plain, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: the default action of each of the signals ends the process
}

void wait_for_end_signal() {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(g_pipe[0], &number, 1);
        if (n == 1) end_as_signalled(number);
        if (n < 0 && errno == EINTR) continue;
        return;  // the pipe failed: the signals are handled no further
    }
}

}  // namespace

void end_saves_with_signals() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;  // the signals keep their default action
    // The handler never waits: once a signal is in the pipe, the process is ending anyway.
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    g_owner = ::getpid();
    try {
        std::thread(wait_for_end_signal).detach();
    } catch (...) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        return;
    }
    for (const int sig : kEndSignals) {
        struct sigaction before {};
        if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = on_end_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

std::string end_own_process() {
    if (::kill(::getpid(), SIGTERM) != 0) return std::string("kill(SIGTERM): ") + std::strerror(errno);
    struct timespec pause {
        1, 0
    };
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
    if (::kill(::getpid(), SIGKILL) != 0) return std::string("kill(SIGKILL): ") + std::strerror(errno);
    return {};
}

}  // namespace sheet
