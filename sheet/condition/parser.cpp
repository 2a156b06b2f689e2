// The condition reader's parser: recursive descent over the tokens into the compact tree,
// one function a precedence level, lowest first. A construct outside the subset (a list
// anywhere but right of in / not in, nesting beyond kMaxDepth) fails here, before anything
// is computed.
#include "sheet/condition/internal.h"

namespace sheet::cond::detail {

// Like every parse function, starts with tok_ on its first token and ends with tok_ on the first
// one it did not use; n is set only on success. A false return skips leave() and leaves scratch_
// untrimmed, so parsing cannot resume after it.
bool Engine::parse_expr(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_or(a)) return false;
    if (tok_ != T::If) {
        n = a;
        return true;
    }
    // The branch after else recurses, so "a if c else b if d else e" groups to the right and each
    // further conditional costs one level of depth.
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t c, b;
    if (!parse_or(c)) return false;
    if (tok_ != T::Else) return false;
    if (!lex()) return false;
    if (!parse_expr(b)) return false;
    if (is_list(a) || is_list(b) || is_list(c)) return false;
    leave();
    n = add(NK::Cond);
    const std::size_t mark = scratch_.size();
    // The condition goes first although it is written second, which is the order Node documents
    // for Cond. The zero ops keep scratch_ops_ in step with scratch_, as close_kids needs.
    scratch_.push_back(c);
    scratch_ops_.push_back(0);
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    scratch_.push_back(b);
    scratch_ops_.push_back(0);
    close_kids(n, mark);
    return true;
}

// Builds one flat node: "a or b or c" has three children, and the loop adds no depth. A single
// operand is passed up unchanged, even a list, for the level that uses it to judge.
bool Engine::parse_or(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_and(a)) return false;
    if (tok_ != T::Or) {
        n = a;
        return true;
    }
    // Operands are pushed above mark, and any node nested in a later operand trims the stack back
    // to its own mark, so at the end only this node's children lie above it.
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    while (tok_ == T::Or) {
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_and(b)) return false;
        scratch_.push_back(b);
        scratch_ops_.push_back(0);
    }
    for (std::size_t k = mark; k < scratch_.size(); ++k)
        if (is_list(scratch_[k])) return false;
    n = add(NK::Or);
    close_kids(n, mark);
    return true;
}

// Same scheme as parse_or, one level tighter: "a or b and c" becomes an Or whose second child is
// an And.
bool Engine::parse_and(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_not(a)) return false;
    if (tok_ != T::And) {
        n = a;
        return true;
    }
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    while (tok_ == T::And) {
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_not(b)) return false;
        scratch_.push_back(b);
        scratch_ops_.push_back(0);
    }
    for (std::size_t k = mark; k < scratch_.size(); ++k)
        if (is_list(scratch_[k])) return false;
    n = add(NK::And);
    close_kids(n, mark);
    return true;
}

// Sits above the comparisons, so "not a == b" negates the whole comparison. It recurses for "not
// not a", hence the depth count.
bool Engine::parse_not(std::uint32_t& n) {
    if (tok_ != T::Not) return parse_cmp(n);
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t a;
    if (!parse_not(a)) return false;
    if (is_list(a)) return false;
    leave();
    n = add(NK::Not);
    // For a single operand, first is the child's node index itself and count stays 0; kids_ is not
    // involved, unlike in the nodes made by close_kids.
    nodes_[n].first = a;
    return true;
}

// A chain stays in one node: "a < b <= c" gives the children a, b, c with the ops 0, OpLt, OpLe.
// Each operator is stored beside its right operand, and the first entry is only padding.
bool Engine::parse_cmp(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_sum(a)) return false;
    auto op_of = [](T t, std::uint8_t& op) {
        switch (t) {
        case T::Eq: op = OpEq; return true;
        case T::Ne: op = OpNe; return true;
        case T::Lt: op = OpLt; return true;
        case T::Le: op = OpLe; return true;
        case T::Gt: op = OpGt; return true;
        case T::Ge: op = OpGe; return true;
        case T::In: op = OpIn; return true;
        case T::Not: op = OpNotIn; return true;
        default: return false;
        }
    };
    std::uint8_t op;
    if (!op_of(tok_, op)) {
        n = a;
        return true;
    }
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    while (op_of(tok_, op)) {
        // After an operand, not can only begin "not in". op already holds OpNotIn, so the in is
        // merely required and skipped.
        if (tok_ == T::Not) {
            if (!lex()) return false;
            if (tok_ != T::In) return false;
        }
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_sum(b)) return false;
        scratch_.push_back(b);
        scratch_ops_.push_back(op);
    }
    // a list only as the last operand, right of in / not in
    for (std::size_t k = mark; k < scratch_.size(); ++k) {
        if (!is_list(scratch_[k])) continue;
        // Refuses a list on the far left or in the middle of a chain: "[1] == x" and "x in [1] ==
        // y" both fail. The next test refuses "x == [1]".
        if (k + 1 != scratch_.size() || k == mark) return false;
        if (scratch_ops_[k] != OpIn && scratch_ops_[k] != OpNotIn) return false;
    }
    n = add(NK::Cmp);
    close_kids(n, mark);
    return true;
}

// Keeps the operands in written order: "10 - 3 + 2" has the children 10, 3, 2 and the ops 0,
// OpSub, OpAdd, so the left-to-right grouping is not lost.
bool Engine::parse_sum(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_term(a)) return false;
    if (tok_ != T::Plus && tok_ != T::Minus) {
        n = a;
        return true;
    }
    if (is_list(a)) return false;
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    while (tok_ == T::Plus || tok_ == T::Minus) {
        const std::uint8_t op = tok_ == T::Plus ? OpAdd : OpSub;
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_term(b)) return false;
        if (is_list(b)) return false;
        scratch_.push_back(b);
        scratch_ops_.push_back(op);
    }
    n = add(NK::Sum);
    close_kids(n, mark);
    return true;
}

// The same flat form for the multiplying operators. Its operands come from parse_factor, so a sign
// binds tighter: "-2 * 3" is a Term whose first child is a Neg.
bool Engine::parse_term(std::uint32_t& n) {
    std::uint32_t a;
    if (!parse_factor(a)) return false;
    auto is_mul = [](T t) { return t == T::Star || t == T::Slash || t == T::DSlash || t == T::Percent; };
    if (!is_mul(tok_)) {
        n = a;
        return true;
    }
    if (is_list(a)) return false;
    const std::size_t mark = scratch_.size();
    scratch_.push_back(a);
    scratch_ops_.push_back(0);
    while (is_mul(tok_)) {
        const std::uint8_t op = tok_ == T::Star     ? OpMul
                                : tok_ == T::Slash  ? OpDiv
                                : tok_ == T::DSlash ? OpFloorDiv
                                                    : OpMod;
        if (!lex()) return false;
        std::uint32_t b;
        if (!parse_factor(b)) return false;
        if (is_list(b)) return false;
        scratch_.push_back(b);
        scratch_ops_.push_back(op);
    }
    n = add(NK::Term);
    close_kids(n, mark);
    return true;
}

bool Engine::parse_factor(std::uint32_t& n) {
    if (tok_ != T::Plus && tok_ != T::Minus) return parse_atom(n);
    // The sign has to be remembered here, because lex() overwrites tok_. It is not folded into the
    // number: "-5" becomes a Neg over the Int 5.
    const bool neg = tok_ == T::Minus;
    if (!enter()) return false;
    if (!lex()) return false;
    std::uint32_t a;
    if (!parse_factor(a)) return false;
    if (is_list(a)) return false;
    leave();
    n = add(neg ? NK::Neg : NK::Pos);
    nodes_[n].first = a;
    return true;
}

// Reads a literal, a name or a bracketed form. Values are copied from the token fields into the
// node before lex() fetches the next token over them.
bool Engine::parse_atom(std::uint32_t& n) {
    switch (tok_) {
    case T::Int:
        // A slot index in tok_big_ means the value is in bigs_ and tok_i_ is left from some
        // earlier token.
        if (tok_big_ >= 0) {
            n = add(NK::Big);
            nodes_[n].i = tok_big_;
        } else {
            n = add(NK::Int);
            nodes_[n].i = tok_i_;
        }
        return lex();
    case T::Float:
        n = add(NK::Float);
        nodes_[n].f = tok_f_;
        return lex();
    case T::Str:
        n = add(NK::Str);
        nodes_[n].s = tok_s_;
        return lex();
    case T::True_:
    case T::False_:
        n = add(NK::Bool);
        nodes_[n].i = tok_ == T::True_ ? 1 : 0;
        return lex();
    case T::Name: n = add(NK::Name); return lex();
    case T::LParen:
    case T::LBrack: {
        // Saved before lex() replaces tok_; comparing with it later is what refuses a mismatched
        // pair such as "(1, 2]".
        const T close = tok_ == T::LParen ? T::RParen : T::RBrack;
        const bool paren = tok_ == T::LParen;
        if (!enter()) return false;
        if (!lex()) return false;
        const std::size_t mark = scratch_.size();
        bool list = !paren;
        // Empty brackets of either kind make a list without children.
        if (tok_ == close) {
            list = true;
        } else {
            std::uint32_t e;
            if (!parse_expr(e)) return false;
            // "(e)" adds no node and simply hands e on, so "((1, 2))" is still a list. "[e]" and
            // "(e,)" do not stop here and become lists of one element.
            if (paren && tok_ == close) {  // parenthesised expression
                leave();
                n = e;
                return lex();
            }
            if (is_list(e)) return false;
            scratch_.push_back(e);
            scratch_ops_.push_back(0);
            list = true;
            while (tok_ == T::Comma) {
                if (!lex()) return false;
                // A comma may stand before the closing bracket, but not two in a row: "(1,)" ends
                // here, while in "(1,,)" parse_expr fails on the second comma.
                if (tok_ == close) break;
                if (!parse_expr(e)) return false;
                if (is_list(e)) return false;
                scratch_.push_back(e);
                scratch_ops_.push_back(0);
            }
        }
        if (tok_ != close || !list) return false;
        leave();
        n = add(NK::List);
        close_kids(n, mark);
        return lex();
    }
    // Any other token cannot start an operand. This includes End, as after "1 +", where tok_start_
    // is then the text's length.
    default: return false;
    }
}

}  // namespace sheet::cond::detail
