#include "tools/merge/merge.h"

#include <optional>
#include <unordered_map>

#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/parallel.h"
#include "sheet/workbook.h"

namespace merge {

std::vector<std::string> split_labels(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string join_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ',';
        out += labels[i];
    }
    return out;
}

ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels) {
    ColumnPlan plan;
    // Workbook columns of every label, in column order.
    std::unordered_map<std::string_view, std::vector<int>> columns;
    columns.reserve(workbookLabels.size() * 2);
    for (std::size_t c = 0; c < workbookLabels.size(); ++c) {
        const std::string_view label = workbookLabels[c].text_view();
        columns[label].push_back(int(c));
        if (plan.serialColumn < 0 && label == kSerialLabel) plan.serialColumn = int(c);
    }
    // Template position k-th of its label -> k-th column of that label.
    std::unordered_map<std::string_view, std::size_t> used;
    used.reserve(templ.size() * 2);
    plan.source.assign(templ.size(), -1);
    for (std::size_t j = 0; j < templ.size(); ++j) {
        auto it = columns.find(templ[j]);
        if (it == columns.end()) continue;
        std::size_t& k = used[templ[j]];
        if (k < it->second.size()) plan.source[j] = it->second[k];
        ++k;
    }
    // Columns that no template position took, in column order.
    std::vector<bool> placed(workbookLabels.size(), false);
    for (int c : plan.source)
        if (c >= 0) placed[std::size_t(c)] = true;
    for (std::size_t c = 0; c < workbookLabels.size(); ++c)
        if (!placed[c]) plan.outside.emplace_back(workbookLabels[c].text_view());
    return plan;
}

bool scan_workbook(const std::string& path, const std::string& name,
                   const std::vector<std::string>& templ, const ScanOptions& opt,
                   ScannedWorkbook& out) {
    sheet::RowList table = sheet::GetLstDicMoban(path, opt.labelRow, opt.dataRow, opt.changshi,
                                                 opt.weishu, true, sheet::LabelledVariant::Merge);
    if (table.empty()) return false;
    out.path = path;
    out.name = name;
    out.outside = plan_columns(templ, table[0]).outside;
    out.table.reset();
    if (out.outside.empty())
        out.table = std::make_shared<const sheet::RowList>(std::move(table));
    return true;
}

ScanResult scan_folder(const std::string& root, const std::vector<std::string>& templ,
                       const ScanOptions& opt) {
    ScanResult res;
    std::vector<sheet::FoundFile> books;
    sheet::walk_folder(root, [&](const sheet::FoundFile& f) {
        ++res.files;
        if (sheet::is_workbook_file_name(f.name)) books.push_back(f);
    });
    res.workbooks = int(books.size());
    // The workbooks are read side by side; the table lists them in walk order all the same.
    std::vector<std::optional<ScannedWorkbook>> read(books.size());
    sheet::for_each_index(books.size(), [&](std::size_t i) {
        ScannedWorkbook wb;
        if (scan_workbook(books[i].path, books[i].name, templ, opt, wb)) read[i] = std::move(wb);
    });
    for (std::optional<ScannedWorkbook>& wb : read) {
        if (!wb) continue;
        if (wb->outside.empty())
            ++res.mergeable;
        else
            ++res.notMergeable;
        res.listed.push_back(std::move(*wb));
    }
    return res;
}

sheet::Row heading_row(const std::vector<std::string>& templ) {
    sheet::Row row;
    row.reserve(templ.size());
    for (const std::string& l : templ) row.push_back(sheet::CellValue::text(l));
    return row;
}

AppendOutcome append_rows(const std::vector<std::string>& templ, const sheet::RowList& table,
                          bool onlySerialRows, sheet::RowList& out) {
    AppendOutcome res;
    if (table.empty()) return res;
    const ColumnPlan plan = plan_columns(templ, table[0]);
    if (onlySerialRows && plan.serialColumn < 0) {
        res.noSerialColumn = true;
        return res;
    }
    if (out.capacity() < out.size() + table.size()) out.reserve(2 * (out.size() + table.size()));
    for (std::size_t r = 1; r < table.size(); ++r) {
        const sheet::Row& src = table[r];
        if (onlySerialRows) {
            const std::size_t s = std::size_t(plan.serialColumn);
            if (s >= src.size() || !src[s].is_integer()) {
                ++res.skipped;
                continue;
            }
        }
        sheet::Row row(plan.source.size());
        for (std::size_t j = 0; j < plan.source.size(); ++j) {
            const int c = plan.source[j];
            if (c >= 0 && std::size_t(c) < src.size()) row[j] = src[std::size_t(c)];
        }
        out.push_back(std::move(row));
        ++res.written;
    }
    return res;
}

}  // namespace merge
