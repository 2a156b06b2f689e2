// The date and time formats that numbers were shown with in their workbooks, kept with the
// numbers (CellValue::format) so that a result shows a date as a date, in its source's own
// format. Each distinct format code is held once for the whole program and named by a small
// number; 0 is no format (a plain number).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sheet {

using FormatId = std::uint16_t;

// The id of a format code, the same id for the same code everywhere in the program (safe from
// any thread). An empty code gives 0. Past 65,535 distinct codes (no real set of workbooks has
// them) a new code gets the id of kFallbackDateCode, so a date still shows as a date.
FormatId intern_format(std::string_view code);
// The code of an id (empty for 0 or an id never given out).
std::string format_code(FormatId id);

// The code a date takes when its workbook gave no code of its own (a built-in date format).
inline constexpr std::string_view kFallbackDateCode = "yyyy-mm-dd";

// The code of a built-in format id of the workbook formats (14 m/d/yyyy, 20 h:mm, 22 m/d/yyyy
// h:mm, the East Asian 27-36 and 50-58 ...), as a result can name it in its own styles; empty for
// an id that is not a date or time.
std::string_view builtin_date_code(unsigned id) noexcept;

}  // namespace sheet
