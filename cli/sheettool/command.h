// sheettool: a diagnostic command-line companion. Every sub-command registers itself from its
// own source file in this folder.
#pragma once

#include <string>
#include <vector>

namespace sheettool {

using Handler = int (*)(const std::vector<std::string>& args);

struct Register {
    Register(const char* name, const char* usage, Handler h);
};

// JSON string literal of a UTF-8 text (invalid bytes become U+FFFD).
std::string json_string(const std::string& utf8);
// Parses one JSON string literal (the whole line); false when it is not one.
bool parse_json_string(const std::string& line, std::string& out);

}  // namespace sheettool
