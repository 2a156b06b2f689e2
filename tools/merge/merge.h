// The merge tool's work, free of widgets: which workbooks of a folder fit a template, and
// how their rows are stacked under the template's labels.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace merge {

// The template's labels: the text split at every ASCII comma, pieces kept as they are.
std::vector<std::string> split_labels(std::string_view text);
// Labels joined by ",".
std::string join_labels(const std::vector<std::string>& labels);

// Where a workbook's columns go under a template. A label that occurs several times takes its
// k-th occurrence in the template to the workbook's k-th column of that label.
struct ColumnPlan {
    // For every template position: the workbook column, or -1 when the workbook lacks it.
    std::vector<int> source;
    // Workbook labels (in column order) that have no place in the template: not a template
    // label, or one occurring more often than in the template.
    std::vector<std::string> outside;
    // The workbook column of the first 序号, or -1.
    int serialColumn = -1;

    bool mergeable() const { return outside.empty(); }
};
ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels);

inline constexpr std::string_view kSerialLabel = "序号";

struct ScanOptions {
    int labelRow = 4;  // 1-based
    int dataRow = 6;   // 1-based
    bool changshi = true;
    int weishu = 8;
};

// One readable workbook met by the scan.
struct ScannedWorkbook {
    std::string path;  // full path
    std::string name;  // bare file name
    std::vector<std::string> outside;             // empty: mergeable
    std::shared_ptr<const sheet::RowList> table;  // the labelled table, mergeable ones only
};

struct ScanResult {
    int files = 0;
    int workbooks = 0;
    int notMergeable = 0;
    int mergeable = 0;
    std::vector<ScannedWorkbook> listed;  // in walk order; unreadable workbooks are left out
};

// Walks the folder tree, reads every workbook file with the merge variant of the labelled
// reader and checks it against the template.
ScanResult scan_folder(const std::string& root, const std::vector<std::string>& templ,
                       const ScanOptions& opt);
// The check of one workbook (false: unreadable, left out).
bool scan_workbook(const std::string& path, const std::string& name,
                   const std::vector<std::string>& templ, const ScanOptions& opt,
                   ScannedWorkbook& out);

struct AppendOutcome {
    std::size_t written = 0;
    std::size_t skipped = 0;     // rows refused by the 序号 option
    bool noSerialColumn = false;  // option on, workbook without 序号: nothing written
};

// Appends the data rows of one workbook's labelled table (row 0 = its labels) to `out`, one
// cell per template label in template order (empty text where the workbook lacks the label).
// With onlySerialRows, a row is written only when its 序号 cell holds an integer.
AppendOutcome append_rows(const std::vector<std::string>& templ, const sheet::RowList& table,
                          bool onlySerialRows, sheet::RowList& out);

// The heading row: the template labels as texts.
sheet::Row heading_row(const std::vector<std::string>& templ);

}  // namespace merge
