// Walking a folder tree the way both folder tools list workbooks: a folder's own files first,
// in the order the file system lists them (unsorted), then each sub-folder in listing order,
// depth first. Links to folders are not followed; a folder that cannot be listed is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sheet {

// Names are kept as the file system gave them, byte for byte: a name that is not UTF-8 (one
// copied from another system, say) still opens by its path. Show it with readable_name().
struct FoundFile {
    std::string path;  // the containing folder's path joined with the name by '/'
    std::string name;  // bare file name
};

// Calls on_file for every file (not folder) of the tree, in walk order.
void walk_folder(const std::string& root, const std::function<void(const FoundFile&)>& on_file);

// A file name or path as UTF-8 text to show: valid UTF-8 stays as it is; every byte that is
// not part of a UTF-8 character shows as \xHH (two upper-case hex digits), so two names that
// differ only in such bytes still look different.
std::string readable_name(std::string_view bytes);

}  // namespace sheet
