/*
 * Runs the sub-command named by the first argument and returns its handler's result as the exit
 * status. The commands' static Register objects fill one shared table during start-up, so main
 * only has to look the name up.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "sheet/platform.h"

namespace sheettool {
namespace {
struct Entry {
    const char* usage;
    Handler handler;
};
// Built on first use, so registering works in whatever order the source files' static objects are
// constructed.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}
}  // namespace

// A name registered twice keeps the later entry.
Register::Register(const char* name, const char* usage, Handler h) { registry()[name] = {usage, h}; }

int cannot_read(const std::string& file, const sheet::OpenResult& r) {
    std::fprintf(stderr, "%s: %s%s%s%s\n", file.c_str(), r.message.c_str(), r.detail.empty() ? "" : " (",
                 r.detail.c_str(), r.detail.empty() ? "" : ")");
    return kExitUnreadable;
}

}  // namespace sheettool

int main(int argc, char** argv) {
    using namespace sheettool;
    sheet::platform::prepare_console();
    std::vector<std::string> args = sheet::platform::arguments(argc, argv);
    if (args.empty() || registry().find(args[0]) == registry().end()) {
        std::fprintf(stderr, "usage: sheettool COMMAND [ARGS]\n");
        // The map is ordered, so commands are listed by name.
        for (const auto& [name, e] : registry()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage);
        std::fprintf(stderr,
                     "exit status: 0 done; %d the file cannot be read (the reason on standard error); "
                     "%d wrong arguments\n",
                     kExitUnreadable, kExitUsage);
        return kExitUsage;
    }
    const std::string command = args[0];
    // Handlers get only what follows the command name.
    args.erase(args.begin());
    return registry()[command].handler(args);
}
