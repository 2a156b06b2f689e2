#include "sheet/file_id.h"

#include <sys/stat.h>

namespace sheet {

FileId file_id(const std::string& path) {
    FileId id;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.valid = true;
    return id;
}

bool same_file(const std::string& a, const std::string& b) { return file_id(a) == file_id(b); }

}  // namespace sheet
