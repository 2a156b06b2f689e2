// Between the table model (table.cpp) and the fitting of a view to its contents
// (table_fit.cpp): what each of the two needs of the other. Not for the windows.
#pragma once

#include <cstddef>
#include <string_view>

class QTableView;

namespace ui {

class RowTableModel;

inline constexpr char kEllipsisUtf8[] = "\xE2\x80\xA6";

// The byte length of the shown part of a UTF-8 text (see shownPart); `cut` tells whether the
// text goes on after it. Looks at the shown part only.
std::size_t shownBytes(std::string_view t, bool& cut);

// Fits the view's columns and rows to the model's contents: Qt's own fitting for a small
// table, estimates of every cell's width and Qt's measurements of a bounded number of cells
// for a big one (see table_fit.cpp).
void fitToContents(QTableView* view, const RowTableModel* model);

}  // namespace ui
