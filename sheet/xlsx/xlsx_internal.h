// Pieces of the xlsx reader that tests reach directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "sheet/workbook.h"
#include "sheet/xlsx/package.h"

namespace sheet::xlsx {

// ISO 8601 date and/or time ("2023-03-15", "2023-03-15T10:30:00.5Z", "10:30") to the serial
// number of the workbook's date system (1900 with its phantom 29 February, or 1904).
bool iso_to_serial(std::string_view iso, bool date1904, double& serial);
// Error text ("#DIV/0!") to its code in the older binary format; unknown texts give #N/A.
int error_code(std::string_view text);
// A plain decimal ("-123.45") of at most 15 significant digits, correctly rounded; false
// for anything else (left to the general parser).
bool quick_decimal(std::string_view s, double& out);
// "B12" -> row 11, column 1; a missing part gives -1. False for anything else.
bool parse_ref(std::string_view ref, std::int64_t& row, std::int64_t& col);
// open_xlsx_memory with other caps on inflated sizes.
OpenResult open_memory(std::string_view bytes, const OpenOptions& opt, const PackageLimits& limits);
OpenResult open_fd(int fd, const OpenOptions& opt);

}  // namespace sheet::xlsx
