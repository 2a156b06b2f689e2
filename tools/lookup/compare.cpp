/*
 * Pairs rows of two labelled tables by a key built from chosen columns and turns the pairing into
 * output tables, a listing of differing cells and message texts. Labels become columns through the
 * label map, columns become one key per row, and a hash index of B's keys gives each A row its
 * first equal B row. The resulting Comparison then drives both the four-table split and the search
 * for changes. Data rows are 1-based in comparisons and changes, so they index a table directly
 * past its label row, but 0-based in the text and edit callbacks.
 */
#include "tools/lookup/compare.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <unordered_map>

#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/platform.h"
#include "sheet/text.h"

namespace twotable {

// An entry may be empty: a text ending in the separator gives a last empty entry, and a lone
// separator gives two. Only the wholly empty text gives no entries.
std::vector<std::string> split_chosen(std::string_view chosen) {
    std::vector<std::string> out;
    if (chosen.empty()) return out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = chosen.find(kSep, from);
        if (at == std::string_view::npos) {
            out.emplace_back(chosen.substr(from));
            return out;
        }
        out.emplace_back(chosen.substr(from, at - from));
        from = at + kSep.size();
    }
}

bool is_chosen(std::string_view chosen, std::string_view label) {
    for (const auto& part : split_chosen(chosen))
        if (part == label) return true;
    return false;
}

// A label already present is added again. An empty label added to an empty text leaves it empty,
// which split_chosen reads as no entries at all.
std::string add_chosen(std::string_view chosen, std::string_view label) {
    std::string out(chosen);
    if (!out.empty()) out += kSep;
    out += label;
    return out;
}

std::string_view strip_sep(std::string_view s) { return sheet::strip_ends(s, kSep); }

// The length prefix is what keeps ("ab", "c") and ("a", "bc") apart. A 200-byte text gets the
// prefix C8 01: the low seven bits, 72, with the high bit set, then 200 >> 7 = 1. An empty text
// still writes one zero byte, so it holds its position.
void make_key(std::string& out, const std::vector<std::string_view>& texts) {
    out.clear();
    for (std::string_view t : texts) {
        std::size_t n = t.size();
        while (n >= 0x80) {
            out += char(0x80 | (n & 0x7F));
            n >>= 7;
        }
        out += char(n);
        out += t;
    }
}

std::string make_key(const std::vector<std::string_view>& texts) {
    std::string out;
    make_key(out, texts);
    return out;
}

// The views point into the key's own bytes, so the key must outlive them and stay unchanged.
std::vector<std::string_view> key_parts(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < key.size()) {
        std::size_t n = 0;
        int shift = 0;
        for (;;) {
            const unsigned char b = static_cast<unsigned char>(key[at++]);
            // Shifting by the full width of the integer or more is undefined, so the bits of an
            // overlong prefix past that point are dropped.
            if (shift < 64) n |= std::size_t(b & 0x7F) << shift;
            shift += 7;
            // The second test ends a prefix cut off by the end of the key, so the next read cannot
            // run past it.
            if (!(b & 0x80) || at >= key.size()) break;
        }
        n = std::min(n, key.size() - at);  // only a key not made by make_key runs short
        parts.push_back(key.substr(at, n));
        at += n;
    }
    return parts;
}

// For display only: ("", "x") and ("x", "") both show as "x", so rows must be matched on the key
// itself.
std::string key_text(std::string_view key) {
    std::string joined;
    const std::vector<std::string_view> parts = key_parts(key);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += kSep;
        joined += parts[i];
    }
    return std::string(strip_sep(joined));
}

// Groups are numbered as their keys first appear, and that number indexes both first_row and more.
// The map holds views into keys, which spares copying them. For the keys x, y, x, z, y the result
// is x with rows 1, 3 and y with rows 2, 5; z is left out.
std::vector<DuplicateGroup> duplicate_groups(const std::vector<std::string>& keys) {
    std::unordered_map<std::string_view, int> group_of;
    group_of.reserve(keys.size());
    std::vector<int> first_row;          // per group: first row
    std::vector<std::vector<int>> more;  // per group: further rows (only for repeated keys)
    std::vector<int> group_index(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The current size of first_row is the number the next new group will get; for a known key
        // try_emplace leaves the stored number as it was.
        auto [it, fresh] = group_of.try_emplace(keys[i], int(first_row.size()));
        if (fresh) {
            first_row.push_back(int(i) + 1);
            more.emplace_back();
        } else {
            more[it->second].push_back(int(i) + 1);
        }
    }
    std::vector<DuplicateGroup> out;
    for (std::size_t g = 0; g < first_row.size(); ++g) {
        if (more[g].empty()) continue;
        DuplicateGroup d;
        // first_row holds 1-based rows, hence the step back to index the key.
        d.key = keys[first_row[g] - 1];
        d.rows.reserve(more[g].size() + 1);
        d.rows.push_back(first_row[g]);
        d.rows.insert(d.rows.end(), more[g].begin(), more[g].end());
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// Key text -> the first row holding it, for a column of keys that outlives the index: an
// open-addressing table of row numbers with a part of each key's hash beside them, so that
// a probe compares texts only when the hashes agree.
class FirstRowIndex {
public:
    // Holds a reference to the keys and stores only row numbers, so the vector must not change
    // while the index is in use.
    explicit FirstRowIndex(const std::vector<std::string>& keys) : keys_(keys) {
        // The capacity is a power of two, so that masking can replace a modulo, and at least twice
        // the number of keys, so that an empty slot remains to end every probe. 9 keys take 32
        // slots; no keys still take 16.
        std::size_t cap = 16;
        while (cap < 2 * keys.size()) cap <<= 1;
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
        for (std::size_t j = 0; j < keys.size(); ++j) {
            // The low bits of the hash choose the starting slot and the upper 32 bits are stored,
            // so two keys that land on the same slot can still be told apart without comparing
            // texts.
            const std::size_t h = std::hash<std::string_view>()(keys[j]);
            std::size_t at = h & mask_;
            for (;; at = (at + 1) & mask_) {
                Slot& s = slots_[at];
                if (s.row == 0) {
                    s = Slot{std::uint32_t(h >> 32), std::uint32_t(j + 1)};
                    break;
                }
                // A repeated key stops at the slot of its earlier occurrence and is not stored. As
                // rows are inserted in ascending order, that slot holds the first one.
                if (s.hash == std::uint32_t(h >> 32) && keys_[s.row - 1] == keys[j]) break;  // not the first
            }
        }
    }
    // The 1-based row of the first occurrence of key, 0 when there is none.
    int find(std::string_view key) const {
        const std::size_t h = std::hash<std::string_view>()(key);
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& s = slots_[at];
            // Slots are never freed, so an empty one on the probe path proves the key was not
            // inserted.
            if (s.row == 0) return 0;
            if (s.hash == std::uint32_t(h >> 32) && keys_[s.row - 1] == key) return int(s.row);
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t row = 0;  // 0: empty
    };
    const std::vector<std::string>& keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// Several rows of A may pair with the same row of B, while later duplicates in B are never
// reached. With A = x, x, y and B = x, z, x the pairs are (1, 1) and (2, 1), giving same 2, diff_a
// 1 and diff_b 2: z and the second x.
Comparison compare_keys(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b) {
    // The first row of B for each key: what a scan from B's first row would stop at.
    const FirstRowIndex first_b(keys_b);

    Comparison c;
    std::vector<char> b_used(keys_b.size(), 0);
    long long b_paired = 0;
    for (std::size_t i = 0; i < keys_a.size(); ++i) {
        const int j = first_b.find(keys_a[i]);
        if (j == 0) continue;
        c.a_rows.push_back(int(i) + 1);
        c.b_rows.push_back(j);
        // Marks a B row on its first pairing, so that diff_b subtracts distinct B rows and not
        // pairs.
        char& used = b_used[std::size_t(j) - 1];
        if (!used) {
            used = 1;
            ++b_paired;
        }
    }
    c.same = static_cast<long long>(c.a_rows.size());
    c.diff_a = static_cast<long long>(keys_a.size()) - c.same;
    c.diff_b = static_cast<long long>(keys_b.size()) - b_paired;
    return c;
}

namespace {

// Splits the data rows of t into those whose 1-based number is marked and the others.
void split_rows(const sheet::RowList& t, const std::vector<char>& marked, sheet::RowList& in,
                sheet::RowList& out) {
    in.clear();
    out.clear();
    if (t.empty()) return;
    // The label row goes to both sides, so a side without data rows still has its heading.
    in.push_back(t[0]);
    out.push_back(t[0]);
    for (std::size_t r = 1; r < t.size(); ++r) {
        // Table row r is data row r, whose mark sits at r - 1. A row beyond the marks counts as
        // unmarked.
        bool m = r - 1 < marked.size() && marked[r - 1];
        (m ? in : out).push_back(t[r]);
    }
}

}  // namespace

sheet::SaveOptions result_save_options() {
    sheet::SaveOptions options;
    options.heading_rows = kResultHeadingRows;
    return options;
}

FourTables four_tables(const sheet::RowList& a, const sheet::RowList& b, const Comparison& c) {
    // One mark per data row, the label row left out; the test for an empty table keeps the
    // unsigned size - 1 from wrapping round.
    std::vector<char> in_a(a.empty() ? 0 : a.size() - 1, 0), in_b(b.empty() ? 0 : b.size() - 1, 0);
    for (int r : c.a_rows)
        if (r >= 1 && std::size_t(r) <= in_a.size()) in_a[std::size_t(r) - 1] = 1;
    // A B row paired with several A rows is marked again without effect, so it appears once in
    // b_same. Row numbers outside the table are ignored.
    for (int r : c.b_rows)
        if (r >= 1 && std::size_t(r) <= in_b.size()) in_b[std::size_t(r) - 1] = 1;
    FourTables f;
    split_rows(a, in_a, f.a_same, f.a_diff);
    split_rows(b, in_b, f.b_same, f.b_diff);
    return f;
}

sheet::Gate table_gate(bool changshi, int weishu) {
    sheet::Gate g;
    g.dot = true;
    // A negative weishu counts as 0. With changshi off the limit is the larger of weishu and 8: 5
    // gives 8, 12 gives 12. With changshi on, 5 stays 5.
    int n = weishu > 0 ? weishu : 0;
    if (!changshi && n < 8) n = 8;  // fewer than weishu or fewer than 8 characters
    g.max_len = n;
    return g;
}

sheet::LabelledOptions load_options(int label_row, int data_row) {
    constexpr bool kChangshi = false;
    constexpr int kWeishu = 8;
    return {
        .labelR = label_row, .dataR = data_row, .gate = table_gate(kChangshi, kWeishu), .bDelYZJGlb = false};
}

sheet::RowList load_table(const std::string& path, int label_row, int data_row, std::string* error,
                          const std::string& password, bool* needs_password) {
    sheet::LabelledInfo info;
    sheet::RowList table =
        sheet::GetLstDicMoban(path, load_options(label_row, data_row), error, &info, password);
    // Set after every read, failed ones included, so a caller can tell a missing password from
    // other failures.
    if (needs_password) *needs_password = info.needsPassword;
    return table;
}

std::string load_failure(std::string_view side, std::string_view reason, std::string_view path) {
    std::string s = "加载";
    s += side;
    s += "表失败：";
    s += reason;
    s += "\n文件：";
    s += path;
    return s;
}

sheet::RowList typed_list_table(std::string_view typed) {
    const std::string_view list = sheet::strip_commas(typed);
    sheet::RowList table;
    if (list.empty()) return table;
    table.push_back(sheet::Row{sheet::CellValue::text(kTypedListLabel)});
    // The item is added before the test for the last comma, so the text after it is kept. For
    // "a,,b" the items start at 0, 2 and 3, the middle one being empty.
    for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        const std::size_t to = comma == std::string_view::npos ? list.size() : comma;
        table.push_back(sheet::Row{sheet::CellValue::text(list.substr(from, to - from))});
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return table;
}

std::vector<std::string> output_names(bool changes) {
    std::vector<std::string> names(std::begin(kFourNames), std::end(kFourNames));
    if (changes) names.emplace_back(kChangesName);
    return names;
}

std::vector<std::string> existing_outputs(const std::string& folder, bool changes) {
    std::vector<std::string> out;
    for (const std::string& name : output_names(changes)) {
        // With an error code passed in, a failed lookup does not throw and the loop goes on to the
        // next name.
        std::error_code ec;
        if (std::filesystem::exists(sheet::platform::fs_path(folder + "/" + name), ec)) out.push_back(name);
    }
    return out;
}

// Stops at the first clash in writing order. The changes flag must match what will be written, or
// the listing's own file name goes unchecked.
std::string four_outputs_refusal(const std::string& folder, const std::vector<std::string>& inputs,
                                 bool changes) {
    for (const std::string& name : output_names(changes)) {
        const std::string target = folder + "/" + name;
        if (const std::string* input = sheet::same_file_among(target, inputs))
            return sheet::output_is_input_text(sheet::readable_name(target), sheet::readable_name(*input));
    }
    return {};
}

// The map is ordered by label text, not by column: the labels x, y, x give x -> 2 and y -> 1.
std::map<std::string, int> label_map(const sheet::RowList& table) {
    std::map<std::string, int> dic;
    if (table.empty()) return dic;
    for (std::size_t i = 0; i < table[0].size(); ++i) dic[sheet::text_of(table[0][i])] = int(i);
    return dic;
}

// Labels are resolved to columns once, before the rows are walked. The text buffers are reused
// from row to row to save allocations, so each must be overwritten or cleared every time.
std::vector<std::string> row_keys(int rows, const std::vector<std::string>& labels,
                                  const std::map<std::string, int>& dic, const CellTexts& texts,
                                  const KeyMatch& match) {
    std::vector<int> cols;
    for (const std::string& l : labels) {
        auto it = dic.find(l);
        // -1 marks a label the table lacks; it keeps its place in the key, so that positions still
        // line up with the other table's key.
        cols.push_back(it == dic.end() ? -1 : it->second);
    }
    std::vector<std::string> keys(std::size_t(rows > 0 ? rows : 0));
    std::vector<std::string> parts(cols.size());
    std::vector<std::string_view> views(cols.size());
    for (int r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
            if (cols[k] < 0) parts[k].clear();
            else texts(r, cols[k], parts[k]);
            fold_key_text(parts[k], match);
            // The view is taken again after folding, since reading or folding may have moved or
            // resized the text.
            views[k] = parts[k];
        }
        make_key(keys[std::size_t(r)], views);
    }
    return keys;
}

// Labels are matched by position, so A's first may be compared with a differently named first
// label of B. On false, out is left untouched. Two empty lists pass the check and make every key
// empty, which pairs all of A's rows with B's first row, if there is one.
bool compare_tables(int rows_a, const std::vector<std::string>& labels_a,
                    const std::map<std::string, int>& dic_a, const CellTexts& texts_a, int rows_b,
                    const std::vector<std::string>& labels_b, const std::map<std::string, int>& dic_b,
                    const CellTexts& texts_b, Comparison& out, const KeyMatch& match) {
    if (labels_a.size() != labels_b.size()) return false;
    out = compare_keys(row_keys(rows_a, labels_a, dic_a, texts_a, match),
                       row_keys(rows_b, labels_b, dic_b, texts_b, match));
    return true;
}

std::string comparison_summary(const Comparison& c, const KeyMatch& match, const Changes* changes) {
    return "A、B表相同数[" + std::to_string(c.same) + "]；A表不同数[" + std::to_string(c.diff_a) +
           "]；B表不同数[" + std::to_string(c.diff_b) + "]。" + (changes ? changes_summary(*changes) : "") +
           key_match_note(match);
}

// ---- what changed ------------------------------------------------------------------------------

std::vector<ComparedColumn> compared_columns(const std::map<std::string, int>& dic_a,
                                             const std::vector<std::string>& keys_a,
                                             const std::map<std::string, int>& dic_b,
                                             const std::vector<std::string>& keys_b) {
    // Key columns are gathered by column number, so that either table's key can exclude a label.
    // If A is keyed on "id" and B on "code", a "code" column present in both is not compared,
    // because in B it is a key.
    std::set<int> key_cols_a, key_cols_b;
    for (const std::string& l : keys_a)
        if (auto it = dic_a.find(l); it != dic_a.end()) key_cols_a.insert(it->second);
    for (const std::string& l : keys_b)
        if (auto it = dic_b.find(l); it != dic_b.end()) key_cols_b.insert(it->second);
    std::vector<ComparedColumn> out;
    for (const auto& [label, col_a] : dic_a) {
        const auto ib = dic_b.find(label);
        if (ib == dic_b.end() || key_cols_a.count(col_a) || key_cols_b.count(ib->second)) continue;
        out.push_back({label, col_a, ib->second});
    }
    // In A's column order.
    std::sort(out.begin(), out.end(),
              [](const ComparedColumn& x, const ComparedColumn& y) { return x.col_a < y.col_a; });
    return out;
}

// A B row paired with several A rows is compared once for each of them, so its differences can
// count more than once.
Changes find_changes(const Comparison& c, std::vector<ComparedColumn> columns,
                     std::vector<std::string> keys_a, const CellTexts& texts_a, const CellTexts& texts_b) {
    Changes ch;
    ch.columns = std::move(columns);
    ch.keys_a = std::move(keys_a);
    std::string ta, tb;
    const std::size_t pairs = std::min(c.a_rows.size(), c.b_rows.size());
    for (std::size_t p = 0; p < pairs; ++p) {
        // Pairs hold 1-based rows while the text callbacks take 0-based ones, hence the - 1 in the
        // calls below.
        const int ra = c.a_rows[p], rb = c.b_rows[p];
        for (std::size_t k = 0; k < ch.columns.size(); ++k) {
            texts_a(ra - 1, ch.columns[k].col_a, ta);
            texts_b(rb - 1, ch.columns[k].col_b, tb);
            if (ta == tb) continue;
            // Past the limit only the count grows, so that changes_refusal can still report the
            // full size.
            if (ch.count < kMaxChangeRows) ch.cells.push_back({ra, rb, int(k)});
            ++ch.count;
        }
    }
    return ch;
}

namespace {

// The value a table's data row (1-based) holds in a column, or the user's edit as text.
sheet::CellValue listed_value(const sheet::RowList& t, int row, int col, const EditedCell& edited,
                              std::string& scratch) {
    // The edit is asked for first, with a 0-based row and before the range checks, so the callback
    // must cope with any row and column passed here, -1 for a missing label included.
    if (edited && edited(row - 1, col, scratch)) return sheet::CellValue::text(scratch);
    // Row 0 is the label row, so a 1-based data row indexes the table directly. A row or column
    // outside the table, or past the end of a short row, gives an empty value.
    if (row < 1 || std::size_t(row) >= t.size() || col < 0) return {};
    const sheet::Row& r = t[std::size_t(row)];
    return std::size_t(col) < r.size() ? r[std::size_t(col)] : sheet::CellValue();
}

}  // namespace

// a, b and dic_a must belong to the same tables the changes were found in, as the cells hold only
// row numbers and column indexes.
sheet::RowList changes_table(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_a, const Changes& ch,
                             const EditedCell& edited_a, const EditedCell& edited_b) {
    std::vector<int> key_cols;
    for (const std::string& l : ch.keys_a) {
        auto it = dic_a.find(l);
        // A key label that the table lacks keeps its column in the listing, so the rows stay
        // aligned with the heading.
        key_cols.push_back(it == dic_a.end() ? -1 : it->second);
    }
    std::vector<sheet::CellValue> labels;
    labels.reserve(ch.columns.size());
    // Built once per compared column; each listing row then copies its label by the cell's column
    // index.
    for (const ComparedColumn& col : ch.columns) labels.push_back(sheet::CellValue::text(col.label));

    sheet::RowList out;
    out.reserve(ch.cells.size() + 1);
    sheet::Row head;
    for (const std::string& l : ch.keys_a) head.push_back(sheet::CellValue::text(l));
    head.push_back(sheet::CellValue::text(kChangeLabel));
    head.push_back(sheet::CellValue::text(kChangeValueA));
    head.push_back(sheet::CellValue::text(kChangeValueB));
    out.push_back(std::move(head));
    std::string scratch;
    for (const CellChange& cell : ch.cells) {
        const ComparedColumn& col = ch.columns[std::size_t(cell.column)];
        sheet::Row row;
        row.reserve(key_cols.size() + 3);
        for (int kc : key_cols) row.push_back(listed_value(a, cell.a_row, kc, edited_a, scratch));
        row.push_back(labels[std::size_t(cell.column)]);
        row.push_back(listed_value(a, cell.a_row, col.col_a, edited_a, scratch));
        row.push_back(listed_value(b, cell.b_row, col.col_b, edited_b, scratch));
        out.push_back(std::move(row));
    }
    return out;
}

// Uses the full count, which can exceed the number of cells kept.
std::string changes_summary(const Changes& ch) {
    return "相同行中值不同的单元格数[" + std::to_string(ch.count) + "]。";
}

std::string changes_refusal(const Changes& ch) {
    // The label row takes one row of the sheet, so 1048575 differing cells still fit; one more is
    // refused and reported as 1048577 rows.
    if (ch.fits()) return {};
    return "两表差异明细共" + std::to_string(ch.count + 1) + "行（含标签行），超出工作表的范围（最多" +
           std::to_string(sheet::kMaxRows) + "行）。";
}

}  // namespace twotable
