// Short names for cell values in tables of test cases, a readable description of a value for
// failure messages, and the two tables every gate is checked with.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Whether a gate holds for a text.
struct HoldsCase {
    const char* name;
    sheet::Gate gate;
    const char* text;
    bool holds;
};
inline void expect_holds(const std::vector<HoldsCase>& cases) {
    for (const HoldsCase& c : cases) EXPECT_EQ(c.gate.holds(c.text), c.holds) << c.name;
}

// What try_number (or, with `or_text`, try_number_or_text) makes of a value under a gate.
struct TryNumberCase {
    const char* name;
    CellValue in;
    sheet::Gate gate;
    CellValue out;
};
inline void expect_try_number(const std::vector<TryNumberCase>& cases, bool or_text = false) {
    for (const TryNumberCase& c : cases) {
        const CellValue got =
            or_text ? sheet::try_number_or_text(c.in, c.gate) : sheet::try_number(c.in, c.gate);
        EXPECT_EQ(got, c.out) << c.name << ": got " << describe(got) << ", want " << describe(c.out);
    }
}

}  // namespace testsupport::cells
