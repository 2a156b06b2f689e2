/*
 * Joins A to B by key text and lays the matches out as a table. Settings become conditions
 * (prepare_lookup), then key texts and pass/fail marks, then matches (lookup_matches through
 * match_rows), then rows (lookup_result through result_rows). The stages share one numbering:
 * vectors per data row start at 0, while match holds 1-based B data rows, which are also indexes
 * into b because its row 0 is the labels. Matches that would overflow a worksheet carry a row
 * count but no offsets, so size_refusal has to be asked before they are read.
 */
#include "tools/lookup/lookup.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace twotable {

// The result has one text per data row, in order, so that text r - 1 belongs to table row r; a
// skipped cell must leave its empty text in place to keep that pairing.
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
    // Traced under All with B keys x, y, x, range 1..3 and A keys x, z: the entry for x has head
    // 0, tail 2, count 2 and next[0] = 2. rows becomes 1 + 2 + 1 = 4, match is {1, 3} and offset
    // is {0, 2, 2}. An empty key is a key like any other and equals another empty one.
    LookupMatches m;
    const std::size_t na = keys_a.size();
    m.outcome.assign(na, RowOutcome::NotFound);

    if (first < 1) first = 1;
    if (std::size_t(last) > keys_b.size()) last = int(keys_b.size());

    // Index of the range: key -> its first and last passing row and how many rows pass (a key
    // without a passing row: every row of it fails the B condition). Under All the passing rows
    // of a key are chained in ascending order as well.
    struct Entry {
        int head = -1, tail = -1;
        std::uint64_t count = 0;
    };
    // The index holds views into keys_b, not copies, so keys_b must stay unchanged while it is in
    // use.
    std::unordered_map<std::string_view, Entry> index;
    std::vector<int> next;
    const bool all = policy == Policy::All;
    if (first <= last) {
        index.reserve(std::size_t(last - first + 1));
        if (all) next.assign(std::size_t(last - first + 1), -1);
        for (int j = first; j <= last; ++j) {
            // The entry is made before the condition is looked at. A key whose rows all fail thus
            // stays in the index with head -1, which is how RejectedB is told from NotFound below.
            Entry& e = index[keys_b[std::size_t(j) - 1]];
            if (!fails_b.empty() && fails_b[std::size_t(j) - 1]) continue;
            // Slots count from the start of the range, so next needs only the range's length;
            // adding first gives the B row number back.
            const int slot = j - first;
            if (e.head < 0) e.head = slot;
            else if (all) next[std::size_t(e.tail)] = slot;
            e.tail = slot;
            ++e.count;
        }
    }

    // The outcome of every A row and the size of the result, before any match is gathered.
    std::vector<const Entry*> entry(na, nullptr);
    // The label row is counted from the start.
    m.rows = 1;
    for (std::size_t i = 0; i < na; ++i) {
        // A failed A condition decides first: such a row is reported as FailedA even when B has
        // its key.
        if (!fails_a.empty() && fails_a[i]) m.outcome[i] = RowOutcome::FailedA;
        else if (auto it = index.find(keys_a[i]); it != index.end()) {
            const Entry& e = it->second;
            m.outcome[i] = e.head < 0 ? RowOutcome::RejectedB : RowOutcome::Matched;
            // Pointers to entries are kept from here on, which holds because nothing is added to
            // the index after the loop that filled it.
            if (e.head >= 0) entry[i] = &e;
        }
        // A row without a match still takes one result row, for the text that says why.
        m.rows += entry[i] && all ? entry[i]->count : 1;
    }
    if (m.rows > kMaxResultRows) return m;

    m.offset.assign(na + 1, 0);
    m.match.reserve(std::size_t(m.rows - 1));
    for (std::size_t i = 0; i < na; ++i) {
        // A row without a match adds nothing, so its offset equals the next one and its span is
        // empty.
        m.offset[i] = m.match.size();
        const Entry* e = entry[i];
        if (!e) continue;
        switch (policy) {
        case Policy::All:
            for (int s = e->head; s >= 0; s = next[std::size_t(s)]) m.match.push_back(first + s);
            break;
        case Policy::First: m.match.push_back(first + e->head); break;
        case Policy::Last: m.match.push_back(first + e->tail); break;
        }
    }
    // The closing offset lets the last row's span be read as offset[i + 1] like the others.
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

sheet::RowList result_rows(const sheet::RowList& a, const sheet::RowList& b,
                           const std::vector<std::string>& return_labels,
                           const std::vector<int>& return_columns, const LookupMatches& m, Policy policy,
                           std::string_view not_found) {
    // This also guards the offsets: matches over the limit have an empty offset vector, and the
    // loops below would read past it.
    if (const std::string refusal = size_refusal(m, policy); !refusal.empty())
        throw std::length_error(refusal);
    sheet::RowList out;
    if (a.empty()) return out;
    const std::size_t nret = return_columns.size();
    const std::size_t na = a.size() - 1;
    std::size_t rows = 1;
    // Counts rows only to reserve space. The same bound keeps i + 1 inside offset, which has one
    // entry more than outcome.
    for (std::size_t i = 0; i < na && i < m.outcome.size(); ++i) {
        std::size_t k = m.offset[i + 1] - m.offset[i];
        rows += (k == 0 || policy != Policy::All) ? 1 : k;
    }
    out.reserve(rows);

    sheet::Row header;
    header.reserve(nret + a[0].size());
    for (const auto& l : return_labels) header.push_back(sheet::CellValue::text("B" + l));
    header.insert(header.end(), a[0].begin(), a[0].end());
    out.push_back(std::move(header));

    const sheet::CellValue failed_a = sheet::CellValue::text(kFailedAText);
    const sheet::CellValue rejected_b = sheet::CellValue::text(kRejectedBText);
    const sheet::CellValue missing = sheet::CellValue::text(not_found);

    // Builds one result row. Without a brow, fill must be given, since it is read for each return
    // column.
    auto emit = [&](const sheet::Row& arow, const sheet::Row* brow, const sheet::CellValue* fill) {
        sheet::Row r;
        r.reserve(nret + arow.size());
        for (std::size_t k = 0; k < nret; ++k) {
            if (brow) {
                int c = return_columns[k];
                // A return column of -1 (an unknown label) or one past the end of a short B row
                // gives an empty cell, so the columns stay aligned with the header.
                r.push_back(c >= 0 && std::size_t(c) < brow->size() ? (*brow)[std::size_t(c)]
                                                                    : sheet::CellValue());
            } else {
                r.push_back(*fill);
            }
        }
        r.insert(r.end(), arow.begin(), arow.end());
        out.push_back(std::move(r));
    };

    for (std::size_t i = 0; i < na; ++i) {
        const sheet::Row& arow = a[i + 1];
        // A rows beyond the outcomes count as not found and get an empty span.
        RowOutcome o = i < m.outcome.size() ? m.outcome[i] : RowOutcome::NotFound;
        std::size_t from = i < m.outcome.size() ? m.offset[i] : 0,
                    to = i < m.outcome.size() ? m.offset[i + 1] : 0;
        if (o != RowOutcome::Matched || from == to) {
            const sheet::CellValue* fill = o == RowOutcome::FailedA     ? &failed_a
                                           : o == RowOutcome::RejectedB ? &rejected_b
                                                                        : &missing;
            emit(arow, nullptr, fill);
            continue;
        }
        switch (policy) {
        case Policy::All:
            // match is 1-based over data rows and b has its labels at index 0, so the number
            // indexes b directly.
            for (std::size_t k = from; k < to; ++k) emit(arow, &b[std::size_t(m.match[k])], nullptr);
            break;
        case Policy::First: emit(arow, &b[std::size_t(m.match[from])], nullptr); break;
        // Taking the end of the span makes matches gathered under All serve as well: for {1, 3},
        // First gives row 1 and Last row 3. Gathered under Last, the span holds one row and to - 1
        // is that row.
        case Policy::Last: emit(arow, &b[std::size_t(m.match[to - 1])], nullptr); break;
        }
    }
    return out;
}

// ---- a whole lookup ---------------------------------------------------------------------------

bool clamp_range(int& first, int& last, int b_rows) {
    // Both bounds are written back even when the answer is false. For a B of 3 rows, 5..9 becomes
    // 5..3 and fails; a B without data rows gives 1..0 and fails too.
    if (first < 1) first = 1;
    if (last > b_rows) last = b_rows;
    return first <= last;
}

namespace {
// The -1 for an unknown label is what column_texts and result_rows take as "no such column".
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
        // The first refusal stands: when A's condition is refused, B's is not prepared at all. A
        // condition that is not in use is never read, so its text may be empty or invalid.
        if (!use || !p.refusal.empty()) return;
        out = cond::prepare_label_condition(text, dic);
        if (out.status == cond::LabelPrepare::Status::Empty)
            p.refusal = std::string("请填写") + side + "表条件表达式。";
        else if (out.status == cond::LabelPrepare::Status::InvalidToken)
            p.refusal =
                std::string(side) + "表条件表达式中的" + out.invalid_token + "为" + side + "表无效标签。";
    };
    prepare(s.use_a, s.cond_a, dic_a, "A", p.cond_a);
    prepare(s.use_b, s.cond_b, dic_b, "B", p.cond_b);
    return p;
}

// p must come from prepare_lookup with the same settings and an empty refusal, because its
// conditions are tested here without another check of their status.
LookupMatches lookup_matches(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_a, const std::map<std::string, int>& dic_b,
                             const LookupSettings& s, const PreparedLookup& p, const CellTexts& texts_a,
                             const CellTexts& texts_b) {
    namespace cond = sheet::cond;
    // Keys come from the values as loaded; conditions read the texts the rows show.
    const std::vector<std::string> keys_a = column_texts(a, column_of(dic_a, s.lookup_label));
    const std::vector<std::string> keys_b = column_texts(b, column_of(dic_b, s.match_label));
    std::vector<char> fails_a, fails_b;
    std::string text;
    if (s.use_a) {
        // Sized only when the condition is in use; match_rows takes an empty vector to mean that
        // no row fails.
        fails_a.assign(keys_a.size(), 0);
        for (std::size_t r = 0; r < keys_a.size(); ++r)
            fails_a[r] = !cond::test_label_condition(p.cond_a.cond, [&](int c) {
                texts_a(int(r), c, text);
                return text;
            });
    }
    if (s.use_b) {
        fails_b.assign(keys_b.size(), 0);
        // Rows outside the range keep 0, which match_rows does not look at. j is 1-based like the
        // range, while texts_b and fails_b count data rows from 0.
        for (int j = std::max(s.first, 1); j <= s.last && std::size_t(j) <= keys_b.size(); ++j)
            fails_b[std::size_t(j) - 1] = !cond::test_label_condition(p.cond_b.cond, [&](int c) {
                texts_b(j - 1, c, text);
                return text;
            });
    }
    return match_rows(keys_a, keys_b, s.first, s.last, fails_a, fails_b, s.policy);
}

sheet::RowList lookup_result(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_b, const LookupSettings& s,
                             const LookupMatches& m) {
    // cols runs parallel to return_labels: the header takes its names from one and the cells their
    // columns from the other, so an unknown label keeps its place as -1.
    std::vector<int> cols;
    for (const std::string& l : s.return_labels) cols.push_back(column_of(dic_b, l));
    return result_rows(a, b, s.return_labels, cols, m, s.policy, s.not_found);
}

}  // namespace twotable
