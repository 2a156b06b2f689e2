#include "sheet/label_guess.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "sheet/reasons.h"
#include "sheet/workbook.h"

namespace sheet {

namespace {

// A heading is short: a few words, never a paragraph of notes.
constexpr std::size_t kLabelChars = 24;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // The full-width space, as users type it around headings.
    constexpr std::string_view kIdeographic = "\xE3\x80\x80";
    while (s.size() >= 3 && s.substr(0, 3) == kIdeographic) s.remove_prefix(3);
    while (s.size() >= 3 && s.substr(s.size() - 3) == kIdeographic) s.remove_suffix(3);
    return s;
}

// What the guess needs of a row: its filled cells, how many of them look like headings, and
// how many distinct texts they hold.
struct RowShape {
    int filled = 0;
    int labelish = 0;
    int distinct = 0;
    std::vector<bool> columns;  // which columns are filled
};

RowShape shape_of(const Row& row) {
    RowShape s;
    s.columns.assign(row.size(), false);
    std::set<std::string> texts;
    for (std::size_t c = 0; c < row.size(); ++c) {
        const CellValue& v = row[c];
        if (v.kind() == CellValue::Kind::Empty) continue;
        std::string text = text_of(v);
        const std::string_view t = trimmed(text);
        if (t.empty()) continue;
        ++s.filled;
        s.columns[c] = true;
        double number = 0;
        if (v.kind() == CellValue::Kind::Text && code_points(t) <= kLabelChars && !parse_number(t, number))
            ++s.labelish;
        texts.emplace(t);
    }
    s.distinct = int(texts.size());
    return s;
}

int half_of(int n) { return (n + 1) / 2; }

// Mostly (two in three) short texts that are not numbers.
bool headings(const RowShape& s) { return s.filled > 0 && 3 * s.labelish >= 2 * s.filled; }

// A second line of headings under the label row: headings, half of them or more in columns the
// label row leaves empty (under a heading merged over several columns, or beside it).
bool second_line(const RowShape& labels, const RowShape& s) {
    if (!headings(s)) return false;
    int beside = 0;
    for (std::size_t c = 0; c < s.columns.size(); ++c)
        if (s.columns[c] && (c >= labels.columns.size() || !labels.columns[c])) ++beside;
    return 2 * beside >= s.filled;
}

}  // namespace

LabelRowGuess guess_label_row(const RowList& top, int max_label_row, int max_data_row) {
    const int rows = std::min<int>(int(top.size()), kGuessRows);
    std::vector<RowShape> shapes;
    shapes.reserve(std::size_t(rows));
    std::vector<int> widths;  // of the rows that hold anything
    for (int r = 0; r < rows; ++r) {
        shapes.push_back(shape_of(top[std::size_t(r)]));
        if (shapes.back().filled > 0) widths.push_back(shapes.back().filled);
    }
    LabelRowGuess g;
    if (widths.empty()) return g;
    // How wide the table is: the middle of the rows' widths (a wide row of notes, or data rows
    // that leave most columns empty, do not move it far), and no less than a third of the widest
    // row (a sheet of a few rows, most of them titles).
    const int widest = *std::max_element(widths.begin(), widths.end());
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
    const int typical = std::max(widths[widths.size() / 2], (widest + 2) / 3);
    const int least = typical == 1 ? 1 : std::max(2, half_of(typical));
    for (int r = 0; r < rows && r < max_label_row; ++r) {
        const RowShape& s = shapes[std::size_t(r)];
        if (s.filled < least) continue;                // a title, a line of notes
        if (!headings(s)) continue;                    // mostly texts that are not numbers
        if (2 * s.distinct < s.filled) continue;       // not one heading repeated over its columns
        // The first row under it that holds data (two cells at least under two headings or
        // more: a note or a unit in one cell is passed over), after a second line of headings.
        const int dataLeast = s.filled == 1 ? 1 : 2;
        auto next_data = [&](int from) {
            for (int d = from; d < rows; ++d)
                if (shapes[std::size_t(d)].filled >= dataLeast) return d;
            return -1;
        };
        int data = next_data(r + 1);
        if (data < 0) continue;  // no data under it: a heading of nothing
        if (second_line(s, shapes[std::size_t(data)])) {
            const int after = next_data(data + 1);
            if (after >= 0) data = after;
        }
        g.label_row = r + 1;
        g.data_row = std::min(data + 1, std::max(max_data_row, g.label_row + 1));
        return g;
    }
    return g;
}

LabelRowGuess guess_label_row(const std::string& path, std::string* error, const std::string& password,
                              bool* needs_password, int max_label_row, int max_data_row) {
    OpenOptions opt;
    opt.only_sheet = 0;
    opt.worksheets_only = true;  // the sheet the labelled readers take
    opt.password = password;
    OpenResult res = open_workbook(path, opt);
    opt.password.assign(opt.password.size(), '\0');
    if (needs_password) *needs_password = res.error == OpenError::PasswordProtected;
    if (!res.ok()) {
        if (error) *error = res.message.empty() ? describe_open_error(res.error) : res.message;
        return {};
    }
    if (res.book->sheets.empty()) {
        if (error) *error = reason_text(Reason::NoWorksheet);
        return {};
    }
    const Sheet& sheet = res.book->sheets[0];
    RowList top;
    const int rows = std::min(sheet.rows(), kGuessRows);
    top.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) top.push_back(sheet.row(r));
    return guess_label_row(top, max_label_row, max_data_row);
}

std::string guess_note(const LabelRowGuess& g, std::string_view box, std::string_view again) {
    if (!g.found()) return "未能识别标签行，仍按您填写的行号。<br/>";
    std::string s = "已识别并填入：第" + std::to_string(g.label_row) + "行为标签名、第" +
                    std::to_string(g.data_row) +
                    "行开始为数据。如需改用其他行号，请选“否”，修改行号并取消勾选“";
    s += box;
    s += "”后";
    s += again;
    s += "。<br/>";
    return s;
}

}  // namespace sheet
