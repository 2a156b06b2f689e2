#include "sheet/folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "sheet/value.h"

namespace sheet {

namespace {

// What a directory entry is, without following links: d_type where the file system gives
// it, lstat otherwise.
enum class EntryKind { File, Folder, Other };

EntryKind kind_of(const std::string& path, const dirent* e) {
#ifdef _DIRENT_HAVE_D_TYPE
    switch (e->d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_UNKNOWN: break;
    case DT_LNK: break;  // a link: decide by what it points to, below
    default: return EntryKind::Other;
    }
    if (e->d_type == DT_LNK) {
        // Links to files count as files (the user sees them as files); links to folders are
        // not followed, so a tree with a link loop still ends.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return EntryKind::File;
        return EntryKind::Other;
    }
#endif
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return EntryKind::Other;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) return EntryKind::File;
    }
    return EntryKind::Other;
}

void walk(const std::string& folder, const std::function<void(const FoundFile&)>& on_file, int depth) {
    // Far deeper than any real folder tree; a bound on the recursion all the same.
    if (depth > 256) return;
    DIR* d = opendir(folder.c_str());
    if (!d) return;  // unlistable: skipped
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::vector<std::string> subfolders;
    std::vector<FoundFile> files;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::string path = prefix + name;
        switch (kind_of(path, e)) {
        case EntryKind::File: files.push_back({path, name}); break;
        case EntryKind::Folder: subfolders.push_back(std::move(path)); break;
        case EntryKind::Other: break;
        }
    }
    closedir(d);
    for (const FoundFile& f : files) on_file(f);
    files.clear();
    files.shrink_to_fit();
    for (const std::string& sub : subfolders) walk(sub, on_file, depth + 1);
}

}  // namespace

std::string readable_name(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t len = decode_utf8(bytes, i, cp);
        if (len > 0) {
            out.append(bytes.data() + i, len);
            i += len;
        } else {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
            ++i;
        }
    }
    return out;
}

void walk_folder(const std::string& root, const std::function<void(const FoundFile&)>& on_file) {
    if (root.empty() || !on_file) return;
    walk(root, on_file, 0);
}

}  // namespace sheet
