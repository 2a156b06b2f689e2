// Saving the result grid as a workbook: a title row, a header row, then the grid's cells as
// shown (the user's edits included), short or dotted texts turned into numbers. No widgets.
#pragma once

#include <QString>
#include <functional>

#include "sheet/value.h"
#include "sheet/writer.h"

namespace extract {

// What the export needs to know of a grid, whatever shows it.
struct GridText {
    int rows = 0;
    int columns = 0;
    std::function<bool(int col)> hasHeader;  // false: the column has no header item
    std::function<QString(int col)> header;
    std::function<QString(int row, int col)> text;  // shown text, empty for a cell without item
    // The value a cell shows, when it shows a value of the result as it was read (not an edit);
    // null otherwise. May be left empty: every cell is then taken by its text.
    std::function<const sheet::CellValue*(int row, int col)> value;
};

// Row 1: folder + "(相同结构xlsx中单元格筛选)"; row 2: the headers ("Column {x}", x zero-based,
// for a column without a header item); then every grid row, each text converted by the dot
// rule, or, with changshi, also when it has fewer than 9 characters. A cell that shows a number
// as it was read is converted from that number, which comes out the same as from its text but
// keeps the date or time format it was shown with, so that a date is written as a date (with
// changshi off as well).
sheet::RowList exportRows(const QString& folder, const GridText& grid, bool changshi);

// The rows at the top of an exported workbook that head its columns (the title row and the
// header row), and the options it is saved with.
inline constexpr int kExportHeadingRows = 2;
sheet::SaveOptions exportSaveOptions();

// The try-number gate of the exported texts: the dot rule, or, with changshi, fewer than 9
// characters.
sheet::Gate export_gate(bool changshi);
// The value written for one shown text.
sheet::CellValue exportValue(const QString& text, bool changshi);
// The value written for a number shown as read: what its text would give, its format kept; a
// number shown with a date or time format is written as that number (integral collapse) also
// with changshi off, where its text would stay a text.
sheet::CellValue exportValue(const sheet::CellValue& shown, bool changshi);

}  // namespace extract
