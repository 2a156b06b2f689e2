// Comparing two labelled tables by a key built from chosen columns: the chosen-label text,
// row keys, groups of rows that share a key, the first-match pairing of A rows with B rows
// and the four tables of shared and differing rows. No widgets here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheet/value.h"

namespace twotable {

// "■" (U+25A0): separator of chosen labels and of the texts of a key.
inline constexpr std::string_view kSep = "\xE2\x96\xA0";

// The chosen labels held in one text, split at the separator; the empty text gives none.
std::vector<std::string> split_chosen(std::string_view chosen);
// Whether label is one of the entries of the chosen text (a whole entry, not a part of one).
bool is_chosen(std::string_view chosen, std::string_view label);
// The chosen text with label added at its end.
std::string add_chosen(std::string_view chosen, std::string_view label);

// Strips every separator at both ends of a text.
std::string_view strip_sep(std::string_view s);

// Key of a row: its texts under the chosen labels, in the order of the labels, held so that
// two keys are equal exactly when they have the same texts in the same positions (an empty
// text at an end counts, and a "■" inside a text is just a character). Each text is written
// as its length in bytes (seven bits a byte, low bits first, the high bit set on every byte
// but the last) followed by its bytes. out is cleared first.
void make_key(std::string& out, const std::vector<std::string_view>& texts);
std::string make_key(const std::vector<std::string_view>& texts);
// The texts of a key made by make_key, in order (views into key).
std::vector<std::string_view> key_parts(std::string_view key);
// How a key is shown to the user: its texts joined by the separator, then separators
// stripped at both ends. Different keys may look the same.
std::string key_text(std::string_view key);

// A key carried by several rows, with the 1-based rows that carry it, ascending.
struct DuplicateGroup {
    std::string key;
    std::vector<int> rows;
};
// Keys carried by more than one row, in the order of their first occurrence.
std::vector<DuplicateGroup> duplicate_groups(const std::vector<std::string>& keys);

// Outcome of pairing every row of A with the first row of B that has an equal key.
struct Comparison {
    std::vector<int> a_rows;  // 1-based rows of A that found an equal row in B, ascending
    std::vector<int> b_rows;  // for each of them the first equal row of B (1-based)
    long long same = 0;       // a_rows.size()
    long long diff_a = 0;     // rows of A without an equal row in B
    long long diff_b = 0;     // rows of B that no row of A was paired with
};
// Exactly the pairs of scanning B from its first row for every row of A, found through a
// hash index of B's keys.
Comparison compare_keys(const std::vector<std::string>& keys_a, const std::vector<std::string>& keys_b);

// The four output tables, each headed by its table's label row (row 0 of the table): the
// rows of A that were paired and the others, the rows of B that were paired (once each) and
// the others; rows keep their table's order and their values as loaded.
struct FourTables {
    sheet::RowList a_same, a_diff, b_same, b_diff;
};
FourTables four_tables(const sheet::RowList& a, const sheet::RowList& b, const Comparison& c);

}  // namespace twotable
