// Labelled tables: the first worksheet of a workbook read as one label row and the data
// rows below it, and the label row alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace sheet {

class Passwords;

// The label of a verification column; the readers drop it when asked.
inline constexpr std::string_view kVerificationLabel = "验证结果";

// Removes blank, U+3000, tab, CR, LF, ',', '(', ')', '*', '\'', '"', '\\'.
std::string clean_label(std::string_view text);

// Turns the label-row cells into labels: the text of each value, cleaned; "Column<n>" (n the
// 1-based column) when nothing is left. Every label of the row is distinct, so that every
// column can be named: the first of several equal texts keeps it, each further one gets a
// number appended, 2, 3, ... in column order, skipping any text that another column of the
// row already bears (姓名, 姓名, 姓名 -> 姓名, 姓名2, 姓名3; 姓名, 姓名, 姓名2 -> 姓名, 姓名3, 姓名2).
// With dropVerification, columns labelled "验证结果" are left out of the list.
std::vector<std::string> make_labels(const Row& labelRow, bool dropVerification = false);
// The labels as the earlier naming gave them: "2" appended once when an earlier label of the
// row is equal, with no further test (姓名, 姓名, 姓名 -> 姓名, 姓名2, 姓名2). Merge templates
// captured then hold such labels.
std::vector<std::string> make_labels_earlier(const Row& labelRow, bool dropVerification = false);

// The reading rules of a labelled table, filled in by the tool that reads it: where the
// labels and the data are, which data values become numbers, and whether the verification
// column is dropped. GetXlsColumns reads the label row only (labelR, bDelYZJGlb).
struct LabelledOptions {
    int labelR = 1;  // label row, 1-based
    int dataR = 2;   // first data row, 1-based
    // The try-number gate for data values (fallback: the value unchanged). The default
    // never holds: values stay as read.
    Gate gate{};
    bool bDelYZJGlb = true;  // drop the verification column
    // The passwords given for a folder's encrypted workbooks, tried in turn (OpenOptions);
    // not owned, and none: null.
    const Passwords* passwords = nullptr;
};

// What a labelled read met besides the table, for callers that tell their user more.
struct LabelledInfo {
    // The first worksheet was read: an empty table then means that it has no label row.
    bool sheetRead = false;
    // make_labels_earlier of the label row, one per cell of row 0 (the verification column
    // dropped alike).
    std::vector<std::string> earlierLabels;
    // The workbook is encrypted and the passwords given (if any) do not open it.
    bool needsPassword = false;
};

// GetLstDicMoban: row 0 = labels, rows 1.. = data rows, read from the first worksheet; every
// row has one cell per column of the sheet (one less after the verification column is
// dropped). Empty on any failure; `error`, when given, then receives the reason for the user
// (reasons.h: Chinese, naming no file; it is left empty on success). `password` opens an
// encrypted workbook (it is used for the reading only).
RowList GetLstDicMoban(const std::string& xlsPath, const LabelledOptions& opt, std::string* error = nullptr,
                       LabelledInfo* info = nullptr, const std::string& password = {});
// GetXlsColumns: the labels of the label row; empty on any failure (and `error`, when
// given, says why; a sheet without the label row is not a failure but yields no labels,
// with a description as well).
std::vector<std::string> GetXlsColumns(const std::string& xlsPath, const LabelledOptions& opt = {},
                                       std::string* error = nullptr);

}  // namespace sheet
