// Keys, duplicate groups, the first-match comparison, the four tables, lookup matching and
// the rows of the lookup result, without a window.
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
#include "support/grid.h"
#include "support/cell_values.h"

using namespace twotable;
using sheet::CellValue;

namespace {

sheet::Row textRow(std::initializer_list<const char*> texts) {
    sheet::Row r;
    for (const char* t : texts) r.push_back(CellValue::text(t));
    return r;
}

std::vector<std::string> texts(const sheet::Row& r) {
    std::vector<std::string> out;
    for (const auto& v : r) out.push_back(sheet::text_of(v));
    return out;
}

}  // namespace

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
        std::vector<std::string_view> v(c.in.begin(), c.in.end());
        EXPECT_EQ(key_text(make_key(v)), c.shown) << c.name;
        EXPECT_EQ(key_parts(make_key(v)), v) << c.name;
    }
}

TEST(LookupKeys, KeysAreEqualOnlyForTheSameTextsInTheSamePlaces) {
    using P = std::vector<std::string>;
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
    std::mt19937 rng(23);
    auto table = [&](int rows, int width) {
        std::uniform_int_distribution<int> pick(0, int(pool.size()) - 1);
        std::vector<Parts> t(static_cast<std::size_t>(rows), Parts(static_cast<std::size_t>(width)));
        for (auto& r : t)
            for (auto& p : r) p = pool[std::size_t(pick(rng))];
        return t;
    };
    auto keys = [](const std::vector<Parts>& t) {
        std::vector<std::string> k;
        for (const auto& r : t) k.push_back(make_key(std::vector<std::string_view>(r.begin(), r.end())));
        return k;
    };
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> len(0, 30), width(1, 3);
        const int wd = width(rng);
        const auto a = table(len(rng), wd), b = table(len(rng), wd);
        // First-match scan on the texts themselves.
        std::vector<int> ar, br;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j)
                if (a[i] == b[j]) {
                    ar.push_back(int(i) + 1);
                    br.push_back(int(j) + 1);
                    break;
                }
        const Comparison c = compare_keys(keys(a), keys(b));
        ASSERT_EQ(c.a_rows, ar) << "round " << round;
        ASSERT_EQ(c.b_rows, br) << "round " << round;
        // Repeated rows of A, in the order of their first occurrence.
        std::vector<std::vector<int>> want;
        std::vector<char> seen(a.size(), 0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (seen[i]) continue;
            std::vector<int> rows = {int(i) + 1};
            for (std::size_t j = i + 1; j < a.size(); ++j)
                if (a[j] == a[i]) {
                    seen[j] = 1;
                    rows.push_back(int(j) + 1);
                }
            if (rows.size() > 1) want.push_back(rows);
        }
        const auto groups = duplicate_groups(keys(a));
        std::vector<std::vector<int>> got;
        for (const auto& g : groups) got.push_back(g.rows);
        ASSERT_EQ(got, want) << "round " << round;
        for (const auto& g : groups) {
            const auto& r = a[std::size_t(g.rows[0]) - 1];
            ASSERT_EQ(key_parts(g.key), std::vector<std::string_view>(r.begin(), r.end()));
        }
    }
}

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
    const std::vector<std::string> keys = {"001", "2", "001", "", "x", "2", "", "001"};
    const auto g = duplicate_groups(keys);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].key, "001");
    EXPECT_EQ(g[0].rows, (std::vector<int>{1, 3, 8}));
    EXPECT_EQ(g[1].key, "2");
    EXPECT_EQ(g[1].rows, (std::vector<int>{2, 6}));
    EXPECT_EQ(g[2].key, "");
    EXPECT_EQ(g[2].rows, (std::vector<int>{4, 7}));
    EXPECT_TRUE(duplicate_groups({"a", "b", "A"}).empty());
}

TEST(LookupCompare, CountsPairsAndUnmatchedRows) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        std::vector<int> a_rows, b_rows;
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
    const Comparison c = compare_keys({"k", "m", "k"}, {"z", "k", "k"});
    const FourTables f = four_tables(a, b, c);
    ASSERT_EQ(f.a_same.size(), 3u);
    EXPECT_EQ(texts(f.a_same[0]), (std::vector<std::string>{"键", "值"}));
    EXPECT_EQ(texts(f.a_same[1])[1], "a1");
    EXPECT_EQ(texts(f.a_same[2])[1], "a3");
    ASSERT_EQ(f.a_diff.size(), 2u);
    EXPECT_EQ(texts(f.a_diff[1])[1], "a2");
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
    m.outcome.assign(ka.size(), RowOutcome::NotFound);
    for (std::size_t i = 0; i < ka.size(); ++i) {
        m.offset.push_back(m.match.size());
        if (!fa.empty() && fa[i]) {
            m.outcome[i] = RowOutcome::FailedA;
            continue;
        }
        bool rejected = false;
        for (int j = first; j <= last; ++j) {
            if (kb[std::size_t(j) - 1] != ka[i]) continue;
            if (!fb.empty() && fb[std::size_t(j) - 1]) rejected = true;
            else m.match.push_back(j);
        }
        if (m.match.size() > m.offset.back()) m.outcome[i] = RowOutcome::Matched;
        else if (rejected) m.outcome[i] = RowOutcome::RejectedB;
    }
    m.offset.push_back(m.match.size());
    return m;
}

// A lookup of a few keys, many of them repeated, with or without conditions, in a range of B.
struct RandomLookup {
    std::vector<std::string> a, b;
    std::vector<char> fa, fb;
    int first = 1, last = 0;

    explicit RandomLookup(std::mt19937& rng) {
        std::uniform_int_distribution<int> len(0, 30), key(0, 8), coin(0, 3);
        a.resize(std::size_t(len(rng)));
        b.resize(std::size_t(len(rng)) + 1);
        for (auto& k : a) k = std::to_string(key(rng));
        for (auto& k : b) k = std::to_string(key(rng));
        if (coin(rng))
            for (std::size_t i = 0; i < a.size(); ++i) fa.push_back(coin(rng) == 0);
        if (coin(rng))
            for (std::size_t j = 0; j < b.size(); ++j) fb.push_back(coin(rng) == 0);
        std::uniform_int_distribution<int> pos(1, int(b.size()));
        first = pos(rng);
        last = pos(rng);
        if (first > last) std::swap(first, last);
    }
};

// Runs check on 300 random lookups, each with the matches the scan finds for it.
template <class Check>
void forRandomLookups(unsigned seed, Check&& check) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 300 && !::testing::Test::HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const RandomLookup r(rng);
        check(r, scanMatches(r.a, r.b, r.first, r.last, r.fa, r.fb));
    }
}

TEST(LookupMatching, SameAsScanningTheRange) {
    forRandomLookups(11, [](const RandomLookup& r, const LookupMatches& want) {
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
    m.outcome = scanned.outcome;
    for (std::size_t i = 0; i < scanned.outcome.size(); ++i) {
        m.offset.push_back(m.match.size());
        const std::size_t from = scanned.offset[i], to = scanned.offset[i + 1];
        if (from < to) m.match.push_back(scanned.match[policy == Policy::First ? from : to - 1]);
    }
    m.offset.push_back(m.match.size());
    return m;
}

// One text cell a row: A row i holds "a<i>", B row j "b<j>".
static sheet::RowList numberedRows(const char* prefix, std::size_t rows) {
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
            EXPECT_EQ(out, result_rows(ta, tb, {"值"}, {0}, scanned, policy, "无"));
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
    const std::vector<std::string> keys(n);
    std::vector<char> threePassB(n, 1), onePassesA(n, 1);
    threePassB[9] = threePassB[99] = threePassB[999] = 0;
    onePassesA[0] = 0;
    std::vector<int> everyB(n);
    for (int j = 0; j < n; ++j) everyB[std::size_t(j)] = j + 1;
    const char* const refusal =
        "查找结果共4000001行（含标签行），超出工作表的范围（最多1048576行）。重复时请返回首行或末行。";
    struct Case {
        const char* name;
        Policy policy;
        std::vector<char> fa, fb;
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
            EXPECT_TRUE(m.match.empty());
            EXPECT_TRUE(m.offset.empty());
            EXPECT_EQ(size_refusal(m, c.policy), refusal);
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
            const std::vector<int> got(m.match.begin() + std::ptrdiff_t(m.offset[i]),
                                       m.match.begin() + std::ptrdiff_t(m.offset[i + 1]));
            ASSERT_EQ(got, failsA ? std::vector<int>{} : c.matches) << "row " << i + 1;
        }
        const sheet::RowList out = result_rows(ta, tb, {"值"}, {0}, m, c.policy, "无");
        ASSERT_EQ(out.size(), c.rows);
        // A's first row makes as many rows as it has matches under all, else one.
        const std::size_t second = 1 + (c.policy == Policy::All ? c.matches.size() : 1);
        EXPECT_EQ(texts(out[1]), (std::vector<std::string>{"b" + std::to_string(c.matches[0]), "a1"}));
        EXPECT_EQ(texts(out[second - 1]),
                  (std::vector<std::string>{"b" + std::to_string(c.matches.back()), "a1"}));
        EXPECT_EQ(texts(out[second]).back(), "a2");
        EXPECT_EQ(texts(out.back()),
                  (std::vector<std::string>{
                      c.fa.empty() ? "b" + std::to_string(c.matches.back()) : "不满足A表条件。",
                      "a" + std::to_string(n)}));
    }
}

// Up to a worksheet's 1,048,576 rows, the label row among them, the result is gathered; one
// row more is refused, whether it is a row of A without a match or one more match.
TEST(LookupSharedKey, TheResultMayFillAWorksheetButNotOneRowMore) {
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
        EXPECT_EQ(m.match.size(), c.fits ? c.rows - 1 : 0u);
        const std::string refusal = size_refusal(m, Policy::All);
        EXPECT_EQ(refusal.empty(), c.fits) << refusal;
        if (!c.fits) {
            EXPECT_EQ(refusal.rfind("查找结果共" + std::to_string(c.rows) + "行（含标签行）", 0), 0u);
        }
        // Under first or last the same tables make a row for each row of A.
        for (Policy p : {Policy::First, Policy::Last}) {
            const LookupMatches one = match_rows(a, b, 1, int(b.size()), {}, {}, p);
            EXPECT_EQ(one.rows, a.size() + 1);
            EXPECT_EQ(one.match.size(), std::size_t(c.shared_a));
            EXPECT_EQ(size_refusal(one, p), "");
        }
    }
}

// A table A longer than a worksheet fits under no policy; the advice to return one row of
// each repeated key is given only where it helps.
TEST(LookupSharedKey, RefusalTextUnderEachPolicy) {
    LookupMatches m;
    m.rows = 1048577;
    EXPECT_EQ(size_refusal(m, Policy::First),
              "查找结果共1048577行（含标签行），超出工作表的范围（最多1048576行）。");
    EXPECT_EQ(size_refusal(m, Policy::Last), size_refusal(m, Policy::First));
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
    b[3][2] = CellValue::integer(1300002);  // numbers stay numbers
    const auto ka = column_texts(a, 0), kb = column_texts(b, 0);
    const std::vector<char> fa = {0, 0, 0, 0, 1}, fb = {0, 0, 0, 1, 0};
    const LookupMatches m = match_rows(ka, kb, 1, 5, fa, fb);
    const std::vector<std::string> labels = {"姓名", "B电话"};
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
        const sheet::RowList out = result_rows(a, b, labels, cols, m, c.policy, "没有");
        std::vector<std::vector<std::string>> got;
        for (const auto& r : out) got.push_back(texts(r));
        EXPECT_GRID(got, c.rows) << int(c.policy);
    }
    const sheet::RowList all = result_rows(a, b, labels, cols, m, Policy::All, "");
    EXPECT_TRUE(all[3][1].is_integer());
    EXPECT_TRUE(all[4][0].is_empty());  // an emptied not-found text gives empty cells
}

// ---- the gate of its values ------------------------------------------------------------------

using namespace testsupport::cells;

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
    const sheet::LabelledOptions o = load_options(4, 6);
    EXPECT_EQ(o.labelR, 4);
    EXPECT_EQ(o.dataR, 6);
    EXPECT_FALSE(o.bDelYZJGlb);  // a verification column is a column like any other
    const sheet::Gate g = table_gate(false, 8);
    EXPECT_EQ(o.gate.dot, g.dot);
    EXPECT_EQ(o.gate.max_len, g.max_len);
    EXPECT_EQ(o.gate.always, g.always);
}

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
        EXPECT_EQ(texts(table[0]), std::vector<std::string>{std::string(kTypedListLabel)}) << c.typed;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(texts(table[i + 1]), std::vector<std::string>{c.items[i]}) << c.typed << " item " << i;
    }
}

TEST(LookupFourTables, ExistingOutputsAreNamedInTheirOrder) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lookup_four_" + std::to_string(sheet::platform::process_id()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(existing_outputs(dir.string()).empty());
    for (const char* name : {kFourNames[3], kFourNames[1]})
        std::ofstream(dir / std::filesystem::u8path(name)) << "x";
    EXPECT_EQ(existing_outputs(dir.string()), (std::vector<std::string>{kFourNames[1], kFourNames[3]}));
    EXPECT_TRUE(existing_outputs((dir / "missing").string()).empty());
    std::filesystem::remove_all(dir);
}
