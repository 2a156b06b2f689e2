// Where a sheet's labels are: a guess of the label row and the first data row of a worksheet
// laid out as users lay out their report forms (a few title rows, one row of column headings,
// maybe a row of notes or units, then the data). The windows propose it in their row boxes and
// the verbs take it for "auto"; the user has the last word. No Qt here.
#pragma once

#include <string>
#include <string_view>

#include "sheet/value.h"

namespace sheet {

// The rows from the top of a sheet the guess looks at.
inline constexpr int kGuessRows = 40;

// A guessed label row and first data row, 1-based; 0 and 0 when no row looks like labels.
struct LabelRowGuess {
    int label_row = 0;
    int data_row = 0;
    bool found() const noexcept { return label_row > 0; }
};

// The guess over the top rows of a sheet (row 0 its first row). The label row is the first row,
// at or above max_label_row, whose filled cells are at least half as many as the table is wide
// (the middle of the rows' widths, at least a third of the widest: a title over the table fills
// one or two cells), mostly (two in
// three) short texts that are not numbers, at least half of them distinct, with data under it.
// The data row is the first row under the labels that holds two cells or more (one under a
// single heading): a row of a note or a unit in one cell is passed over, and so is a second
// line of headings (headings, half of them in columns the label row leaves empty). It is at
// most max_data_row.
LabelRowGuess guess_label_row(const RowList& top, int max_label_row = 10, int max_data_row = 11);

// The same guess over the first worksheet of a workbook. Nothing found, with the reason in
// *error, when the workbook cannot be read; *needs_password, when given, tells whether it
// needs a password it was not given.
LabelRowGuess guess_label_row(const std::string& path, std::string* error = nullptr,
                              const std::string& password = {}, bool* needs_password = nullptr,
                              int max_label_row = 10, int max_data_row = 11);

// The line a window's question on the rows starts with (rich text, ending in a line break):
// the rows guessed and put into the boxes, and how to use others (decline, change them, untick
// `box`, then `again`: "重新加载" or "重新浏览"); or that nothing was found.
std::string guess_note(const LabelRowGuess& g, std::string_view box, std::string_view again);

}  // namespace sheet
