/*
 * Splits a command's arguments into one required file name and an optional password; the last
 * --password wins, and a second file name or a missing password text gives false.
 */
#include "command.h"

namespace sheettool {

bool file_and_password(const std::vector<std::string>& args, std::string& file, std::string& password) {
    file.clear();
    password.clear();
    bool have_file = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password") {
            if (i + 1 >= args.size()) return false;
            password = args[++i];
        } else if (!have_file) {
            file = args[i];
            have_file = true;
        } else {
            return false;
        }
    }
    return have_file;
}

}  // namespace sheettool
