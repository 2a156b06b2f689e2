// Comparing two labelled tables by a key built from chosen columns: the chosen-label text,
// row keys, groups of rows that share a key, the first-match pairing of A rows with B rows
// and the four tables of shared and differing rows. No widgets here.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/labelled.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "sheet/writer.h"
#include "tools/lookup/key_match.h"

namespace twotable {

// "■" (U+25A0): separator of chosen labels and of the texts of a key.
inline constexpr std::string_view kSep = "\xE2\x96\xA0";

// The chosen labels held in one text, split at the separator; the empty text gives none.
std::vector<std::string> split_chosen(std::string_view chosen);
// Whether label is one of the entries of the chosen text (a whole entry, not a part of one).
bool is_chosen(std::string_view chosen, std::string_view label);
// The chosen text with label added at its end.
std::string add_chosen(std::string_view chosen, std::string_view label);

// Strips every separator at both ends of a text.
std::string_view strip_sep(std::string_view s);

// Key of a row: its texts under the chosen labels, in the order of the labels, held so that
// two keys are equal exactly when they have the same texts in the same positions (an empty
// text at an end counts, and a "■" inside a text is just a character). Each text is written
// as its length in bytes (seven bits a byte, low bits first, the high bit set on every byte
// but the last) followed by its bytes. out is cleared first.
void make_key(std::string& out, const std::vector<std::string_view>& texts);
std::string make_key(const std::vector<std::string_view>& texts);
// The texts of a key made by make_key, in order (views into key).
std::vector<std::string_view> key_parts(std::string_view key);
// How a key is shown to the user: its texts joined by the separator, then separators
// stripped at both ends. Different keys may look the same.
std::string key_text(std::string_view key);

// A key carried by several rows, with the 1-based rows that carry it, ascending.
struct DuplicateGroup {
    std::string key;
    std::vector<int> rows;
};
// Keys carried by more than one row, in the order of their first occurrence.
std::vector<DuplicateGroup> duplicate_groups(const std::vector<std::string>& keys);

// Outcome of pairing every row of A with the first row of B that has an equal key.
struct Comparison {
    std::vector<int> a_rows;  // 1-based rows of A that found an equal row in B, ascending
    std::vector<int> b_rows;  // for each of them the first equal row of B (1-based)
    long long same = 0;       // a_rows.size()
    long long diff_a = 0;     // rows of A without an equal row in B
    long long diff_b = 0;     // rows of B that no row of A was paired with
};
// Exactly the pairs of scanning B from its first row for every row of A, found through a
// hash index of B's keys.
Comparison compare_keys(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b);

// The four output tables, each headed by its table's label row (row 0 of the table): the
// rows of A that were paired and the others, the rows of B that were paired (once each) and
// the others; rows keep their table's order and their values as loaded.
struct FourTables {
    sheet::RowList a_same, a_diff, b_same, b_diff;
};
FourTables four_tables(const sheet::RowList& a, const sheet::RowList& b, const Comparison& c);

// The rows at the top of every workbook the two-table tool writes (the four tables and the
// lookup result, the listing of what changed) that head its columns: the label row. And the
// options they are saved with.
inline constexpr int kResultHeadingRows = 1;
sheet::SaveOptions result_save_options();

// ---- tables, texts and the whole comparison, as the window and the batch verb run them ---------

// The try-number gate of the two-table window's data values: the dot rule, or the length
// limit weishu, or, with changshi off, the length limit 8.
sheet::Gate table_gate(bool changshi, int weishu);
// The rules tables A and B are read with (label row and first data row 1-based): the
// two-table gate with changshi off and weishu 8; a verification column is kept.
sheet::LabelledOptions load_options(int label_row, int data_row);
// Reads a table A or B from the first sheet of a workbook by load_options. Empty, with a
// description in *error, when nothing could be read. `password` opens an encrypted workbook;
// *needs_password, when given, tells whether the workbook needs a password that it was not given.
sheet::RowList load_table(const std::string& path, int label_row, int data_row, std::string* error,
                          const std::string& password = {}, bool* needs_password = nullptr);
// The refusal when a workbook gives no table: "加载A表失败：{reason}" and the file on a line
// of its own (plain text: the window escapes it and breaks the line as rich text).
std::string load_failure(std::string_view side, std::string_view reason, std::string_view path);

// Table A made from a list typed by the user (its ends already trimmed of white space): the
// label "数组" over one row per item of the list split at its commas, once the commas at its
// ends are stripped (",a,,b," gives a, "", b). Empty when nothing is left of the list.
sheet::RowList typed_list_table(std::string_view typed);
inline constexpr std::string_view kTypedListLabel = "数组";
inline constexpr std::string_view kEmptyTypedListRefusal = "数组不能为空。";

// The label map of a labelled table: label text (row 0) -> 0-based column; where a label
// occurs twice the later column wins.
std::map<std::string, int> label_map(const sheet::RowList& table);

// The text a data row shows in a column (data row 0-based: table row r + 1), into out: the
// texts that conditions and comparison keys read. The window reads its views (the user's
// edits included); the batch verb the same presentation of the values as loaded.
using CellTexts = std::function<void(int row, int col, std::string& out)>;

// The key of every one of `rows` data rows over the chosen labels, from the texts the rows
// show, each folded by the matching options; a label that is not in the map gives empty texts.
std::vector<std::string> row_keys(int rows, const std::vector<std::string>& labels,
                                  const std::map<std::string, int>& dic, const CellTexts& texts,
                                  const KeyMatch& match = {});

inline constexpr std::string_view kLabelCountRefusal = "A表与B表的比较标签个数不同。";
inline constexpr std::string_view kNothingSameRefusal = "A、B表没有相同的，无需输出。";

// The comparison of A's rows (rows_a of them) and B's by their chosen labels, their texts
// matched by the options, or false (with kLabelCountRefusal) when the two lists of labels
// differ in length.
bool compare_tables(int rows_a, const std::vector<std::string>& labels_a,
                    const std::map<std::string, int>& dic_a, const CellTexts& texts_a, int rows_b,
                    const std::vector<std::string>& labels_b, const std::map<std::string, int>& dic_b,
                    const CellTexts& texts_b, Comparison& out, const KeyMatch& match = {});
struct Changes;
// The result line: "A、B表相同数[n]；A表不同数[n]；B表不同数[n]。", followed by the count of
// differing cells when they were looked for (changes_summary), and, when a matching option is
// on, by the note that names them ("匹配时：去首尾空格。").
std::string comparison_summary(const Comparison& c, const KeyMatch& match = {},
                               const Changes* changes = nullptr);

// The four workbooks' file names, in the order they are written.
inline constexpr const char* kFourNames[4] = {"A表相同.xlsx", "A表不同.xlsx", "B表相同.xlsx", "B表不同.xlsx"};
// The workbook of what changed, written after the four when asked for.
inline constexpr const char* kChangesName = "两表差异明细.xlsx";
// The names of the workbooks an output writes: the four, then, with changes, the listing.
std::vector<std::string> output_names(bool changes = false);
// Those of them that a folder already holds, in the same order.
std::vector<std::string> existing_outputs(const std::string& folder, bool changes = false);
// The refusal of an output folder in which one of the workbooks would replace one of the
// inputs (the files tables A and B were read from), naming both; empty when none would.
std::string four_outputs_refusal(const std::string& folder, const std::vector<std::string>& inputs,
                                 bool changes = false);
// The table of each of them, in the same order.
inline std::vector<const sheet::RowList*> four_outputs(const FourTables& f) {
    return {&f.a_same, &f.a_diff, &f.b_same, &f.b_diff};
}

// ---- what changed: the cells of paired rows whose texts differ ---------------------------------

// A column compared cell by cell between paired rows: a label that both tables have, its
// column in A and in B (the later column of a label that occurs twice, as the label maps say).
struct ComparedColumn {
    std::string label;
    int col_a = -1;
    int col_b = -1;
};
// The columns compared: every label of A (in the order of A's columns) that B has too, unless
// its column is one of A's key columns or B's column of it one of B's key columns (the keys are
// equal by construction, or equal once folded: their differences are no change). A label is
// taken from the label maps: the later column of a label that occurs twice.
std::vector<ComparedColumn> compared_columns(const std::map<std::string, int>& dic_a,
                                             const std::vector<std::string>& keys_a,
                                             const std::map<std::string, int>& dic_b,
                                             const std::vector<std::string>& keys_b);

// One differing cell: a pair of the comparison (1-based data rows) and the compared column
// (its index among the compared columns).
struct CellChange {
    int a_row = 0;
    int b_row = 0;
    int column = 0;
};
// The data rows a listing holds at most: a worksheet's rows less its label row.
inline constexpr long long kMaxChangeRows = static_cast<long long>(sheet::kMaxRows) - 1;
struct Changes {
    std::vector<ComparedColumn> columns;
    std::vector<std::string> keys_a;  // A's key labels, the listing's first columns
    std::vector<CellChange> cells;    // in A's row order, then the columns' order; at most kMaxChangeRows
    long long count = 0;              // every differing cell, also those past what a sheet holds
    bool fits() const noexcept { return count <= kMaxChangeRows; }
};
// For each pair of the comparison (rows of A in order, each with its first equal row of B),
// each compared column whose texts (as the rows show them, exactly: the matching options fold
// only the keys) differ. Memory grows with the cells kept, which stop at what a sheet holds;
// beyond that the cells are only counted.
Changes find_changes(const Comparison& c, std::vector<ComparedColumn> columns,
                     std::vector<std::string> keys_a, const CellTexts& texts_a, const CellTexts& texts_b);

// A cell the user changed in the window's view: true with its text in out; the listing then
// writes that text in place of the value as loaded (the text the comparison saw).
using EditedCell = std::function<bool(int row, int col, std::string& out)>;
// The listing: its label row (A's key labels, "标签", "A表值", "B表值"), then one row per
// differing cell: the A row's values under its key labels, the label, A's value, B's value
// (the values as loaded, numbers as numbers, or the user's edit as text).
sheet::RowList changes_table(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_a, const Changes& ch,
                             const EditedCell& edited_a = {}, const EditedCell& edited_b = {});
inline constexpr std::string_view kChangeLabel = "标签";
inline constexpr std::string_view kChangeValueA = "A表值";
inline constexpr std::string_view kChangeValueB = "B表值";
// What the summary adds when the listing is asked for: "相同行中值不同的单元格数[n]。"
std::string changes_summary(const Changes& ch);
// The refusal of a listing longer than a sheet: "两表差异明细共{rows}行（含标签行），超出工作表
// 的范围（最多1048576行）。"; empty when it fits.
std::string changes_refusal(const Changes& ch);

}  // namespace twotable
