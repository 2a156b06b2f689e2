// Output workbooks: a new xlsx workbook with its one default worksheet, rows appended from
// row 1, saved atomically (temporary file beside the target, then renamed into place).
#pragma once

#include <string>
#include <vector>

#include "sheet/value.h"

namespace sheet {

class XlsxOutput {
public:
    // Rows are kept until save(); values are stored as: integer and decimal -> numeric
    // cell; text -> text cell (a leading '=' stays text); empty text -> nothing written.
    // inf / -inf / nan are written as the texts "inf", "-inf", "nan".
    void append_row(const Row& row) { rows_.push_back(row); }
    void append_row(Row&& row) { rows_.push_back(std::move(row)); }
    void append_texts(const std::vector<std::string>& texts);
    std::size_t row_count() const noexcept { return rows_.size(); }
    const RowList& rows() const noexcept { return rows_; }

    // Writes the workbook to path (replacing an existing file only on success). On failure
    // returns false with a description (naming row and column for a value the format cannot
    // hold); an existing file is left untouched and no partial file remains.
    bool save(const std::string& path, std::string& error) const;

private:
    RowList rows_;
};

// One-shot form used by the tools.
bool save_xlsx(const std::string& path, const RowList& rows, std::string& error);

}  // namespace sheet
