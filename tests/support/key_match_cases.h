// Pairs of key texts, one of table A and one of table B, and under which matching options they
// match: the one table that the logic, the two-table window and the verbs are all tested on.
// The texts are chosen so that a pair's texts, however folded, never equal those of another
// pair, and so that the two tables' reading rules leave them texts as they are (a digit text of
// fewer than 8 characters is read as a number; those here are as long, or have the number's
// own text on the other side).
#pragma once

#include <string>
#include <vector>

#include "tools/lookup/key_match.h"

namespace testsupport {

struct KeyPair {
    const char* name;
    const char* a;
    const char* b;
    // Whether they match with no option, with each option alone, and with all four.
    bool none, trim, width, caseless, zeros, all;
};

inline const std::vector<KeyPair>& keyPairs() {
    static const std::vector<KeyPair> pairs = {
        // name, A's text, B's text; matching with none, trim, width, case, zeros, all four
        {"a blank at the end", "张三 ", "张三", false, true, false, false, false, true},
        {"a tab in front, a full-width space at the end", "\t李四\u3000", "李四", false, true, false, false,
         false, true},
        {"a blank inside stays", "王 五", "王五", false, false, false, false, false, false},
        {"full-width letters and digits", "ＡＢＣ１２３", "ABC123", false, false, true, false, false, true},
        {"full-width and another case: width and case together", "Ｘyz", "xyz", false, false, false, false,
         false, true},
        {"letter case", "abc", "ABC", false, false, false, true, false, true},
        {"letter case of Greek", "ΑΒΓ", "αβγ", false, false, false, true, false, true},
        {"leading zeros of a long digit text", "000000123456789", "123456789", false, false, false, false,
         true, true},
        {"zeros only are 0", "00000000", "0", false, false, false, false, true, true},
        {"full-width digits with zeros: width and zeros together", "００００００１２３４５", "12345", false,
         false, false, false, false, true},
        {"a blank before zeros: trim and zeros together", " 00000000123", "123", false, false, false, false,
         false, true},
        {"a sign is not a digit", "0000000-12", "-12", false, false, false, false, false, false},
        {"the full-width comma", "甲，乙", "甲,乙", false, false, true, false, false, true},
        {"the full-width yen sign", "￥5000000000", "¥5000000000", false, false, true, false, false, true},
        {"a full-width space alone is blank", "\u3000", "", false, true, false, false, false, true},
        {"the same text", "相同", "相同", true, true, true, true, true, true},
    };
    return pairs;
}

// The option sets the table names, in its order, with their --match lists.
struct KeyMatchSet {
    const char* name;
    const char* list;  // --match
    twotable::KeyMatch match;
    bool KeyPair::*expect;
};

inline const std::vector<KeyMatchSet>& keyMatchSets() {
    static const std::vector<KeyMatchSet> sets = {
        {"none", "", {}, &KeyPair::none},
        {"trim", "trim", {.trim = true}, &KeyPair::trim},
        {"width", "width", {.width = true}, &KeyPair::width},
        {"case", "case", {.caseless = true}, &KeyPair::caseless},
        {"zeros", "zeros", {.zeros = true}, &KeyPair::zeros},
        {"all four",
         "trim,width,case,zeros",
         {.trim = true, .width = true, .caseless = true, .zeros = true},
         &KeyPair::all},
    };
    return sets;
}

}  // namespace testsupport
