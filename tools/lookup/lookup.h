// Looking the rows of A up in B, the way a spreadsheet lookup function does: key texts,
// the matches of every A row within a range of B rows, and the rows of the result table.
// No widgets here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace twotable {

// What to return when several B rows match: every one, the first or the last.
enum class Policy { All, First, Last };

// The texts of the values of one column of a labelled table's data rows (rows 1..).
// A row without that column gives the empty text.
std::vector<std::string> column_texts(const sheet::RowList& table, int column);

// Why an A row has no match (or that it has some).
enum class RowOutcome : std::uint8_t {
    Matched,    // one or more B rows of the range with an equal key passed the B condition
    NotFound,   // no B row of the range has its key
    FailedA,    // the row does not satisfy the A condition
    RejectedB,  // B rows of the range have its key, but none of them satisfies the B condition
};

struct LookupMatches {
    std::vector<RowOutcome> outcome;  // per A data row
    // Matches of A data row i: match[offset[i] .. offset[i + 1]), 1-based B data rows in
    // ascending order.
    std::vector<std::size_t> offset;
    std::vector<int> match;
};

// For every A data row (keys_a[i] is row i + 1) the B data rows from first to last
// (1-based, inclusive, already clamped by the caller to 1..keys_b.size()) whose key equals
// the A row's key exactly, in ascending order. fails_a[i] marks A rows that fail the A
// condition and fails_b[j] B rows that fail the B condition (empty vectors: no condition).
// Gives exactly what scanning the range for every A row gives, through an index of the
// range's keys.
LookupMatches match_rows(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b,
                         int first, int last, const std::vector<char>& fails_a,
                         const std::vector<char>& fails_b);

inline constexpr std::string_view kFailedAText = "不满足A表条件。";
inline constexpr std::string_view kRejectedBText = "B表条件不满足。";

// The result table: the header ("B" + each return label, then the labels of A, row 0 of a),
// then for every A data row in order its result rows under the policy: the stored values of
// the matching B row under the return columns (or, without a match, the text that says why
// in every return column) followed by the stored values of the A row.
sheet::RowList result_rows(const sheet::RowList& a, const sheet::RowList& b,
                           const std::vector<std::string>& return_labels,
                           const std::vector<int>& return_columns, const LookupMatches& m,
                           Policy policy, std::string_view not_found);

}  // namespace twotable
