#include "tools/lookup/compare.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "sheet/file_id.h"
#include "sheet/folder.h"
#include "sheet/labelled.h"
#include "sheet/platform.h"
#include "sheet/text.h"

namespace twotable {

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

std::string add_chosen(std::string_view chosen, std::string_view label) {
    std::string out(chosen);
    if (!out.empty()) out += kSep;
    out += label;
    return out;
}

std::string_view strip_sep(std::string_view s) { return sheet::strip_ends(s, kSep); }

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

std::vector<std::string_view> key_parts(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < key.size()) {
        std::size_t n = 0;
        int shift = 0;
        for (;;) {
            const unsigned char b = static_cast<unsigned char>(key[at++]);
            if (shift < 64) n |= std::size_t(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80) || at >= key.size()) break;
        }
        n = std::min(n, key.size() - at);  // only a key not made by make_key runs short
        parts.push_back(key.substr(at, n));
        at += n;
    }
    return parts;
}

std::string key_text(std::string_view key) {
    std::string joined;
    const std::vector<std::string_view> parts = key_parts(key);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += kSep;
        joined += parts[i];
    }
    return std::string(strip_sep(joined));
}

std::vector<DuplicateGroup> duplicate_groups(const std::vector<std::string>& keys) {
    std::unordered_map<std::string_view, int> group_of;
    group_of.reserve(keys.size());
    std::vector<int> first_row;          // per group: first row
    std::vector<std::vector<int>> more;  // per group: further rows (only for repeated keys)
    std::vector<int> group_index(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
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
    explicit FirstRowIndex(const std::vector<std::string>& keys) : keys_(keys) {
        std::size_t cap = 16;
        while (cap < 2 * keys.size()) cap <<= 1;
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const std::size_t h = std::hash<std::string_view>()(keys[j]);
            std::size_t at = h & mask_;
            for (;; at = (at + 1) & mask_) {
                Slot& s = slots_[at];
                if (s.row == 0) {
                    s = Slot{std::uint32_t(h >> 32), std::uint32_t(j + 1)};
                    break;
                }
                if (s.hash == std::uint32_t(h >> 32) && keys_[s.row - 1] == keys[j]) break;  // not the first
            }
        }
    }
    // The 1-based row of the first occurrence of key, 0 when there is none.
    int find(std::string_view key) const {
        const std::size_t h = std::hash<std::string_view>()(key);
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& s = slots_[at];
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
    in.push_back(t[0]);
    out.push_back(t[0]);
    for (std::size_t r = 1; r < t.size(); ++r) {
        bool m = r - 1 < marked.size() && marked[r - 1];
        (m ? in : out).push_back(t[r]);
    }
}

}  // namespace

FourTables four_tables(const sheet::RowList& a, const sheet::RowList& b, const Comparison& c) {
    std::vector<char> in_a(a.empty() ? 0 : a.size() - 1, 0), in_b(b.empty() ? 0 : b.size() - 1, 0);
    for (int r : c.a_rows)
        if (r >= 1 && std::size_t(r) <= in_a.size()) in_a[std::size_t(r) - 1] = 1;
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
    for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        const std::size_t to = comma == std::string_view::npos ? list.size() : comma;
        table.push_back(sheet::Row{sheet::CellValue::text(list.substr(from, to - from))});
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return table;
}

std::vector<std::string> existing_outputs(const std::string& folder) {
    std::vector<std::string> out;
    for (const char* name : kFourNames) {
        std::error_code ec;
        if (std::filesystem::exists(sheet::platform::fs_path(folder + "/" + name), ec)) out.push_back(name);
    }
    return out;
}

std::string four_outputs_refusal(const std::string& folder, const std::vector<std::string>& inputs) {
    for (const char* name : kFourNames) {
        const std::string target = folder + "/" + name;
        if (const std::string* input = sheet::same_file_among(target, inputs))
            return sheet::output_is_input_text(sheet::readable_name(target), sheet::readable_name(*input));
    }
    return {};
}

std::map<std::string, int> label_map(const sheet::RowList& table) {
    std::map<std::string, int> dic;
    if (table.empty()) return dic;
    for (std::size_t i = 0; i < table[0].size(); ++i) dic[sheet::text_of(table[0][i])] = int(i);
    return dic;
}

std::vector<std::string> row_keys(int rows, const std::vector<std::string>& labels,
                                  const std::map<std::string, int>& dic, const CellTexts& texts) {
    std::vector<int> cols;
    for (const std::string& l : labels) {
        auto it = dic.find(l);
        cols.push_back(it == dic.end() ? -1 : it->second);
    }
    std::vector<std::string> keys(std::size_t(rows > 0 ? rows : 0));
    std::vector<std::string> parts(cols.size());
    std::vector<std::string_view> views(cols.size());
    for (int r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
            if (cols[k] < 0) parts[k].clear();
            else texts(r, cols[k], parts[k]);
            views[k] = parts[k];
        }
        make_key(keys[std::size_t(r)], views);
    }
    return keys;
}

bool compare_tables(int rows_a, const std::vector<std::string>& labels_a,
                    const std::map<std::string, int>& dic_a, const CellTexts& texts_a, int rows_b,
                    const std::vector<std::string>& labels_b, const std::map<std::string, int>& dic_b,
                    const CellTexts& texts_b, Comparison& out) {
    if (labels_a.size() != labels_b.size()) return false;
    out =
        compare_keys(row_keys(rows_a, labels_a, dic_a, texts_a), row_keys(rows_b, labels_b, dic_b, texts_b));
    return true;
}

std::string comparison_summary(const Comparison& c) {
    return "A、B表相同数[" + std::to_string(c.same) + "]；A表不同数[" + std::to_string(c.diff_a) +
           "]；B表不同数[" + std::to_string(c.diff_b) + "]。";
}

}  // namespace twotable
