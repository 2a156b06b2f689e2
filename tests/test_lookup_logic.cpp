// Keys, duplicate groups, the first-match comparison, the four tables, lookup matching and
// the rows of the lookup result, key matching options and the joined policy, without a window.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include "sheet/platform.h"

#include "tools/lookup/compare.h"
#include "tools/lookup/lookup.h"
#include "sheet/writer_xml.h"
#include "support/grid.h"
#include "support/cell_values.h"
#include "support/key_match_cases.h"
#include "support/test_support.h"

using namespace twotable;
using sheet::CellValue;

namespace {

// Every cell made here is a text cell, so "12" in a literal row is the text 12 and not a number.
// Tests that need a typed cell overwrite it afterwards with CellValue::integer or
// CellValue::decimal.
sheet::Row textRow(std::initializer_list<const char*> texts) {
    sheet::Row r;
    for (const char* t : texts) r.push_back(CellValue::text(t));
    return r;
}

// Flattens cells to their display texts, which hides the cell type: the integer 1300002 and the
// text "1300002" look alike here. Tests that care about the type check is_integer or is_text
// separately.
std::vector<std::string> texts(const sheet::Row& r) {
    std::vector<std::string> out;
    for (const auto& v : r) out.push_back(sheet::text_of(v));
    return out;
}

}  // namespace

// The shown form and the key itself are two different things. Showing joins the texts with ■ and
// strips ■ at both ends, so {"", "001"} becomes "■001" and then "001", and {"x■", "y"} becomes
// "x■■y". The key must still give back the original texts through key_parts, whatever the shown
// form lost.
TEST(LookupKeys, KeyIsShownJoinedWithSeparatorsStrippedAtTheEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::string shown;
    } cases[] = {
        {"two texts", {"甲", "001"}, "甲■001"},
        {"empty in front is not shown", {"", "001"}, "001"},
        {"empty at the back is not shown", {"001", ""}, "001"},
        {"all empty", {"", ""}, ""},
        {"empty in the middle stays", {"a", "", "b"}, "a■■b"},
        {"separator inside a text", {"x■", "y"}, "x■■y"},
        {"separators of a cell at the ends go too", {"■a■"}, "a"},
        {"one label", {"张三 "}, "张三 "},
    };
    for (const auto& c : cases) {
        // The views point into the strings of c.in, so they stay valid only while the case does.
        // Comparing them with key_parts compares contents, not addresses.
        std::vector<std::string_view> v(c.in.begin(), c.in.end());
        EXPECT_EQ(key_text(make_key(v)), c.shown) << c.name;
        EXPECT_EQ(key_parts(make_key(v)), v) << c.name;
    }
}

// Many of these pairs look the same when shown: {"", "001"} and {"001", ""} both read "001", and
// {"x■", "y"} and {"x", "■y"} both read "x■■y". Equality must follow the list of texts, including
// how many there are and where the empty ones stand.
TEST(LookupKeys, KeysAreEqualOnlyForTheSameTextsInTheSamePlaces) {
    using P = std::vector<std::string>;
    // The last case is built so that plain concatenation would collide in length: 300 x and "y"
    // make 301 characters, and so do 301 x and an empty text. Only the recorded boundary between
    // the texts tells the two keys apart.
    struct Case {
        const char* name;
        P x, y;
        bool equal;
    } cases[] = {
        {"empty in front or at the back", {"", "001"}, {"001", ""}, false},
        {"empty part against no part", {"001", ""}, {"001"}, false},
        {"separator moved between texts", {"x■", "y"}, {"x", "■y"}, false},
        {"separator at the end of a single text", {"■a"}, {"a"}, false},
        {"joined texts against one text", {"a", "b"}, {"a■b"}, false},
        {"all empty", {"", ""}, {"", ""}, true},
        {"same texts", {"甲", "■", ""}, {"甲", "■", ""}, true},
        {"a long text", {std::string(300, 'x'), "y"}, {std::string(300, 'x'), "y"}, true},
        {"long texts of different lengths", {std::string(300, 'x'), "y"}, {std::string(301, 'x'), ""}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> x(c.x.begin(), c.x.end()), y(c.y.begin(), c.y.end());
        EXPECT_EQ(make_key(x) == make_key(y), c.equal) << c.name;
    }
}

// Rows of one to three texts drawn from a few that the old joined keys confused: empty
// texts, "■" alone, at either end of a text, and a text long enough for a two-byte length.
TEST(LookupKeys, ComparisonAndDuplicatesAgreeWithTextByTextReference) {
    using Parts = std::vector<std::string>;
    const std::vector<std::string> pool = {"", "■", "a", "a■", "■a", "b", "a■b", std::string(200, 'z')};
    // The fixed seed makes a failing round come back on the next run. The standard fixes the
    // engine's sequence but not how the distributions map it, so another standard library may draw
    // other tables.
    std::mt19937 rng(23);
    auto table = [&](int rows, int width) {
        std::uniform_int_distribution<int> pick(0, int(pool.size()) - 1);
        std::vector<Parts> t(static_cast<std::size_t>(rows), Parts(static_cast<std::size_t>(width)));
        for (auto& r : t)
            for (auto& p : r) p = pool[std::size_t(pick(rng))];
        return t;
    };
    // Turns every row into one key with make_key, so the functions under test see keys while the
    // reference below compares the rows text by text.
    auto keys = [](const std::vector<Parts>& t) {
        std::vector<std::string> k;
        for (const auto& r : t) k.push_back(make_key(std::vector<std::string_view>(r.begin(), r.end())));
        return k;
    };
    for (int round = 0; round < 300; ++round) {
        // A length of 0 is allowed, so empty tables on either side are drawn as well. At width 1
        // there are only eight possible rows, so a table of nine rows or more must contain a
        // repeat.
        std::uniform_int_distribution<int> len(0, 30), width(1, 3);
        // Drawn once and used for both tables. With different widths no row of A could equal a row
        // of B, and the round would test no pairing at all.
        const int wd = width(rng);
        const auto a = table(len(rng), wd), b = table(len(rng), wd);
        // First-match scan on the texts themselves.
        std::vector<int> ar, br;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j)
                if (a[i] == b[j]) {
                    // Row numbers are 1-based among the data rows, while the loop indexes are
                    // 0-based.
                    ar.push_back(int(i) + 1);
                    br.push_back(int(j) + 1);
                    // Stopping at the first equal row of B is what defines the pairing: later rows
                    // of B with the same texts are not paired with this row of A.
                    break;
                }
        const Comparison c = compare_keys(keys(a), keys(b));
        // ASSERT ends the test at the first wrong round, so the message names one round and is not
        // followed by hundreds of further ones.
        ASSERT_EQ(c.a_rows, ar) << "round " << round;
        ASSERT_EQ(c.b_rows, br) << "round " << round;
        // Repeated rows of A, in the order of their first occurrence.
        std::vector<std::vector<int>> want;
        // Marks rows already taken into an earlier group. For rows x, y, x the first pass collects
        // {1, 3} and marks the third row, so the third row does not open a group of its own.
        std::vector<char> seen(a.size(), 0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (seen[i]) continue;
            std::vector<int> rows = {int(i) + 1};
            for (std::size_t j = i + 1; j < a.size(); ++j)
                if (a[j] == a[i]) {
                    seen[j] = 1;
                    rows.push_back(int(j) + 1);
                }
            // A row that occurs once is not a duplicate, so only lists of two or more rows are
            // expected.
            if (rows.size() > 1) want.push_back(rows);
        }
        // The key vector passed in is a temporary that is gone after this statement, while g.key
        // is read further down. The groups therefore have to hold their keys themselves.
        const auto groups = duplicate_groups(keys(a));
        std::vector<std::vector<int>> got;
        for (const auto& g : groups) got.push_back(g.rows);
        ASSERT_EQ(got, want) << "round " << round;
        for (const auto& g : groups) {
            // rows[0] is the 1-based number of the group's first occurrence, hence the minus one.
            // The group's key must decode to exactly that row's texts, empty ones and inner ■
            // included.
            const auto& r = a[std::size_t(g.rows[0]) - 1];
            ASSERT_EQ(key_parts(g.key), std::vector<std::string_view>(r.begin(), r.end()));
        }
    }
}

// The chosen labels are kept as one text joined by ■, and membership is decided on whole entries.
// "日期" is part of "出生日期" but is not itself chosen, so a substring search would give the wrong
// answer here. Adding to an empty list must not put a separator in front.
TEST(LookupKeys, ChosenLabelsAreWholeEntries) {
    EXPECT_TRUE(split_chosen("").empty());
    EXPECT_EQ(split_chosen("出生日期■性别"), (std::vector<std::string>{"出生日期", "性别"}));
    EXPECT_TRUE(is_chosen("出生日期■性别", "出生日期"));
    EXPECT_FALSE(is_chosen("出生日期■性别", "日期"));
    EXPECT_FALSE(is_chosen("姓名■年龄", "名"));
    EXPECT_EQ(add_chosen("", "姓名"), "姓名");
    EXPECT_EQ(add_chosen("姓名", "年龄"), "姓名■年龄");
}

TEST(LookupDuplicates, GroupsInOrderOfFirstOccurrence) {
    // Groups come in the order of their first rows: "001" at row 1, "2" at row 2, the empty key at
    // row 4. "x" occurs once and makes no group, although it comes before the second empty key.
    const std::vector<std::string> keys = {"001", "2", "001", "", "x", "2", "", "001"};
    const auto g = duplicate_groups(keys);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].key, "001");
    EXPECT_EQ(g[0].rows, (std::vector<int>{1, 3, 8}));
    EXPECT_EQ(g[1].key, "2");
    EXPECT_EQ(g[1].rows, (std::vector<int>{2, 6}));
    EXPECT_EQ(g[2].key, "");
    EXPECT_EQ(g[2].rows, (std::vector<int>{4, 7}));
    // Upper and lower case are different keys unless the texts were folded beforehand, so "a" and
    // "A" are no duplicates.
    EXPECT_TRUE(duplicate_groups({"a", "b", "A"}).empty());
}

// In the first case A's keys 1 to 6 stand in B at rows 3, 4, 6, 7, 8 and 1, which gives b_rows in
// A's order and not sorted. Keys 7 to 10 leave diff_a at 4, and x and y leave diff_b at 2.
TEST(LookupCompare, CountsPairsAndUnmatchedRows) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        std::vector<int> a_rows, b_rows;
        // same counts the paired rows of A, and diff_a is the rest of A. diff_b counts the rows of
        // B that no pair names, so it cannot be computed as B's size minus same when a key repeats
        // in A.
        long long same, diff_a, diff_b;
    } cases[] = {
        {"unique keys: 10 A, 8 B, 6 shared",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         {"6", "x", "1", "2", "y", "3", "4", "5"},
         {1, 2, 3, 4, 5, 6},
         {3, 4, 6, 7, 8, 1},
         6,
         4,
         2},
        // Three rows of A carry the key of the only row of B: that row is matched, so B has no
        // unmatched row (not 1 - 3).
        {"key repeated in A", {"k", "k", "k"}, {"k"}, {1, 2, 3}, {1, 1, 1}, 3, 0, 0},
        {"key repeated in B: the first is paired", {"k"}, {"z", "k", "k"}, {1}, {2}, 1, 0, 2},
        {"no common key", {"a"}, {"b"}, {}, {}, 0, 1, 1},
        {"exact texts only", {"abc", "张三"}, {"ABC", "张三 "}, {}, {}, 0, 2, 2},
        {"empty keys are equal", {"", "a"}, {"b", ""}, {1}, {2}, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const Comparison r = compare_keys(c.a, c.b);
        EXPECT_EQ(r.a_rows, c.a_rows) << c.name;
        EXPECT_EQ(r.b_rows, c.b_rows) << c.name;
        EXPECT_EQ(r.same, c.same) << c.name;
        EXPECT_EQ(r.diff_a, c.diff_a) << c.name;
        EXPECT_EQ(r.diff_b, c.diff_b) << c.name;
    }
}

// Here the keys are plain numbers as texts, 13 possible values for up to 40 rows a side, so
// repeats in both tables are common. Besides the pairs, this test ties the counts of the
// comparison to the sizes of the four tables.
TEST(LookupCompare, SameAsTheFirstMatchScan) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::uniform_int_distribution<int> len(0, 40), key(0, 12);
        std::vector<std::string> a(std::size_t(len(rng))), b(std::size_t(len(rng)));
        for (auto& k : a) k = std::to_string(key(rng));
        for (auto& k : b) k = std::to_string(key(rng));
        std::vector<int> ar, br;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j)
                if (a[i] == b[j]) {
                    ar.push_back(int(i) + 1);
                    br.push_back(int(j) + 1);
                    break;
                }
        const Comparison r = compare_keys(a, b);
        ASSERT_EQ(r.a_rows, ar);
        ASSERT_EQ(r.b_rows, br);
        // Only the row counts matter here, so each table is one label row repeated: a label row
        // and one row for every key. Without the extra row the last row number would point past
        // the table.
        const FourTables f = four_tables(sheet::RowList(a.size() + 1, textRow({"h"})),
                                         sheet::RowList(b.size() + 1, textRow({"h"})), r);
        // The summary equals the rows written.
        ASSERT_EQ(r.same, (long long)f.a_same.size() - 1);
        ASSERT_EQ(r.diff_a, (long long)f.a_diff.size() - 1);
        ASSERT_EQ(r.diff_b, (long long)f.b_diff.size() - 1);
    }
}

TEST(LookupCompare, FourTablesKeepOrderAndWriteSharedBRowsOnce) {
    sheet::RowList a = {textRow({"键", "值"}), textRow({"k", "a1"}), textRow({"m", "a2"}),
                        textRow({"k", "a3"})};
    sheet::RowList b = {textRow({"键", "B值"}), textRow({"z", "b1"}), textRow({"k", "b2"}),
                        textRow({"k", "b3"})};
    // A's rows 1 and 3 both pair with B's row 2, the first "k" there. B's row 3 carries the same
    // key but is named by no pair, so it ends up in b_diff next to row 1.
    const Comparison c = compare_keys({"k", "m", "k"}, {"z", "k", "k"});
    const FourTables f = four_tables(a, b, c);
    ASSERT_EQ(f.a_same.size(), 3u);
    EXPECT_EQ(texts(f.a_same[0]), (std::vector<std::string>{"键", "值"}));
    EXPECT_EQ(texts(f.a_same[1])[1], "a1");
    EXPECT_EQ(texts(f.a_same[2])[1], "a3");
    ASSERT_EQ(f.a_diff.size(), 2u);
    EXPECT_EQ(texts(f.a_diff[1])[1], "a2");
    // Two pairs name B's row 2, yet it is written once: the label row and that row make two.
    ASSERT_EQ(f.b_same.size(), 2u);
    EXPECT_EQ(texts(f.b_same[1])[1], "b2");
    ASSERT_EQ(f.b_diff.size(), 3u);
    EXPECT_EQ(texts(f.b_diff[1])[1], "b1");
    EXPECT_EQ(texts(f.b_diff[2])[1], "b3");
    EXPECT_EQ(c.diff_b, 2);
}

// The scan that matching must reproduce.
static LookupMatches scanMatches(const std::vector<std::string>& ka, const std::vector<std::string>& kb,
                                 int first, int last, const std::vector<char>& fa,
                                 const std::vector<char>& fb) {
    LookupMatches m;
    // NotFound is the starting answer for every row and is replaced only when the row fails A's
    // condition, has a match, or has equal keys that B's condition turned away.
    m.outcome.assign(ka.size(), RowOutcome::NotFound);
    for (std::size_t i = 0; i < ka.size(); ++i) {
        // The start is recorded before any early exit, so a row that fails A's condition still has
        // an entry. The matches of row i are match[offset[i]] up to but not including
        // match[offset[i + 1]], and an empty stretch means none.
        m.offset.push_back(m.match.size());
        // An empty flag vector means that there is no condition on that side. Otherwise a nonzero
        // flag marks a row that fails it.
        if (!fa.empty() && fa[i]) {
            m.outcome[i] = RowOutcome::FailedA;
            continue;
        }
        bool rejected = false;
        for (int j = first; j <= last; ++j) {
            if (kb[std::size_t(j) - 1] != ka[i]) continue;
            // A rejected row of B is only remembered. It decides the outcome if no other row with
            // the key passes, so one passing row among several rejected ones still gives Matched.
            if (!fb.empty() && fb[std::size_t(j) - 1]) rejected = true;
            else m.match.push_back(j);
        }
        if (m.match.size() > m.offset.back()) m.outcome[i] = RowOutcome::Matched;
        else if (rejected) m.outcome[i] = RowOutcome::RejectedB;
    }
    // The closing entry makes offset one longer than the number of A rows, so the stretch of the
    // last row can be read like any other.
    m.offset.push_back(m.match.size());
    return m;
}

// A lookup of a few keys, many of them repeated, with or without conditions, in a range of B.
struct RandomLookup {
    // Keys of the data rows of both tables, and below them the flags of rows that fail their
    // table's condition. The flag vectors are either empty or as long as the keys.
    std::vector<std::string> a, b;
    std::vector<char> fa, fb;
    // The range of B that is searched, 1-based with both ends included. The defaults describe an
    // empty range and are replaced by the constructor.
    int first = 1, last = 0;

    explicit RandomLookup(std::mt19937& rng) {
        std::uniform_int_distribution<int> len(0, 30), key(0, 8), coin(0, 3);
        a.resize(std::size_t(len(rng)));
        // B gets at least one row because a position between 1 and its size is drawn below, and
        // the distribution needs a lower bound not above the upper one. A may be empty.
        b.resize(std::size_t(len(rng)) + 1);
        for (auto& k : a) k = std::to_string(key(rng));
        for (auto& k : b) k = std::to_string(key(rng));
        // The coin shows 0 to 3, so about three lookups in four have a condition on A, and under
        // it about one row in four fails. When the coin shows 0 the flags stay empty, which covers
        // the case without a condition. B is handled the same way.
        if (coin(rng))
            for (std::size_t i = 0; i < a.size(); ++i) fa.push_back(coin(rng) == 0);
        if (coin(rng))
            for (std::size_t j = 0; j < b.size(); ++j) fb.push_back(coin(rng) == 0);
        std::uniform_int_distribution<int> pos(1, int(b.size()));
        first = pos(rng);
        last = pos(rng);
        // The ends are drawn independently, so they are put in order. Equal ends are kept and give
        // a range of a single row.
        if (first > last) std::swap(first, last);
    }
};

// Runs check on 300 random lookups, each with the matches the scan finds for it.
template <class Check>
void forRandomLookups(unsigned seed, Check&& check) {
    std::mt19937 rng(seed);
    // An ASSERT inside check returns only from the lambda, not from the test. The loop therefore
    // asks for a fatal failure itself and stops at the first bad round.
    for (int round = 0; round < 300 && !::testing::Test::HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The generator is passed on from round to round, so a round depends on the draws before
        // it. Changing the number of draws in RandomLookup changes all later rounds.
        const RandomLookup r(rng);
        check(r, scanMatches(r.a, r.b, r.first, r.last, r.fa, r.fb));
    }
}

TEST(LookupMatching, SameAsScanningTheRange) {
    forRandomLookups(11, [](const RandomLookup& r, const LookupMatches& want) {
        // Without a policy argument match_rows must gather every match, exactly as the scan does,
        // including the offsets and the reason given for rows without one.
        const LookupMatches got = match_rows(r.a, r.b, r.first, r.last, r.fa, r.fb);
        ASSERT_EQ(got.match, want.match);
        ASSERT_EQ(got.offset, want.offset);
        ASSERT_EQ(got.outcome, want.outcome);
    });
}

// The scanned matches kept as a policy keeps them: all, or the first or the last of each row.
static LookupMatches keptMatches(const LookupMatches& scanned, Policy policy) {
    if (policy == Policy::All) return scanned;
    LookupMatches m;
    // A policy drops matches but does not change why a row has or has not any, so the outcomes are
    // copied as they are.
    m.outcome = scanned.outcome;
    for (std::size_t i = 0; i < scanned.outcome.size(); ++i) {
        m.offset.push_back(m.match.size());
        const std::size_t from = scanned.offset[i], to = scanned.offset[i + 1];
        // For a row with matches 2, 5 and 6, First keeps 2 and Last keeps 6, since to is one past
        // the end. A row without matches adds nothing, and its offset then equals the next one.
        if (from < to) m.match.push_back(scanned.match[policy == Policy::First ? from : to - 1]);
    }
    m.offset.push_back(m.match.size());
    return m;
}

// One text cell a row: A row i holds "a<i>", B row j "b<j>".
static sheet::RowList numberedRows(const char* prefix, std::size_t rows) {
    // The label row takes index 0, so the cell text of a data row tells its 1-based number: "b7"
    // in a result shows that B's row 7 was used.
    sheet::RowList t = {textRow({"值"})};
    for (std::size_t r = 1; r <= rows; ++r) t.push_back({CellValue::text(prefix + std::to_string(r))});
    return t;
}

TEST(LookupMatching, EveryPolicyKeepsTheScansMatchesAndCountsTheResultsRows) {
    forRandomLookups(13, [](const RandomLookup& r, const LookupMatches& scanned) {
        const sheet::RowList ta = numberedRows("a", r.a.size()), tb = numberedRows("b", r.b.size());
        for (Policy policy : {Policy::All, Policy::First, Policy::Last}) {
            SCOPED_TRACE("policy " + std::to_string(int(policy)));
            const LookupMatches want = keptMatches(scanned, policy);
            const LookupMatches got = match_rows(r.a, r.b, r.first, r.last, r.fa, r.fb, policy);
            ASSERT_EQ(got.match, want.match);
            ASSERT_EQ(got.offset, want.offset);
            ASSERT_EQ(got.outcome, want.outcome);
            // The result is the one the scanned matches give, and as long as counted.
            const sheet::RowList out = result_rows(ta, tb, {"值"}, {0}, got, policy, "无");
            // result_rows is given the matches once as cut down by match_rows and once in full.
            // Both must give the same rows, so it applies the policy itself and does not rely on
            // the list being cut already.
            EXPECT_EQ(out, result_rows(ta, tb, {"值"}, {0}, scanned, policy, "无"));
            // The rows count includes the label row, as the built list does. A row of A without a
            // match still makes one row, so the count is not simply the number of matches plus
            // one.
            EXPECT_EQ(got.rows, out.size());
            EXPECT_EQ(size_refusal(got, policy), "");
        }
    });
}

// Thousands of rows of A and of B under one key (a key column empty in both tables): first and
// last keep one match a row of A; all counts its rows before it gathers any, and gathers none
// when they are more than a worksheet holds.
TEST(LookupSharedKey, EveryPolicyOnTwoThousandRowsOfOneKey) {
    constexpr int n = 2000;
    // These are n empty strings, so every row of A equals every row of B. That is the largest
    // product the two sizes can give.
    const std::vector<std::string> keys(n);
    std::vector<char> threePassB(n, 1), onePassesA(n, 1);
    // The flags start as failing for all of B, and these three are cleared. The indexes 9, 99 and
    // 999 are the rows 10, 100 and 1000.
    threePassB[9] = threePassB[99] = threePassB[999] = 0;
    // Only A's row 1 passes its condition. Under All it makes 2,000 rows, the other 1,999 rows
    // make one each, and the label row brings the total to 4,000.
    onePassesA[0] = 0;
    std::vector<int> everyB(n);
    for (int j = 0; j < n; ++j) everyB[std::size_t(j)] = j + 1;
    const char* const refusal =
        "查找结果共4000001行（含标签行），超出工作表的范围（最多1048576行）。重复时请返回首行或末行。";
    struct Case {
        const char* name;
        Policy policy;
        std::vector<char> fa, fb;
        // Counted with the label row. The full product is 2,000 x 2,000 + 1 = 4,000,001, which the
        // count must report although no such rows are gathered.
        std::uint64_t rows;
        std::vector<int> matches;  // of an A row that passes; empty: refused
    } cases[] = {
        {"first", Policy::First, {}, {}, n + 1, {1}},
        {"last", Policy::Last, {}, {}, n + 1, {n}},
        {"all: 2,000 x 2,000 rows", Policy::All, {}, {}, 4000001, {}},
        {"first, three rows of B pass", Policy::First, {}, threePassB, n + 1, {10}},
        {"last, three rows of B pass", Policy::Last, {}, threePassB, n + 1, {1000}},
        {"all, three rows of B pass", Policy::All, {}, threePassB, 1 + 3 * n, {10, 100, 1000}},
        {"all, one row of A passes", Policy::All, onePassesA, {}, n + (n - 1) + 1, everyB},
    };
    const sheet::RowList ta = numberedRows("a", n), tb = numberedRows("b", n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LookupMatches m = match_rows(keys, keys, 1, n, c.fa, c.fb, c.policy);
        EXPECT_EQ(m.rows, c.rows);
        ASSERT_EQ(m.outcome.size(), std::size_t(n));
        if (c.matches.empty()) {
            // A refused lookup leaves both lists empty and reports only the count, so the caller
            // must ask size_refusal before it reads any offsets.
            EXPECT_TRUE(m.match.empty());
            EXPECT_TRUE(m.offset.empty());
            EXPECT_EQ(size_refusal(m, c.policy), refusal);
            // Building the result without having asked for the refusal must end in an exception
            // with the same text, not in a huge or a cut table.
            try {
                (void)result_rows(ta, tb, {"值"}, {0}, m, c.policy, "无");
                ADD_FAILURE() << "a result too big for a worksheet was built";
            } catch (const std::length_error& e) {
                EXPECT_STREQ(e.what(), refusal);
            }
            continue;
        }
        EXPECT_EQ(size_refusal(m, c.policy), "");
        ASSERT_EQ(m.offset.size(), std::size_t(n) + 1);
        for (std::size_t i = 0; i < std::size_t(n); ++i) {
            const bool failsA = !c.fa.empty() && c.fa[i];
            ASSERT_EQ(m.outcome[i], failsA ? RowOutcome::FailedA : RowOutcome::Matched) << "row " << i + 1;
            // The iterators need a signed difference while the offsets are unsigned, hence the
            // casts. Copying the stretch lets a failure print the matches.
            const std::vector<int> got(m.match.begin() + std::ptrdiff_t(m.offset[i]),
                                       m.match.begin() + std::ptrdiff_t(m.offset[i + 1]));
            ASSERT_EQ(got, failsA ? std::vector<int>{} : c.matches) << "row " << i + 1;
        }
        const sheet::RowList out = result_rows(ta, tb, {"值"}, {0}, m, c.policy, "无");
        ASSERT_EQ(out.size(), c.rows);
        // A's first row makes as many rows as it has matches under all, else one.
        const std::size_t second = 1 + (c.policy == Policy::All ? c.matches.size() : 1);
        EXPECT_EQ(texts(out[1]), (std::vector<std::string>{"b" + std::to_string(c.matches[0]), "a1"}));
        // The last result row of A's first row. Under All it holds the last match; under First and
        // Last it is the same row as the one checked before.
        EXPECT_EQ(texts(out[second - 1]),
                  (std::vector<std::string>{"b" + std::to_string(c.matches.back()), "a1"}));
        EXPECT_EQ(texts(out[second]).back(), "a2");
        // The final row shows either the last match or, where only A's row 1 passes, the text for
        // a row that fails A's condition. A's own cells are written in both cases.
        EXPECT_EQ(texts(out.back()),
                  (std::vector<std::string>{
                      c.fa.empty() ? "b" + std::to_string(c.matches.back()) : "不满足A表条件。",
                      "a" + std::to_string(n)}));
    }
}

// Up to a worksheet's 1,048,576 rows, the label row among them, the result is gathered; one
// row more is refused, whether it is a row of A without a match or one more match.
TEST(LookupSharedKey, TheResultMayFillAWorksheetButNotOneRowMore) {
    // 1,023 x 1,025 is 1,048,575, so with the label row the result is exactly 1,048,576 rows. An
    // unmatched row of A adds one; one more row of B adds 1,023, since each shared row of A gains
    // a match.
    struct Case {
        const char* name;
        int shared_a, shared_b;  // rows of A and of B under one key
        int alone_a;             // rows of A with a key B does not have
        std::uint64_t rows;
        bool fits;
    } cases[] = {
        {"1,023 x 1,025 rows and the label row", 1023, 1025, 0, 1048576, true},
        {"and a row of A without a match", 1023, 1025, 1, 1048577, false},
        {"and one more row of B", 1023, 1026, 0, 1 + 1023 * 1026, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a(std::size_t(c.shared_a), "k"), b(std::size_t(c.shared_b), "k");
        a.insert(a.end(), std::size_t(c.alone_a), "z");
        const LookupMatches m = match_rows(a, b, 1, int(b.size()), {}, {}, Policy::All);
        EXPECT_EQ(m.rows, c.rows);
        // In the case that fits, every result row under the label row is a match, so there are
        // c.rows - 1 of them. Nothing may be left in the list after a refusal.
        EXPECT_EQ(m.match.size(), c.fits ? c.rows - 1 : 0u);
        const std::string refusal = size_refusal(m, Policy::All);
        EXPECT_EQ(refusal.empty(), c.fits) << refusal;
        if (!c.fits) {
            // rfind with position 0 tests only whether the text begins so. The rest of the wording
            // depends on the policy and is checked elsewhere.
            EXPECT_EQ(refusal.rfind("查找结果共" + std::to_string(c.rows) + "行（含标签行）", 0), 0u);
        }
        // Under first or last the same tables make a row for each row of A.
        for (Policy p : {Policy::First, Policy::Last}) {
            const LookupMatches one = match_rows(a, b, 1, int(b.size()), {}, {}, p);
            EXPECT_EQ(one.rows, a.size() + 1);
            // Rows of A whose key B lacks still make a result row but have no match, so only the
            // shared ones are counted here.
            EXPECT_EQ(one.match.size(), std::size_t(c.shared_a));
            EXPECT_EQ(size_refusal(one, p), "");
        }
    }
}

// A table A longer than a worksheet fits under no policy; the advice to return one row of
// each repeated key is given only where it helps.
TEST(LookupSharedKey, RefusalTextUnderEachPolicy) {
    // Only the count is filled in: the refusal is made from it and the policy, without any matches
    // being gathered.
    LookupMatches m;
    m.rows = 1048577;
    EXPECT_EQ(size_refusal(m, Policy::First),
              "查找结果共1048577行（含标签行），超出工作表的范围（最多1048576行）。");
    EXPECT_EQ(size_refusal(m, Policy::Last), size_refusal(m, Policy::First));
    // Returning one row for a key shrinks a result only if several matches made it long. Hence the
    // advice follows under All alone, after the same first sentence.
    EXPECT_EQ(size_refusal(m, Policy::All), size_refusal(m, Policy::First) + "重复时请返回首行或末行。");
    m.rows = 1048576;
    for (Policy p : {Policy::All, Policy::First, Policy::Last}) EXPECT_EQ(size_refusal(m, p), "");
}

TEST(LookupResult, PoliciesAndTextsForRowsWithoutMatches) {
    // A: keys 甲 乙 丙 丁 戊; B: 甲 at rows 2 and 5, 乙 at 3, 丁 at 4 (fails the B condition).
    sheet::RowList a = {textRow({"键", "备注"}), textRow({"甲", "a1"}), textRow({"乙", "a2"}),
                        textRow({"丙", "a3"}),   textRow({"丁", "a4"}), textRow({"戊", "a5"})};
    sheet::RowList b = {textRow({"键", "姓名", "电话"}), textRow({"戊", "n1", "p1"}),
                        textRow({"甲", "n2", "p2"}),     textRow({"乙", "n3", "p3"}),
                        textRow({"丁", "n4", "p4"}),     textRow({"甲", "n5", "p5"})};
    // b[3] is B's data row 3, the one with 乙, since index 0 holds the labels. Its phone becomes an
    // integer so that the type can be checked in the result.
    b[3][2] = CellValue::integer(1300002);  // numbers stay numbers
    const auto ka = column_texts(a, 0), kb = column_texts(b, 0);
    // The key 戊 does stand in B at row 1, but A's row 5 fails its own condition, and that is
    // decided before B is searched. 丁 is found in B only at a row that fails B's condition, so it
    // gets a text different from the one for 丙, which B lacks.
    const std::vector<char> fa = {0, 0, 0, 0, 1}, fb = {0, 0, 0, 1, 0};
    const LookupMatches m = match_rows(ka, kb, 1, 5, fa, fb);
    // The second label already begins with B and still gets the prefix, so it is shown as "BB电话".
    // The heading is not adjusted to the label's own text.
    const std::vector<std::string> labels = {"姓名", "B电话"};
    // Column indexes are 0-based, unlike the row numbers of the matches.
    const std::vector<int> cols = {1, 2};

    struct Case {
        Policy policy;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {Policy::All,
         {{"B姓名", "BB电话", "键", "备注"},
          {"n2", "p2", "甲", "a1"},
          {"n5", "p5", "甲", "a1"},
          {"n3", "1300002", "乙", "a2"},
          {"没有", "没有", "丙", "a3"},
          {"B表条件不满足。", "B表条件不满足。", "丁", "a4"},
          {"不满足A表条件。", "不满足A表条件。", "戊", "a5"}}},
        {Policy::First,
         {{"B姓名", "BB电话", "键", "备注"},
          {"n2", "p2", "甲", "a1"},
          {"n3", "1300002", "乙", "a2"},
          {"没有", "没有", "丙", "a3"},
          {"B表条件不满足。", "B表条件不满足。", "丁", "a4"},
          {"不满足A表条件。", "不满足A表条件。", "戊", "a5"}}},
        {Policy::Last,
         {{"B姓名", "BB电话", "键", "备注"},
          {"n5", "p5", "甲", "a1"},
          {"n3", "1300002", "乙", "a2"},
          {"没有", "没有", "丙", "a3"},
          {"B表条件不满足。", "B表条件不满足。", "丁", "a4"},
          {"不满足A表条件。", "不满足A表条件。", "戊", "a5"}}},
    };
    for (const auto& c : cases) {
        // The matches were gathered once with all of them kept, and the policy is applied here. 甲
        // has matches 2 and 5: All writes both rows, First takes n2 and Last takes n5.
        const sheet::RowList out = result_rows(a, b, labels, cols, m, c.policy, "没有");
        std::vector<std::vector<std::string>> got;
        for (const auto& r : out) got.push_back(texts(r));
        EXPECT_GRID(got, c.rows) << int(c.policy);
    }
    const sheet::RowList all = result_rows(a, b, labels, cols, m, Policy::All, "");
    // Row 3 of this result is the one for 乙, after the label row and the two rows for 甲. Its phone
    // must still be an integer, not the text of one.
    EXPECT_TRUE(all[3][1].is_integer());
    EXPECT_TRUE(all[4][0].is_empty());  // an emptied not-found text gives empty cells
}

// ---- the gate of its values ------------------------------------------------------------------

using namespace testsupport::cells;

// The length limit is exclusive: 7 characters pass a limit of 8 and 8 do not, while a dot lets a
// text of any length shown here through. With the first argument false the limit does not drop
// below 8, so 3 still lets 7 characters pass and 12 raises it. With true the second argument
// counts as given, and 0 leaves only the dot.
TEST(TableGate, Tests) {
    expect_holds({
        {"two-table as called: len 7", table_gate(false, 8), "1234567", true},
        {"two-table as called: len 8", table_gate(false, 8), "12345678", false},
        {"two-table as called: dot", table_gate(false, 8), "123456789012.5", true},
        {"two-table off, weishu 12: len 11", table_gate(false, 12), "12345678901", true},
        {"two-table off, weishu 3: len 7 by the 8", table_gate(false, 3), "1234567", true},
        {"two-table on, weishu 3: len 3", table_gate(true, 3), "123", false},
        {"two-table on, weishu 3: len 2", table_gate(true, 3), "12", true},
        {"two-table on, weishu 0: dot only", table_gate(true, 0), "", false},
    });
}

TEST(TableGate, VariantsOnTypicalValues) {
    // A value is converted only if its text passes the gate and also reads as a number. The
    // 18-digit id has no dot and is too long, so it stays text; "1,000" is short enough but does
    // not parse. Length is in characters: "１２３" is nine bytes in UTF-8 and is converted. The
    // decimal 123456789.0 is long but has a dot, so it becomes an integer.
    expect_try_number({
        {"tt decimal 85", D(85), table_gate(false, 8), I(85)},
        {"tt text 0012", T("0012"), table_gate(false, 8), I(12)},
        {"tt text 12.50", T("12.50"), table_gate(false, 8), D(12.5)},
        {"tt 18-digit id", T("110101199003071234"), table_gate(false, 8), T("110101199003071234")},
        {"tt 18-digit id with x", T("11010119900307123X"), table_gate(false, 8), T("11010119900307123X")},
        {"tt text 1e16", T("1e16"), table_gate(false, 8), Big("10000000000000000")},
        {"tt text 1,000", T("1,000"), table_gate(false, 8), T("1,000")},
        {"tt text 1_000", T("1_000"), table_gate(false, 8), I(1000)},
        {"tt text 1.2.3", T("1.2.3"), table_gate(false, 8), T("1.2.3")},
        {"tt empty", T(""), table_gate(false, 8), T("")},
        {"tt decimal 1e16 (text 1e+16)", D(1e16), table_gate(false, 8), Big("10000000000000000")},
        {"tt decimal 123456789.0 has a dot", D(123456789.0), table_gate(false, 8), I(123456789)},
        {"tt integer 1", I(1), table_gate(false, 8), I(1)},
        {"tt decimal 2.5", D(2.5), table_gate(false, 8), D(2.5)},
        {"tt text -0", T("-0"), table_gate(false, 8), I(0)},
        {"tt text inf", T("inf"), table_gate(false, 8), D(kInf)},
        {"tt text nan", T("nan"), table_gate(false, 8), D(kNaN)},
        {"tt full-width 123", T("１２３"), table_gate(false, 8), I(123)},
        {"tt full-width point", T("１．２"), table_gate(false, 8), T("１．２")},
        {"tt 8 full-width digits", T("１２３４５６７８"), table_gate(false, 8), T("１２３４５６７８")},
    });
}

TEST(TableGate, TablesAreLoadedWithTheWindowsRules) {
    // Different numbers for the label row and the data row make a mix-up of the two visible.
    const sheet::LabelledOptions o = load_options(4, 6);
    EXPECT_EQ(o.labelR, 4);
    EXPECT_EQ(o.dataR, 6);
    EXPECT_FALSE(o.bDelYZJGlb);  // a verification column is a column like any other
    // The loader must use the gate with the switch off and a limit of 8, the one most conversion
    // cases above run with. All three of its fields are compared, so a new field would have to be
    // added here.
    const sheet::Gate g = table_gate(false, 8);
    EXPECT_EQ(o.gate.dot, g.dot);
    EXPECT_EQ(o.gate.max_len, g.max_len);
    EXPECT_EQ(o.gate.always, g.always);
}

// Commas at both ends are dropped first, and only then is the list split. ",a,,b," becomes "a,,b"
// and gives a, an empty item and b, while ",,,", which is nothing but commas, gives no table at
// all, not even a label row.
TEST(LookupTypedList, OneRowPerItemUnderTheListLabel) {
    struct Case {
        const char* typed;
        std::vector<std::string> items;  // empty: no table
    } cases[] = {
        {"", {}},
        {",,,", {}},
        {"a", {"a"}},
        {",a,,b,", {"a", "", "b"}},
        {"张三,李四", {"张三", "李四"}},
        {" a , b ", {" a ", " b "}},  // blanks inside the list are the items' own
    };
    for (const Case& c : cases) {
        const sheet::RowList table = typed_list_table(c.typed);
        if (c.items.empty()) {
            EXPECT_TRUE(table.empty()) << c.typed;
            continue;
        }
        ASSERT_EQ(table.size(), c.items.size() + 1) << c.typed;
        // The label row lets a typed list be used like a loaded table. That is why the item with
        // index i is found at row i + 1.
        EXPECT_EQ(texts(table[0]), std::vector<std::string>{std::string(kTypedListLabel)}) << c.typed;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(texts(table[i + 1]), std::vector<std::string>{c.items[i]}) << c.typed << " item " << i;
    }
}

TEST(LookupFourTables, ExistingOutputsAreNamedInTheirOrder) {
    const std::filesystem::path dir = testsupport::tempDir();
    EXPECT_TRUE(existing_outputs(dir.string()).empty());
    // The files are created in the reverse of the expected order, so a function that listed them
    // as they were made would fail. The name goes through u8path because its bytes are UTF-8,
    // which the narrow encoding of the platform need not be.
    for (const char* name : {kFourNames[3], kFourNames[1]})
        std::ofstream(dir / std::filesystem::u8path(name)) << "x";
    EXPECT_EQ(existing_outputs(dir.string()), (std::vector<std::string>{kFourNames[1], kFourNames[3]}));
    // A folder that does not exist is answered with an empty list and not with an exception.
    EXPECT_TRUE(existing_outputs((dir / "missing").string()).empty());
}

// ---- key matching ------------------------------------------------------------------------------

TEST(KeyMatching, EveryPairUnderEveryOptionSet) {
    for (const auto& set : testsupport::keyMatchSets())
        for (const auto& p : testsupport::keyPairs()) {
            // set.expect is a pointer to a member of the pair, so each pair carries its own
            // expected answer for every option set and one table of pairs serves them all. The
            // folded texts are printed because they show which step went wrong.
            EXPECT_EQ(folded_key_text(p.a, set.match) == folded_key_text(p.b, set.match), p.*set.expect)
                << p.name << " under " << set.name << ": [" << folded_key_text(p.a, set.match) << "] ["
                << folded_key_text(p.b, set.match) << "]";
        }
}

TEST(KeyMatching, FoldedTexts) {
    const KeyMatch all{.trim = true, .width = true, .caseless = true, .zeros = true};
    struct Case {
        const char* name;
        // Zeros are dropped only when the whole text is made of ASCII digits, so "007.5" and
        // "-007" stay, and at least one digit is kept, so "000" becomes "0". In the broken UTF-8
        // input the literal is split after \xFF because the A that follows would otherwise be read
        // as another hex digit.
        std::string in;
        KeyMatch m;
        std::string out;
    } cases[] = {
        {"no option changes nothing", " Ａ007\t", {}, " Ａ007\t"},
        {"trim: every blank at the ends, none inside", " \t\r\n\u3000\u00A0张 三\u2003 ", {.trim = true}, "张 三"},
        {"trim: blanks only", " \u3000 ", {.trim = true}, ""},
        {"width: the full-width forms and space", "ＡＺａｚ０９！～　￥", {.width = true}, "AZaz09!~ ¥"},
        {"width: other characters stay", "中文ｶﾀｶﾅ①", {.width = true}, "中文ｶﾀｶﾅ①"},
        {"case: ASCII, Latin, Greek, Cyrillic, full-width", "AbÇΣДＡ", {.caseless = true}, "abçσдａ"},
        {"zeros: the leading ones", "000120", {.zeros = true}, "120"},
        {"zeros: 0 stays 0", "0", {.zeros = true}, "0"},
        {"zeros: all zeros become 0", "000", {.zeros = true}, "0"},
        {"zeros: the empty text stays empty", "", {.zeros = true}, ""},
        {"zeros: a decimal point is not a digit", "007.5", {.zeros = true}, "007.5"},
        {"zeros: a sign is not a digit", "-007", {.zeros = true}, "-007"},
        {"zeros: full-width digits only after width", "００７", {.zeros = true}, "００７"},
        {"zeros: a blank in front only after trim", " 007", {.zeros = true}, " 007"},
        {"all four, in their order", "\u3000００７ ", all, "7"},
        {"all four on letters", " Ｍｉｘ ", all, "mix"},
        {"bytes that are not UTF-8 stay", "\xFF" "A\xC3", all, "\xFF" "a\xC3"},
        {"a cut sequence at the end is not a blank", " a\xE3\x80", {.trim = true}, "a\xE3\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(folded_key_text(c.in, c.m), c.out) << c.name;
}

// Covers both directions of the option names: from the options to the Chinese wording shown to
// users, and from the typed list of short names to the options. No option gives an empty note, so
// the summary then ends without an extra sentence.
TEST(KeyMatching, NamesAndTheSummaryNote) {
    EXPECT_EQ(key_match_note({}), "");
    EXPECT_EQ(key_match_note({.trim = true, .caseless = true}), "匹配时：去首尾空格、不分大小写。");
    EXPECT_EQ(key_match_names({.trim = true, .width = true, .caseless = true, .zeros = true}),
              "去首尾空格、全角转半角、不分大小写、忽略前导零");
    Comparison c;
    c.same = 1;
    EXPECT_EQ(comparison_summary(c), "A、B表相同数[1]；A表不同数[0]；B表不同数[0]。");
    EXPECT_EQ(comparison_summary(c, {.zeros = true}), "A、B表相同数[1]；A表不同数[0]；B表不同数[0]。匹配时：忽略前导零。");

    // Both the ASCII and the full-width comma separate names, blanks around a name and empty
    // entries are ignored, and a repeated name does no harm. The names themselves are
    // case-sensitive, so "Case" is refused and handed back in bad.
    struct Case {
        const char* list;
        bool ok;
        KeyMatch want;
        const char* bad;
    } cases[] = {
        {"trim,width,case,zeros", true, {.trim = true, .width = true, .caseless = true, .zeros = true}, ""},
        {"case", true, {.caseless = true}, ""},
        {" zeros，trim ,", true, {.trim = true, .zeros = true}, ""},
        {"trim,trim", true, {.trim = true}, ""},
        {"", true, {}, ""},
        {"trim,Case", false, {}, "Case"},
        {"空格", false, {}, "空格"},
    };
    for (const auto& c : cases) {
        KeyMatch got;
        std::string bad;
        EXPECT_EQ(parse_key_match(c.list, got, &bad), c.ok) << c.list;
        // The options are checked only after a success and the offending name only after a
        // failure; what the other output holds then is left open.
        if (c.ok) EXPECT_EQ(got, c.want) << c.list;
        else EXPECT_EQ(bad, c.bad) << c.list;
    }
}

// The comparison and the lookup build their keys from folded texts; the rows they write keep
// the values as loaded.
TEST(KeyMatching, ComparisonAndLookupMatchByFoldedKeysAndWriteTheValuesAsLoaded) {
    // Each pair needs a different option: " abc" and "ABC " need trim and case, "ＸＹ" and "xy" need
    // width and case, and "00000000012" needs zeros to equal 12.
    const sheet::RowList a = {textRow({"键", "备注"}), textRow({" abc", "a1"}), textRow({"ＸＹ", "a2"}),
                              textRow({"00000000012", "a3"})};
    sheet::RowList b = {textRow({"键", "值"}), textRow({"ABC ", "b1"}), textRow({"xy", "b2"}),
                        textRow({"", "b3"})};
    // The third key of B is a number. Keys are built from display texts, so it takes part as "12".
    b[3][0] = CellValue::integer(12);
    const auto dic_a = label_map(a), dic_b = label_map(b);
    // The callbacks receive a 0-based data row, and the added one steps over the label row. They
    // capture the tables by reference and read them at the time of the call.
    const CellTexts ta = [&](int r, int c, std::string& out) { out = sheet::text_of(a[std::size_t(r) + 1][std::size_t(c)]); };
    const CellTexts tb = [&](int r, int c, std::string& out) { out = sheet::text_of(b[std::size_t(r) + 1][std::size_t(c)]); };
    const KeyMatch all{.trim = true, .width = true, .caseless = true, .zeros = true};

    Comparison exact, folded;
    ASSERT_TRUE(compare_tables(3, {"键"}, dic_a, ta, 3, {"键"}, dic_b, tb, exact));
    ASSERT_TRUE(compare_tables(3, {"键"}, dic_a, ta, 3, {"键"}, dic_b, tb, folded, all));
    EXPECT_EQ(exact.same, 0);
    EXPECT_EQ(folded.a_rows, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(folded.b_rows, (std::vector<int>{1, 2, 3}));
    const FourTables f = four_tables(a, b, folded);
    // All three rows are paired on both sides and in order, so the tables of equal rows must be
    // identical to the inputs, including the blanks, the zeros and the integer that folding
    // ignored.
    EXPECT_EQ(f.a_same, a);
    EXPECT_EQ(f.b_same, b);
    // Keys of several labels fold each text.
    EXPECT_EQ(row_keys(1, {"键", "备注"}, dic_a, ta, all), (std::vector<std::string>{make_key({"abc", "a1"})}));

    LookupSettings s;
    s.lookup_label = "键";
    s.match_label = "键";
    s.return_labels = {"值"};
    s.last = 3;
    s.match = all;
    // The order is fixed by the data: the settings and label maps give the prepared lookup, that
    // and the texts give the matches, and those give the rows. The label maps must belong to the
    // same tables that are passed later.
    const PreparedLookup p = prepare_lookup(s, dic_a, dic_b);
    const LookupMatches m = lookup_matches(a, b, dic_a, dic_b, s, p, ta, tb);
    const sheet::RowList out = lookup_result(a, b, dic_b, s, m);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(texts(out[1]), (std::vector<std::string>{"b1", " abc", "a1"}));
    EXPECT_EQ(texts(out[2]), (std::vector<std::string>{"b2", "ＸＹ", "a2"}));
    EXPECT_EQ(texts(out[3]), (std::vector<std::string>{"b3", "00000000012", "a3"}));
    s.match = {};
    // The prepared lookup is used again although only s.match was changed. The matching options
    // are therefore read from the settings at the time of matching, not from what was prepared.
    const sheet::RowList none = lookup_result(a, b, dic_b, s, lookup_matches(a, b, dic_a, dic_b, s, p, ta, tb));
    for (std::size_t r = 1; r < none.size(); ++r) EXPECT_EQ(texts(none[r])[0], "未找到") << r;
}

// ---- every match in one cell ---------------------------------------------------------------------

TEST(LookupJoin, GroupsHoldTheScansMatchesOnceAKey) {
    forRandomLookups(17, [](const RandomLookup& r, const LookupMatches& scanned) {
        // Under Join the matches are stored by key and not by row of A: group[i] names the key's
        // group, or is negative if the row has none, and group_offset bounds each group in match.
        const LookupMatches got = match_rows(r.a, r.b, r.first, r.last, r.fa, r.fb, Policy::Join);
        ASSERT_EQ(got.outcome, scanned.outcome);
        ASSERT_EQ(got.rows, r.a.size() + 1);
        ASSERT_EQ(got.group.size(), r.a.size());
        ASSERT_EQ(got.count.size(), r.a.size());
        std::size_t gathered = 0;
        // There is one group fewer than there are offsets. Without any group the offsets may be
        // empty, and subtracting one from a size of 0 would wrap around.
        std::vector<char> seen(got.group_offset.empty() ? 0 : got.group_offset.size() - 1, 0);
        for (std::size_t i = 0; i < r.a.size(); ++i) {
            const std::vector<int> want(scanned.match.begin() + std::ptrdiff_t(scanned.offset[i]),
                                        scanned.match.begin() + std::ptrdiff_t(scanned.offset[i + 1]));
            ASSERT_EQ(got.count[i], want.size()) << "row " << i + 1;
            std::vector<int> have;
            if (got.group[i] >= 0) {
                const std::size_t g = std::size_t(got.group[i]);
                have.assign(got.match.begin() + std::ptrdiff_t(got.group_offset[g]),
                            got.match.begin() + std::ptrdiff_t(got.group_offset[g + 1]));
                // A group's matches are added only at the first row that uses it. Comparing this
                // sum with match.size() below shows that nothing is stored twice and that nothing
                // is stored for a key no row of A uses.
                if (!seen[g]) gathered += have.size();
                seen[g] = 1;
            }
            ASSERT_EQ(have, want) << "row " << i + 1;
        }
        // Each key's matches once, however many rows of A carry it.
        ASSERT_EQ(got.match.size(), gathered);
        // The count is the same under every policy.
        for (Policy p : {Policy::All, Policy::First, Policy::Last})
            ASSERT_EQ(match_rows(r.a, r.b, r.first, r.last, r.fa, r.fb, p).count, got.count);
    });
}

TEST(LookupJoin, ResultRowsJoinTheMatchesAndCountThem) {
    // A: 甲 乙 丙 丁 戊; B: 甲 at rows 2 and 5 (row 5's phone empty), 乙 at 3, 丁 at 4 (fails B), 甲 at 6.
    sheet::RowList a = {textRow({"键", "备注"}), textRow({"甲", "a1"}), textRow({"乙", "a2"}),
                        textRow({"丙", "a3"}),   textRow({"丁", "a4"}), textRow({"戊", "a5"}),
                        textRow({"甲", "a6"})};
    sheet::RowList b = {textRow({"键", "姓名", "电话"}), textRow({"戊", "n1", "p1"}), textRow({"甲", "n2", "p2"}),
                        textRow({"乙", "n3", "p3"}),     textRow({"丁", "n4", "p4"}), textRow({"甲", "n5", ""}),
                        textRow({"甲", "n6", "p6"})};
    b[3][2] = CellValue::integer(1300002);
    // Mixed types under one key, a text, an empty cell and a decimal, must all be joined by their
    // display texts.
    b[6][2] = CellValue::decimal(2.5);
    const auto ka = column_texts(a, 0), kb = column_texts(b, 0);
    // Join treats conditions as the other policies do: A's row 5 fails its own, and 丁 is found
    // only at B's row 4, which fails. Each gets its explaining text instead of a joined cell.
    const std::vector<char> fa = {0, 0, 0, 0, 1, 0}, fb = {0, 0, 0, 1, 0, 0};
    const LookupMatches m = match_rows(ka, kb, 1, 6, fa, fb, Policy::Join);
    const std::vector<std::string> labels = {"姓名", "电话"};
    const std::vector<int> cols = {1, 2};

    struct Case {
        const char* name;
        // An empty value keeps its place between separators, so p2, nothing and 2.5 give
        // "p2、、2.5". The names and phones of one row therefore stay aligned by position.
        std::string sep;
        // The count column stands between B's columns and A's own, so it shifts A's cells by one.
        bool count;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"the default separator",
         "、",
         false,
         {{"B姓名", "B电话", "键", "备注"},
          {"n2、n5、n6", "p2、、2.5", "甲", "a1"},
          {"n3", "1300002", "乙", "a2"},
          {"没有", "没有", "丙", "a3"},
          {"B表条件不满足。", "B表条件不满足。", "丁", "a4"},
          {"不满足A表条件。", "不满足A表条件。", "戊", "a5"},
          {"n2、n5、n6", "p2、、2.5", "甲", "a6"}}},
        {"a typed separator and the count",
         " / ",
         true,
         {{"B姓名", "B电话", "匹配数", "键", "备注"},
          {"n2 / n5 / n6", "p2 /  / 2.5", "3", "甲", "a1"},
          {"n3", "1300002", "1", "乙", "a2"},
          {"没有", "没有", "0", "丙", "a3"},
          {"B表条件不满足。", "B表条件不满足。", "0", "丁", "a4"},
          {"不满足A表条件。", "不满足A表条件。", "0", "戊", "a5"},
          {"n2 / n5 / n6", "p2 /  / 2.5", "3", "甲", "a6"}}},
        {"an empty separator", "", false, {{"B姓名", "B电话", "键", "备注"}, {"n2n5n6", "p22.5", "甲", "a1"}}},
    };
    for (const auto& c : cases) {
        const sheet::RowList out = result_rows(a, b, labels, cols, m, Policy::Join, "没有", c.sep, c.count);
        std::vector<std::vector<std::string>> got;
        // Only as many rows as the case lists are compared, which lets the last case give just its
        // label row and first data row. The total length is checked separately.
        for (std::size_t r = 0; r < out.size() && r < c.rows.size(); ++r) got.push_back(texts(out[r]));
        EXPECT_GRID(got, c.rows) << c.name;
        EXPECT_EQ(out.size(), a.size()) << c.name;
    }
    const sheet::RowList out = result_rows(a, b, labels, cols, m, Policy::Join, "没有", "、", true);
    EXPECT_TRUE(out[2][1].is_integer()) << "one match: the value as stored";
    EXPECT_TRUE(out[1][1].is_text()) << "several: their texts";
    EXPECT_TRUE(out[1][2].is_integer()) << "the count is a number";
    // Equal addresses, and not only equal texts, show that A's rows 1 and 6 share the storage of
    // one joined cell.
    EXPECT_EQ(out[1][0].text_view().data(), out[6][0].text_view().data()) << "a key's cell made once";

    // The count column under the other policies: every row of a match says how many there are.
    const LookupMatches all = match_rows(ka, kb, 1, 6, fa, fb, Policy::All);
    const sheet::RowList rows = result_rows(a, b, labels, cols, all, Policy::All, "没有", "、", true);
    std::vector<std::string> counts;
    // Index 2 is the count column, after the two columns returned from B.
    for (std::size_t r = 1; r < rows.size(); ++r) counts.push_back(texts(rows[r])[2]);
    EXPECT_EQ(counts, (std::vector<std::string>{"3", "3", "3", "1", "0", "0", "0", "3", "3", "3"}));
    const LookupMatches first = match_rows(ka, kb, 1, 6, fa, fb, Policy::First);
    // Only the match at B's row 2 is written, but the count still says 3.
    EXPECT_EQ(texts(result_rows(a, b, labels, cols, first, Policy::First, "没有", "、", true)[1]),
              (std::vector<std::string>{"n2", "p2", "3", "甲", "a1"}));
}

// Thousands of rows of A and of B under one key: each key's matches are gathered once, and the
// joined cell is made once, whatever the product of the two.
TEST(LookupJoin, RowsSharingOneKeyStayLinear) {
    constexpr int n = 2000;
    const std::vector<std::string> keys(n);
    const sheet::RowList ta = numberedRows("a", n), tb = numberedRows("b", n);
    const LookupMatches m = match_rows(keys, keys, 1, n, {}, {}, Policy::Join);
    EXPECT_EQ(m.rows, std::uint64_t(n) + 1);
    // The 2,000 matches are stored once for all rows of A. Stored by row they would be 4,000,000,
    // which is what the All policy is refused for.
    EXPECT_EQ(m.match.size(), std::size_t(n));
    // Two offsets bound exactly one group, the one of the empty key.
    EXPECT_EQ(m.group_offset.size(), 2u);
    EXPECT_EQ(size_refusal(m, Policy::Join), "");
    // The joined text has 8,893 characters of values and 1,999 separators, 10,892 in all, so it
    // stays within one cell.
    EXPECT_EQ(join_refusal(tb, {"值"}, {0}, m, "、"), "");
    const sheet::RowList out = result_rows(ta, tb, {"值"}, {0}, m, Policy::Join, "无", "、", true);
    ASSERT_EQ(out.size(), std::size_t(n) + 1);
    std::string want = "b1";
    for (int j = 2; j <= n; ++j) want += "、b" + std::to_string(j);
    EXPECT_EQ(texts(out[1]), (std::vector<std::string>{want, "2000", "a1"}));
    EXPECT_EQ(out[n][0].text_view().data(), out[1][0].text_view().data());
}

// A joined cell may hold 32,767 characters as the format counts them (UTF-16 units), not one
// more; the refusal names the first A row whose cell is too long, and the column.
TEST(LookupJoin, ACellLongerThanACellHoldsIsRefusedNamingTheRow) {
    const auto b_of = [](const std::vector<std::string>& values) {
        // Two columns are returned from B, and the short one is harmless. A refusal must name the
        // long column, which shows that the columns are checked one by one.
        sheet::RowList b = {textRow({"键", "短", "长"})};
        for (const auto& v : values) b.push_back({CellValue::text("k"), CellValue::text("x"), CellValue::text(v)});
        return b;
    };
    const auto repeat = [](const char* piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::string> values;  // of B's long column, all under the key k
        std::string sep;
        bool fits;
        // The length of the joined text in UTF-16 units. 16,383 + 1 + 16,383 is 32,767 and fits; a
        // separator of two characters makes it 32,768. The CJK case is 42,003 bytes but 22,001
        // units, so counting bytes would refuse it wrongly.
        std::size_t units;
    } cases[] = {
        {"two of 16,383 and a separator: 32,767", {repeat("x", 16383), repeat("y", 16383)}, "、", true, 32767},
        {"one more character", {repeat("x", 16383), repeat("y", 16384)}, "、", false, 32768},
        {"a longer separator", {repeat("x", 16383), repeat("y", 16383)}, "；；", false, 32768},
        // 10,000 CJK characters are 30,000 bytes, but 10,000 units.
        {"CJK characters count one each", {repeat("中", 10000), repeat("z", 12000)}, "、", true, 22001},
        // A character beyond the BMP counts two: 8,192 of them are 16,384 units.
        {"emoji count two each", {repeat("\xF0\x9F\x98\x80", 8192), repeat("z", 16383)}, "", true, 32767},
        {"emoji and one more", {repeat("\xF0\x9F\x98\x80", 8192), repeat("z", 16384)}, "", false, 32768},
    };
    const std::vector<std::string> a_keys = {"z", "k", "k"};  // A row 1 has no match; rows 2 and 3 do
    const sheet::RowList a = {textRow({"键"}), textRow({"z"}), textRow({"k"}), textRow({"k"})};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sheet::RowList b = b_of(c.values);
        const std::vector<std::string> b_keys(c.values.size(), "k");
        const LookupMatches m = match_rows(a_keys, b_keys, 1, int(b_keys.size()), {}, {}, Policy::Join);
        const std::string refusal = join_refusal(b, {"短", "长"}, {1, 2}, m, c.sep);
        if (c.fits) {
            EXPECT_EQ(refusal, "");
            const sheet::RowList out = result_rows(a, b, {"短", "长"}, {1, 2}, m, Policy::Join, "无", c.sep);
            // Index 2 is A's row 2, the first with a match, and column 1 is the long one. The
            // length is taken with the writer's own counting function.
            EXPECT_EQ(sheet::xml::utf16_units(out[2][1].text_view()), c.units);
            continue;
        }
        // Rows 2 and 3 of A share the same oversized cell; the message names the first of them and
        // the number of matches that were joined.
        const std::string want = "A表第2行的2个匹配合并为一格后，B长列有" + std::to_string(c.units) +
                                 "个字符，超过一个单元格最多能放的32767个字符。请改为返回全部（每个匹配一行）。";
        EXPECT_EQ(refusal, want);
        // As with the row count, building without having asked for the refusal must throw the same
        // text.
        try {
            (void)result_rows(a, b, {"短", "长"}, {1, 2}, m, Policy::Join, "无", c.sep);
            ADD_FAILURE() << "a cell too long was built";
        } catch (const std::length_error& e) {
            EXPECT_EQ(e.what(), want);
        }
    }
    // One match keeps its value as stored, however long (the writer's own check is for that).
    const sheet::RowList b = b_of({std::string(40000, 'x')});
    // 40,000 characters are more than a cell holds, but a single match is not joined, so the join
    // check lets it pass.
    const LookupMatches one = match_rows(a_keys, {"k"}, 1, 1, {}, {}, Policy::Join);
    EXPECT_EQ(join_refusal(b, {"短", "长"}, {1, 2}, one, "、"), "");
}

// ---- what changed between paired rows -------------------------------------------------------------

namespace {

// The texts a table's data rows show (r 0-based among the data rows), as the verb presents them.
CellTexts tableTexts(const sheet::RowList& t) {
    // The table is captured by reference, so it must outlive the returned function. Passing a
    // temporary table would leave the function reading freed rows.
    return [&t](int r, int c, std::string& out) {
        const sheet::Row& row = t[std::size_t(r) + 1];
        // A row may be shorter than the label row. A missing cell then reads as the empty text,
        // and out is assigned in both cases so that no text is left over from an earlier call.
        out = std::size_t(c) < row.size() ? sheet::text_of(row[std::size_t(c)]) : std::string();
    };
}

std::string labelsOf(const std::vector<ComparedColumn>& cols) {
    // Writes the columns as "label:col_a/col_b" joined by commas, so one string checks the labels,
    // both indexes and the order at once.
    std::string s;
    for (const auto& c : cols)
        s += (s.empty() ? "" : ",") + c.label + ":" + std::to_string(c.col_a) + "/" + std::to_string(c.col_b);
    return s;
}

}  // namespace

// A label is compared if both tables have it and neither uses it as a key. In the second case 姓名
// is a key of A only and 工号 of B only, and both drop out, leaving 部门. In the last case v stands in
// A at columns 1 and 2, and the later one is used.
TEST(LookupChanges, ComparedColumnsAreTheSharedLabelsOtherThanTheKeys) {
    struct Case {
        const char* name;
        std::vector<const char*> a, b;
        std::vector<std::string> keys_a, keys_b;
        std::string columns;  // label:col_a/col_b in A's order
    } cases[] = {
        {"keys named differently; B's order does not count",
         {"工号", "姓名", "部门", "工资", "备注"},
         {"编号", "工资", "姓名", "电话", "部门"},
         {"工号"},
         {"编号"},
         "姓名:1/2,部门:2/4,工资:3/1"},
        {"a label that is a key in A only is left out",
         {"工号", "姓名", "部门"},
         {"工号", "姓名", "部门"},
         {"姓名"},
         {"工号"},
         "部门:2/2"},
        {"two keys on each side",
         {"省", "市", "人口"},
         {"市", "省", "人口", "面积"},
         {"省", "市"},
         {"省", "市"},
         "人口:2/2"},
        {"nothing shared but the key", {"k", "x"}, {"k", "y"}, {"k"}, {"k"}, ""},
        {"a label twice is compared once, by its later column",
         {"k", "v", "v"},
         {"v", "k"},
         {"k"},
         {"k"},
         "v:2/0"},
    };
    for (const auto& c : cases) {
        sheet::RowList a = {sheet::Row{}}, b = {sheet::Row{}};
        for (const char* l : c.a) a[0].push_back(CellValue::text(l));
        for (const char* l : c.b) b[0].push_back(CellValue::text(l));
        EXPECT_EQ(labelsOf(compared_columns(label_map(a), c.keys_a, label_map(b), c.keys_b)), c.columns)
            << c.name;
    }
    // Without labels on either side there is nothing to compare, and the empty maps must be
    // accepted.
    EXPECT_TRUE(compared_columns({}, {}, {}, {}).empty());
}

TEST(LookupChanges, EveryDifferingCellOfThePairsInAsOrderWithTheValuesAsLoaded) {
    using namespace testsupport::cells;
    const sheet::RowList a = {
        textRow({"工号", "姓名", "工资", "备注"}),
        {T("003"), T("王五"), I(5000), T("")},   // B row 2: 工资 differs
        {T("001"), T("张三"), I(500), T("旧")},  // B row 1: 500 and the text 500 are equal; 备注 differs
        {T("009"), T("赵九"), I(1), T("")},      // no pair: not listed
        {T("003"), T("王五"), I(6000), T("x")},  // B row 2 again (a repeated key)
    };
    const sheet::RowList b = {
        textRow({"工资", "工号", "备注", "电话"}),
        {T("500"), T("001"), T("新"), T("1")},
        {D(5000.5), T("003"), T(""), T("2")},
    };
    const auto dic_a = label_map(a), dic_b = label_map(b);
    Comparison c;
    // A's rows 1 and 4 both pair with B's row 2, and A's row 2 pairs with B's row 1. A row of B
    // that is paired twice is compared twice, once against each row of A.
    ASSERT_TRUE(compare_tables(4, {"工号"}, dic_a, tableTexts(a), 2, {"工号"}, dic_b, tableTexts(b), c));
    ASSERT_EQ(c.a_rows, (std::vector<int>{1, 2, 4}));
    const Changes ch = find_changes(c, compared_columns(dic_a, {"工号"}, dic_b, {"工号"}), {"工号"},
                                    tableTexts(a), tableTexts(b));
    EXPECT_EQ(labelsOf(ch.columns), "工资:2/0,备注:3/2");
    // A's row 1 differs in 工资, row 2 in 备注 and row 4 in both, which makes four. The integer 500
    // and the text "500" show the same text and are no change.
    EXPECT_EQ(ch.count, 4);
    EXPECT_TRUE(ch.fits());
    EXPECT_EQ(changes_summary(ch), "相同行中值不同的单元格数[4]。");
    // The pointer is optional: when it is given the number of changed cells is added, and it
    // stands before the note on matching.
    EXPECT_EQ(comparison_summary(c, {}, &ch),
              "A、B表相同数[3]；A表不同数[1]；B表不同数[0]。相同行中值不同的单元格数[4]。");
    EXPECT_EQ(
        comparison_summary(c, {.trim = true}, &ch),
        "A、B表相同数[3]；A表不同数[1]；B表不同数[0]。相同行中值不同的单元格数[4]。匹配时：去首尾空格。");
    EXPECT_EQ(changes_refusal(ch), "");

    const sheet::RowList expected = {
        textRow({"工号", "标签", "A表值", "B表值"}), {T("003"), T("工资"), I(5000), D(5000.5)},
        {T("001"), T("备注"), T("旧"), T("新")},     {T("003"), T("工资"), I(6000), D(5000.5)},
        {T("003"), T("备注"), T("x"), T("")},
    };
    // The key cells come from A, then the label and both values with their loaded types. 5000
    // stays an integer next to the decimal 5000.5, although the comparison was made on texts.
    EXPECT_EQ(changes_table(a, b, dic_a, ch), expected);

    // The user's edits are written as the texts the comparison saw.
    const EditedCell edited_b = [](int r, int col, std::string& out) {
        if (r != 0 || col != 2) return false;
        out = "改过";
        return true;
    };
    // The empty argument stands for A without edits. The list of changes is not worked out again:
    // it stays as found, and only the value written for the cell is replaced.
    const sheet::RowList withEdit = changes_table(a, b, dic_a, ch, {}, edited_b);
    EXPECT_EQ(withEdit[2][3], T("改过"));
}

TEST(LookupChanges, KeysOfSeveralLabelsHeadTheListingAndMatchingFoldsOnlyTheKeys) {
    using namespace testsupport::cells;
    const sheet::RowList a = {textRow({"省", "市", "人口"}), textRow({"甲", " 一", "10"})};
    const sheet::RowList b = {textRow({"市", "省", "人口"}), textRow({"一", "甲", "10 "})};
    const auto dic_a = label_map(a), dic_b = label_map(b);
    Comparison c;
    // Trim is given to the comparison of keys only. find_changes gets no matching options and
    // compares the values as they are, so "10" and "10 " differ.
    ASSERT_TRUE(compare_tables(1, {"省", "市"}, dic_a, tableTexts(a), 1, {"省", "市"}, dic_b, tableTexts(b),
                               c, {.trim = true}));
    ASSERT_EQ(c.same, 1);
    const Changes ch = find_changes(c, compared_columns(dic_a, {"省", "市"}, dic_b, {"省", "市"}),
                                    {"省", "市"}, tableTexts(a), tableTexts(b));
    // The keys' blanks are no change; the value's trailing blank is one.
    EXPECT_EQ(changes_table(a, b, dic_a, ch), (sheet::RowList{textRow({"省", "市", "标签", "A表值", "B表值"}),
                                                              textRow({"甲", " 一", "人口", "10", "10 "})}));
}

TEST(LookupChanges, CellsStopAtWhatASheetHoldsAndAreCountedBeyond) {
    // One compared column whose texts differ in every pair: exactly a sheet's rows under the
    // label row fit; one more is refused, and is only counted.
    const std::vector<ComparedColumn> cols = {{"v", 1, 1}};
    const CellTexts ta = [](int, int, std::string& out) { out = "a"; };
    const CellTexts tb = [](int, int, std::string& out) { out = "b"; };
    // The larger case has 1,048,576 changes, which with the label row would take 1,048,577 rows.
    for (const long long pairs : {kMaxChangeRows, kMaxChangeRows + 1}) {
        Comparison c;
        // Every pair names row 1 on both sides. That is enough, because the text functions ignore
        // the row and only the number of pairs matters.
        c.a_rows.assign(std::size_t(pairs), 1);
        c.b_rows.assign(std::size_t(pairs), 1);
        const Changes ch = find_changes(c, cols, {"k"}, ta, tb);
        EXPECT_EQ(ch.count, pairs);
        // The stored cells stop at the limit in both cases while count goes on. A caller must
        // therefore ask fits before writing the cells, or the listing would be cut without notice.
        EXPECT_EQ(static_cast<long long>(ch.cells.size()), kMaxChangeRows);
        if (pairs == kMaxChangeRows) {
            EXPECT_TRUE(ch.fits());
            EXPECT_EQ(changes_refusal(ch), "");
        } else {
            EXPECT_FALSE(ch.fits());
            EXPECT_EQ(changes_refusal(ch),
                      "两表差异明细共1048577行（含标签行），超出工作表的范围（最多1048576行）。");
        }
    }
}

TEST(LookupChanges, TheListingIsAnOutputOnlyWhenAskedFor) {
    EXPECT_EQ(output_names(), (std::vector<std::string>(std::begin(kFourNames), std::end(kFourNames))));
    // The listing comes after the four tables, so the positions of the other names are the same
    // with and without it.
    EXPECT_EQ(output_names(true).size(), 5u);
    EXPECT_EQ(output_names(true).back(), "两表差异明细.xlsx");

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lookup_changes_" + std::to_string(::getpid()));
    // The folder name is built from the process id, which the system may hand out again, so
    // anything left from an earlier run is cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string listing = (dir / std::filesystem::u8path(kChangesName)).string();
    std::ofstream(listing) << "x";
    // A workbook of that name that is an input: refused only when the listing is written.
    EXPECT_EQ(four_outputs_refusal(dir.string(), {listing}), "");
    EXPECT_NE(four_outputs_refusal(dir.string(), {listing}, true), "");
    EXPECT_TRUE(existing_outputs(dir.string()).empty());
    // The same flag governs the question of which outputs exist: the file is there in both calls
    // but is reported only here.
    EXPECT_EQ(existing_outputs(dir.string(), true), (std::vector<std::string>{kChangesName}));
    std::filesystem::remove_all(dir);
}
