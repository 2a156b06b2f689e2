// Dates in workbooks: which number formats show a number as a date or a time (both readers
// ask the same question of their format tables, so a workbook saved as xls or as xlsx gives
// the same type codes), and ISO 8601 dates as the serial numbers that cells hold.
#pragma once

#include <string_view>

namespace sheet {

// Built-in format ids that are dates or times (14-22, 45-47, and the East Asian 27-36, 50-58).
bool is_date_format_id(unsigned id) noexcept;
// A custom format code with a date or time part (y m d h s, or 年 月 日 时 分 秒) outside
// quoted text, brackets and escaped characters; the elapsed-time brackets [h] [mm] [ss] count
// as time. "General" and pure number formats are not dates.
bool is_date_format_code(std::string_view code) noexcept;

// ISO 8601 date and/or time ("2023-03-15", "2023-03-15T10:30:00.5Z", "10:30") to the serial
// number of the workbook's date system (1900 with its phantom 29 February, or 1904).
bool iso_to_serial(std::string_view iso, bool date1904, double& serial);

}  // namespace sheet
