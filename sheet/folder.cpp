/*
 * Walks a folder tree, sorts out which workbooks in it a tool should read, and words what was left
 * out. walk_folder drives a recursive Walker that reports files, sub-folders and unreadable
 * folders through callbacks. list_workbooks supplies those callbacks, gathers candidates and notes
 * during the walk, and only afterwards asks which candidates are own outputs. It then merges both
 * lists back into walk order by the counts the notes carry. Paths stay raw bytes until a line for
 * the user is built.
 */
#include "sheet/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "sheet/file_id.h"
#include "sheet/platform.h"
#include "sheet/reasons.h"
#include "sheet/text.h"
#include "sheet/value.h"
#include "sheet/workbook.h"

namespace sheet {

namespace {

class Walker {
public:
    explicit Walker(const WalkCallbacks& callbacks) : cb_(callbacks) {}

    void enter(const std::string& folder, int depth) {
        // A folder met again (through a link, or a link back up the tree) was walked already.
        const FileId id = file_id(folder);
        // FileId's operator< ignores valid, so an id that is not valid must stay out of the set,
        // or a second such folder could vanish as a repeat. Such a folder goes on to list_folder,
        // whose error gives the reason to report.
        if (id.valid && !entered_.insert(id).second) return;
        // The root is depth 0, so a folder at depth 256 is still listed and one at 257 is left
        // out.
        if (depth > kMaxFolderDepth) {
            leftOut(folder, reason_text(Reason::FolderTooDeep, {std::to_string(kMaxFolderDepth)}));
            return;
        }
        std::vector<platform::Entry> entries;
        bool incomplete = false;
        int err = 0;
        if (!platform::list_folder(folder, entries, incomplete, err)) {
            leftOut(folder, reason_text(folder_reason(err)));
            return;
        }
        std::string prefix = folder;
        // A root that already ends in a separator gets no second one: "/data/" and "/data" both
        // give "/data/a.xlsx".
        if (prefix.empty() || !platform::is_separator(prefix.back())) prefix += '/';
        std::vector<FoundFile> subfolders, files;
        for (platform::Entry& e : entries) {
            switch (e.kind) {
            // Braced initialisers run left to right, so the path is built from the name before the
            // name is moved away.
            case platform::Kind::File: files.push_back({prefix + e.name, std::move(e.name)}); break;
            case platform::Kind::Folder: subfolders.push_back({prefix + e.name, std::move(e.name)}); break;
            default: break;
            }
        }
        // Freed before the recursion below; otherwise each level on the way down would keep its
        // whole listing in memory. The same goes for files once they are reported.
        entries.clear();
        entries.shrink_to_fit();
        // In the order a file manager shows them by name (unit_2 before unit_10), whatever
        // order the file system keeps them in.
        const auto byName = [](const FoundFile& a, const FoundFile& b) {
            return natural_less(a.name, b.name);
        };
        std::sort(files.begin(), files.end(), byName);
        std::sort(subfolders.begin(), subfolders.end(), byName);
        if (cb_.file)
            for (const FoundFile& f : files) cb_.file(f);
        files.clear();
        files.shrink_to_fit();
        // A partial listing is still used: the files it gave are already reported, and its
        // sub-folders are walked next.
        if (incomplete) leftOut(folder, reason_text(Reason::FolderListIncomplete));
        for (const FoundFile& sub : subfolders) {
            // A sub-folder refused here is not recorded in entered_, so it can still be entered
            // through a link whose name is accepted.
            if (cb_.enter && !cb_.enter(sub)) continue;
            enter(sub.path, depth + 1);
        }
    }

private:
    void leftOut(const std::string& folder, std::string reason) {
        if (cb_.leftOut) cb_.leftOut({folder, std::move(reason)});
    }

    // Held by reference: the callbacks must outlive the walker.
    const WalkCallbacks& cb_;
    std::set<FileId> entered_;
};

std::string base_name(const std::string& path) {
    // Trailing separators go first, so "/data/in/" gives "in" and not an empty name.
    std::string_view p = path;
    while (p.size() > 1 && platform::is_separator(p.back())) p.remove_suffix(1);
    const std::size_t slash = p.find_last_of(platform::kSeparators);
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Characters a name shows escaped: they break a line or change how the text around them reads.
bool shown_escaped(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_hex(std::string& out, std::uint32_t v, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    // Highest digit first: 0x0A with two digits takes 0 and then A.
    for (int k = digits - 1; k >= 0; --k) out += kHex[(v >> (4 * k)) & 0x0F];
}

}  // namespace

std::string readable_name(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t len = decode_utf8(bytes, i, cp);
        if (len > 0 && !shown_escaped(cp)) {
            out.append(bytes.data() + i, len);
            i += len;
        } else if (len > 0) {
            out += cp < 0x80 ? "\\x" : "\\u";
            // Four digits are enough, as the highest character shown_escaped picks is U+2069.
            append_hex(out, std::uint32_t(cp), cp < 0x80 ? 2 : 4);
            i += len;
        } else {
            // Only one byte is used up, so decoding resumes at the very next one and a good
            // character after a bad byte survives: the bytes FF 7A show as \xFFz.
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(bytes[i]), 2);
            ++i;
        }
    }
    return out;
}

void walk_folder(const std::string& root, const WalkCallbacks& callbacks) {
    if (root.empty()) return;
    Walker(callbacks).enter(root, 0);
}

void walk_folder(const std::string& root, const std::function<void(const FoundFile&)>& on_file) {
    if (!on_file) return;
    WalkCallbacks callbacks;
    callbacks.file = on_file;
    walk_folder(root, callbacks);
}

// ---- the workbooks of a folder tree ------------------------------------------------------------

std::size_t WorkbookList::ownOutputs() const {
    // Counts by exclusion: a new Kind would land here, and foldersLeftOut(), being the remainder,
    // would not include it.
    std::size_t n = 0;
    for (const PassedOver& p : passedOver) n += p.kind != PassedOver::Kind::FolderLeftOut;
    return n;
}

std::size_t WorkbookList::foldersLeftOut() const { return passedOver.size() - ownOutputs(); }

WorkbookList list_workbooks(const std::string& root, const ListOptions& options, WorkControl* control) {
    using Kind = PassedOver::Kind;
    WorkbookList list;
    // What the walk meets, in walk order: the files with a workbook's name, and between them
    // what it passed over (each with the number of those files met before it, for now).
    std::vector<FoundFile> candidates;
    std::vector<PassedOver> notes;
    WalkCallbacks cb;
    cb.file = [&](const FoundFile& f) {
        if (control) control->throw_if_stopped();
        ++list.files;
        if (!is_workbook_file_name(f.name)) return;
        candidates.push_back(f);
        if (control) control->add_done();
    };
    cb.leftOut = [&](const FolderLeftOut& f) {
        // candidates.size() marks the note's place in the walk; the merge below depends on it and
        // replaces it with the final count.
        notes.push_back({Kind::FolderLeftOut, f.path, base_name(f.path), f.reason, candidates.size()});
    };
    cb.enter = [&](const FoundFile& folder) {
        if (!is_unfinished_save_name(folder.name)) return true;
        notes.push_back({Kind::UnfinishedSave, folder.path, folder.name, {}, candidates.size()});
        return false;
    };
    walk_folder(root, cb);
    list.workbookFiles = candidates.size();

    // Our own outputs told apart side by side (each a look at the package's properties).
    std::vector<char> own(candidates.size(), 0);
    if (options.isOwnOutput)
        for_each_index(candidates.size(), [&](std::size_t i) {
            if (control) control->throw_if_stopped();
            // Each index writes its own element. The elements are char because neighbouring bits
            // of a std::vector<bool> cannot be written from several threads at once.
            own[i] = options.isOwnOutput(candidates[i].path) ? 1 : 0;
        });

    std::size_t next = 0;
    // Moves the notes met before a given candidate into the list. Their counts never fall, so one
    // forward pass is enough. Example: of candidates a, b, c, b is an own output and a note was
    // taken after b, with count 2. It is placed when i is 2, before c, and its count becomes 1,
    // since only a is in list.workbooks by then.
    const auto notesUpTo = [&](std::size_t candidatesBefore) {
        for (; next < notes.size() && notes[next].workbooksBefore <= candidatesBefore; ++next) {
            notes[next].workbooksBefore = list.workbooks.size();
            list.passedOver.push_back(std::move(notes[next]));
        }
    };
    list.workbooks.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        notesUpTo(i);
        if (own[i])
            list.passedOver.push_back({Kind::OwnOutput,
                                       std::move(candidates[i].path),
                                       std::move(candidates[i].name),
                                       {},
                                       list.workbooks.size()});
        else list.workbooks.push_back(std::move(candidates[i]));
    }
    // Places the notes met after the last candidate, or all of them when there were no candidates.
    notesUpTo(candidates.size());
    return list;
}

std::string source_text(std::string_view root, std::string_view path) {
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    // The match must end at a separator: with root "/data", "/data/in/a.xlsx" becomes "in/a.xlsx",
    // while "/database/a.xlsx" is shown whole. The size test also keeps rest non-empty for
    // front().
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0) {
        std::string_view rest = path.substr(root.size());
        if (root.back() == '/' || rest.front() == '/') {
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            return readable_name(rest);
        }
    }
    return readable_name(path);
}

// readable_name runs before esc, so esc receives valid UTF-8 without raw control characters from
// the name; the reason goes through esc alone.
std::string passed_over_line(const PassedOver& p, const std::function<std::string(std::string_view)>& esc) {
    switch (p.kind) {
    case PassedOver::Kind::OwnOutput:
        return "文件[" + esc(readable_name(p.name)) + "]是本程序输出的结果，未列入";
    case PassedOver::Kind::UnfinishedSave:
        return "文件夹[" + esc(readable_name(p.name)) + "]是本程序未完成的保存留下的临时文件夹，未列入";
    case PassedOver::Kind::FolderLeftOut: break;
    }
    return "文件夹[" + esc(readable_name(p.path)) + "]无法打开：" + esc(p.reason);
}

// A count of zero gives no line, so the result is empty when nothing was passed over.
std::vector<std::string> passed_over_counts(std::size_t ownOutputs, std::size_t foldersLeftOut) {
    std::vector<std::string> lines;
    if (ownOutputs) lines.push_back("本程序输出的文件[" + std::to_string(ownOutputs) + "]个，未列入");
    if (foldersLeftOut)
        lines.push_back("无法打开的文件夹[" + std::to_string(foldersLeftOut) + "]个，其中的文件未列入");
    return lines;
}

// The text opens with a comma because it continues a sentence. For 2 files and 1 folder it is
// "，另有2个文件未能读取、1个文件夹无法打开，见日志".
std::string left_out_note(std::size_t unreadableFiles, std::size_t foldersLeftOut) {
    if (!unreadableFiles && !foldersLeftOut) return {};
    std::string out = "，另有";
    if (unreadableFiles) out += std::to_string(unreadableFiles) + "个文件未能读取";
    if (unreadableFiles && foldersLeftOut) out += "、";
    if (foldersLeftOut) out += std::to_string(foldersLeftOut) + "个文件夹无法打开";
    return out + "，见日志";
}

}  // namespace sheet
