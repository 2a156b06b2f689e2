// Walking a folder tree the way both folder tools list workbooks: a folder's own files first,
// in the order the file system lists them (unsorted), then each sub-folder in listing order,
// depth first. Links are followed, to files and to folders alike; each real folder is entered
// once (by its identity, sheet/file_id.h), so a link back up the tree ends the walk there. A
// folder the walk cannot enter (no right to list it, gone meanwhile, a path longer than the
// system allows, more than kMaxFolderDepth levels down) is told to the caller with the reason.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/own_output.h"
#include "sheet/parallel.h"

namespace sheet {

// Names are kept as the file system gave them, byte for byte: a name that is not UTF-8 (one
// copied from another system, say) still opens by its path. Show it with readable_name().
struct FoundFile {
    std::string path;  // the containing folder's path joined with the name by '/'
    std::string name;  // bare file name
};

// Levels below the root the walk goes down; a folder further down is left out.
inline constexpr int kMaxFolderDepth = 256;

// A folder the walk could not enter.
struct FolderLeftOut {
    std::string path;    // as the walk met it (the root's path joined with the names by '/')
    std::string reason;  // as the user is told (sheet/reasons.h), naming no folder
};

struct WalkCallbacks {
    std::function<void(const FoundFile&)> file;  // every file (not folder) of the tree, in walk order
    // Every folder the walk could not enter, where the walk met it; may be empty.
    std::function<void(const FolderLeftOut&)> leftOut;
    // Asked of every sub-folder before it is entered: false passes it over, files and all.
    // Empty: every sub-folder is entered.
    std::function<bool(const FoundFile&)> enter;
};

void walk_folder(const std::string& root, const WalkCallbacks& callbacks);
// The files alone.
void walk_folder(const std::string& root, const std::function<void(const FoundFile&)>& on_file);

// A file name or path as UTF-8 text to show on one line: valid UTF-8 stays as it is; every
// byte that is not part of a UTF-8 character shows as \xHH (two upper-case hex digits), so two
// names that differ only in such bytes still look different. Control characters, which could
// break a log line in two or make it read as another, show as escapes too: those of ASCII
// (line feed, tab, ...) as \xHH of their one byte (\x0A), the others (U+0080 to U+009F, the
// line and paragraph separators, the marks that reorder text) as \uHHHH.
std::string readable_name(std::string_view bytes);

// ---- the workbooks of a folder tree, as the folder tools list them -----------------------------

// What the list leaves out, where the walk met it.
struct PassedOver {
    enum class Kind {
        OwnOutput,       // a workbook this program wrote: a result saved into the folder
        UnfinishedSave,  // the temporary folder of a save under way or broken off: not entered
        FolderLeftOut,   // a folder the walk could not enter
    };
    Kind kind = Kind::OwnOutput;
    std::string path;
    std::string name;                 // bare name
    std::string reason;               // FolderLeftOut: why
    std::size_t workbooksBefore = 0;  // workbooks of the list met before it
};

struct ListOptions {
    // Whether the workbook at a path is one this program wrote.
    std::function<bool(const std::string& path)> isOwnOutput = is_own_output;
};

struct WorkbookList {
    std::size_t files = 0;               // files met (own outputs included, none inside what was passed over)
    std::size_t workbookFiles = 0;       // of them, those with a workbook's name (own outputs included)
    std::vector<FoundFile> workbooks;    // the workbooks a tool reads, in walk order
    std::vector<PassedOver> passedOver;  // in walk order

    std::size_t ownOutputs() const;  // own outputs and temporary folders of saves
    std::size_t foldersLeftOut() const;
};

// Walks the tree and lists its workbook files (by name), passing over this program's own
// outputs and the temporary folders of its saves. With a control, each workbook file found is
// counted in it, and a stop asked of it ends the listing (sheet::WorkStopped).
WorkbookList list_workbooks(const std::string& root, const ListOptions& options = {},
                            WorkControl* control = nullptr);

// The log line (without its line break) for something the list passed over: the name, or a
// folder's path, made readable and then fit by esc (escaped for rich text, or kept as it is).
std::string passed_over_line(const PassedOver& p, const std::function<std::string(std::string_view)>& esc);
// The summary lines of what a list passed over, one for each kind that occurred: own outputs
// (with the temporary folders of saves), then folders left out.
std::vector<std::string> passed_over_counts(std::size_t ownOutputs, std::size_t foldersLeftOut);
// What a tool's closing message adds when inputs were left out: empty when none was, else
// "，另有N个文件未能读取，见日志" (and the folders that could not be entered).
std::string left_out_note(std::size_t unreadableFiles, std::size_t foldersLeftOut);

}  // namespace sheet
