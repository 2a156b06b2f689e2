// Looking the rows of A up in B, the way a spreadsheet lookup function does: key texts,
// the matches of every A row within a range of B rows, and the rows of the result table.
// No widgets here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/condition/condition.h"
#include "sheet/value.h"
#include "sheet/workbook.h"
#include "tools/lookup/compare.h"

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
    // Rows of the result table under the policy the matches were gathered for, the label row
    // among them: one for every A row, under All one for every match of a row that has some.
    std::uint64_t rows = 0;
};

// The most rows a result table holds: a worksheet's rows, the label row among them.
inline constexpr std::uint64_t kMaxResultRows = sheet::kMaxRows;

// For every A data row (keys_a[i] is row i + 1) the B data rows from first to last
// (1-based, inclusive, already clamped by the caller to 1..keys_b.size()) whose key equals
// the A row's key exactly, in ascending order. fails_a[i] marks A rows that fail the A
// condition and fails_b[j] B rows that fail the B condition (empty vectors: no condition).
// Under All, exactly what scanning the range for every A row gives, through an index of the
// range's keys; under First and Last only the first or the last of them, so that memory
// follows the rows of A and B however many rows share a key. The result's rows are counted
// before any match is gathered: when they are more than a worksheet holds, no match is
// gathered at all (offset and match stay empty) and rows says how many there would be.
LookupMatches match_rows(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b,
                         int first, int last, const std::vector<char>& fails_a,
                         const std::vector<char>& fails_b, Policy policy = Policy::All);

// The refusal of matches whose result would not fit a worksheet (plain text), empty when it
// fits: "查找结果共{rows}行（含标签行），超出工作表的范围（最多1048576行）。", under All followed by
// the advice to return the first or the last row of repeated keys.
std::string size_refusal(const LookupMatches& m, Policy policy);

inline constexpr std::string_view kFailedAText = "不满足A表条件。";
inline constexpr std::string_view kRejectedBText = "B表条件不满足。";

// The result table: the header ("B" + each return label, then the labels of A, row 0 of a),
// then for every A data row in order its result rows under the policy: the stored values of
// the matching B row under the return columns (or, without a match, the text that says why
// in every return column) followed by the stored values of the A row. The matches are those
// gathered under the same policy or under All; matches too many for a worksheet (size_refusal
// not empty) throw std::length_error with that refusal, before any row is built.
sheet::RowList result_rows(const sheet::RowList& a, const sheet::RowList& b,
                           const std::vector<std::string>& return_labels,
                           const std::vector<int>& return_columns, const LookupMatches& m, Policy policy,
                           std::string_view not_found);

// ---- a whole lookup, as the window and the batch verb run it ------------------------------

// (label_map and CellTexts: compare.h.)

// What the user asked for: the labels, the search range of B, the conditions, the policy.
struct LookupSettings {
    std::string lookup_label;                // of A (参数1)
    std::string match_label;                 // of B (参数2)
    std::vector<std::string> return_labels;  // of B (参数3), in order
    int first = 1;                           // B data rows searched, 1-based, inclusive
    int last = 0;
    bool use_a = false, use_b = false;  // the condition boxes ticked
    std::string cond_a, cond_b;         // their texts
    Policy policy = Policy::All;
    std::string not_found = "未找到";
};

// The search range that a lookup's spin boxes hold at most.
inline constexpr int kRangeMax = 999999;

// The range clamped to the rows of B (a start below 1 becomes 1, an end past the last B row
// that row); false when the start then lies past the end.
bool clamp_range(int& first, int& last, int b_rows);
inline constexpr std::string_view kRangeRefusal = "查找范围起始行不能大于结束行。";

// The conditions, ready to test, or the refusal (plain text; the window escapes it).
struct PreparedLookup {
    sheet::cond::LabelPrepare cond_a, cond_b;
    std::string refusal;  // empty: ready
};
PreparedLookup prepare_lookup(const LookupSettings& s, const std::map<std::string, int>& dic_a,
                              const std::map<std::string, int>& dic_b);

// The matches of every A data row under the settings' policy: keys from the values as loaded,
// the conditions over the texts the rows show (texts_a, texts_b; only rows first..last of B
// are tested). A caller shows size_refusal before it asks for the result.
LookupMatches lookup_matches(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_a, const std::map<std::string, int>& dic_b,
                             const LookupSettings& s, const PreparedLookup& p, const CellTexts& texts_a,
                             const CellTexts& texts_b);

// The result table of those matches under the settings' return labels, policy and not-found
// text.
sheet::RowList lookup_result(const sheet::RowList& a, const sheet::RowList& b,
                             const std::map<std::string, int>& dic_b, const LookupSettings& s,
                             const LookupMatches& m);

}  // namespace twotable
