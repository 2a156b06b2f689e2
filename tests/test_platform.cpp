// The file system as the program meets it on each system (sheet/platform.h): Chinese names in
// every step from the folder walk to the save, both spellings of a path naming one file, and,
// on Windows, a workbook held open by a spreadsheet program: still readable, never replaced
// under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "sheet/platform.h"
#include "sheet/reasons.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "support/test_support.h"
#include "support/user_workbook.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using sheet::CellValue;
using sheet::Row;
using sheet::RowList;

const RowList kRows{Row{CellValue::text("单位"), CellValue::text("人数")},
                    Row{CellValue::text("第一分公司"), CellValue::integer(12)}};

// The text of a cell of the first sheet of the workbook at path ("" when it cannot be read).
std::string firstCell(const std::string& path, int r, int c) {
    const sheet::OpenResult got = sheet::open_workbook(path);
    if (!got.ok() || got.book->sheets.empty()) return "";
    CellValue v;
    if (!got.book->sheets[0].cell(r, c, &v)) return "";
    return std::string(v.text_view());
}

std::vector<std::string> walkNames(const std::string& root) {
    std::vector<std::string> names;
    sheet::walk_folder(root, [&](const sheet::FoundFile& f) { names.push_back(f.name); });
    return names;
}

// Folders and files of Chinese names: made, walked, saved into, read, replaced, named two ways.
TEST(PlatformFiles, ChineseNamesFromTheWalkToTheSave) {
    const std::string root = testsupport::tempDir() + "/各单位报表 二〇二四";
    const std::string sub = root + "/第一季度";
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(sheet::platform::fs_path(sub), ec)) << ec.message();
    const std::string input = sub + "/财务部（汇总）.xlsx";
    std::string error;
    ASSERT_TRUE(testsupport::saveUserWorkbook(input, kRows, &error)) << error;

    EXPECT_EQ(walkNames(root), std::vector<std::string>{"财务部（汇总）.xlsx"});
    EXPECT_EQ(firstCell(input, 1, 0), "第一分公司");

    // A result saved beside it, then replaced: no temporary stays behind.
    const std::string output = root + "/合并结果.xlsx";
    ASSERT_TRUE(sheet::save_xlsx(output, kRows, &error)) << error;
    const RowList other{Row{CellValue::text("替换后")}};
    ASSERT_TRUE(sheet::save_xlsx(output, other, &error)) << error;
    EXPECT_EQ(firstCell(output, 0, 0), "替换后");
    EXPECT_EQ(testsupport::folderNames(root), (std::vector<std::string>{"合并结果.xlsx", "第一季度"}));

    // One file, whatever the spelling of its path.
    std::string otherSpelling = sub + "/../第一季度/财务部（汇总）.xlsx";
#ifdef _WIN32
    for (char& ch : otherSpelling)
        if (ch == '/') ch = '\\';
#endif
    EXPECT_TRUE(sheet::same_file(input, otherSpelling));
    EXPECT_FALSE(sheet::same_file(input, output));

    // The standard library's paths keep the names as they are.
    EXPECT_EQ(sheet::platform::utf8_path(sheet::platform::fs_path(input).filename()), "财务部（汇总）.xlsx");
}

// A missing folder or file is told as missing, in the one vocabulary of reasons.
TEST(PlatformFiles, WhatIsMissingIsToldAsMissing) {
    const std::string dir = testsupport::tempDir();
    int err = 0;
    EXPECT_EQ(sheet::platform::kind_of(dir + "/没有的文件.xlsx", err), sheet::platform::Kind::Missing);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(sheet::platform::kind_of(dir, err), sheet::platform::Kind::Folder);
    EXPECT_EQ(sheet::open_workbook(dir + "/没有的文件.xlsx").error, sheet::OpenError::Missing);
    std::vector<sheet::platform::Entry> entries;
    bool incomplete = false;
    err = 0;
    EXPECT_FALSE(sheet::platform::list_folder(dir + "/没有的文件夹", entries, incomplete, err));
    EXPECT_EQ(sheet::folder_reason(err), sheet::Reason::FolderMissing);
    // A folder under a workbook's name is no file to read.
    EXPECT_EQ(sheet::open_workbook(dir).error, sheet::OpenError::Unreadable);
}

#ifdef _WIN32
// A workbook that a spreadsheet program holds open (read and write, others allowed only to
// read, as Excel and WPS open it) is still read; a save over it fails with the reason the user
// understands, and the file stays as it was.
TEST(PlatformFiles, AWorkbookHeldOpenIsReadButNotReplaced) {
    const std::string dir = testsupport::tempDir();
    const std::string path = dir + "/正在编辑的表.xlsx";
    std::string error;
    ASSERT_TRUE(testsupport::saveUserWorkbook(path, kRows, &error)) << error;
    const std::string before = testsupport::readFile(path);
    const HANDLE held = CreateFileW(sheet::platform::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(firstCell(path, 1, 0), "第一分公司");
    EXPECT_FALSE(sheet::save_xlsx(path, RowList{Row{CellValue::text("新的")}}, &error));
    EXPECT_NE(error.find(sheet::reason_text(sheet::Reason::SaveFileBusy)), std::string::npos) << error;
    CloseHandle(held);
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(testsupport::folderNames(dir), std::vector<std::string>{"正在编辑的表.xlsx"});

    // Let go, it is replaced.
    ASSERT_TRUE(sheet::save_xlsx(path, RowList{Row{CellValue::text("新的")}}, &error)) << error;
    EXPECT_EQ(firstCell(path, 0, 0), "新的");
}
#endif

}  // namespace
