#include "tools/extract/gather.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sheet/parallel.h"

namespace extract {

sheet::RowList templateRows(const sheet::Sheet* sheet, std::size_t spare) {
    sheet::RowList out;
    if (!sheet) return out;
    const int rows = sheet->rows(), cols = sheet->cols();
    out.reserve(std::size_t(rows) + 1);
    out.emplace_back().reserve(std::size_t(cols) + spare);
    out.back().resize(std::size_t(cols));
    for (int r = 0; r < rows; ++r) {
        sheet::Row row;
        row.reserve(std::size_t(cols) + spare);
        for (int c = 0; c < cols; ++c) {
            const sheet::CellValue& v = sheet->value(r, c);
            if (v.is_textual())
                row.push_back(v);  // a text is its own cell text; no copy of the characters
            else
                row.push_back(sheet::CellValue::text(sheet::cell_text(v, int(sheet->type(r, c)))));
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<int> chosenColumns(const QStringList& letters) {
    std::vector<int> cols;
    for (const QString& l : letters) {
        const int c = letterColumn(l);
        if (c < 0) return {};
        cols.push_back(c);
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    return cols;
}

sheet::RowList workbookBlock(const sheet::Sheet* sheet, const Address& identifier,
                             const std::vector<int>& columns, const sheet::RowList* texts) {
    sheet::RowList out;
    if (!sheet || !identifier.ok || columns.empty()) return out;
    sheet::CellValue id;
    if (!sheet->cell(identifier.row, identifier.col, &id)) return out;
    const int rows = sheet->rows(), cols = sheet->cols();
    out.reserve(std::size_t(rows) + 1);
    out.emplace_back(columns.size(), id);
    for (int r = 0; r < rows; ++r) {
        sheet::Row row;
        row.reserve(columns.size());
        for (int c : columns) {
            if (c >= cols) {
                row.emplace_back();
                continue;
            }
            if (texts) {
                row.push_back((*texts)[std::size_t(r) + 1][std::size_t(c)]);
                continue;
            }
            const sheet::CellValue& v = sheet->value(r, c);
            if (v.is_textual())
                row.push_back(v);
            else
                row.push_back(sheet::CellValue::text(sheet::cell_text(v, int(sheet->type(r, c)))));
        }
        out.push_back(std::move(row));
    }
    return out;
}

GatherResult gatherRows(const std::vector<std::string>& paths, int sheetNumber,
                        const QString& identifierAddress, const QStringList& letters,
                        sheet::WorkControl* control) {
    GatherResult res;
    if (control) control->set_total(paths.size());
    if (paths.empty()) {
        res.error = msg::noFiles();
        return res;
    }
    const Address id = parseAddress(identifierAddress);
    const std::vector<int> columns = chosenColumns(letters);
    const std::size_t width = columns.size();

    sheet::RowList templ;
    std::vector<sheet::RowList> blocks;  // non-empty blocks, in list order
    // One block per path, so that every block keeps the place of its workbook in the list;
    // a workbook that cannot be read keeps an empty one.
    std::vector<sheet::RowList> perPath(paths.size());
    std::vector<std::string> failed(paths.size());
    // The template is the first workbook that can be read (a lock file or a damaged file
    // ahead of it is passed over); without one nothing else is read.
    std::size_t first = 0;
    for (; first < paths.size(); ++first) {
        if (control) {
            control->throw_if_stopped();
            control->set_done(first);
        }
        const sheet::OpenResult opened = openChosen(paths[first], sheetNumber);
        if (!opened.ok()) {
            failed[first] = failureReason(opened);
            continue;
        }
        const sheet::Sheet* s = chosenSheet(opened, sheetNumber);
        // Room in each template row for the columns every workbook from here on may add:
        // the result rows are the template rows grown in place.
        templ = templateRows(s, (paths.size() - first) * width);
        perPath[first] = workbookBlock(s, id, columns, &templ);
        break;
    }
    if (templ.empty()) {
        collectFailures(failed, &res.unreadable);
        res.error = msg::noTemplate();
        return res;
    }
    // The others are read side by side; their blocks stay in list order.
    const std::size_t rest = first + 1;
    if (control) control->set_done(rest);
    sheet::for_each_index(paths.size() - rest, [&](std::size_t k) {
        const sheet::OpenResult opened = openChosen(paths[rest + k], sheetNumber);
        if (!opened.ok()) failed[rest + k] = failureReason(opened);
        perPath[rest + k] = workbookBlock(chosenSheet(opened, sheetNumber), id, columns);
    }, control);
    collectFailures(failed, &res.unreadable);
    for (sheet::RowList& block : perPath)
        if (!block.empty()) blocks.push_back(std::move(block));
    if (blocks.empty()) {
        res.error = msg::nothingGathered();
        return res;
    }

    const std::size_t templCols = templ.front().size();
    std::size_t nrows = templ.size();
    for (const auto& b : blocks) nrows = std::max(nrows, b.size());
    res.columns = int(templCols + blocks.size() * width);
    res.rows.reserve(nrows);
    for (std::size_t r = 0; r < nrows; ++r) {
        sheet::Row row;
        if (r < templ.size()) {
            row = std::move(templ[r]);
        } else {
            row.reserve(std::size_t(res.columns));
            row.resize(templCols);
        }
        for (auto& b : blocks) {
            if (r < b.size())
                for (auto& v : b[r]) row.push_back(std::move(v));
            else
                row.resize(row.size() + width);
        }
        res.rows.push_back(std::move(row));
    }
    res.headers.reserve(res.columns);
    for (const auto& v : res.rows.front()) res.headers << QString::fromStdString(sheet::text_of(v));
    return res;
}

namespace msg {
QString noIdentifier() { return QString::fromUtf8("请添加筛选单元格名称。第1个单元格将作为汇总标识。"); }
QString noColumns() { return QString::fromUtf8("请填写汇总列名。"); }
QString noTemplate() { return QString::fromUtf8("汇总模板没有内容。"); }
QString nothingGathered() { return QString::fromUtf8("没有汇总内容。"); }
}  // namespace msg

}  // namespace extract
