// Why a workbook or a labelled table could not be read, or an output workbook not saved, as
// the user is told: one Chinese wording per reason, all of them in one table (reasons.cpp). A
// reason never names the file: the message that shows it does, once ("加载A表失败：需要密码<br/>
// 文件：…", "文件[…]无法读取：…", "输出 …错误：磁盘已满。"). The technical detail (which part or
// record, the system's error text) is kept apart from the reason and never shown in a window.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sheet {

enum class Reason {
    // opening a workbook
    Missing,                // no such file
    Unreadable,             // exists but cannot be read
    NoPermission,           // no right to read it
    NotAFile,               // a folder or a device
    EmptyFile,              // no bytes at all
    Unrecognised,           // not a workbook format
    BinaryWorkbook,         // a zip package holding a binary (xlsb) workbook
    Damaged,                // broken container or records
    PasswordProtected,      // encrypted
    UnsupportedEncryption,  // encrypted in a way this program cannot decrypt
    UnsupportedVersion,     // BIFF2/3/4 and the like
    TooLarge,               // a sheet or part far larger than the file justifies
    OutOfMemory,
    // reading a labelled table from the first worksheet
    NoWorksheet,
    LabelRowBelowOne,
    LabelRowBeyondSheet,  // %1 rows of the sheet, %2 the label row asked for
    ReadFailed,           // anything else that went wrong
    // saving an output workbook
    SaveNoName,         // no file name given
    SaveNoPermission,   // no right to write in the folder or to replace the file
    SaveDiskFull,       // no room left on the disk (or the user's quota is used up)
    SaveFolderMissing,  // the folder to save in does not exist
    SaveReadOnlyDisk,   // the disk or share is mounted read-only
    SaveNameIsFolder,   // a folder of the file's name is in the way
    SaveNameTooLong,    // the file name or path is longer than the system allows
    SaveFileBusy,       // the file is in use and cannot be replaced
    SaveFileTooBig,     // larger than the disk allows for one file
    SaveOutOfMemory,
    SaveProgramEnding,       // the program is about to end: no new save begins
    SaveFailed,              // anything else that went wrong while writing
    CellBeyondSheet,         // %1 row, %2 column (1-based), %3 and %4 the sheet's limits
    CellTextTooLong,         // %1 row, %2 column, %3 the limit in characters
    CellTextTooLongEscaped,  // the same, once control characters are escaped
    CellNotWritten,          // %1 row, %2 column
    // entering a folder of a folder tree
    FolderNoPermission,  // no right to list it
    FolderMissing,       // gone (or no longer a folder) by the time it was entered
    FolderPathTooLong,   // its path is longer than the system allows
    FolderTooDeep,       // %1 the number of levels walked
    FolderTooManyOpen,   // the system's limit of open files reached
    FolderOutOfMemory,
    FolderListIncomplete,  // the listing broke off part way
    FolderUnreadable,      // anything else
};

// The wording of a reason, with %1, %2, ... replaced by args in order.
std::string reason_text(Reason r, std::initializer_list<std::string_view> args = {});

// A reason that lies in one worksheet: the reason followed by the sheet's name,
// e.g. "表格文件已损坏（工作表“Sheet1”）".
std::string reason_in_sheet(Reason r, std::string_view sheetName);

// The reason a save failed, from the system's error number (errno) of the step that failed.
// Numbers without a reason of their own give SaveFailed.
Reason save_reason(int err);

// The reason a folder could not be entered, from the system's error number of opening it.
// Numbers without a reason of their own give FolderUnreadable.
Reason folder_reason(int err);

// A failed save as a message that has nothing else to name the file by:
// "无法保存文件“{file}”：{reason}".
std::string save_failure_message(std::string_view file, std::string_view reason);

}  // namespace sheet
