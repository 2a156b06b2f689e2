// Walking a folder tree the way both folder tools list workbooks: a folder's own files first,
// in the order the file system lists them (unsorted), then each sub-folder in listing order,
// depth first. Links to folders are not followed; a folder that cannot be listed is skipped.
#pragma once

#include <functional>
#include <string>

namespace sheet {

struct FoundFile {
    std::string path;  // the containing folder's path joined with the name by '/'
    std::string name;  // bare file name
};

// Calls on_file for every file (not folder) of the tree, in walk order.
void walk_folder(const std::string& root, const std::function<void(const FoundFile&)>& on_file);

}  // namespace sheet
