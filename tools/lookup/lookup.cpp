/*
 * Joins two labelled tables in memory: a column becomes a list of key texts, a hash index over a
 * range of B keys gives A rows their outcomes and matches, and the result rows are built from both
 * tables. column_texts runs for A and for B, match_rows takes both lists, and result_rows takes
 * the LookupMatches with the same tables. The matches of all A rows lie in one flat vector cut up
 * by offsets, so the three vectors belong together. Row 0 of a table holds its labels, so data row
 * n has its key at index n - 1.
 */
#include "tools/lookup/lookup.h"

#include <unordered_map>

namespace twotable {

std::vector<std::string> column_texts(const sheet::RowList& table, int column) {
    std::vector<std::string> out;
    if (table.size() < 2) return out;
    out.resize(table.size() - 1);
    for (std::size_t r = 1; r < table.size(); ++r) {
        const sheet::Row& row = table[r];
        // A row too short for the column, or column -1 for an unknown label, keeps an empty text,
        // so later keys stay at their own positions.
        if (column >= 0 && std::size_t(column) < row.size()) sheet::append_text_of(out[r - 1], row[column]);
    }
    return out;
}

LookupMatches match_rows(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b,
                         int first, int last, const std::vector<char>& fails_a,
                         const std::vector<char>& fails_b) {
    LookupMatches m;
    const std::size_t na = keys_a.size();
    m.outcome.assign(na, RowOutcome::NotFound);
    // One entry more than there are A rows, so offset[i + 1] is valid for the last row too.
    m.offset.assign(na + 1, 0);

    if (first < 1) first = 1;
    if (std::size_t(last) > keys_b.size()) last = int(keys_b.size());

    // Index of the range: key -> its passing rows as a chain in ascending order, and
    // whether some row of that key fails the B condition.
    struct Entry {
        // Slots in the range (B row minus first), -1 for none; tail lets a row be appended without
        // walking the chain.
        int head = -1, tail = -1;
        bool rejected = false;
    };
    std::unordered_map<std::string_view, Entry> index;
    std::vector<int> next;
    if (first <= last) {
        index.reserve(std::size_t(last - first + 1));
        next.assign(std::size_t(last - first + 1), -1);
        for (int j = first; j <= last; ++j) {
            // The entry is made even for a row that fails, which is how a key with failing rows
            // alone differs from an absent key.
            Entry& e = index[keys_b[std::size_t(j) - 1]];
            bool fails = !fails_b.empty() && fails_b[std::size_t(j) - 1];
            if (fails) {
                e.rejected = true;
                continue;
            }
            // With first = 5 and equal keys in rows 5, 7 and 9 the slots are 0, 2 and 4: head is
            // 0, next[0] is 2, next[2] is 4.
            int slot = j - first;
            if (e.head < 0) e.head = slot;
            else next[std::size_t(e.tail)] = slot;
            e.tail = slot;
        }
    }

    for (std::size_t i = 0; i < na; ++i) {
        // Set before the early exits below, so a row without matches gets an empty range.
        m.offset[i] = m.match.size();
        if (!fails_a.empty() && fails_a[i]) {
            m.outcome[i] = RowOutcome::FailedA;
            continue;
        }
        auto it = index.find(keys_a[i]);
        if (it == index.end()) continue;
        const Entry& e = it->second;
        if (e.head < 0) {
            m.outcome[i] = RowOutcome::RejectedB;
            continue;
        }
        m.outcome[i] = RowOutcome::Matched;
        for (int s = e.head; s >= 0; s = next[std::size_t(s)]) m.match.push_back(first + s);
    }
    m.offset[na] = m.match.size();
    return m;
}

sheet::RowList result_rows(const sheet::RowList& a, const sheet::RowList& b,
                           const std::vector<std::string>& return_labels,
                           const std::vector<int>& return_columns, const LookupMatches& m,
                           Policy policy, std::string_view not_found) {
    sheet::RowList out;
    if (a.empty()) return out;
    const std::size_t nret = return_columns.size();
    const std::size_t na = a.size() - 1;
    std::size_t rows = 1;
    for (std::size_t i = 0; i < na && i < m.outcome.size(); ++i) {
        // Under All, match counts 0, 2 and 3 give 1 + 2 + 3 rows and the header, 7 in all; under
        // First or Last, 4.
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

    auto emit = [&](const sheet::Row& arow, const sheet::Row* brow, const sheet::CellValue* fill) {
        sheet::Row r;
        r.reserve(nret + arow.size());
        for (std::size_t k = 0; k < nret; ++k) {
            if (brow) {
                int c = return_columns[k];
                // A missing column gives an empty cell, which keeps the later cells under their
                // labels.
                r.push_back(c >= 0 && std::size_t(c) < brow->size() ? (*brow)[std::size_t(c)] : sheet::CellValue());
            } else {
                r.push_back(*fill);
            }
        }
        r.insert(r.end(), arow.begin(), arow.end());
        out.push_back(std::move(r));
    };

    for (std::size_t i = 0; i < na; ++i) {
        const sheet::Row& arow = a[i + 1];
        RowOutcome o = i < m.outcome.size() ? m.outcome[i] : RowOutcome::NotFound;
        std::size_t from = i < m.outcome.size() ? m.offset[i] : 0, to = i < m.outcome.size() ? m.offset[i + 1] : 0;
        if (o != RowOutcome::Matched || from == to) {
            const sheet::CellValue* fill = o == RowOutcome::FailedA     ? &failed_a
                                           : o == RowOutcome::RejectedB ? &rejected_b
                                                                        : &missing;
            emit(arow, nullptr, fill);
            continue;
        }
        switch (policy) {
            case Policy::All:
                // Matches are 1-based data rows and b[0] is the label row, so they index b
                // directly.
                for (std::size_t k = from; k < to; ++k) emit(arow, &b[std::size_t(m.match[k])], nullptr);
                break;
            case Policy::First: emit(arow, &b[std::size_t(m.match[from])], nullptr); break;
            case Policy::Last: emit(arow, &b[std::size_t(m.match[to - 1])], nullptr); break;
        }
    }
    return out;
}

}  // namespace twotable
