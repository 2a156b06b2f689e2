// sheettool text: each input line is a decimal literal; prints the text of the nearest
// double as a decimal value (85 -> 85.0, 1e16 -> 1e+16), or fail when it does not parse.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "sheet/value.h"

namespace {

int run(const std::vector<std::string>&) {
    std::string out;
    out.reserve(1 << 20);
    bool ok = true;
    sheettool::for_each_line(stdin, [&](const std::string& line) {
        double d;
        if (sheet::parse_number(line, d)) sheet::append_decimal_text(out, d);
        else out += "fail";
        out += '\n';
        if (out.size() >= (1 << 20)) {
            ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    });
    ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

const sheettool::Register reg("text", "< lines of decimal literals: the text of each as a decimal", run);

}  // namespace
