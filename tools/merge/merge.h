// The merge tool's work, free of widgets: which workbooks of a folder fit a template, and
// how their rows are stacked under the template's labels.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/parallel.h"
#include "sheet/value.h"

namespace sheet {
class XlsxRowStream;
}

namespace merge {

// The template's labels: the text split at every ASCII comma, pieces kept as they are.
std::vector<std::string> split_labels(std::string_view text);
// Labels joined by ",".
std::string join_labels(const std::vector<std::string>& labels);
// The labels of a sample workbook's label row (1-based), each with its blanks dropped as the
// merge reads labels; empty on a failure, with its reason in *error.
std::vector<std::string> sample_labels(const std::string& path, int label_row, std::string* error);

// A workbook label that has no place in the template: not a template label at all, or one
// that the workbook holds more often than the template.
struct Unplaced {
    std::string label;
    int inWorkbook = 1;  // columns of the workbook with this label
    int inTemplate = 0;  // 0: not a template label
    bool tooMany() const { return inTemplate > 0; }
    bool operator==(const Unplaced&) const = default;
};

// Where a workbook's columns go under a template. A label that occurs several times takes its
// k-th occurrence in the template to the workbook's k-th column of that label.
struct ColumnPlan {
    // For every template position: the workbook column, or -1 when the workbook lacks it.
    std::vector<int> source;
    // The labels without a place, one entry per label, in the column order of their first
    // column without a place.
    std::vector<Unplaced> outside;
    // The workbook column of the first 序号, or -1.
    int serialColumn = -1;
    // Planned over the labels as the earlier naming gave them (see below).
    bool earlierNames = false;

    bool mergeable() const { return outside.empty(); }
};
ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels);
// The same for a workbook whose labels are also known as the earlier naming gave them
// (sheet::make_labels_earlier: a third 姓名 was 姓名2 again), so that a template captured
// then, such as "姓名,姓名2,姓名2", still takes every column where it took it then: its k-th
// 姓名2 is the workbook's k-th column named 姓名2 in that naming. A template that repeats a
// label can only be of that naming, and is planned over it first; any other over the
// present labels first. When the first plan leaves columns without a place, the other one
// is taken if it places them all; otherwise the first one says which labels are without.
ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels,
                        const std::vector<std::string>& earlierLabels);

inline constexpr std::string_view kSerialLabel = "序号";

struct ScanOptions {
    int labelRow = 4;  // 1-based
    int dataRow = 6;   // 1-based
    bool changshi = true;
    int weishu = 8;
};

// The try-number gate of the merged workbooks' data values: the length limit weishu with
// changshi on, the length limit 8 with it off; no dot rule.
sheet::Gate table_gate(bool changshi, int weishu);
// The rules a template's labels are read with: its label row (1-based), a verification
// column left out.
sheet::LabelledOptions template_options(int labelRow);
// The rules every workbook of a scan is read with: the scan's rows and gate, a verification
// column dropped.
sheet::LabelledOptions scan_options(const ScanOptions& opt);

// One readable workbook met by the scan.
struct ScannedWorkbook {
    std::string path;               // full path
    std::string name;               // bare file name
    std::vector<Unplaced> outside;  // empty: mergeable
    // The labelled table, mergeable ones only. Its row 0 holds the labels in the naming the
    // template fits (see plan_columns), so that append_rows places the columns alike.
    std::shared_ptr<const sheet::RowList> table;
};

// A workbook file that the scan could not list.
struct SkippedWorkbook {
    std::string path;
    std::string name;
    std::string reason;            // the reader's description
    bool noLabelRow = false;       // read, but its sheet ends above the label row
    std::size_t listedBefore = 0;  // workbooks of ScanResult::listed met before it
};

// Something the folder's listing passed over (an own output, a save's temporary folder, a
// folder that could not be entered), placed among the workbooks by those met before it.
struct PassedOverInScan {
    sheet::PassedOver item;
    std::size_t listedBefore = 0;   // workbooks of ScanResult::listed met before it
    std::size_t skippedBefore = 0;  // workbooks of ScanResult::skipped met before it
};

struct ScanResult {
    int files = 0;
    int workbooks = 0;  // files with a workbook's name, own outputs included
    int notMergeable = 0;
    int mergeable = 0;
    int ownOutputs = 0;                   // this program's outputs and its saves' temporary folders: not read
    int foldersLeftOut = 0;               // folders the walk could not enter
    std::vector<ScannedWorkbook> listed;  // in walk order; the ones left out are not listed
    std::vector<SkippedWorkbook> skipped;      // the ones left out, in walk order
    std::vector<PassedOverInScan> passedOver;  // in walk order

    // Workbooks that could not be read (those read but without the label row not among them).
    int unreadable() const;
};

// The files of every workbook the scan met, listed or left out: the merge's inputs, none of which
// its result may replace.
std::vector<std::string> scanned_files(const ScanResult& res);

// Walks the folder tree, reads every workbook file with the merge variant of the labelled
// reader and checks it against the template; this program's own outputs are passed over. With
// a control, the workbooks read are counted in it (of all the walk found), and a stop asked of
// it ends the scan (sheet::WorkStopped). `listing` says how the workbooks are listed.
ScanResult scan_folder(const std::string& root, const std::vector<std::string>& templ, const ScanOptions& opt,
                       sheet::WorkControl* control = nullptr, const sheet::ListOptions& listing = {});
// The check of one workbook (false: left out; `skipped`, when given, then says why).
bool scan_workbook(const std::string& path, const std::string& name, const std::vector<std::string>& templ,
                   const ScanOptions& opt, ScannedWorkbook& out, SkippedWorkbook* skipped = nullptr);

struct AppendOutcome {
    std::size_t written = 0;
    std::size_t skipped = 0;      // rows refused by the 序号 option
    bool noSerialColumn = false;  // option on, workbook without 序号: nothing written
};

// Whether a 序号 cell holds a number: a number, or a text that reads as a finite number
// (the reader leaves numbers as texts or decimals when they exceed its length limit).
bool is_serial_number(const sheet::CellValue& v);

// Appends the data rows of one workbook's labelled table (row 0 = its labels) to `out`, one
// cell per template label in template order (empty text where the workbook lacks the label).
// With onlySerialRows, a row is written only when its 序号 cell holds a number
// (is_serial_number): empty cells and texts such as 合计 drop the row.
AppendOutcome append_rows(const std::vector<std::string>& templ, const sheet::RowList& table,
                          bool onlySerialRows, sheet::RowList& out);

// The heading row: the template labels as texts.
sheet::Row heading_row(const std::vector<std::string>& templ);

// ---- the template, the scan's log and the merge, as the window and the batch verb run them ----

// The template text kept for a list of labels as typed (or as captured and joined): white
// space at both ends removed, then commas at both ends.
std::string template_text(std::string_view typed);
inline constexpr std::string_view kEmptyTemplateRefusal = "模板标签不能为空。";
inline constexpr std::string_view kNoSerialLabelRefusal =
    "勾选忽略序号为非数值的行时，合并模板中需有 序号 标签。";
// Nothing is written when no workbook fits the template (an earlier result stays as it was).
inline constexpr std::string_view kNothingMergeableRefusal = "没有可以合并的文件，未保存。";

// Makes a text from a file or the user fit where a line goes (the window escapes it for its
// rich-text log; a plain log keeps it as it is).
using Escape = std::function<std::string(std::string_view)>;

// The lines the scan logs, in walk order (each workbook left out where the walk met it), each
// without its line break: the reason a workbook was left out, each label without a place,
// what the listing passed over.
std::vector<std::string> scan_log_lines(const ScanResult& res, const Escape& esc);
// The file table's "不在模板中的标签" text of a workbook that cannot be merged.
std::string unplaced_text(const ScannedWorkbook& wb);
// The scan's closing lines: the folder's counts; then the workbooks that cannot be merged and
// those that can, on two lines, followed by a line for the own outputs passed over and one for
// the folders left out, when there were any.
std::string scan_counts_line(const std::string& folderShown, const ScanResult& res, const Escape& esc);
std::string scan_merge_line(const ScanResult& res);
// What the merge's closing message adds when the scan left inputs out (see sheet::left_out_note).
std::string left_out_note(const ScanResult& res);

// One workbook to be merged, in the order it is merged.
struct MergeInput {
    std::string name;  // as shown
    std::shared_ptr<const sheet::RowList> table;
};
// The writer's estimate of the merged sheet's size.
std::size_t merge_estimate(const std::vector<MergeInput>& inputs);
// Writes the heading row, then the rows of every workbook in order, into out (the merged
// workbook, saved by the caller with out.finish()). before(k, n, name) is called before the
// k-th of n workbooks (1-based); noSerial(name) for a workbook without 序号 whose rows the
// serial option left out. A workbook whose table is missing throws.
void stack_workbooks(sheet::XlsxRowStream& out, const std::vector<std::string>& templ,
                     const std::vector<MergeInput>& inputs, bool onlySerialRows,
                     const std::function<void(std::size_t, std::size_t, const std::string&)>& before,
                     const std::function<void(const std::string&)>& noSerial);

}  // namespace merge
