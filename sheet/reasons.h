// Why a workbook or a labelled table could not be read, as the user is told: one Chinese
// wording per reason, all of them in one table (reasons.cpp). A reason never names the file:
// the message that shows it does, once ("加载A表失败：需要密码<br/>文件：…", "文件[…]无法读取：…").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sheet {

enum class Reason {
    // opening a workbook
    Missing,             // no such file
    Unreadable,          // exists but cannot be read
    NoPermission,        // no right to read it
    NotAFile,            // a folder or a device
    EmptyFile,           // no bytes at all
    Unrecognised,        // not a workbook format
    BinaryWorkbook,      // a zip package holding a binary (xlsb) workbook
    Damaged,             // broken container or records
    PasswordProtected,   // encrypted
    UnsupportedVersion,  // BIFF2/3/4 and the like
    TooLarge,            // a sheet or part far larger than the file justifies
    OutOfMemory,
    // reading a labelled table from the first worksheet
    NoWorksheet,
    LabelRowBelowOne,
    LabelRowBeyondSheet,  // %1 rows of the sheet, %2 the label row asked for
    ReadFailed,           // anything else that went wrong
};

// The wording of a reason, with %1, %2, ... replaced by args in order.
std::string reason_text(Reason r, std::initializer_list<std::string_view> args = {});

// A reason that lies in one worksheet: the reason followed by the sheet's name,
// e.g. "表格文件已损坏（工作表“Sheet1”）".
std::string reason_in_sheet(Reason r, std::string_view sheetName);

}  // namespace sheet
