// The small text helpers the tools share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <string>
#include <string_view>

#include "sheet/text.h"

namespace {

// The commas at both ends go, every one of them; those between items stay. UTF-8 and UTF-16
// give the same result.
TEST(StripCommas, OnlyTheEndsGo) {
    struct Case {
        std::u16string_view in, out;
    };
    const Case cases[] = {
        {u"", u""},           {u",", u""},
        {u",,,", u""},        {u"A", u"A"},
        {u",A,", u"A"},       {u",,A,,B,,", u"A,,B"},
        {u"A, ,B", u"A, ,B"}, {u" ,A, ", u" ,A, "},
        {u"，A，", u"，A，"}, {u",张三,李四,", u"张三,李四"},
    };
    for (const Case& c : cases) {
        const std::u16string_view got = sheet::strip_commas(c.in);
        EXPECT_EQ(got, c.out);
        if (!got.empty()) {
            EXPECT_GE(got.data(), c.in.data());  // a view into the text itself
            EXPECT_LE(got.data() + got.size(), c.in.data() + c.in.size());
        }
    }
    EXPECT_EQ(sheet::strip_commas(",,张三,,李四,"), "张三,,李四");
    EXPECT_EQ(sheet::strip_commas(std::string(100000, ',') + "C6" + std::string(100000, ',')), "C6");
}

// Any separator, as whole copies only: half a separator at an end stays.
TEST(StripEnds, WholeCopiesOfTheSeparator) {
    const std::string sep = "\xE2\x96\xA0";  // ■
    EXPECT_EQ(sheet::strip_ends(sep + sep + "a" + sep + "b" + sep, sep), "a" + sep + "b");
    EXPECT_EQ(sheet::strip_ends("\xA0"
                                "a\xE2\x96",
                                sep),
              "\xA0"
              "a\xE2\x96");
    EXPECT_EQ(sheet::strip_ends(sep + sep, sep), "");
    EXPECT_EQ(sheet::strip_ends(",a,", ""), ",a,");
    EXPECT_EQ(sheet::strip_ends(u"--a--", u"-"), u"a");
}

// Names as a file manager sorts them; each list is in order already, and sorting it any way
// round gives it back.
TEST(NaturalOrder, AsAFileManagerShowsNames) {
    const std::vector<std::vector<std::string>> lists = {
        {"demo 1.xlsx", "demo 2.xlsx", "demo 3.xlsx", "demo 4.xlsx", "demo 5.xlsx"},
        {"unit_2.xls", "unit_10.xls", "unit_223.xls"},
        {"a.xlsx", "B.xlsx", "c.xlsx"},
        {"x9", "x09y", "x10"},
        {"a02", "a2", "a3"},
        {"01", "1", "001a", "2"},
        {"9999999999999999999999", "10000000000000000000000"},
        {"2021年1月.xls", "2021年2月.xls", "2021年12月.xls"},
        {"一.xls", "三.xls", "二.xls"},  // by code point: 一 U+4E00, 三 U+4E09, 二 U+4E8C
        {"report", "report 1", "report1"},
    };
    for (const auto& list : lists) {
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            EXPECT_TRUE(sheet::natural_less(list[i], list[i + 1])) << list[i] << " < " << list[i + 1];
            EXPECT_FALSE(sheet::natural_less(list[i + 1], list[i])) << list[i + 1] << " !< " << list[i];
        }
        for (const std::string& name : list) EXPECT_FALSE(sheet::natural_less(name, name)) << name;
        std::vector<std::string> sorted(list.rbegin(), list.rend());
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return sheet::natural_less(a, b);
        });
        EXPECT_EQ(sorted, list);
    }
}

}  // namespace
