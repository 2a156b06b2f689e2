// Pieces of the xlsx reader that tests reach directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "sheet/format.h"
#include "sheet/xlsx/package.h"

namespace sheet::xlsx {

// A plain decimal ("-123.45") of at most 15 significant digits, correctly rounded; false
// for anything else (left to the general parser).
bool quick_decimal(std::string_view s, double& out);
// "B12" -> row 11, column 1; a missing part gives -1. False for anything else.
bool parse_ref(std::string_view ref, std::int64_t& row, std::int64_t& col);
// open_xlsx_memory with other caps on inflated sizes.
OpenResult open_memory(std::string_view bytes, const OpenOptions& opt, const PackageLimits& limits);
OpenResult open_fd(int fd, const OpenOptions& opt);

}  // namespace sheet::xlsx
