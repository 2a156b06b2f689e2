// sheettool normalise: each input line is a JSON string; prints the JSON string of its
// normalised text, or null for a line that is not a JSON string.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "sheet/value.h"

namespace {

// Reads f in large blocks and calls fn for each line (without its line feed).
template <class Fn>
void for_each_line(std::FILE* f, Fn fn) {
    std::vector<char> block(1 << 20);
    std::string line;
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
        const char* p = block.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl) {
                line.append(p, end);
                break;
            }
            line.append(p, nl);
            fn(line);
            line.clear();
            p = nl + 1;
        }
    }
    if (!line.empty()) fn(line);
}

int run(const std::vector<std::string>&) {
    std::string out;
    out.reserve(1 << 20);
    std::string text;
    bool ok = true;
    for_each_line(stdin, [&](const std::string& line) {
        if (sheettool::parse_json_string(line, text))
            out += sheettool::json_string(sheet::normalised_text(sheet::CellValue::text(text)));
        else
            out += "null";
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
