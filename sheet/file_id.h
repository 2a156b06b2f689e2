// Which file a path names, whatever its spelling: "a/../b.xlsx", a link and the file it points
// to, or two links to one file are the same file. Used to keep a job from writing its result
// over one of its own inputs, and a folder walk from entering one folder twice.
#pragma once

#include <cstdint>
#include <string>

namespace sheet {

// A file's identity on its disk: device and inode here (the volume serial number and file
// index on Windows). Links are followed.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;  // false: the path names nothing that exists (or cannot be asked)

    bool operator==(const FileId& o) const { return valid && o.valid && device == o.device && inode == o.inode; }
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

FileId file_id(const std::string& path);

// Whether both paths name one and the same existing file (or folder).
bool same_file(const std::string& a, const std::string& b);

}  // namespace sheet
