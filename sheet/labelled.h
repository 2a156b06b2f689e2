// Labelled tables: the first worksheet of a workbook read as one label row and the data
// rows below it, and the label row alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace sheet {

// Removes blank, U+3000, tab, CR, LF, ',', '(', ')', '*', '\'', '"', '\\'.
std::string clean_label(std::string_view text);

enum class LabelledVariant { TwoTable, Merge };

// GetLstDicMoban: row 0 = labels, rows 1.. = data rows; empty on any failure.
RowList GetLstDicMoban(const std::string& xlsPath, int labelR, int dataR, bool changshi,
                       int weishu, bool bDelYZJGlb, LabelledVariant variant);
// GetXlsColumns: the labels of the label row; empty on any failure.
std::vector<std::string> GetXlsColumns(const std::string& xlsPath, int labelRow = 1,
                                       bool bDelYZJGlb = true);

}  // namespace sheet
