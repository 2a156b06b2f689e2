/*
 * Stacks the rows of many workbooks under one template of labels. scan_folder lists a folder,
 * reads its workbooks side by side through scan_workbook and collects the results in walk order;
 * skipped and passed-over entries carry counts of what came before them, from which scan_log_lines
 * rebuilds that order. plan_over pairs template positions with workbook columns, first when a scan
 * checks a workbook and again when append_rows copies its rows. The two plans have to agree, so a
 * scanned table keeps in row 0 the labels it was fitted by. stack_workbooks then writes the
 * heading and one workbook after another.
 */
#include "tools/merge/merge.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/parallel.h"
#include "sheet/text.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"

namespace merge {

// The result has one piece more than the text has commas, so an empty text gives one empty label
// and "a,,b" gives "a", "" and "b". Positions therefore stay aligned with the text as typed.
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

std::vector<std::string> sample_labels(const std::string& path, int label_row, std::string* error) {
    return sheet::GetXlsColumns(path, template_options(label_row), error);
}

std::string join_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ',';
        out += labels[i];
    }
    return out;
}

namespace {

using Labels = std::vector<std::string_view>;

// The views borrow the row's text, so the row must outlive them and stay unchanged while they are
// in use.
Labels views(const sheet::Row& row) {
    Labels out;
    out.reserve(row.size());
    for (const sheet::CellValue& v : row) out.push_back(v.text_view());
    return out;
}

Labels views(const std::vector<std::string>& labels) { return Labels(labels.begin(), labels.end()); }

// Whether a label other than the empty piece occurs twice in the template.
bool repeats_a_label(const std::vector<std::string>& templ) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(templ.size() * 2);
    for (const std::string& l : templ)
        if (!l.empty() && !seen.insert(l).second) return true;
    return false;
}

// Runs in three passes: chain the workbook's columns by label, hand them out to the template
// positions, then report the columns left over. The map's keys are views into the workbook's
// labels, which must stay alive until the return.
ColumnPlan plan_over(const std::vector<std::string>& templ, const Labels& workbookLabels) {
    ColumnPlan plan;
    // Per label of the workbook: its columns in column order (a chain through `next`), the
    // next of them a template position may take, and how many template positions bear it.
    struct Entry {
        int count = 0;
        int cursor = -1;  // the next column not taken yet, -1 when none is left
        int last = -1;
        int inTemplate = 0;
        // Set once the label has been reported in outside, so that several leftover columns of one
        // label give one entry.
        bool told = false;
    };
    const std::size_t n = workbookLabels.size();
    // next[c] is the following column with the same label as column c, or -1 at the end of the
    // chain.
    std::vector<int> next(n, -1);
    std::unordered_map<std::string_view, Entry> labels;
    labels.reserve(n * 2);
    for (std::size_t c = 0; c < n; ++c) {
        const std::string_view label = workbookLabels[c];
        Entry& e = labels[label];
        // A repeated label is linked behind its last column; a first occurrence starts the chain
        // and becomes the first column to be handed out.
        if (e.last >= 0) next[std::size_t(e.last)] = int(c);
        else e.cursor = int(c);
        e.last = int(c);
        ++e.count;
        if (plan.serialColumn < 0 && label == kSerialLabel) plan.serialColumn = int(c);
    }
    // Template position k-th of its label -> k-th column of that label.
    plan.source.assign(templ.size(), -1);
    // For example, with template 姓名,金额,姓名 and workbook columns 姓名,姓名,姓名,金额, source becomes 0,3,1.
    // Column 2 is left over and is reported with inWorkbook 3 and inTemplate 2.
    for (std::size_t j = 0; j < templ.size(); ++j) {
        auto it = labels.find(templ[j]);
        if (it == labels.end()) continue;
        Entry& e = it->second;
        // Counted even when no column is left to take, so that it is the label's full number of
        // template positions. A position that finds the chain used up keeps source -1, which does
        // not make the workbook unmergeable.
        ++e.inTemplate;
        if (e.cursor >= 0) {
            plan.source[j] = e.cursor;
            e.cursor = next[std::size_t(e.cursor)];
        }
    }
    // Columns that no template position took, in column order, one entry per label.
    std::vector<bool> placed(n, false);
    for (int c : plan.source)
        if (c >= 0) placed[std::size_t(c)] = true;
    for (std::size_t c = 0; c < n; ++c) {
        if (placed[c]) continue;
        const std::string_view label = workbookLabels[c];
        Entry& e = labels[label];
        if (e.told) continue;
        e.told = true;
        Unplaced u;
        // Copied into a string because the plan outlives the views it was made from.
        u.label = std::string(label);
        u.inWorkbook = e.count;
        u.inTemplate = e.inTemplate;
        plan.outside.push_back(std::move(u));
    }
    return plan;
}

}  // namespace

ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels) {
    return plan_over(templ, views(workbookLabels));
}

ColumnPlan plan_columns(const std::vector<std::string>& templ, const sheet::Row& workbookLabels,
                        const std::vector<std::string>& earlierLabels) {
    const Labels present = views(workbookLabels);
    const Labels earlier = views(earlierLabels);
    // Both lists must describe the same columns, since the plan's indexes are used on the table
    // whichever naming made them. With lists of different length the earlier one is ignored, and
    // with equal lists a second plan would give the same result.
    if (earlier.size() != present.size() || earlier == present) return plan_over(templ, present);
    const bool earlierFirst = repeats_a_label(templ);
    // For template 姓名,姓名2,姓名2 and present labels 姓名,姓名2,姓名3, whose earlier form equals the
    // template, the earlier naming is tried first and gives source 0,1,2. The present naming would
    // have left 姓名3 without a place.
    ColumnPlan first = plan_over(templ, earlierFirst ? earlier : present);
    first.earlierNames = earlierFirst;
    if (first.mergeable()) return first;
    ColumnPlan second = plan_over(templ, earlierFirst ? present : earlier);
    if (!second.mergeable()) return first;
    // The second plan used the naming the first did not, hence the opposite flag. scan_workbook
    // relies on it to decide whether row 0 must be rewritten.
    second.earlierNames = !earlierFirst;
    return second;
}

// Empty cells are refused before the text is parsed, and infinities and NaN are refused both as
// decimals and as texts.
bool is_serial_number(const sheet::CellValue& v) {
    if (v.is_integer()) return true;
    if (v.is_decimal()) return std::isfinite(v.decimal_value());
    if (v.is_empty()) return false;
    double d = 0;
    return sheet::parse_number(v.text_view(), d) && std::isfinite(d);
}

sheet::Gate table_gate(bool changshi, int weishu) {
    sheet::Gate g;
    // A zero or negative weishu becomes a limit of 0 when changshi is on; with changshi off,
    // weishu has no effect.
    g.max_len = changshi ? (weishu > 0 ? weishu : 0) : 8;
    return g;
}

sheet::LabelledOptions template_options(int labelRow) { return {.labelR = labelRow, .bDelYZJGlb = true}; }

sheet::LabelledOptions scan_options(const ScanOptions& opt) {
    return {.labelR = opt.labelRow,
            .dataR = opt.dataRow,
            .gate = table_gate(opt.changshi, opt.weishu),
            .bDelYZJGlb = true};
}

bool scan_workbook(const std::string& path, const std::string& name, const std::vector<std::string>& templ,
                   const ScanOptions& opt, ScannedWorkbook& out, SkippedWorkbook* skipped) {
    std::string error;
    sheet::LabelledInfo info;
    sheet::RowList table = sheet::GetLstDicMoban(path, scan_options(opt), &error, &info);
    // An empty table is the sign of failure. out is left untouched then, so a caller must look at
    // the return value before using it.
    if (table.empty()) {
        if (skipped) {
            skipped->path = path;
            skipped->name = name;
            skipped->reason = std::move(error);
            // When the sheet itself was read and there is still no table, the label row is what is
            // missing; otherwise the workbook counts as unreadable.
            skipped->noLabelRow = info.sheetRead;
        }
        return false;
    }
    out.path = path;
    out.name = name;
    ColumnPlan plan = plan_columns(templ, table[0], info.earlierLabels);
    out.outside = std::move(plan.outside);
    // Clears a table left from an earlier use of out, so that a workbook that does not fit never
    // comes with rows.
    out.table.reset();
    // Only a table that fits is kept in memory; the rows of the others are freed on return. The
    // labels have to be rewritten before the table is moved into its shared const form.
    if (out.outside.empty()) {
        // The merge plans again over row 0: it holds the labels in the naming that fits.
        if (plan.earlierNames)
            for (std::size_t c = 0; c < table[0].size() && c < info.earlierLabels.size(); ++c)
                table[0][c] = sheet::CellValue::text(info.earlierLabels[c]);
        out.table = std::make_shared<const sheet::RowList>(std::move(table));
    }
    return true;
}

std::vector<std::string> scanned_files(const ScanResult& res) {
    std::vector<std::string> files;
    files.reserve(res.listed.size() + res.skipped.size());
    for (const ScannedWorkbook& wb : res.listed) files.push_back(wb.path);
    for (const SkippedWorkbook& wb : res.skipped) files.push_back(wb.path);
    return files;
}

ScanResult scan_folder(const std::string& root, const std::vector<std::string>& templ, const ScanOptions& opt,
                       sheet::WorkControl* control, const sheet::ListOptions& listing) {
    ScanResult res;
    sheet::WorkbookList list = sheet::list_workbooks(root, listing, control);
    const std::vector<sheet::FoundFile>& books = list.workbooks;
    res.files = int(list.files);
    res.workbooks = int(list.workbookFiles);
    res.ownOutputs = int(list.ownOutputs());
    res.foldersLeftOut = int(list.foldersLeftOut());
    if (control) {
        control->set_done(0);  // the listing counted what it found; from here on, what is read
        // The total is the number of workbooks to be read, not res.workbooks, which also counts
        // own outputs.
        control->set_total(books.size());
    }
    // The workbooks are read side by side; the table lists them in walk order all the same.
    struct Met {
        bool listed = false;
        ScannedWorkbook wb;
        SkippedWorkbook skip;
    };
    // Sized before the reading starts, so that each index writes only its own slot and the
    // parallel calls share no growing list.
    std::vector<Met> met(books.size());
    sheet::for_each_index(
        books.size(),
        [&](std::size_t i) {
            met[i].listed = scan_workbook(books[i].path, books[i].name, templ, opt, met[i].wb, &met[i].skip);
        },
        control);
    std::size_t nextNote = 0;
    // Runs one step past the last workbook, so that entries passed over after it are still placed.
    // With two workbooks, a note whose workbooksBefore is 2 is added at i = 2, just before the
    // break.
    for (std::size_t i = 0;; ++i) {
        for (; nextNote < list.passedOver.size() && list.passedOver[nextNote].workbooksBefore <= i;
             ++nextNote)
            res.passedOver.push_back(
                {std::move(list.passedOver[nextNote]), res.listed.size(), res.skipped.size()});
        if (i == met.size()) break;
        Met& m = met[i];
        if (!m.listed) {
            // Must be taken before anything later is listed: it is the number of listed workbooks
            // at this point of the walk.
            m.skip.listedBefore = res.listed.size();
            res.skipped.push_back(std::move(m.skip));
            continue;
        }
        // outside has to be looked at before the move into res.listed below empties it.
        if (m.wb.outside.empty()) ++res.mergeable;
        else ++res.notMergeable;
        res.listed.push_back(std::move(m.wb));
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
    // Planned over row 0 alone, with no earlier naming to fall back on, so row 0 must already hold
    // the labels that fit. Columns without a place are silently not copied.
    const ColumnPlan plan = plan_columns(templ, table[0]);
    // Without the column no row could pass the test, so the workbook is refused as a whole and
    // reported by the flag, with skipped left at 0.
    if (onlySerialRows && plan.serialColumn < 0) {
        res.noSerialColumn = true;
        return res;
    }
    // Reserves double the need, so that appending many workbooks to one list does not reallocate
    // each time. With 100 rows in out, capacity 100 and a table of 50, it reserves 300.
    if (out.capacity() < out.size() + table.size()) out.reserve(2 * (out.size() + table.size()));
    for (std::size_t r = 1; r < table.size(); ++r) {
        const sheet::Row& src = table[r];
        if (onlySerialRows) {
            const std::size_t s = std::size_t(plan.serialColumn);
            // A row may be shorter than the label row; one that ends before the 序号 column is
            // skipped like one with an empty cell there.
            if (s >= src.size() || !is_serial_number(src[s])) {
                ++res.skipped;
                continue;
            }
        }
        // Starts with one default cell per template position; those without a source column, or
        // beyond the end of a short row, stay that way.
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

// ---- template, scan log, merge -------------------------------------------------------------------

std::string template_text(std::string_view typed) {
    // White space goes first so that commas behind it are reached: " ,a,b, " becomes "a,b".
    // Trimming as a QString also removes Unicode spaces such as the full-width one.
    const QByteArray trimmed = QString::fromUtf8(typed.data(), int(typed.size())).trimmed().toUtf8();
    return std::string(
        sheet::strip_commas(std::string_view(trimmed.constData(), std::size_t(trimmed.size()))));
}

namespace {
std::string shown_name(const std::string& bytes) { return sheet::readable_name(bytes); }
}  // namespace

// Merges three lists, each already in walk order, with one cursor each; the stored counts decide
// which entry comes next.
std::vector<std::string> scan_log_lines(const ScanResult& res, const Escape& esc) {
    std::vector<std::string> lines;
    std::size_t nextSkipped = 0, nextNote = 0;
    // What was left out or passed over before the listed workbook at listedBefore, in walk order.
    const auto logSkipped = [&](std::size_t listedBefore) {
        for (;;) {
            const bool skippedDue =
                nextSkipped < res.skipped.size() && res.skipped[nextSkipped].listedBefore <= listedBefore;
            const bool noteDue =
                nextNote < res.passedOver.size() && res.passedOver[nextNote].listedBefore <= listedBefore;
            // When both are due, the note goes first unless skipped workbooks that preceded it are
            // still unlogged. With skippedBefore 1 and nextSkipped 0, the skipped workbook is
            // written first and the note on the next turn.
            if (noteDue && (!skippedDue || res.passedOver[nextNote].skippedBefore <= nextSkipped)) {
                lines.push_back(sheet::passed_over_line(res.passedOver[nextNote++].item, esc));
                continue;
            }
            if (!skippedDue) return;
            const SkippedWorkbook& wb = res.skipped[nextSkipped++];
            const std::string name = shown_name(wb.name);
            const std::string reason = wb.reason.empty() ? std::string("原因不明") : wb.reason;
            if (wb.noLabelRow) lines.push_back("文件[" + esc(name) + "]中没有标签行，未列入：" + esc(reason));
            else lines.push_back("文件[" + esc(name) + "]无法读取：" + esc(reason));
        }
    };
    for (std::size_t i = 0; i < res.listed.size(); ++i) {
        logSkipped(i);
        const ScannedWorkbook& wb = res.listed[i];
        const std::string name = shown_name(wb.name);
        for (const Unplaced& u : wb.outside) {
            if (u.tooMany())
                lines.push_back("文件[" + esc(name) + "]中的标签[" + esc(u.label) + "]有" +
                                std::to_string(u.inWorkbook) + "个，模板中只有" +
                                std::to_string(u.inTemplate) + "个，不能合并。");
            else
                lines.push_back("文件[" + esc(name) + "]中的标签[" + esc(u.label) +
                                "]不在模板标签中，不能合并。");
        }
    }
    // Writes what came after the last listed workbook, or everything left out when none was
    // listed.
    logSkipped(res.listed.size());
    return lines;
}

std::string unplaced_text(const ScannedWorkbook& wb) {
    std::string out;
    for (std::size_t i = 0; i < wb.outside.size(); ++i) {
        const Unplaced& u = wb.outside[i];
        if (i) out += ',';
        out += u.label;
        if (u.tooMany())
            out += "（文件中" + std::to_string(u.inWorkbook) + "个，模板中" + std::to_string(u.inTemplate) +
                   "个）";
    }
    // An empty label leaves a bare comma at its place; at either end of the text it is removed, so
    // the labels "" and "a" show as "a".
    return std::string(sheet::strip_commas(out));
}

std::string scan_counts_line(const std::string& folderShown, const ScanResult& res, const Escape& esc) {
    return "已选目录：[" + esc(folderShown) + "]下共有文件[" + std::to_string(res.files) +
           "]个，其中xls、xlsx或et文件[" + std::to_string(res.workbooks) + "]个：";
}

std::string scan_merge_line(const ScanResult& res) {
    std::string out = "不能合并的文件[" + std::to_string(res.notMergeable) + "]个\n可以合并的文件[" +
                      std::to_string(res.mergeable) + "]个";
    for (const std::string& line :
         sheet::passed_over_counts(std::size_t(res.ownOutputs), std::size_t(res.foldersLeftOut)))
        out += "\n" + line;
    return out;
}

int ScanResult::unreadable() const {
    int n = 0;
    // Adds 1 for each workbook that failed before its sheet was read, and 0 for one that merely
    // lacks the label row.
    for (const SkippedWorkbook& wb : skipped) n += !wb.noLabelRow;
    return n;
}

std::string left_out_note(const ScanResult& res) {
    return sheet::left_out_note(std::size_t(res.unreadable()), std::size_t(res.foldersLeftOut));
}

std::size_t merge_estimate(const std::vector<MergeInput>& inputs) {
    std::size_t estimate = 0;
    for (const MergeInput& in : inputs)
        if (in.table) estimate += sheet::sheet_xml_estimate(*in.table);
    return estimate;
}

// Both callbacks may be empty. The caller still has to finish the stream afterwards.
void stack_workbooks(sheet::XlsxRowStream& out, const std::vector<std::string>& templ,
                     const std::vector<MergeInput>& inputs, bool onlySerialRows,
                     const std::function<void(std::size_t, std::size_t, const std::string&)>& before,
                     const std::function<void(const std::string&)>& noSerial) {
    out.add_rows(sheet::RowList{heading_row(templ)});
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const MergeInput& in = inputs[k];
        if (before) before(k + 1, inputs.size(), in.name);
        // Held here, so the table stays alive whatever happens to its owner meanwhile.
        const std::shared_ptr<const sheet::RowList> table = in.table;
        // Thrown in the middle of the work: the heading and the rows of the workbooks before this
        // one have already gone to out, so the caller must not finish it as a complete result.
        if (!table) throw std::runtime_error("文件[" + in.name + "]的数据已不在内存中，请重新浏览目录。");
        // A new list for each workbook, moved to the writer at once, so that the copied rows of
        // all workbooks are not gathered here first.
        sheet::RowList part;
        const AppendOutcome got = append_rows(templ, *table, onlySerialRows, part);
        out.add_rows(std::move(part));
        if (got.noSerialColumn && noSerial) noSerial(in.name);
    }
}

}  // namespace merge
