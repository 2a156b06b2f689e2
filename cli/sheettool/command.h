// sheettool: a diagnostic command-line companion. Every sub-command registers itself from its
// own source file in this folder.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/workbook.h"

namespace sheettool {

using Handler = int (*)(const std::vector<std::string>& args);

struct Register {
    Register(const char* name, const char* usage, Handler h);
};

// The arguments "[--password TEXT] FILE" (in any order): false when they are not that. The
// password opens an encrypted workbook (for tests and scripts).
bool file_and_password(const std::vector<std::string>& args, std::string& file, std::string& password);

// Exit statuses of every command: 0 done, 1 the file cannot be read (the reason on standard
// error), 2 the arguments are wrong.
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUsage = 2;

// A workbook that cannot be read: its reason (and the technical detail) on standard error,
// "FILE: reason (detail)"; returns kExitUnreadable.
int cannot_read(const std::string& file, const sheet::OpenResult& r);

// JSON string literal of a UTF-8 text (invalid bytes become U+FFFD).
std::string json_string(const std::string& utf8);
// Parses one JSON string literal (the whole line); false when it is not one.
bool parse_json_string(const std::string& line, std::string& out);

// Reads f in large blocks and calls fn for each line (without its line feed); a last line
// without a line feed counts too.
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

}  // namespace sheettool
