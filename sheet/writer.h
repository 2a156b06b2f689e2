// Output workbooks: a new xlsx workbook with its one default worksheet ("Sheet1"), rows
// appended from row 1, saved atomically (temporary file beside the target, flushed to the disk,
// then renamed into place, and the folder flushed after it: a power cut leaves either the old
// file or the whole new one). A target that is a symbolic link is written through: the file at
// the end of its chain of links is replaced (or, for a dangling link, made where the link points)
// and the links stay links. The sheet's XML is put together by the writer itself and deflated
// as the rows come, a chunk at a time (memory stays flat however many rows). What depends on
// all the rows is written once they are known: the shared strings (with their counts) and the
// styles (the formats the cells used) are spooled beside the file being written and put into
// the package at the end. The sheet goes straight into the package, its rows after room left
// for its head (its extent and column widths, measured while the rows are written), which is
// written into it at the end; a head too big for that room has the package put together anew,
// the rows copied after their head.
//
// Every workbook written here carries the writer's mark in its document properties: the
// application that wrote it is "Marrowin" (docProps/app.xml). A spreadsheet program that saves
// the workbook again writes its own name there, so that the mark tells this program's results
// (sheet/own_output.h) from the user's own workbooks.
//
// What is stored:
// - integer, decimal: a numeric cell, of the date or time format the number carries
//   (CellValue::format: the code written in the styles, the value unchanged). Numbers are
//   written in the shortest form that reads back as the same double (0.1 + 0.2 as
//   0.30000000000000004), whatever the locale. An integer that no double holds exactly (an
//   18-digit identity number; anything past 2^53 that is not a double's value) is written as
//   the text of its digits, so that no digit changes.
// - inf, -inf, nan (which the format cannot hold as numbers): the texts "inf", "-inf", "nan".
// - text: a text cell holding the text unchanged (a leading '=' stays text), through the
//   workbook's shared strings, as spreadsheet programs write them: a text that many cells hold
//   is written once. Characters XML cannot carry (control characters other than tab and line
//   feed, NUL included; U+FFFE, U+FFFF) and carriage returns (which XML readers would turn into
//   line feeds) are stored as the format's _xHHHH_ escapes, which readers turn back into the
//   character; a literal "_xHHHH_" in the text is protected (its underscore stored as _x005F_)
//   so that readers keep it as typed. Bytes that are not UTF-8 become U+FFFD.
// - empty text: nothing (the cell shows nothing).
// - error value (CellValue::error, a workbook's error cell as the text it shows): an error cell
//   of that error (t="e") when the text is one spreadsheets write as an error (#DIV/0!, #N/A,
//   #VALUE! ..., #SPILL! and the newer ones: sheet/format.h is_error_text), else a text.
// A text is measured as the format measures it: in UTF-16 code units of its characters, not in
// its escaped form. One of more than 32,767 is written cut to its first 32,767 (never inside a
// character), and the save says so in its warnings, naming the cell. A value beyond row
// 1,048,576 or column 16,384 makes the save fail before anything is written (a stream: when its
// row comes, the target left as it was), with a description naming the row and column
// ("第1048577行第2列超出工作表的范围（最多1048576行、16384列）").
//
// How it shows: SaveOptions::heading_rows rows at the top bold and kept in view (the sheet
// frozen below them); each column as wide as its widest text (or dated number) shows, a wide
// East Asian character counting twice, at least the default width and at most 60 characters
// (plain numbers do not widen a column: the general format fits them to it).
//
// A failed save's description is the reason as the user is told it (sheet/reasons.h: "磁盘已满",
// "文件夹不存在", "无法写入文件（没有权限）", ...): Chinese, naming no file, since the message
// around it names the file. The technical detail (the system's error text, the library's
// error) goes to the optional detail, which no window shows. A failure to flush the folder
// after the rename (the disk's error) fails the save too, though the new file has its name then.
//
// A save may be given a WorkControl: once a stop is asked for, the save ends soon (between
// rows, or between chunks of the package while it is packed), fails with kSaveStopped, and
// leaves the target as it was. While a save is under way its temporary folder (beside the
// target: "." + name + "." + 8 hex digits + ".tmp", holding the file being written, the spool
// ".strings" and, while a package is put together anew, ".sheet") is known to
// remove_unfinished_saves(), which a program about to end at once calls so that no
// half-written file stays behind.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sheet/parallel.h"
#include "sheet/value.h"

namespace sheet {

// zlib level the saved package is compressed with (fast; files about a quarter bigger than at
// the default level 6).
inline constexpr int kSavedCompressionLevel = 1;

// The description of a save that stopped because it was asked to.
inline constexpr const char* kSaveStopped = "保存已停止";

// The application every result names as its writer.
inline constexpr const char* kOwnApplication = "Marrowin";

// How a workbook is saved.
struct SaveOptions {
    // The program the workbook's document properties name as the one that wrote it. Every result
    // names this program: that is the mark by which the folder tools know their own earlier
    // results (sheet/own_output.h). Only a workbook made to stand for a user's own, such as a
    // test's input, names another.
    std::string application = kOwnApplication;
    // The rows at the top that head the columns (a result's label row, or a title row and a
    // label row): shown bold and kept in view while the rows below scroll (0: none).
    int heading_rows = 0;
};

// Writes the rows as a workbook at path (replacing an existing file only on success). On
// failure returns false with a description in *error (naming row and column for a value the
// format cannot hold); an existing file is left untouched and no partial file remains.
bool save_xlsx(const std::string& path, const RowList& rows, std::string* error,
               const WorkControl* control = nullptr, std::string* detail = nullptr);
// warnings: what the save had to change for the format to hold it, one line each for the
// log, naming the cell ("单元格[C7]的文字超过32767个字符，已截断为32767个字符"); empty when nothing.
bool save_xlsx(const std::string& path, const RowList& rows, const SaveOptions& options, std::string* error,
               const WorkControl* control = nullptr, std::string* detail = nullptr,
               std::vector<std::string>* warnings = nullptr);

// Any other file the program writes (a run report), saved as the workbooks are: written to a
// temporary beside the target, flushed to the disk, then renamed into place. On failure returns
// false with the reason in *error (reasons.h, naming no file); the target is left untouched.
bool save_file(const std::string& path, std::string_view bytes, std::string* error,
               std::string* detail = nullptr);

// The same save while the rows are still being put together: rows handed over with add_rows()
// are written on a second thread as they come, and finish() waits for the last of them and
// gives the outcome save_xlsx would have given for all the rows at once (the target replaced
// only on success; the first value that does not fit makes it fail, naming its row and column).
// A stream destroyed without finish() leaves the target as it was.
class XlsxRowStream {
public:
    // expected_xml_bytes: an estimate of the sheet's size (see sheet_xml_estimate), no longer
    // needed: the container's 64-bit form is chosen for each part once its size is known.
    // A stop asked of control makes the writing end soon and finish() fail with kSaveStopped.
    explicit XlsxRowStream(const std::string& path, std::size_t expected_xml_bytes = 0,
                           const WorkControl* control = nullptr, const SaveOptions& options = {});
    ~XlsxRowStream();
    XlsxRowStream(const XlsxRowStream&) = delete;
    XlsxRowStream& operator=(const XlsxRowStream&) = delete;

    void add_rows(RowList rows);  // appended after the rows given so far
    bool finish(std::string* error, std::string* detail = nullptr, std::vector<std::string>* warnings = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Removes the temporary files of every save still under way and refuses every later save, for
// a program that is about to end without waiting for them. Their targets stay as they were.
// Returns how many temporary folders it removed.
std::size_t remove_unfinished_saves() noexcept;

// The estimate of the sheet XML's size the writer uses for the rows.
std::size_t sheet_xml_estimate(const RowList& rows);

}  // namespace sheet
