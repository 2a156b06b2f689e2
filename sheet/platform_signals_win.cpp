// How the program ends from outside on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, the console window closed, the user logging off, the system shutting down) in
// place of the signals. The system runs the handler on a thread of its own, where the
// temporaries of the saves under way are removed before the process ends with the exit code
// that Ctrl+C gives (STATUS_CONTROL_C_EXIT). A console that ignores Ctrl+C (a program started
// so) sends it to no handler, as a signal ignored stays ignored. The windows have no console:
// they end through their own close.
#include "sheet/platform_signals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <string>

#include "sheet/writer.h"

namespace sheet {

namespace {

constexpr UINT kControlCExit = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        remove_unfinished_saves();
        // At once: no destructor or exit handler runs under the saves' threads.
        TerminateProcess(GetCurrentProcess(), kControlCExit);
        return TRUE;
    default: return FALSE;
    }
}

std::string system_message(DWORD e) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, e, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out = "error " + std::to_string(e);
    if (n > 0 && text) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        std::string message(std::size_t(len > 0 ? len : 0), '\0');
        if (len > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(n), message.data(), len, nullptr, nullptr);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        out = message;
    }
    if (text) LocalFree(text);
    return out;
}

}  // namespace

void end_saves_with_signals() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::string end_own_process() {
    if (!TerminateProcess(GetCurrentProcess(), 1)) return "TerminateProcess: " + system_message(GetLastError());
    return {};  // not reached: the process has ended
}

}  // namespace sheet
