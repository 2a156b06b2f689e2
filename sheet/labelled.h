// Labelled tables: the first worksheet of a workbook read as one label row and the data
// rows below it, and the label row alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace sheet {

// The label of a verification column; the readers drop it when asked.
inline constexpr std::string_view kVerificationLabel = "验证结果";

// Removes blank, U+3000, tab, CR, LF, ',', '(', ')', '*', '\'', '"', '\\'.
std::string clean_label(std::string_view text);

// Turns the label-row cells into labels: the text of each value, cleaned; "Column<n>" (n the
// 1-based column) when nothing is left; "2" appended once when an earlier label of the row is
// equal. With dropVerification, labels equal to "验证结果" are left out of the list (and so
// never count as earlier labels).
std::vector<std::string> make_labels(const Row& labelRow, bool dropVerification = false);

// Which try-number gate applies to data values: the two-table window's or the merge window's.
enum class LabelledVariant { TwoTable, Merge };

// GetLstDicMoban: row 0 = labels, rows 1.. = data rows, read from the first worksheet; every
// row has one cell per column of the sheet (one less after the verification column is
// dropped). Empty on any failure; `error`, when given, then receives a description for the
// user (it is left empty on success).
RowList GetLstDicMoban(const std::string& xlsPath, int labelR, int dataR, bool changshi,
                       int weishu, bool bDelYZJGlb, LabelledVariant variant,
                       std::string* error = nullptr);
// GetXlsColumns: the labels of the label row; empty on any failure (and `error`, when
// given, says why; a sheet without the label row is not a failure but yields no labels,
// with a description as well).
std::vector<std::string> GetXlsColumns(const std::string& xlsPath, int labelRow = 1,
                                       bool bDelYZJGlb = true, std::string* error = nullptr);

}  // namespace sheet
