// The date and time formats that numbers were shown with in their workbooks, kept with the
// numbers (CellValue::format) so that a result shows a date as a date, in its source's own
// format. Each distinct format code is held once for the whole program and named by a small
// number; 0 is no format (a plain number).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sheet {

using FormatId = std::uint16_t;

// The longest format code kept: the workbook formats allow 255 characters.
inline constexpr std::size_t kMaxFormatCode = 1024;

// The id of a format code, the same id for the same code everywhere in the program (safe from
// any thread). An empty code gives 0. Past 65,535 distinct codes (no real set of workbooks has
// them), or for a code longer than kMaxFormatCode bytes (no spreadsheet keeps one), the id of
// kFallbackDateCode, so a date still shows as a date and a hostile file cannot fill the table.
FormatId intern_format(std::string_view code);
// The code of an id (empty for 0 or an id never given out).
std::string format_code(FormatId id);

// The code a date takes when its workbook gave no code of its own (a built-in date format).
inline constexpr std::string_view kFallbackDateCode = "yyyy-mm-dd";

// The code of a built-in format id of the workbook formats (14 m/d/yyyy, 20 h:mm, 22 m/d/yyyy
// h:mm, the East Asian 27-36 and 50-58 ...), as a result can name it in its own styles; empty for
// an id that is not a date or time.
std::string_view builtin_date_code(unsigned id) noexcept;
// The id of a built-in date or time format (the code builtin_date_code gives it; a date id
// without one there, kFallbackDateCode); 0 for an id that is not a date or time.
FormatId builtin_date_format(unsigned id);
// The format of a date or time that its file wrote as an ISO 8601 text and showed with no
// format of its own, by its serial number: a time of day alone (below 1) "hh:mm:ss", a day
// with a time "yyyy-mm-dd hh:mm:ss", a whole day kFallbackDateCode.
FormatId iso_date_format(double serial);

// The date formats of one workbook, interned as the reader meets them: at most
// kMaxWorkbookFormats distinct codes (a real workbook has a few dozen), the others the id of
// kFallbackDateCode, so that one hostile file cannot fill the program's table for the files
// read after it. Not shared between threads (one reader, one workbook).
class WorkbookFormats {
public:
    static constexpr std::size_t kMaxWorkbookFormats = 4096;
    FormatId intern(std::string_view code);

private:
    std::unordered_map<std::string, FormatId> ids_;
};

}  // namespace sheet
