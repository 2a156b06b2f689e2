#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command.h"

namespace sheettool {
namespace {
struct Entry {
    const char* usage;
    Handler handler;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}
}  // namespace

Register::Register(const char* name, const char* usage, Handler h) { registry()[name] = {usage, h}; }

int cannot_read(const std::string& file, const sheet::OpenResult& r) {
    std::fprintf(stderr, "%s: %s%s%s%s\n", file.c_str(), r.message.c_str(), r.detail.empty() ? "" : " (",
                 r.detail.c_str(), r.detail.empty() ? "" : ")");
    return kExitUnreadable;
}

}  // namespace sheettool

int main(int argc, char** argv) {
    using namespace sheettool;
    if (argc < 2 || registry().find(argv[1]) == registry().end()) {
        std::fprintf(stderr, "usage: sheettool COMMAND [ARGS]\n");
        for (const auto& [name, e] : registry()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage);
        std::fprintf(stderr,
                     "exit status: 0 done; %d the file cannot be read (the reason on standard error); "
                     "%d wrong arguments\n",
                     kExitUnreadable, kExitUsage);
        return kExitUsage;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return registry()[argv[1]].handler(args);
}
