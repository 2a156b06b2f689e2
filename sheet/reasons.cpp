/*
 * Turns system error numbers into reasons, and reasons into the Chinese text that a user reads.
 * The errno of a failed step goes through save_reason or folder_reason, which word the same number
 * differently: ENOENT is SaveFolderMissing for one and FolderMissing for the other. reason_text
 * then finds the wording in the table and fills in its numbered places; reason_in_sheet and
 * save_failure_message put a sheet or file name around a reason. The only shared state is the
 * constant table, so the functions need no order of calls.
 */
#include "sheet/reasons.h"

#include <array>
#include <cerrno>
#include <utility>

namespace sheet {

namespace {

// Every reason's one wording. Chinese only: the message box or log line around it names
// the file; the technical detail of a failure (which part, which record) is kept apart.
constexpr std::array<std::pair<Reason, std::string_view>, 43> kReasons{{
    {Reason::Missing, "文件不存在"},
    {Reason::Unreadable, "文件无法读取"},
    {Reason::NoPermission, "没有读取该文件的权限"},
    {Reason::NotAFile, "不是文件（可能是文件夹）"},
    {Reason::EmptyFile, "文件是空的"},
    {Reason::Unrecognised, "不是可识别的表格文件格式"},
    {Reason::BinaryWorkbook, "二进制格式的工作簿，无法读取"},
    {Reason::Damaged, "表格文件已损坏"},
    {Reason::PasswordProtected, "需要密码"},
    {Reason::PasswordsDoNotOpen, "需要密码，所给的密码都不能打开"},
    {Reason::UnsupportedEncryption, "不支持的加密方式"},
    {Reason::UnsupportedVersion, "不支持的表格文件版本"},
    {Reason::TooLarge, "工作表过大，无法读取"},
    {Reason::OutOfMemory, "内存不足，无法读取"},
    {Reason::FileTooLarge, "文件过大"},
    {Reason::NoWorksheet, "工作簿中没有工作表"},
    {Reason::LabelRowBelowOne, "标签行必须从第1行起"},
    {Reason::LabelRowBeyondSheet, "第一个工作表只有%1行，没有第%2行（标签行）"},
    {Reason::ReadFailed, "读取失败"},
    {Reason::SaveNoName, "没有指定保存的文件名"},
    {Reason::SaveNoPermission, "无法写入文件（没有权限）"},
    {Reason::SaveDiskFull, "磁盘已满"},
    {Reason::SaveFolderMissing, "文件夹不存在"},
    {Reason::SaveReadOnlyDisk, "磁盘是只读的，无法写入"},
    {Reason::SaveNameIsFolder, "已有同名的文件夹"},
    {Reason::SaveNameTooLong, "文件名或路径太长"},
    {Reason::SaveFileBusy, "文件正被占用"},
    {Reason::SaveFileTooBig, "文件超出磁盘允许的大小"},
    {Reason::SaveOutOfMemory, "内存不足，无法保存"},
    {Reason::SaveProgramEnding, "程序正在退出"},
    {Reason::SaveFailed, "无法写入文件"},
    {Reason::CellBeyondSheet, "第%1行第%2列超出工作表的范围（最多%3行、%4列）"},
    {Reason::CellTextCut, "单元格[%1]的文字超过%2个字符，已截断为%2个字符"},
    {Reason::CellTextCutMore, "另有%1个单元格的文字超过%2个字符，同样已截断"},
    {Reason::CellNotWritten, "第%1行第%2列无法写入"},
    {Reason::FolderNoPermission, "没有权限"},
    {Reason::FolderMissing, "文件夹已不存在"},
    {Reason::FolderPathTooLong, "路径超过系统允许的长度"},
    {Reason::FolderTooDeep, "文件夹层级超过%1层"},
    {Reason::FolderTooManyOpen, "同时打开的文件过多"},
    {Reason::FolderOutOfMemory, "内存不足"},
    {Reason::FolderListIncomplete, "读取中出错，其中的文件未全部列入"},
    {Reason::FolderUnreadable, "无法读取"},
}};

}  // namespace

std::string reason_text(Reason r, std::initializer_list<std::string_view> args) {
    // Stays in use when the table has no entry for r, so the user never sees an empty reason.
    std::string_view wording = "读取失败";
    for (const auto& [reason, text] : kReasons)
        if (reason == r) wording = text;
    std::string out;
    out.reserve(wording.size() + 16);
    for (std::size_t i = 0; i < wording.size(); ++i) {
        const char c = wording[i];
        // A place is % and one digit from 1 to 9, so "%12" is argument 1 followed by a 2. With
        // "64", "文件夹层级超过%1层" becomes "文件夹层级超过64层". Going byte by byte is fine in UTF-8, where %
        // and digits never occur inside a longer character.
        if (c == '%' && i + 1 < wording.size() && wording[i + 1] >= '1' && wording[i + 1] <= '9') {
            const std::size_t k = std::size_t(wording[i + 1] - '1');
            // %1 is args[0]. A place without an argument is dropped from the text, and one number
            // may appear twice in a wording, as %2 does in CellTextCut.
            if (k < args.size()) out += *(args.begin() + k);
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

std::string reason_in_sheet(Reason r, std::string_view sheetName) {
    // No arguments are passed on, so use this for reasons without numbered places; theirs would
    // come out blank.
    std::string out = reason_text(r);
    if (sheetName.empty()) return out;
    out += "（工作表“";
    out += sheetName;
    out += "”）";
    return out;
}

Reason save_reason(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return Reason::SaveNoPermission;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Reason::SaveDiskFull;
    // A save creates its file, so "not found" points at the folder on the way to it.
    case ENOENT:
    case ENOTDIR: return Reason::SaveFolderMissing;
    case EROFS: return Reason::SaveReadOnlyDisk;
    case EISDIR:
    case ENOTEMPTY: return Reason::SaveNameIsFolder;
    case ENAMETOOLONG: return Reason::SaveNameTooLong;
    case EBUSY:
    case ETXTBSY: return Reason::SaveFileBusy;
    case EFBIG: return Reason::SaveFileTooBig;
    case ENOMEM: return Reason::SaveOutOfMemory;
    case ECANCELED: return Reason::SaveProgramEnding;
    default: return Reason::SaveFailed;
    }
}

Reason folder_reason(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return Reason::FolderNoPermission;
    case ENOENT:
    case ENOTDIR: return Reason::FolderMissing;
    case ENAMETOOLONG: return Reason::FolderPathTooLong;
    // EMFILE is the process's own limit of open files, ENFILE the whole system's.
    case EMFILE:
    case ENFILE: return Reason::FolderTooManyOpen;
    case ENOMEM: return Reason::FolderOutOfMemory;
    default: return Reason::FolderUnreadable;
    }
}

std::string save_failure_message(std::string_view file, std::string_view reason) {
    std::string out = "无法保存文件“";
    out += file;
    out += "”：";
    out += reason;
    return out;
}

}  // namespace sheet
