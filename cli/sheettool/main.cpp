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
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}
}  // namespace

Register::Register(const char* name, const char* usage, Handler h) { registry()[name] = {usage, h}; }

}  // namespace sheettool

int main(int argc, char** argv) {
    using namespace sheettool;
    sheet::platform::prepare_console();
    std::vector<std::string> args = sheet::platform::arguments(argc, argv);
    if (args.empty() || registry().find(args[0]) == registry().end()) {
        std::fprintf(stderr, "usage: sheettool COMMAND [ARGS]\n");
        for (const auto& [name, e] : registry()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage);
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    return registry()[command].handler(args);
}
