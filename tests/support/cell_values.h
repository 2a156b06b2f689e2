// Short names for cell values in tables of test cases, and a readable description of a value
// for failure messages.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "sheet/value.h"

namespace testsupport::cells {

using sheet::CellValue;

inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline CellValue T(const std::string& s) { return CellValue::text(s); }
inline CellValue D(double d) { return CellValue::decimal(d); }
inline CellValue I(std::int64_t i) { return CellValue::integer(i); }
inline CellValue Big(const std::string& digits) { return CellValue::integer_from_digits(digits); }

inline std::string describe(const CellValue& v) {
    switch (v.kind()) {
    case CellValue::Kind::Empty: return "empty";
    case CellValue::Kind::Text: return "text '" + std::string(v.text_view()) + "'";
    case CellValue::Kind::Decimal: return "decimal " + sheet::decimal_text(v.decimal_value());
    case CellValue::Kind::Integer: return "integer " + v.integer_digits();
    }
    return "?";
}

}  // namespace testsupport::cells
