// Rows gathered one by one, then saved as a workbook: a short way for a test to build what it
// saves. The program itself saves a finished row list (save_xlsx) or streams one (XlsxRowStream).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sheet/parallel.h"
#include "sheet/value.h"
#include "sheet/writer.h"

namespace testsupport {

class XlsxOutput {
public:
    // Rows are kept until save(); values are stored as save_xlsx stores them.
    void append_row(const sheet::Row& row) { rows_.push_back(row); }
    void append_row(sheet::Row&& row) { rows_.push_back(std::move(row)); }
    // A row of texts (an empty text writes nothing).
    void append_texts(const std::vector<std::string>& texts) {
        sheet::Row row;
        row.reserve(texts.size());
        for (const auto& t : texts) row.push_back(sheet::CellValue::text(t));
        rows_.push_back(std::move(row));
    }
    std::size_t row_count() const noexcept { return rows_.size(); }
    const sheet::RowList& rows() const noexcept { return rows_; }

    // save_xlsx of the rows gathered so far.
    bool save(const std::string& path, std::string& error, const sheet::WorkControl* control = nullptr,
              std::string* detail = nullptr) const {
        return sheet::save_xlsx(path, rows_, &error, control, detail);
    }

private:
    sheet::RowList rows_;
};

}  // namespace testsupport
