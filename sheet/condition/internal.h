// What the condition reader's lexer (lexer.cpp), parser (parser.cpp) and evaluator
// (eval.cpp) share: the tokens, the compact tree (nodes in one array, their children in
// another), the values computed from it, and the Engine that holds them all in buffers reused
// from one text to the next. Only the files of sheet/condition/ include this header.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/condition/condition.h"

namespace sheet::cond::detail {

// 64-bit integers into and out of GMP, whose long (the width of its _si calls) has 64 bits on
// Linux but 32 on Windows.
inline void set_int64(mpz_t z, std::int64_t v) {
    if constexpr (sizeof(long) >= sizeof(std::int64_t)) {
        mpz_set_si(z, static_cast<long>(v));
    } else {
        const std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        mpz_set_ui(z, static_cast<unsigned long>(u >> 32));
        mpz_mul_2exp(z, z, 32);
        mpz_add_ui(z, z, static_cast<unsigned long>(u & 0xFFFFFFFFu));
        if (v < 0) mpz_neg(z, z);
    }
}

// False when z lies beyond the 64-bit integers.
inline bool get_int64(const mpz_t z, std::int64_t& out) {
    if constexpr (sizeof(long) >= sizeof(std::int64_t)) {
        if (!mpz_fits_slong_p(z)) return false;
        out = mpz_get_si(z);
        return true;
    } else {
        if (mpz_sizeinbase(z, 2) > 64) return false;
        std::uint64_t u = 0;
        std::size_t words = 0;
        mpz_export(&u, &words, -1, sizeof u, 0, 0, z);  // the magnitude
        if (words == 0) u = 0;
        const std::uint64_t limit = std::uint64_t(INT64_MAX) + (mpz_sgn(z) < 0 ? 1 : 0);
        if (u > limit) return false;
        out = mpz_sgn(z) < 0 ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
        return true;
    }
}

}  // namespace sheet::cond::detail

namespace sheet::cond::detail {

enum class T : std::uint8_t {
    End,
    Int,
    Float,
    Str,
    Name,
    True_,
    False_,
    And,
    Or,
    Not,
    In,
    If,
    Else,
    Plus,
    Minus,
    Star,
    Slash,
    DSlash,
    Percent,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Comma
};

enum class NK : std::uint8_t {
    Int,
    Big,
    Float,
    Str,
    Bool,
    Name,
    List,
    Cond,
    Or,
    And,
    Not,
    Cmp,
    Sum,
    Term,
    Neg,
    Pos
};

struct Node {
    NK kind;
    std::uint32_t first = 0;  // children: kids[first .. first+count); Cond: c, a, b
    std::uint32_t count = 0;
    union {
        std::int64_t i;  // Int, Bool; Big: pool index
        double f;
    };
    std::string_view s;  // Str
    Node() : kind(NK::Int), i(0) {}
};

enum class VK : std::uint8_t { Int, Float, Bool, Str };

struct Val {
    VK k = VK::Int;
    bool big = false;         // Int held as an mpz
    std::int32_t owned = -1;  // pool slot this temporary may change in place (Str or big Int)
    std::int64_t i = 0;       // Int (small), Bool
    double f = 0;
    std::string_view s;
    const mpz_class* z = nullptr;
};

// Comparison operator codes kept in Node-parallel op arrays.
enum Op : std::uint8_t {
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpFloorDiv,
    OpMod,
    OpEq,
    OpNe,
    OpLt,
    OpLe,
    OpGt,
    OpGe,
    OpIn,
    OpNotIn
};

class Engine {
public:
    bool run(std::string_view text, Val& out);
    // Reads the text into the tree without computing it; on false, where and why (below).
    bool read(std::string_view text);
    std::string_view src_;
    // After a failed read: the byte offset in the text of the element where reading stopped
    // (the text's length when it ended too soon), and whether that element itself could not
    // be read (a character outside the subset) or the nesting went too deep.
    std::size_t tok_start_ = 0;
    bool lex_failed_ = false;
    bool too_deep_ = false;
    bool at_end() const { return tok_ == T::End; }

private:
    // lexer
    bool lex();
    bool lex_one();
    bool lex_number();
    bool lex_string(char quote);
    bool lex_name();
    std::size_t pos_ = 0;
    int level_ = 0;  // open brackets, for line breaks
    T tok_ = T::End;
    std::int64_t tok_i_ = 0;
    double tok_f_ = 0;
    std::int64_t tok_big_ = -1;
    std::string_view tok_s_;

    // parser
    bool parse_expr(std::uint32_t& n);
    bool parse_or(std::uint32_t& n);
    bool parse_and(std::uint32_t& n);
    bool parse_not(std::uint32_t& n);
    bool parse_cmp(std::uint32_t& n);
    bool parse_sum(std::uint32_t& n);
    bool parse_term(std::uint32_t& n);
    bool parse_factor(std::uint32_t& n);
    bool parse_atom(std::uint32_t& n);
    bool enter() {
        if (++depth_ <= kMaxDepth) return true;
        too_deep_ = true;
        return false;
    }
    void leave() { --depth_; }
    bool is_list(std::uint32_t n) const { return nodes_[n].kind == NK::List; }
    std::uint32_t add(NK k) {
        nodes_.emplace_back();
        nodes_.back().kind = k;
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    // closes an n-ary node from the scratch stack
    void close_kids(std::uint32_t n, std::size_t mark) {
        nodes_[n].first = static_cast<std::uint32_t>(kids_.size());
        nodes_[n].count = static_cast<std::uint32_t>(scratch_.size() - mark);
        kids_.insert(kids_.end(), scratch_.begin() + mark, scratch_.end());
        ops_.insert(ops_.end(), scratch_ops_.begin() + mark, scratch_ops_.end());
        scratch_.resize(mark);
        scratch_ops_.resize(mark);
    }
    int depth_ = 0;
    std::uint32_t root_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> kids_;
    std::vector<std::uint8_t> ops_;
    std::vector<std::uint32_t> scratch_;
    std::vector<std::uint8_t> scratch_ops_;

    // pools, reset for every text
    std::deque<std::string> strs_;
    std::size_t strs_used_ = 0;
    std::deque<mpz_class> bigs_;
    std::size_t bigs_used_ = 0;
    std::size_t new_str() {
        if (strs_used_ == strs_.size()) strs_.emplace_back();
        strs_[strs_used_].clear();
        return strs_used_++;
    }
    std::size_t new_big() {
        if (bigs_used_ == bigs_.size()) bigs_.emplace_back();
        return bigs_used_++;
    }
    std::string digits_;  // literal digits without underscores
    mpz_class ta_, tb_;   // operands widened to mpz

    // evaluation
    bool eval(std::uint32_t n, Val& v);
    bool arith(std::uint8_t op, Val& a, const Val& b);
    bool int_arith(std::uint8_t op, Val& a, const Val& b);
    bool float_arith(std::uint8_t op, double x, double y, Val& out);
    bool to_double(const Val& v, double& d);
    int compare(std::uint8_t op, const Val& a, const Val& b);  // -1 failure, 0, 1
    bool equal(const Val& a, const Val& b);
    bool set_big_result(Val& a, std::size_t slot);
    const mpz_class& as_mpz(const Val& v, mpz_class& tmp) {
        if (v.big) return *v.z;
        set_int64(tmp.get_mpz_t(), v.i);
        return tmp;
    }
};

}  // namespace sheet::cond::detail
