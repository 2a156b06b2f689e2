// Which file a path names, whatever its spelling: "a/../b.xlsx", a link and the file it points
// to, or two links to one file are the same file. Used to keep a job from writing its result
// over one of its own inputs, and a folder walk from entering one folder twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The first of the inputs that output names (the same file, whatever the spelling), or null.
// A job calls it before any work: its inputs are only read, and its result must never replace
// one of them.
const std::string* same_file_among(const std::string& output, const std::vector<std::string>& inputs);

// The refusal of such an output, naming both as shown (the caller makes them readable):
// "输出文件[…]就是输入文件[…]：输入的文件只读取，不能被结果替换。请另选输出文件。"
std::string output_is_input_text(std::string_view output, std::string_view input);

}  // namespace sheet
