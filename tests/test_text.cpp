// The small text helpers the tools share.
#include <gtest/gtest.h>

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

}  // namespace
