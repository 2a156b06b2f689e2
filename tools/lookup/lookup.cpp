#include "tools/lookup/lookup.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "sheet/writer_xml.h"

namespace twotable {

std::vector<std::string> column_texts(const sheet::RowList& table, int column) {
    std::vector<std::string> out;
    if (table.size() < 2) return out;
    out.resize(table.size() - 1);
    for (std::size_t r = 1; r < table.size(); ++r) {
        const sheet::Row& row = table[r];
        if (column >= 0 && std::size_t(column) < row.size()) sheet::append_text_of(out[r - 1], row[column]);
    }
    return out;
}

LookupMatches match_rows(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b,
                         int first, int last, const std::vector<char>& fails_a,
                         const std::vector<char>& fails_b, Policy policy) {
    LookupMatches m;
    const std::size_t na = keys_a.size();
    m.outcome.assign(na, RowOutcome::NotFound);

    if (first < 1) first = 1;
    if (std::size_t(last) > keys_b.size()) last = int(keys_b.size());

    // Index of the range: key -> its first and last passing row and how many rows pass (a key
    // without a passing row: every row of it fails the B condition). Under All the passing rows
    // of a key are chained in ascending order as well.
    // Under Join each key's rows are gathered once, into the group the key is given when the
    // first A row carrying it is reached.
    struct Entry {
        int head = -1, tail = -1;
        std::uint32_t count = 0;
        std::int32_t group = -1;
    };
    std::unordered_map<std::string_view, Entry> index;
    std::vector<int> next;
    const bool all = policy == Policy::All;
    const bool chained = all || policy == Policy::Join;
    if (first <= last) {
        index.reserve(std::size_t(last - first + 1));
        if (chained) next.assign(std::size_t(last - first + 1), -1);
        for (int j = first; j <= last; ++j) {
            Entry& e = index[keys_b[std::size_t(j) - 1]];
            if (!fails_b.empty() && fails_b[std::size_t(j) - 1]) continue;
            const int slot = j - first;
            if (e.head < 0) e.head = slot;
            else if (chained) next[std::size_t(e.tail)] = slot;
            e.tail = slot;
            ++e.count;
        }
    }

    // The outcome of every A row and the size of the result, before any match is gathered.
    std::vector<Entry*> entry(na, nullptr);
    m.count.assign(na, 0);
    m.rows = 1;
    for (std::size_t i = 0; i < na; ++i) {
        if (!fails_a.empty() && fails_a[i]) m.outcome[i] = RowOutcome::FailedA;
        else if (auto it = index.find(keys_a[i]); it != index.end()) {
            Entry& e = it->second;
            m.outcome[i] = e.head < 0 ? RowOutcome::RejectedB : RowOutcome::Matched;
            if (e.head >= 0) {
                entry[i] = &e;
                m.count[i] = e.count;
            }
        }
        m.rows += entry[i] && all ? entry[i]->count : 1;
    }
    if (m.rows > kMaxResultRows) return m;

    if (policy == Policy::Join) {
        m.group.assign(na, -1);
        m.group_offset.push_back(0);
        for (std::size_t i = 0; i < na; ++i) {
            Entry* e = entry[i];
            if (!e) continue;
            if (e->group < 0) {
                e->group = std::int32_t(m.group_offset.size() - 1);
                for (int s = e->head; s >= 0; s = next[std::size_t(s)]) m.match.push_back(first + s);
                m.group_offset.push_back(m.match.size());
            }
            m.group[i] = e->group;
        }
        return m;
    }

    m.offset.assign(na + 1, 0);
    m.match.reserve(std::size_t(m.rows - 1));
    for (std::size_t i = 0; i < na; ++i) {
        m.offset[i] = m.match.size();
        const Entry* e = entry[i];
        if (!e) continue;
        switch (policy) {
        case Policy::All:
            for (int s = e->head; s >= 0; s = next[std::size_t(s)]) m.match.push_back(first + s);
            break;
        case Policy::First: m.match.push_back(first + e->head); break;
        case Policy::Last: m.match.push_back(first + e->tail); break;
        case Policy::Join: break;  // gathered above
        }
    }
    m.offset[na] = m.match.size();
    return m;
}

std::string size_refusal(const LookupMatches& m, Policy policy) {
    if (m.rows <= kMaxResultRows) return {};
    std::string s = "查找结果共" + std::to_string(m.rows) + "行（含标签行），超出工作表的范围（最多" +
                    std::to_string(kMaxResultRows) + "行）。";
    if (policy == Policy::All) s += "重复时请返回首行或末行。";
    return s;
}

namespace {

// The cells of a joined row of B under the return columns, one group's matches at a time.
class JoinedCells {
public:
    JoinedCells(const sheet::RowList& b, const std::vector<int>& return_columns, const LookupMatches& m,
                std::string_view separator)
        : b_(b), cols_(return_columns), m_(m), sep_(separator), sep_units_(sheet::xml::utf16_units(separator)) {}

    // The length (UTF-16 units) of the joined texts of group g in return column k.
    std::size_t units(std::size_t g, std::size_t k) {
        std::size_t n = 0;
        bool later = false;
        for (std::size_t at = m_.group_offset[g]; at < m_.group_offset[g + 1]; ++at) {
            if (later) n += sep_units_;
            later = true;
            n += sheet::xml::utf16_units(text(at, k));
        }
        return n;
    }
    // The matches of group g.
    std::size_t matches(std::size_t g) const { return m_.group_offset[g + 1] - m_.group_offset[g]; }
    // The cell of group g in return column k: the stored value of its only match, or the texts
    // of all its matches joined.
    sheet::CellValue cell(std::size_t g, std::size_t k) {
        const std::size_t from = m_.group_offset[g], to = m_.group_offset[g + 1];
        if (to - from == 1) return value(from, k);
        std::string joined;
        for (std::size_t at = from; at < to; ++at) {
            if (at > from) joined += sep_;
            joined += text(at, k);
        }
        return sheet::CellValue::text(joined);
    }

private:
    sheet::CellValue value(std::size_t at, std::size_t k) const {
        const sheet::Row& row = b_[std::size_t(m_.match[at])];
        const int c = cols_[k];
        return c >= 0 && std::size_t(c) < row.size() ? row[std::size_t(c)] : sheet::CellValue();
    }
    // The text of match `at` under return column k (valid until the next call).
    std::string_view text(std::size_t at, std::size_t k) {
        const sheet::Row& row = b_[std::size_t(m_.match[at])];
        const int c = cols_[k];
        if (c < 0 || std::size_t(c) >= row.size()) return {};
        const sheet::CellValue& v = row[std::size_t(c)];
        if (v.is_textual()) return v.text_view();
        buffer_.clear();
        sheet::append_text_of(buffer_, v);
        return buffer_;
    }

    const sheet::RowList& b_;
    const std::vector<int>& cols_;
    const LookupMatches& m_;
    std::string_view sep_;
    std::size_t sep_units_;
    std::string buffer_;
};

// The refusal of a joined cell that does not fit, for A data row i (0-based) of group g.
std::string too_long(std::size_t i, std::size_t matches, const std::string& label, std::size_t units) {
    return "A表第" + std::to_string(i + 1) + "行的" + std::to_string(matches) + "个匹配合并为一格后，B" + label +
           "列有" + std::to_string(units) + "个字符，超过一个单元格最多能放的" + std::to_string(kMaxCellUnits) +
           "个字符。请改为返回全部（每个匹配一行）。";
}

}  // namespace

std::string join_refusal(const sheet::RowList& b, const std::vector<std::string>& return_labels,
                         const std::vector<int>& return_columns, const LookupMatches& m,
                         std::string_view separator) {
    if (m.group_offset.size() < 2) return {};
    JoinedCells cells(b, return_columns, m, separator);
    // Groups are numbered in the order of the first A row carrying them: the first group that
    // does not fit is that of the first A row whose cell does not fit.
    for (std::size_t g = 0; g + 1 < m.group_offset.size(); ++g) {
        if (cells.matches(g) < 2) continue;
        for (std::size_t k = 0; k < return_columns.size(); ++k) {
            const std::size_t units = cells.units(g, k);
            if (units <= kMaxCellUnits) continue;
            std::size_t i = 0;
            while (i < m.group.size() && m.group[i] != std::int32_t(g)) ++i;
            return too_long(i, cells.matches(g), k < return_labels.size() ? return_labels[k] : std::string(),
                            units);
        }
    }
    return {};
}

sheet::RowList result_rows(const sheet::RowList& a, const sheet::RowList& b,
                           const std::vector<std::string>& return_labels,
                           const std::vector<int>& return_columns, const LookupMatches& m, Policy policy,
                           std::string_view not_found, std::string_view separator, bool count) {
    if (const std::string refusal = size_refusal(m, policy); !refusal.empty())
        throw std::length_error(refusal);
    if (policy == Policy::Join)
        if (const std::string refusal = join_refusal(b, return_labels, return_columns, m, separator);
            !refusal.empty())
            throw std::length_error(refusal);
    sheet::RowList out;
    if (a.empty()) return out;
    const std::size_t nret = return_columns.size();
    const std::size_t na = a.size() - 1;
    const bool join = policy == Policy::Join;
    std::size_t rows = 1;
    if (join) rows += na;
    else
        for (std::size_t i = 0; i < na && i < m.outcome.size(); ++i) {
            std::size_t k = m.offset[i + 1] - m.offset[i];
            rows += (k == 0 || policy != Policy::All) ? 1 : k;
        }
    out.reserve(rows);

    sheet::Row header;
    header.reserve(nret + (count ? 1 : 0) + a[0].size());
    for (const auto& l : return_labels) header.push_back(sheet::CellValue::text("B" + l));
    if (count) header.push_back(sheet::CellValue::text(kCountLabel));
    header.insert(header.end(), a[0].begin(), a[0].end());
    out.push_back(std::move(header));

    const sheet::CellValue failed_a = sheet::CellValue::text(kFailedAText);
    const sheet::CellValue rejected_b = sheet::CellValue::text(kRejectedBText);
    const sheet::CellValue missing = sheet::CellValue::text(not_found);

    // One result row: the return cells (a B row's values, one cell for all, or the joined
    // cells), the count, the A row.
    auto emit = [&](std::size_t i, const sheet::Row* brow, const sheet::CellValue* fill, const sheet::Row* cells) {
        const sheet::Row& arow = a[i + 1];
        sheet::Row r;
        r.reserve(nret + (count ? 1 : 0) + arow.size());
        for (std::size_t k = 0; k < nret; ++k) {
            if (cells) {
                r.push_back((*cells)[k]);
            } else if (brow) {
                int c = return_columns[k];
                r.push_back(c >= 0 && std::size_t(c) < brow->size() ? (*brow)[std::size_t(c)]
                                                                    : sheet::CellValue());
            } else {
                r.push_back(*fill);
            }
        }
        if (count) r.push_back(sheet::CellValue::integer(i < m.count.size() ? m.count[i] : 0));
        r.insert(r.end(), arow.begin(), arow.end());
        out.push_back(std::move(r));
    };

    // Under Join the cells of a group are made once, for its first A row, and shared (a
    // value's text is held once however many cells show it).
    JoinedCells joined(b, return_columns, m, separator);
    std::vector<sheet::Row> group_cells(join && m.group_offset.size() > 1 ? m.group_offset.size() - 1 : 0);

    for (std::size_t i = 0; i < na; ++i) {
        RowOutcome o = i < m.outcome.size() ? m.outcome[i] : RowOutcome::NotFound;
        std::size_t from = 0, to = 0;
        if (join) {
            if (i < m.group.size() && m.group[i] >= 0) to = 1;
        } else if (i < m.outcome.size()) {
            from = m.offset[i];
            to = m.offset[i + 1];
        }
        if (o != RowOutcome::Matched || from == to) {
            const sheet::CellValue* fill = o == RowOutcome::FailedA     ? &failed_a
                                           : o == RowOutcome::RejectedB ? &rejected_b
                                                                        : &missing;
            emit(i, nullptr, fill, nullptr);
            continue;
        }
        switch (policy) {
        case Policy::All:
            for (std::size_t k = from; k < to; ++k) emit(i, &b[std::size_t(m.match[k])], nullptr, nullptr);
            break;
        case Policy::First: emit(i, &b[std::size_t(m.match[from])], nullptr, nullptr); break;
        case Policy::Last: emit(i, &b[std::size_t(m.match[to - 1])], nullptr, nullptr); break;
        case Policy::Join: {
            const std::size_t g = std::size_t(m.group[i]);
            sheet::Row& cells = group_cells[g];
            if (cells.empty() && nret > 0) {
                cells.reserve(nret);
                for (std::size_t k = 0; k < nret; ++k) cells.push_back(joined.cell(g, k));
            }
            emit(i, nullptr, nullptr, &cells);
            break;
        }
        }
    }
    return out;
}

// ---- a whole lookup ---------------------------------------------------------------------------

bool clamp_range(int& first, int& last, int b_rows) {
    if (first < 1) first = 1;
    if (last > b_rows) last = b_rows;
    return first <= last;
}

namespace {
int column_of(const std::map<std::string, int>& dic, const std::string& label) {
    auto it = dic.find(label);
    return it == dic.end() ? -1 : it->second;
}
}  // namespace

PreparedLookup prepare_lookup(const LookupSettings& s, const std::map<std::string, int>& dic_a,
                              const std::map<std::string, int>& dic_b) {
    namespace cond = sheet::cond;
    PreparedLookup p;
    const auto prepare = [&](bool use, const std::string& text, const std::map<std::string, int>& dic,
                             const char* side, cond::LabelPrepare& out) {
        if (!use || !p.refusal.empty()) return;
        out = cond::prepare_label_condition(text, dic);
        if (out.status == cond::LabelPrepare::Status::Empty)
            p.refusal = std::string("请填写") + side + "表条件表达式。";
        else if (out.status == cond::LabelPrepare::Status::InvalidToken)
            p.refusal =
                std::string(side) + "表条件表达式中的" + out.invalid_token + "为" + side + "表无效标签。";
        // A condition that no row can make readable would match nothing without a word.
        else if (const cond::SyntaxCheck syntax = cond::check_label_syntax(text); !syntax.ok())
            p.refusal = cond::syntax_refusal(std::string(side) + "表条件表达式", text, syntax);
    };
    prepare(s.use_a, s.cond_a, dic_a, "A", p.cond_a);
    prepare(s.use_b, s.cond_b, dic_b, "B", p.cond_b);
    return p;
}

LookupMatches lookup_matches(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_a, const std::map<std::string, int>& dic_b,
                             const LookupSettings& s, const PreparedLookup& p, const CellTexts& texts_a,
                             const CellTexts& texts_b) {
    namespace cond = sheet::cond;
    // Keys come from the values as loaded; conditions read the texts the rows show.
    std::vector<std::string> keys_a = column_texts(a, column_of(dic_a, s.lookup_label));
    std::vector<std::string> keys_b = column_texts(b, column_of(dic_b, s.match_label));
    if (s.match.any()) {
        for (std::string& k : keys_a) fold_key_text(k, s.match);
        for (std::string& k : keys_b) fold_key_text(k, s.match);
    }
    std::vector<char> fails_a, fails_b;
    std::string text;
    if (s.use_a) {
        fails_a.assign(keys_a.size(), 0);
        for (std::size_t r = 0; r < keys_a.size(); ++r)
            fails_a[r] = !cond::test_label_condition(p.cond_a.cond, [&](int c) {
                texts_a(int(r), c, text);
                return text;
            });
    }
    if (s.use_b) {
        fails_b.assign(keys_b.size(), 0);
        for (int j = std::max(s.first, 1); j <= s.last && std::size_t(j) <= keys_b.size(); ++j)
            fails_b[std::size_t(j) - 1] = !cond::test_label_condition(p.cond_b.cond, [&](int c) {
                texts_b(j - 1, c, text);
                return text;
            });
    }
    return match_rows(keys_a, keys_b, s.first, s.last, fails_a, fails_b, s.policy);
}

namespace {
std::vector<int> return_columns(const std::map<std::string, int>& dic_b, const LookupSettings& s) {
    std::vector<int> cols;
    for (const std::string& l : s.return_labels) cols.push_back(column_of(dic_b, l));
    return cols;
}
}  // namespace

std::string lookup_refusal(const sheet::RowList& b, const std::map<std::string, int>& dic_b,
                           const LookupSettings& s, const LookupMatches& m) {
    std::string refusal = size_refusal(m, s.policy);
    if (refusal.empty() && s.policy == Policy::Join)
        refusal = join_refusal(b, s.return_labels, return_columns(dic_b, s), m, s.separator);
    return refusal;
}

sheet::RowList lookup_result(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_b, const LookupSettings& s,
                             const LookupMatches& m) {
    return result_rows(a, b, s.return_labels, return_columns(dic_b, s), m, s.policy, s.not_found, s.separator,
                       s.count);
}

}  // namespace twotable
