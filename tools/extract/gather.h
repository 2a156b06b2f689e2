// Gathering chosen columns of every workbook side by side: the whole chosen sheet of the
// first workbook (the template) on the left, then one block per workbook, headed by the
// value of its identifier cell. Values are placed, never summed. No widgets here.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "sheet/value.h"
#include "sheet/workbook.h"
#include "tools/extract/extract.h"

namespace extract {

// Template rows: a row of C empty texts, then every sheet row as C values whose texts are
// the cell texts (a number cell with an integral value is held as that integer, so that it
// prints as one; no text is made for a number). Empty when sheet is null. Each row has room
// for `spare` more values (the gathered columns that will follow it).
sheet::RowList templateRows(const sheet::Sheet* sheet, std::size_t spare = 0);

// The distinct chosen columns in sheet order (A before B, whatever the typed order), or an
// empty list when one of the letters is not A..Z (an empty item included).
std::vector<int> chosenColumns(const QStringList& letters);

// One workbook's block: row 0 holds the identifier value (unconverted) once per chosen
// column, row i + 1 the cell texts of sheet row i in the chosen columns; a chosen column the
// sheet lacks gives empty texts, so every row is exactly as wide as the chosen columns.
// Empty when the sheet is null, the identifier cannot be read or no column was chosen.
// The cell texts are held as templateRows holds them.
sheet::RowList workbookBlock(const sheet::Sheet* sheet, const Address& identifier,
                             const std::vector<int>& columns);

struct GatherResult {
    QString error;        // user-facing message when the press stops
    sheet::RowList rows;  // result rows, each exactly `columns` wide
    int columns = 0;
    QStringList headers;                  // one per column: empty over the template, then identifiers
    std::vector<ReadFailure> unreadable;  // workbooks that could not be opened, in list order
};

// The whole press after the window's own checks (files present, addresses and column letters
// typed): reads the template from the first workbook that can be read and every workbook's
// block, opening each workbook once; a workbook that cannot be read contributes nothing. A
// result the sheet could not hold (beyondSheet) is refused before the others are read. Rows
// are paired by position; a block or template shorter than the longest leaves its missing
// cells empty, and rows that only a later block has are kept.
// With a control, the workbooks read are counted in it, and a stop asked of it ends the
// reading (sheet::WorkStopped).
GatherResult gatherRows(const std::vector<std::string>& paths, int sheetNumber,
                        const QString& identifierAddress, const QStringList& letters,
                        sheet::WorkControl* control = nullptr);

// The refusal of a gathering whose result the sheet cannot hold, as known once the template
// is read: its sheet's rows (under the row of identifiers, above the export's title and header
// rows) and columns, then `width` columns for each of `workbooks` workbooks. Empty when it fits.
QString beyondSheet(std::size_t sheetRows, std::size_t sheetCols, std::size_t workbooks, std::size_t width);

namespace msg {
QString noIdentifier();     // "请添加筛选单元格名称。第1个单元格将作为汇总标识。"
QString noColumns();        // "请填写汇总列名。"
QString noTemplate();       // "汇总模板没有内容。"
QString nothingGathered();  // "没有汇总内容。"
}  // namespace msg

}  // namespace extract
