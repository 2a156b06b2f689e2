/*
 * Decides whether two paths reach the same file by comparing what platform::identity reports for
 * them, not their spelling. An identity that could not be had is marked not valid and equals
 * nothing, itself included, so two missing paths do not count as one file.
 */
#include "sheet/file_id.h"

#include "sheet/platform.h"

namespace sheet {

FileId file_id(const std::string& path) {
    FileId id;
    id.valid = platform::identity(path, id.device, id.inode);
    return id;
}

bool same_file(const std::string& a, const std::string& b) { return file_id(a) == file_id(b); }

const std::string* same_file_among(const std::string& output, const std::vector<std::string>& inputs) {
    const FileId out = file_id(output);
    if (!out.valid) return nullptr;  // a new file is nobody's input
    for (const std::string& in : inputs)
        if (file_id(in) == out) return &in;
    return nullptr;
}

std::string output_is_input_text(std::string_view output, std::string_view input) {
    std::string text = "输出文件[";
    text += output;
    text += "]就是输入文件[";
    text += input;
    text += "]：输入的文件只读取，不能被结果替换。请另选输出文件。";
    return text;
}

}  // namespace sheet
