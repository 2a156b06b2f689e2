// Saving the result grid as a workbook: a title row, a header row, then the grid's cells as
// shown (the user's edits included), short or dotted texts turned into numbers. No widgets.
#pragma once

#include <QString>
#include <functional>

#include "sheet/value.h"

namespace extract {

// What the export needs to know of a grid, whatever shows it.
struct GridText {
    int rows = 0;
    int columns = 0;
    std::function<bool(int col)> hasHeader;  // false: the column has no header item
    std::function<QString(int col)> header;
    std::function<QString(int row, int col)> text;  // shown text, empty for a cell without item
};

// Row 1: folder + "(相同结构xlsx中单元格筛选)"; row 2: the headers ("Column {x}", x zero-based,
// for a column without a header item); then every grid row, each text converted by the dot
// rule, or, with changshi, also when it has fewer than 9 characters.
sheet::RowList exportRows(const QString& folder, const GridText& grid, bool changshi);

// The try-number gate of the exported texts: the dot rule, or, with changshi, fewer than 9
// characters.
sheet::Gate export_gate(bool changshi);
// The value written for one shown text.
sheet::CellValue exportValue(const QString& text, bool changshi);

}  // namespace extract
