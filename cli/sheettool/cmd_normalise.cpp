// sheettool normalise: each input line is a JSON string; prints the JSON string of its
// normalised text, or null for a line that is not a JSON string.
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
    std::string text;
    bool ok = true;
    sheettool::for_each_line(stdin, [&](const std::string& line) {
        if (sheettool::parse_json_string(line, text))
            out += sheettool::json_string(sheet::normalised_text(sheet::CellValue::text(text)));
        else out += "null";
        out += '\n';
        if (out.size() >= (1 << 20)) {
            ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    });
    ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

const sheettool::Register reg("normalise", "< lines of JSON strings: each one's normalised text", run);

}  // namespace
