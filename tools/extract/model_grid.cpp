/*
 * Adapts the table model on screen to the callbacks the export reads: texts and headers come from
 * the model itself, original cell values through shownValue.
 */
#include "tools/extract/model_grid.h"

namespace extract {

const sheet::CellValue* shownValue(const ui::RowTableModel& model, int row, int col) {
    if (row < 0 || col < 0 || row >= model.rowCount() || col >= model.columnCount()) return nullptr;
    if (model.editedText(row, col)) return nullptr;
    const sheet::RowList& rows = *model.rows();
    // Model rows start at firstRow() in the stored list: with firstRow() 2, model row 0 is
    // rows[2]. A stored row may be narrower than the grid.
    const std::size_t r = std::size_t(model.firstRow()) + std::size_t(row);
    if (r >= rows.size() || std::size_t(col) >= rows[r].size()) return nullptr;
    return &rows[r][std::size_t(col)];
}

GridText modelGrid(const ui::RowTableModel& model) {
    GridText grid;
    grid.rows = model.rowCount();
    grid.columns = model.columnCount();
    const ui::RowTableModel* m = &model;
    grid.hasHeader = [m](int c) { return m->hasHeaderItem(c); };
    grid.header = [m](int c) { return m->headerText(c); };
    grid.text = [m](int r, int c) { return m->hasItem(r, c) ? m->text(r, c) : QString(); };
    grid.value = [m](int r, int c) { return shownValue(*m, r, c); };
    return grid;
}

}  // namespace extract
