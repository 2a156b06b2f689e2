/*
 * Turns typed addresses and filter strips into plain values, reads a list of workbooks on worker
 * threads and joins what they give into one list of rows. The caller checks the strips with
 * collectConditions first and keeps the resulting conditions alive while extractRows runs, since
 * the memos point at them. For each path extractRows opens the workbook once, then takes from it
 * the row of named cells and the filter rows. Tasks write to slots of their own path index and use
 * their worker's own memo, so nothing here takes a lock. The listing functions stand apart and
 * turn a folder scan into log lines.
 */
#include "tools/extract/extract.h"

#include <utility>
#include <vector>

#include "sheet/parallel.h"
#include "sheet/text.h"

namespace extract {

// ---- column letters and addresses ------------------------------------------------------

QMap<QString, int> letterNumbers() {
    QMap<QString, int> m;
    for (int i = 0; i < 26; ++i) m.insert(QString(QChar('A' + i)), i + 1);
    return m;
}

// Expects upper-cased input: "C" gives 2, while "c", "AA" and an empty text give -1. letterNumbers
// counts from one instead, so C is 3 there.
int letterColumn(const QString& letter) {
    if (letter.size() != 1) return -1;
    const ushort u = letter.at(0).unicode();
    if (u < 'A' || u > 'Z') return -1;
    return int(u - 'A');
}

QString normaliseList(const QString& typed) {
    QString t = typed;
    t.remove(QChar(' '));
    t.replace(QChar(0xFF0C), QChar(','));  // full-width comma
    t = t.toUpper();
    // strip_commas hands back a view into t's own buffer, so the distance between the two data
    // pointers is where the kept part starts. t must not change until mid has copied it out. For
    // ",a1，b2," t is ",A1,B2," by now, the kept part starts at 1 with size 5, and "A1,B2" comes
    // back.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(t.utf16()), std::size_t(t.size()));
    const std::u16string_view kept = sheet::strip_commas(units);
    return t.mid(int(kept.data() - units.data()), int(kept.size()));
}

// An empty text gives a list of one empty item, not an empty list.
QStringList splitList(const QString& normalised) { return normalised.split(QChar(',')); }

namespace {

// A whole number as people type it: blanks at both ends, an optional sign, decimal digits of
// any script, single underscores between digits. Anything else fails; so does a number too
// large to be a row of any sheet (it could not be read anyway).
bool parseWholeNumber(const QString& text, long long* out) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    // "+6" reads as 6. "-6" is parsed as well, and it is left to parseAddress to refuse it by
    // range.
    if (i < t.size() && (t.at(i) == QChar('+') || t.at(i) == QChar('-'))) {
        negative = t.at(i) == QChar('-');
        ++i;
    }
    long long v = 0;
    bool anyDigit = false, lastUnderscore = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QChar('_')) {
            // "1_000" passes. "_1" and "1__0" stop here, and "1_" is caught after the loop, where
            // lastUnderscore is still set.
            if (!anyDigit || lastUnderscore) return false;
            lastUnderscore = true;
            continue;
        }
        if (c.category() != QChar::Number_DecimalDigit) return false;
        const int d = c.digitValue();
        if (d < 0) return false;
        // Once v reaches 100000000000 further digits are still checked but no longer added, so v
        // stays below 10^12 and cannot overflow however long the text is. It also stays above the
        // row limit of parseAddress, so such a number is still refused.
        if (v < 100000000000LL) v = v * 10 + d;  // beyond any sheet either way
        anyDigit = true;
        lastUnderscore = false;
    }
    if (!anyDigit || lastUnderscore) return false;
    *out = negative ? -v : v;
    return true;
}

}  // namespace

// "C6" gives column 2 and row 5. "AA1" fails because the text after the first letter, "A1", is no
// number. On each failure ok is false and both coordinates keep their -1.
Address parseAddress(const QString& address) {
    Address a;
    if (address.isEmpty()) return a;
    const int col = letterColumn(address.left(1));
    if (col < 0) return a;
    long long row = 0;
    if (!parseWholeNumber(address.mid(1), &row)) return a;
    // The upper bound keeps the cast to int in range. It is not the size of a sheet: a row past
    // the end is found later, when cellRow asks for the cell.
    if (row < 1 || row > 2000000000LL) return a;  // row 0 or below names no cell
    a.ok = true;
    a.row = int(row - 1);
    a.col = col;
    return a;
}

// Addresses that do not parse keep their entry, so that position i here stays column i of the row
// cellRow builds.
std::vector<Address> parseAddresses(const QStringList& addresses) {
    std::vector<Address> out;
    out.reserve(addresses.size());
    for (const QString& a : addresses) out.push_back(parseAddress(a));
    return out;
}

// ---- filter strips -------------------------------------------------------------------------

bool collectConditions(const std::vector<StripInput>& strips, std::vector<FilterCondition>* out,
                       QString* error) {
    // On failure *out still holds the conditions of the strips before the bad one, so it is
    // complete only when true is returned. *error is written only on failure.
    out->clear();
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const StripInput& s = strips[i];
        // Skipped before any check, so a half-filled strip that is not ticked blocks nothing. It
        // still counts in the numbering: with strip 1 unticked, an error in the second names 2.
        if (!s.ticked) continue;
        const QString k = QString::number(int(i) + 1);
        const QString detail = QString(s.detail).remove(QChar(' ')).toUpper();
        if (!detail.isEmpty() && letterColumn(detail) < 0) {
            *error = QString::fromUtf8("筛选条件%1中细则列名须为26个字母之一或空。").arg(k);
            return false;
        }
        const QString filter = QString(s.filter).remove(QChar(' ')).toUpper();
        if (letterColumn(filter) < 0) {
            *error = QString::fromUtf8("筛选条件%1中筛选列名须为26个字母之一。").arg(k);
            return false;
        }
        // Lower-cased by the same rule the condition reader uses (final sigma and all).
        const QByteArray typed = s.expression.toUtf8();
        const QString expr = QString::fromStdString(
            sheet::cond::lower_text(std::string_view(typed.constData(), std::size_t(typed.size()))));
        // Counted in code points, so a character that takes two UTF-16 units counts once. "x>3" is
        // just long enough, "x>" is refused.
        if (expr.toUcs4().size() < 3) {
            *error = QString::fromUtf8("请填写筛选条件%1中筛选表达式。").arg(k);
            return false;
        }
        FilterCondition c;
        c.filterCol = letterColumn(filter);
        c.detailCol = detail.isEmpty() ? -1 : letterColumn(detail);
        const QByteArray utf8 = expr.toUtf8();
        c.cond = sheet::cond::prepare_x_condition(
            std::string_view(utf8.constData(), std::size_t(utf8.size())),
            s.byValue ? sheet::cond::XMode::NumericValue : sheet::cond::XMode::CharCount);
        c.ignoreEmpty = s.ignoreEmpty;
        out->push_back(std::move(c));
    }
    return true;
}

// ---- reading one workbook ---------------------------------------------------------------------

sheet::OpenResult openChosen(const std::string& path, int sheetNumber) {
    sheet::OpenOptions opt;
    opt.only_sheet = sheetNumber - 1;
    // Number 0 or below would put a negative index into only_sheet. It is answered as an
    // unreadable workbook, with a message, and no file is opened.
    if (sheetNumber < 1) {
        sheet::OpenResult none;
        none.error = sheet::OpenError::Unreadable;
        none.message = sheet::describe_open_error(none.error);
        return none;
    }
    return sheet::open_workbook(path, opt);
}

// The pointer leads into the opened book, so it must not be used once that book is gone. Testing
// for numbers below 1 comes first because 0 would pass the size test and then wrap around as an
// index.
const sheet::Sheet* chosenSheet(const sheet::OpenResult& opened, int sheetNumber) {
    if (!opened.ok() || sheetNumber < 1) return nullptr;
    const auto& sheets = opened.book->sheets;
    if (std::size_t(sheetNumber) > sheets.size()) return nullptr;
    return &sheets[std::size_t(sheetNumber - 1)];
}

// Holds one map per condition, matched by position, and only a pointer to the list: the list must
// outlive the memo and keep its order and size.
ConditionMemo::ConditionMemo(const std::vector<FilterCondition>* conds)
    : conds_(conds), byText_(conds->size()), byLength_(conds->size()) {}

// Fills the maps as it answers and has no lock, so a memo belongs to one thread at a time.
bool ConditionMemo::selected(std::size_t i, const std::string& valueText) {
    const sheet::cond::XCondition& c = (*conds_)[i].cond;
    // When x is a character count, texts of equal length share one answer: after "abc" has been
    // tested, "xyz" is looked up under 3 and not evaluated.
    if (c.mode == sheet::cond::XMode::CharCount) {
        const std::size_t len = sheet::code_points(valueText);
        auto it = byLength_[i].find(len);
        if (it != byLength_[i].end()) return it->second;
        const bool yes = sheet::cond::test_x_condition(c, valueText);
        byLength_[i].emplace(len, yes);
        return yes;
    }
    auto it = byText_[i].find(valueText);
    if (it != byText_[i].end()) return it->second;
    const bool yes = sheet::cond::test_x_condition(c, valueText);
    // The cap bounds the memory for a column of mostly distinct texts. Past 100000 entries new
    // texts are evaluated each time, with the same answer.
    if (byText_[i].size() < 100000) byText_[i].emplace(valueText, yes);
    return yes;
}

// The same settings as export_gate with changshi on. By length alone an 8-character text gets
// through and a 9-character one does not.
sheet::Gate named_cell_gate() {
    sheet::Gate g;
    g.dot = true;
    g.max_len = 9;
    return g;
}

// Each address adds exactly one value, so the row is as long as the address list. Without a sheet
// it has no cells at all.
sheet::Row cellRow(const sheet::Sheet* sheet, const std::vector<Address>& addresses) {
    sheet::Row row;
    if (!sheet) return row;
    row.reserve(addresses.size());
    const sheet::Gate gate = named_cell_gate();
    for (const Address& a : addresses) {
        // Each address stands on its own: one that names no cell of this sheet leaves its
        // place empty and the later ones are read as usual.
        sheet::CellValue v;
        // ok is tested first, so that the -1 coordinates of a failed address are not asked of the
        // sheet.
        if (!a.ok || !sheet->cell(a.row, a.col, &v)) {
            row.emplace_back();
            continue;
        }
        row.push_back(sheet::try_number_or_text(v, gate));
    }
    return row;
}

sheet::Row workbookRow(const sheet::OpenResult& opened, int sheetNumber,
                       const std::vector<Address>& addresses) {
    // Must come before chosenSheet, which returns null both for a failed opening and for a missing
    // sheet and so would lose the reason. This row has one cell, however many addresses there are.
    if (!opened.ok()) return {sheet::CellValue::text(msg::unreadableCell(failureReason(opened)))};
    return cellRow(chosenSheet(opened, sheetNumber), addresses);
}

// conds must be the list the memo was built from, as the index i picks the condition there too.
// Rows come grouped by condition, so a sheet row that passes two conditions appears twice.
void filterRows(const sheet::Sheet* sheet, int n, const std::vector<FilterCondition>& conds,
                ConditionMemo& memo, sheet::RowList* out) {
    if (!sheet) return;
    const int rows = sheet->rows();
    for (std::size_t i = 0; i < conds.size(); ++i) {
        const FilterCondition& c = conds[i];
        // A filter column this sheet does not have selects nothing here; the other
        // conditions are tested as usual.
        if (c.filterCol < 0 || c.filterCol >= sheet->cols()) continue;
        for (int r = 0; r < rows; ++r) {
            const std::string valueText = sheet::normalised_text(sheet->value(r, c.filterCol));
            // An empty value is never shown when empties are ignored, selected or not.
            if (valueText.empty() && c.ignoreEmpty) continue;
            if (!memo.selected(i, valueText)) continue;
            const std::string tag = "[" + std::to_string(r + 1) + "\xE8\xA1\x8C]";  // [r行]
            sheet::CellValue detail;
            // Without a detail column the tag stands in two places, its own and the detail's.
            if (c.detailCol < 0) {
                detail = sheet::CellValue::text(tag);
            } else {
                // A detail column this sheet does not have: the row is kept, its detail empty.
                sheet::CellValue dv;
                if (sheet->cell(r, c.detailCol, &dv)) detail = sheet::CellValue::text(sheet::text_of(dv));
            }
            // Starts with n empty cells, so the three texts land to the right of the address
            // columns. With n = 2 and r = 4 the row is empty, empty, "[5行]", detail, value.
            sheet::Row fr(static_cast<std::size_t>(n));
            fr.reserve(std::size_t(n) + 3);
            fr.push_back(sheet::CellValue::text(tag));
            fr.push_back(std::move(detail));
            fr.push_back(sheet::CellValue::text(valueText));
            out->push_back(std::move(fr));
        }
    }
}

// ---- the whole press ------------------------------------------------------------------------------

std::string failureReason(const sheet::OpenResult& opened) {
    if (!opened.message.empty()) return opened.message;
    // A result that is not ok but names no error is described as unreadable. extractRows depends
    // on a non-empty text here, because collectFailures takes an empty reason to mean the workbook
    // was read.
    const sheet::OpenError e =
        opened.error == sheet::OpenError::None ? sheet::OpenError::Unreadable : opened.error;
    return sheet::describe_open_error(e);
}

// The index kept is the position in reasons: for "", "x", "" there is one entry, with index 1.
void collectFailures(const std::vector<std::string>& reasons, std::vector<ReadFailure>* out) {
    out->clear();
    for (std::size_t i = 0; i < reasons.size(); ++i)
        if (!reasons[i].empty()) out->push_back({i, reasons[i]});
}

sheet::RowList extractRows(const std::vector<std::string>& paths, int sheetNumber,
                           const QStringList& addresses, const std::vector<FilterCondition>& conds,
                           std::vector<ReadFailure>* unreadable, sheet::WorkControl* control) {
    if (control) control->set_total(paths.size());
    const std::vector<Address> parsed = parseAddresses(addresses);
    const int n = int(addresses.size());
    // The workbooks are read side by side (each thread with its own memo of condition results);
    // their rows are put together in list order.
    std::vector<sheet::RowList> perPath(paths.size());
    // Both vectors get their full size before the threads start, so each task writes to its own
    // element and neither vector grows meanwhile.
    std::vector<std::string> failed(paths.size());  // the reader's description, per path
    // One memo per worker, each a copy with empty maps that points at the same conds.
    std::vector<ConditionMemo> memos(sheet::worker_count(paths.size()), ConditionMemo(&conds));
    sheet::for_each_index(
        paths.size(),
        [&](std::size_t i, std::size_t worker) {
            ConditionMemo& memo = memos[worker];
            // One opening serves both the workbook's row and its filter rows.
            const sheet::OpenResult opened = openChosen(paths[i], sheetNumber);
            if (!opened.ok()) failed[i] = failureReason(opened);
            // Pushed before the filter rows and also for a workbook that failed, so each path's
            // part starts with its own row. After a failure chosenSheet is null and filterRows
            // adds nothing.
            perPath[i].push_back(workbookRow(opened, sheetNumber, parsed));
            if (!conds.empty()) filterRows(chosenSheet(opened, sheetNumber), n, conds, memo, &perPath[i]);
        },
        control);
    std::size_t total = 0;
    for (const sheet::RowList& part : perPath) total += part.size();
    sheet::RowList rows;
    rows.reserve(total);
    for (sheet::RowList& part : perPath) {
        for (sheet::Row& row : part) rows.push_back(std::move(row));
        // Swapping with a temporary gives the part's memory back at once, where clear() would keep
        // its capacity until the end.
        sheet::RowList().swap(part);
    }
    if (unreadable) collectFailures(failed, unreadable);
    return rows;
}

// Three workbooks and two addresses need 5 rows and 5 columns. The three filter columns are
// counted whether or not there are conditions. Rows are checked first, so when both are too many
// the message speaks of rows.
QString extractionBeyondSheet(std::size_t workbooks, int addresses) {
    // The export writes a title row and a header row above the grid.
    const std::size_t rows = workbooks + 2, columns = std::size_t(addresses) + 3;
    if (rows > sheet::kMaxRows)
        return QString::fromStdString("提取" + std::to_string(workbooks) + "个工作簿的结果至少需要" +
                                      std::to_string(rows) + "行，超出工作表的范围" + msg::sheetLimits());
    if (columns > sheet::kMaxCols)
        return QString::fromStdString("提取" + std::to_string(addresses) + "个单元格的结果需要" +
                                      std::to_string(columns) + "列，超出工作表的范围" + msg::sheetLimits());
    return {};
}

namespace msg {
QString noFiles() { return QString::fromUtf8("请选择文件夹，或无xlsx文件。"); }
QString noAddresses() { return QString::fromUtf8("请添加筛选单元格名称。"); }
// A std::string and not a QString, because workbookRow puts it straight into a cell value.
std::string unreadableCell(std::string_view reason) { return "无法读取：" + std::string(reason); }
std::string sheetLimits() {
    return "（最多" + std::to_string(sheet::kMaxRows) + "行、" + std::to_string(sheet::kMaxCols) + "列）。";
}
}  // namespace msg

sheet::WorkbookList findWorkbooks(const std::string& root, const sheet::ListOptions& options,
                                  sheet::WorkControl* control) {
    return sheet::list_workbooks(root, options, control);
}

std::string listingSummary(const std::string& folderShown, std::size_t workbooks, const Escape& esc) {
    return "已选目录：[" + esc(folderShown) + "]下共有xls、xlsx或et文件[" + std::to_string(workbooks) +
           "]个：";
}

// Merges two lists by position, which needs passedOver in ascending workbooksBefore. With two
// workbooks and entries at 0 and 2, the lines are entry, workbook, workbook, entry.
std::vector<std::string> listingLines(const sheet::WorkbookList& list, const Escape& esc) {
    std::vector<std::string> lines;
    lines.reserve(list.workbooks.size() + 2 * list.passedOver.size() + 2);
    std::size_t next = 0;
    // Runs one turn past the last workbook, so that entries passed over after it are written
    // before the break.
    for (std::size_t i = 0;; ++i) {
        for (; next < list.passedOver.size() && list.passedOver[next].workbooksBefore <= i; ++next)
            lines.push_back(sheet::passed_over_line(list.passedOver[next], esc));
        if (i == list.workbooks.size()) break;
        lines.push_back(esc(sheet::readable_name(list.workbooks[i].name)));
    }
    for (std::string& line : sheet::passed_over_counts(list.ownOutputs(), list.foldersLeftOut()))
        lines.push_back(std::move(line));
    return lines;
}

}  // namespace extract
