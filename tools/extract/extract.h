// Cell extraction over a folder of workbooks that share one layout: the typed cell
// addresses, the filter strips, the per-workbook row and the filter rows under it.
// No widgets here: the window reads its controls into these plain values and shows the
// rows that come back.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheet/condition/condition.h"
#include "sheet/folder.h"
#include "sheet/parallel.h"
#include "sheet/value.h"
#include "sheet/workbook.h"

namespace extract {

// ---- column letters and addresses ------------------------------------------------------
// "A" -> 1 ... "Z" -> 26: the only column names this tool knows.
QMap<QString, int> letterNumbers();
// Zero-based column of a single letter A..Z (already upper-cased), -1 for anything else.
int letterColumn(const QString& letter);

// What the user typed in an address or column-letter field, tidied: spaces removed,
// full-width commas made plain, upper-cased, commas stripped at both ends.
QString normaliseList(const QString& typed);
// The tidied text split at each comma; empty items between two commas stay.
QStringList splitList(const QString& normalised);

// A cell address such as C6: one letter A..Z, then a whole row number from 1.
struct Address {
    bool ok = false;
    int row = -1;  // zero-based
    int col = -1;  // zero-based
};
// ok is false when the first character is not a letter A..Z, the rest is not a whole number,
// or the row number is below 1.
Address parseAddress(const QString& address);
std::vector<Address> parseAddresses(const QStringList& addresses);

// ---- filter strips -------------------------------------------------------------------------
// One condition strip as the user left it.
struct StripInput {
    bool ticked = false;
    QString detail;      // detail column letter, may be empty
    QString filter;      // filter column letter
    QString expression;  // condition over x
    bool ignoreEmpty = true;
    bool byValue = false;  // false: x is the number of characters
};

struct FilterCondition {
    int filterCol = -1;
    int detailCol = -1;  // -1: no detail column, the row tag is shown instead
    sheet::cond::XCondition cond;
    bool ignoreEmpty = true;
};

// Checks the ticked strips in order and turns them into conditions. On the first bad field
// returns false and puts the user-facing message into *error.
bool collectConditions(const std::vector<StripInput>& strips, std::vector<FilterCondition>* out,
                       QString* error);

// ---- reading one workbook ---------------------------------------------------------------------
// The zero-based sheet at position sheetNumber (one-based) of an opened workbook, or null
// when opening failed or the workbook has fewer sheets.
const sheet::Sheet* chosenSheet(const sheet::OpenResult& opened, int sheetNumber);
// Opens a workbook reading only the chosen sheet's cells.
sheet::OpenResult openChosen(const std::string& path, int sheetNumber);

// Remembers, within one press, which value texts a condition selects: the answer depends
// only on the condition and the text (or its length), so each distinct text is evaluated once.
class ConditionMemo {
public:
    explicit ConditionMemo(const std::vector<FilterCondition>* conds);
    bool selected(std::size_t condIndex, const std::string& valueText);

private:
    const std::vector<FilterCondition>* conds_;
    std::vector<std::unordered_map<std::string, bool>> byText_;
    std::vector<std::unordered_map<std::size_t, bool>> byLength_;
};

// The try-number gate of the values at named cells: the dot rule, or fewer than 9 characters
// (the fallback is the value's text).
sheet::Gate named_cell_gate();
// The per-workbook row: one value per address, in address order. An address that cannot
// be read (not an address, or a cell outside the sheet) gives an empty text in its place;
// the others keep their values. Empty when sheet is null.
sheet::Row cellRow(const sheet::Sheet* sheet, const std::vector<Address>& addresses);
// The row of an opened workbook: cellRow of its chosen sheet (empty when it lacks that sheet);
// for a workbook that could not be opened, the reason (unreadableCell) in its first place, so
// that the row does not pass for one of empty cells.
sheet::Row workbookRow(const sheet::OpenResult& opened, int sheetNumber,
                       const std::vector<Address>& addresses);
// Appends the filter rows of one workbook: for each condition and each sheet row whose
// filter cell passes, n empty texts, the row tag "[r行]", the detail text and the value text.
// A filter column outside the sheet gives nothing for that condition only; a detail column
// outside the sheet gives an empty detail text.
void filterRows(const sheet::Sheet* sheet, int n, const std::vector<FilterCondition>& conds,
                ConditionMemo& memo, sheet::RowList* out);

// A workbook of the list that could not be opened, and the reader's description of why.
struct ReadFailure {
    std::size_t index = 0;  // position in the list of paths
    std::string reason;     // sheet::OpenResult::message
};

// The description of why a workbook could not be opened, never empty.
std::string failureReason(const sheet::OpenResult& opened);
// The non-empty reasons of a per-path list, as failures in list order.
void collectFailures(const std::vector<std::string>& reasons, std::vector<ReadFailure>* out);

// ---- the folder ------------------------------------------------------------------------------
// The workbook files of a folder tree, in walk order, this program's own outputs passed over
// (sheet::list_workbooks). With a control, each one found is counted in it, and a stop asked
// of it ends the walk (sheet::WorkStopped).
sheet::WorkbookList findWorkbooks(const std::string& root, const sheet::ListOptions& options = {},
                                  sheet::WorkControl* control = nullptr);

// Makes a text from a file or the user fit where a line goes (escaped for rich text, or kept).
using Escape = std::function<std::string(std::string_view)>;
// The scan's first log line: "已选目录：[folder]下共有xls、xlsx或et文件[n]个：".
std::string listingSummary(const std::string& folderShown, std::size_t workbooks, const Escape& esc);
// The lines that follow it, each without its line break: the name of every workbook listed
// and a line for everything passed over, in walk order; then the counts of what was passed
// over (sheet::passed_over_counts).
std::vector<std::string> listingLines(const sheet::WorkbookList& list, const Escape& esc);

// ---- the whole press ------------------------------------------------------------------------------
// Reads every workbook once and returns its row followed by its filter rows, in list order.
// A workbook that cannot be opened gives an empty row; when unreadable is given, it receives
// one entry per such workbook, in list order. With a control, the workbooks read are counted
// in it, and a stop asked of it ends the reading (sheet::WorkStopped).
sheet::RowList extractRows(const std::vector<std::string>& paths, int sheetNumber,
                           const QStringList& addresses, const std::vector<FilterCondition>& conds,
                           std::vector<ReadFailure>* unreadable = nullptr,
                           sheet::WorkControl* control = nullptr);

// The refusal of an extraction whose result the sheet cannot hold, as far as that is known
// before any workbook is read: a row for each workbook (the filter rows come on top) and the
// export's title and header rows; a column for each address and the three of the filter rows.
// Empty when it fits.
QString extractionBeyondSheet(std::size_t workbooks, int addresses);

// Texts of the tool's messages, shared by window and tests.
namespace msg {
QString noFiles();      // "请选择文件夹，或无xlsx文件。"
QString noAddresses();  // "请添加筛选单元格名称。"
// What a workbook that could not be opened shows in its row: "无法读取：" + the reason.
std::string unreadableCell(std::string_view reason);
// The sheet's limits, as the writer names them: "（最多1048576行、16384列）。"
std::string sheetLimits();
}  // namespace msg

}  // namespace extract
