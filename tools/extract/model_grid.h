// The export's view of a grid shown through the table presentation (ui/table.h): the window
// exports the grid it shows, and the extraction verb the same grid without a window.
#pragma once

#include "tools/extract/export.h"
#include "ui/table.h"

namespace extract {

// The value a cell of the model shows as it was read: null for a cell the user edited, and
// for one past the end of a shorter row.
const sheet::CellValue* shownValue(const ui::RowTableModel& model, int row, int col);
// The grid's texts, headers and values as the model shows them; the model must outlive it.
GridText modelGrid(const ui::RowTableModel& model);

}  // namespace extract
