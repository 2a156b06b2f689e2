#include "tools/extract/gather.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sheet/parallel.h"

namespace extract {

namespace {

// A cell of the template or of a block: a value whose text is the cell's text, so that no
// text has to be made for a number. A number cell with an integral value is held as that
// integer (its digits are its cell text); every other value as it is.
sheet::CellValue cellValue(const sheet::Sheet& s, int r, int c) {
    const sheet::CellValue& v = s.value(r, c);
    return int(s.type(r, c)) == 2 ? sheet::integral_collapse(v) : v;
}

// One workbook's block in one piece: `rows` rows of the chosen columns' width each, row 0 the
// identifier (workbookBlock, without a vector per row).
struct Block {
    std::vector<sheet::CellValue> cells;
    std::size_t rows = 0;
};

Block blockOf(const sheet::Sheet* sheet, const Address& identifier, const std::vector<int>& columns) {
    Block b;
    if (!sheet || !identifier.ok || columns.empty()) return b;
    sheet::CellValue id;
    if (!sheet->cell(identifier.row, identifier.col, &id)) return b;
    const int rows = sheet->rows(), cols = sheet->cols();
    b.rows = std::size_t(rows) + 1;
    b.cells.reserve(b.rows * columns.size());
    b.cells.insert(b.cells.end(), columns.size(), id);
    for (int r = 0; r < rows; ++r)
        for (int c : columns) {
            if (c < cols) b.cells.push_back(cellValue(*sheet, r, c));
            else b.cells.emplace_back();
        }
    return b;
}

// The template workbook's own block, added in place to its template rows (templateRows of the
// same sheet, with room for it): the block's cells are the template's, shared. False, and the
// rows unchanged, when that workbook gives no block.
bool appendOwnBlock(const sheet::Sheet* sheet, const Address& identifier, const std::vector<int>& columns,
                    sheet::RowList& templ) {
    if (!sheet || !identifier.ok || columns.empty() || templ.empty()) return false;
    sheet::CellValue id;
    if (!sheet->cell(identifier.row, identifier.col, &id)) return false;
    const std::size_t cols = templ.front().size();
    templ.front().insert(templ.front().end(), columns.size(), id);
    for (std::size_t r = 1; r < templ.size(); ++r) {
        sheet::Row& row = templ[r];
        for (int c : columns) {
            if (std::size_t(c) < cols) {
                sheet::CellValue v = row[std::size_t(c)];
                row.push_back(std::move(v));
            } else {
                row.emplace_back();
            }
        }
    }
    return true;
}

}  // namespace

sheet::RowList templateRows(const sheet::Sheet* sheet, std::size_t spare) {
    sheet::RowList out;
    if (!sheet) return out;
    const int rows = sheet->rows(), cols = sheet->cols();
    out.reserve(std::size_t(rows) + 1);
    out.emplace_back().reserve(std::size_t(cols) + spare);
    out.back().resize(std::size_t(cols));
    for (int r = 0; r < rows; ++r) {
        sheet::Row& row = out.emplace_back();
        row.reserve(std::size_t(cols) + spare);
        for (int c = 0; c < cols; ++c) row.push_back(cellValue(*sheet, r, c));
    }
    return out;
}

std::vector<int> chosenColumns(const QStringList& letters) {
    std::vector<int> cols;
    for (const QString& l : letters) {
        const int c = letterColumn(l);
        // One bad letter voids the whole choice instead of being skipped. workbookBlock then
        // returns nothing for each workbook, and gatherRows, if it has a template, ends with
        // nothingGathered.
        if (c < 0) return {};
        cols.push_back(c);
    }
    std::sort(cols.begin(), cols.end());
    // unique drops only equal neighbours, hence the sort before it: 1, 0, 1 becomes 0, 1, 1 and
    // then 0, 1.
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    return cols;
}

sheet::RowList workbookBlock(const sheet::Sheet* sheet, const Address& identifier,
                             const std::vector<int>& columns) {
    Block b = blockOf(sheet, identifier, columns);
    sheet::RowList out;
    out.reserve(b.rows);
    const std::size_t width = columns.size();
    for (std::size_t r = 0; r < b.rows; ++r)
        out.emplace_back(std::make_move_iterator(b.cells.begin() + std::ptrdiff_t(r * width)),
                         std::make_move_iterator(b.cells.begin() + std::ptrdiff_t((r + 1) * width)));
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
    std::size_t templCols = 0;
    bool ownBlock = false;  // the template workbook's block, in its rows already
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
        // The result's size is known from here on as far as the limits go: the template's rows
        // and columns, and a block of columns for every workbook from this one on.
        if (s) {
            res.error =
                beyondSheet(std::size_t(s->rows()), std::size_t(s->cols()), paths.size() - first, width);
            if (!res.error.isEmpty()) {
                collectFailures(failed, &res.unreadable);
                return res;
            }
        }
        // Room in each template row for the columns every workbook from here on may add:
        // the result rows are the template rows grown in place.
        templ = templateRows(s, (paths.size() - first) * width);
        if (!templ.empty()) {
            templCols = templ.front().size();
            ownBlock = appendOwnBlock(s, id, columns, templ);
        }
        break;
    }
    if (templ.empty()) {
        collectFailures(failed, &res.unreadable);
        res.error = msg::noTemplate();
        return res;
    }
    // The others are read side by side, one block per workbook, so that every block keeps
    // the place of its workbook in the list; a workbook that cannot be read keeps an empty one.
    const std::size_t rest = first + 1;
    std::vector<Block> perPath(paths.size() - rest);
    if (control) control->set_done(rest);
    sheet::for_each_index(
        paths.size() - rest,
        [&](std::size_t k) {
            const sheet::OpenResult opened = openChosen(paths[rest + k], sheetNumber);
            if (!opened.ok()) failed[rest + k] = failureReason(opened);
            perPath[k] = blockOf(chosenSheet(opened, sheetNumber), id, columns);
        },
        control);
    collectFailures(failed, &res.unreadable);
    std::vector<Block> blocks;  // the other non-empty blocks, in list order
    for (Block& block : perPath)
        if (block.rows > 0) blocks.push_back(std::move(block));
    if (!ownBlock && blocks.empty()) {
        res.error = msg::nothingGathered();
        return res;
    }

    // The template rows grown in place: the template, its own block, then the others' blocks.
    const std::size_t ownCols = templCols + (ownBlock ? width : 0);
    std::size_t nrows = templ.size();
    for (const Block& b : blocks) nrows = std::max(nrows, b.rows);
    res.columns = int(ownCols + blocks.size() * width);
    res.rows = std::move(templ);
    res.rows.reserve(nrows);
    while (res.rows.size() < nrows) {
        sheet::Row& row = res.rows.emplace_back();
        row.reserve(std::size_t(res.columns));
        row.resize(ownCols);
    }
    if (!blocks.empty()) {
        for (std::size_t r = 0; r < nrows; ++r) {
            sheet::Row& row = res.rows[r];
            for (Block& b : blocks) {
                if (r < b.rows) {
                    const auto from = b.cells.begin() + std::ptrdiff_t(r * width);
                    row.insert(row.end(), std::make_move_iterator(from),
                               std::make_move_iterator(from + std::ptrdiff_t(width)));
                } else {
                    row.resize(row.size() + width);
                }
            }
        }
    }
    res.headers.reserve(res.columns);
    for (const auto& v : res.rows.front()) res.headers << QString::fromStdString(sheet::text_of(v));
    return res;
}

QString beyondSheet(std::size_t sheetRows, std::size_t sheetCols, std::size_t workbooks, std::size_t width) {
    // Above the sheet's rows: the header row of identifiers; then the export's title and headers.
    const std::size_t rows = sheetRows + 1 + 2, columns = sheetCols + workbooks * width;
    if (columns > sheet::kMaxCols)
        return QString::fromStdString("汇总" + std::to_string(workbooks) + "个工作簿需要" +
                                      std::to_string(columns) + "列，超出工作表的范围" + msg::sheetLimits());
    if (rows > sheet::kMaxRows)
        return QString::fromStdString("汇总结果至少需要" + std::to_string(rows) + "行，超出工作表的范围" +
                                      msg::sheetLimits());
    return {};
}

namespace msg {
QString noIdentifier() { return QString::fromUtf8("请添加筛选单元格名称。第1个单元格将作为汇总标识。"); }
QString noColumns() { return QString::fromUtf8("请填写汇总列名。"); }
QString noTemplate() { return QString::fromUtf8("汇总模板没有内容。"); }
QString nothingGathered() { return QString::fromUtf8("没有汇总内容。"); }
}  // namespace msg

}  // namespace extract
