// The condition evaluator: reads a text into a compact tree held in reused buffers (lexer.cpp,
// parser.cpp), then computes it. See condition.h for the language it reads.
#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sheet/condition/condition.h"
#include "sheet/condition/internal.h"
#include "sheet/value.h"

namespace sheet::cond {

namespace detail {

namespace {

// ---- exact integer to double, rounded to nearest even ---------------------------------------

// Rounds q * 2^e2 (q > 0; sticky: the true value lies a little above q) to a double.
// Returns false when the result does not fit (Python's OverflowError).
bool round_to_double(const mpz_t q, bool sticky, long e2, double& out) {
    // L is the bit length of q, so top is the exponent of the value's highest set bit; at 1024 or
    // more the value is past the largest double.
    const long L = static_cast<long>(mpz_sizeinbase(q, 2));
    const long top = L - 1 + e2;
    if (top >= 1024) return false;
    // qe is the weight of the last bit a double can keep here: 53 significant bits, but never
    // finer than 2^-1074, where subnormals end. For q = 2^53 + 1 and e2 = 0, top is 53, qe is 1
    // and one low bit is dropped.
    const long qe = std::max(top - 52, -1074L);
    const long k = qe - e2;  // low bits of q to drop
    if (k <= 0) {
        // q has at most 53 bits here, exact in a double; sticky cannot be set when k <= 0
        // for the callers below (they always give q at least 64 bits or no sticky).
        out = std::ldexp(mpz_get_d(q), static_cast<int>(e2));
        return std::isfinite(out);
    }
    mpz_t m;
    mpz_init(m);
    mpz_fdiv_q_2exp(m, q, static_cast<mp_bitcnt_t>(k));
    // half is the highest dropped bit. below tells whether anything nonzero lies under it, either
    // in the dropped bits of q or, through sticky, in a remainder the caller cut off.
    const bool half = mpz_tstbit(q, static_cast<mp_bitcnt_t>(k - 1)) != 0;
    bool below = sticky;
    if (!below && k >= 2) {
        // q is positive, so a lowest set bit exists; if it lies under the half bit, the value is
        // strictly above the midpoint.
        const mp_bitcnt_t low = mpz_scan1(q, 0);
        below = low < static_cast<mp_bitcnt_t>(k - 1);
    }
    // An exact tie goes to the even neighbour: 2^53 + 1 gives m = 2^52, which is even and stays,
    // while 2^53 + 3 gives 2^52 + 1, which is odd and rounds up to 2^53 + 4.
    if (half && (below || mpz_odd_p(m))) mpz_add_ui(m, m, 1);
    const double dm = mpz_get_d(m);  // m <= 2^53: exact
    mpz_clear(m);
    out = std::ldexp(dm, static_cast<int>(qe));
    // Rounding up can carry past the largest double even though top was below 1024: 2^1024 - 1
    // becomes 2^53 * 2^971, which ldexp turns into infinity.
    return std::isfinite(out);
}

// round_to_double needs a positive number, so zero is answered here and the sign is taken off and
// put back. Rounding to even is symmetric, so this does not change the result.
bool mpz_to_double(const mpz_t z, double& out) {
    const int sg = mpz_sgn(z);
    if (sg == 0) {
        out = 0.0;
        return true;
    }
    mpz_t a;
    mpz_init(a);
    mpz_abs(a, z);
    const bool ok = round_to_double(a, false, 0, out);
    mpz_clear(a);
    if (sg < 0) out = -out;
    return ok;
}

// a / b correctly rounded (b != 0); false when the quotient is too large for a double.
bool true_divide(const mpz_t a, const mpz_t b, double& out) {
    // A zero dividend counts as not negative, so 0 over a negative b gives -0.0, the same as the
    // plain double division in int_arith.
    const bool negative = (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0);
    if (mpz_sgn(a) == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    mpz_t x, y, q, r;
    mpz_inits(x, y, q, r, nullptr);
    mpz_abs(x, a);
    mpz_abs(y, b);
    const long na = static_cast<long>(mpz_sizeinbase(x, 2));
    const long nb = static_cast<long>(mpz_sizeinbase(y, 2));
    // Shifting one operand left loses no bits, and a quotient of at least 64 bits leaves more than
    // the 53 a double keeps, so the rounding sees a true half bit. The shift is undone by passing
    // -s as the exponent.
    const long s = 64 - (na - nb);  // quotient gets 64 or 65 bits
    if (s > 0) mpz_mul_2exp(x, x, static_cast<mp_bitcnt_t>(s));
    else if (s < 0) mpz_mul_2exp(y, y, static_cast<mp_bitcnt_t>(-s));
    mpz_tdiv_qr(q, r, x, y);
    // A nonzero remainder means the true quotient lies above q; without this flag a value just
    // over a midpoint would be taken for a tie.
    const bool ok = round_to_double(q, mpz_sgn(r) != 0, -s, out);
    mpz_clears(x, y, q, r, nullptr);
    if (negative) out = -out;
    return ok;
}

// Exact comparison of an int64 with a finite or infinite double (not NaN): -1, 0, 1.
int cmp_i64_double(std::int64_t i, double d) {
    // These two bounds also deal with the infinities, and they must come before the cast below,
    // which is undefined for a double outside the int64 range. -2^63 itself is representable and
    // passes.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    // Comparing as integers avoids rounding i: 9007199254740993 against 9007199254740992.0 gives
    // 1, whereas converting i to double would make them equal.
    const double t = std::trunc(d);
    const auto ti = static_cast<std::int64_t>(t);
    if (i < ti) return -1;
    if (i > ti) return 1;
    // The whole parts are equal, so the fraction decides: 2 against 2.5 gives -1, and -2 against
    // -2.5 gives 1.
    if (d > t) return -1;
    if (d < t) return 1;
    return 0;
}

// Python's truth value: zero and the empty text are false, NaN is true. evaluates_nonzero treats
// the empty text differently.
bool truthy(const Val& v) {
    switch (v.k) {
    case VK::Int: return v.big ? mpz_sgn(v.z->get_mpz_t()) != 0 : v.i != 0;
    case VK::Bool: return v.i != 0;
    case VK::Float: return v.f != 0.0;
    case VK::Str: return !v.s.empty();
    }
    return false;
}

}  // namespace

// Texts must be ruled out by the caller, as arith does. Only a big integer can fail here; a 64-bit
// one is at worst rounded.
bool Engine::to_double(const Val& v, double& d) {
    if (v.k == VK::Float) {
        d = v.f;
        return true;
    }
    if (v.big) return mpz_to_double(v.z->get_mpz_t(), d);
    d = static_cast<double>(v.i);
    return true;
}

// Stores the mpz in slot as a's value, back to 64 bits when it fits.
bool Engine::set_big_result(Val& a, std::size_t slot) {
    const mpz_class& r = bigs_[slot];
    a.k = VK::Int;
    // Keeping every result that fits in 64-bit form lets later steps take the fast paths, and
    // evaluates_to_one relies on it when it dismisses big values.
    if (std::int64_t small = 0; get_int64(r.get_mpz_t(), small)) {
        a.big = false;
        a.i = small;
        a.owned = -1;
        a.z = nullptr;
        return true;
    }
    if (mpz_sizeinbase(r.get_mpz_t(), 2) > kMaxIntegerBits) return false;
    a.big = true;
    // z points at the pool element itself, and such pointers are held across new_big(), so
    // elements of bigs_ must keep their address while the pool grows.
    a.z = &r;
    // owned names the slot holding this intermediate result, which lets the next operation write
    // over it instead of taking another.
    a.owned = static_cast<std::int32_t>(slot);
    return true;
}

// Only a zero divisor fails; overflow gives inf. arith passes its left operand as out, which works
// because x and y are copies and out is written last.
bool Engine::float_arith(std::uint8_t op, double x, double y, Val& out) {
    double r = 0;
    switch (op) {
    case OpAdd: r = x + y; break;
    case OpSub: r = x - y; break;
    case OpMul: r = x * y; break;
    case OpDiv:
        if (y == 0.0) return false;
        r = x / y;
        break;
    case OpMod: {
        if (y == 0.0) return false;
        // fmod takes the sign of the dividend, Python's % that of the divisor: for -7.5 % 2 fmod
        // gives -1.5, and adding 2 gives 0.5. A zero remainder also takes the divisor's sign.
        double mod = std::fmod(x, y);
        if (mod != 0.0) {
            if ((y < 0) != (mod < 0)) mod += y;
        } else {
            mod = std::copysign(0.0, y);
        }
        r = mod;
        break;
    }
    case OpFloorDiv: {
        if (y == 0.0) return false;
        double mod = std::fmod(x, y);
        // Taking the remainder off first makes the quotient a whole number up to rounding. For
        // -7.5 // 2 this is (-7.5 + 1.5) / 2 = -3, and the differing signs lower it to -4.
        double div = (x - mod) / y;
        if (mod != 0.0 || std::isnan(mod)) {
            if ((y < 0) != (mod < 0)) div -= 1.0;
        }
        double floordiv;
        if (div != 0.0 || std::isnan(div)) {
            floordiv = std::floor(div);
            // div may have been rounded to just under a whole number; floor would then be one too
            // low, so it is moved to the nearest one.
            if (div - floordiv > 0.5) floordiv += 1.0;
        } else {
            // A zero quotient keeps the sign of x / y, so that -0.0 survives.
            floordiv = std::copysign(0.0, x / y);
        }
        r = floordiv;
        break;
    }
    default: return false;
    }
    out = Val{};
    out.k = VK::Float;
    out.f = r;
    return true;
}

// Puts a op b into a. Booleans arrive as 1 and 0 in i, and the result kind is set to Int, so True
// + True is 2. When 64 bits do not suffice, the switch is left with a unchanged and GMP computes
// it again from the same operands.
bool Engine::int_arith(std::uint8_t op, Val& a, const Val& b) {
    if (!a.big && !b.big) {
        const std::int64_t x = a.i, y = b.i;
        std::int64_t r;
        switch (op) {
        case OpAdd:
            if (!__builtin_add_overflow(x, y, &r)) {
                a.k = VK::Int;
                a.i = r;
                return true;
            }
            break;
        case OpSub:
            if (!__builtin_sub_overflow(x, y, &r)) {
                a.k = VK::Int;
                a.i = r;
                return true;
            }
            break;
        case OpMul:
            if (!__builtin_mul_overflow(x, y, &r)) {
                a.k = VK::Int;
                a.i = r;
                return true;
            }
            break;
        case OpFloorDiv:
        case OpMod:
            if (y == 0) return false;
            // The smallest int64 divided by -1 does not fit in 64 bits and is undefined in C++, so
            // that pair goes to GMP.
            if (!(x == std::numeric_limits<std::int64_t>::min() && y == -1)) {
                std::int64_t q = x / y, m = x % y;
                // C++ division truncates toward zero, Python's rounds down: -7 // 2 starts as q =
                // -3, m = -1 and becomes q = -4, m = 1.
                if (m != 0 && ((m < 0) != (y < 0))) {
                    --q;
                    m += y;
                }
                a.k = VK::Int;
                a.i = op == OpFloorDiv ? q : m;
                return true;
            }
            break;
        case OpDiv: {
            if (y == 0) return false;
            // Up to 2^53 both operands are exact doubles, so one division rounds once and
            // correctly. Larger ones could be rounded before the division too, hence true_divide.
            constexpr std::int64_t lim = std::int64_t(1) << 53;
            if (x <= lim && x >= -lim && y <= lim && y >= -lim) {
                a = Val{};
                a.k = VK::Float;
                a.f = static_cast<double>(x) / static_cast<double>(y);
                return true;
            }
            break;
        }
        default: return false;
        }
    }
    // The operands get separate scratch integers, because both must stay readable until the
    // operation is done.
    const mpz_class& x = as_mpz(a, ta_);
    const mpz_class& y = as_mpz(b, tb_);
    if (op == OpDiv) {
        if (mpz_sgn(y.get_mpz_t()) == 0) return false;
        double d;
        if (!true_divide(x.get_mpz_t(), y.get_mpz_t(), d)) return false;
        a = Val{};
        a.k = VK::Float;
        a.f = d;
        return true;
    }
    if ((op == OpFloorDiv || op == OpMod) && mpz_sgn(y.get_mpz_t()) == 0) return false;
    if (op == OpMul) {
        // A product has either the sum of the two bit lengths or one bit less, so a sum above the
        // limit plus one is certain to be too long and is refused before the costly
        // multiplication. Zero has a bit length of 1 here but a product of 0, so it is exempt.
        const std::size_t bits = mpz_sizeinbase(x.get_mpz_t(), 2) + mpz_sizeinbase(y.get_mpz_t(), 2);
        if (bits > kMaxIntegerBits + 1) {
            if (mpz_sgn(x.get_mpz_t()) != 0 && mpz_sgn(y.get_mpz_t()) != 0) return false;
        }
    }
    std::size_t slot;
    // GMP allows the result to overwrite an operand, so an intermediate number's slot is reused,
    // first a's, then b's. The caller must therefore not use b's value afterwards; eval drops it
    // after each step.
    if (a.owned >= 0 && a.big) slot = static_cast<std::size_t>(a.owned);
    else if (b.owned >= 0 && b.big) slot = static_cast<std::size_t>(b.owned);
    else slot = new_big();
    mpz_ptr r = bigs_[slot].get_mpz_t();
    switch (op) {
    case OpAdd: mpz_add(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpSub: mpz_sub(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpMul: mpz_mul(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpFloorDiv: mpz_fdiv_q(r, x.get_mpz_t(), y.get_mpz_t()); break;
    case OpMod: mpz_fdiv_r(r, x.get_mpz_t(), y.get_mpz_t()); break;
    default: return false;
    }
    return set_big_result(a, slot);
}

// a = a op b
bool Engine::arith(std::uint8_t op, Val& a, const Val& b) {
    // The only arithmetic on texts is joining two of them; a text with a number, or with any other
    // operator, fails.
    if (a.k == VK::Str || b.k == VK::Str) {
        if (op != OpAdd || a.k != VK::Str || b.k != VK::Str) return false;
        if (a.s.size() + b.s.size() > kMaxTextResult) return false;
        if (a.owned >= 0) {
            // In 'a' + 'b' + 'c' the first join copies into a pool slot and later ones append
            // there. Appending may move the characters, so a.s has to be set again from the slot.
            std::string& t = strs_[static_cast<std::size_t>(a.owned)];
            t.append(b.s);
            a.s = t;
            return true;
        }
        const std::size_t slot = new_str();
        std::string& t = strs_[slot];
        t.reserve(a.s.size() + b.s.size());
        t.append(a.s);
        t.append(b.s);
        a.s = t;
        a.owned = static_cast<std::int32_t>(slot);
        return true;
    }
    if (a.k == VK::Float || b.k == VK::Float) {
        double x, y;
        // One decimal operand makes the whole operation decimal, so an integer too large for a
        // double fails here even if the result would be small.
        if (!to_double(a, x) || !to_double(b, y)) return false;
        return float_arith(op, x, y, a);
    }
    return int_arith(op, a, b);
}

// compare has no failing case for OpEq: a text and a number are simply unequal.
bool Engine::equal(const Val& a, const Val& b) { return compare(OpEq, a, b) == 1; }

// -1 failure, 0 false, 1 true
int Engine::compare(std::uint8_t op, const Val& a, const Val& b) {
    const bool as = a.k == VK::Str, bs = b.k == VK::Str;
    if (op == OpIn || op == OpNotIn) {
        if (!bs || !as) return -1;
        // Substring test; the empty text is found in every text.
        const bool found = b.s.find(a.s) != std::string_view::npos;
        return (op == OpIn) == found ? 1 : 0;
    }
    int c;  // -1, 0, 1; 2 = unordered
    if (as || bs) {
        if (as != bs) {
            if (op == OpEq) return 0;
            if (op == OpNe) return 1;
            return -1;
        }
        // Byte order of UTF-8 is the order of the code points, so nothing needs decoding.
        const int r = a.s.compare(b.s);
        c = r < 0 ? -1 : r > 0 ? 1 : 0;
    } else if (a.k == VK::Float && b.k == VK::Float) {
        if (std::isnan(a.f) || std::isnan(b.f)) c = 2;
        else c = a.f < b.f ? -1 : a.f > b.f ? 1 : 0;
    } else if (a.k == VK::Float || b.k == VK::Float) {
        const bool af = a.k == VK::Float;
        const double d = af ? a.f : b.f;
        const Val& iv = af ? b : a;
        // NaN has to be sorted out before mpz_cmp_d and cmp_i64_double, neither of which accepts
        // it.
        if (std::isnan(d)) {
            c = 2;
        } else {
            int ci;  // int compared with the double
            if (iv.big) {
                const int r = mpz_cmp_d(iv.z->get_mpz_t(), d);
                ci = r < 0 ? -1 : r > 0 ? 1 : 0;
            } else {
                ci = cmp_i64_double(iv.i, d);
            }
            // ci compares the integer with the double, so it is turned round when the double is on
            // the left: for 2.5 < 3, ci is 1 and c becomes -1.
            c = af ? -ci : ci;
        }
    } else {
        if (!a.big && !b.big) {
            c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        } else {
            const int r = mpz_cmp(as_mpz(a, ta_).get_mpz_t(), as_mpz(b, tb_).get_mpz_t());
            c = r < 0 ? -1 : r > 0 ? 1 : 0;
        }
    }
    // With a NaN operand only != holds.
    if (c == 2) return op == OpNe ? 1 : 0;
    switch (op) {
    case OpEq: return c == 0;
    case OpNe: return c != 0;
    case OpLt: return c < 0;
    case OpLe: return c <= 0;
    case OpGt: return c > 0;
    case OpGe: return c >= 0;
    default: return -1;
    }
}

// Computes node n into v; false means failure, and v is then of no use. A node's operands are
// kids_[first] onward, and ops_ runs parallel to them, holding at each position the operator that
// stands before that operand.
bool Engine::eval(std::uint32_t n, Val& v) {
    const Node& nd = nodes_[n];
    switch (nd.kind) {
    case NK::Int:
        v = Val{};
        v.k = VK::Int;
        v.i = nd.i;
        return true;
    case NK::Big:
        v = Val{};
        v.k = VK::Int;
        v.big = true;
        v.z = &bigs_[static_cast<std::size_t>(nd.i)];
        return true;
    case NK::Float:
        v = Val{};
        v.k = VK::Float;
        v.f = nd.f;
        return true;
    case NK::Str:
        v = Val{};
        v.k = VK::Str;
        v.s = nd.s;
        return true;
    case NK::Bool:
        v = Val{};
        v.k = VK::Bool;
        v.i = nd.i;
        return true;
    // A name fails only when it is reached: 1 or y gives 1, because the second operand is never
    // computed.
    case NK::Name:
    case NK::List: return false;
    case NK::Cond: {
        Val c;
        if (!eval(kids_[nd.first], c)) return false;
        // The operands are stored as test, value when true, value when false, and only the chosen
        // value is computed.
        return eval(truthy(c) ? kids_[nd.first + 1] : kids_[nd.first + 2], v);
    }
    case NK::Or:
    case NK::And: {
        const bool is_or = nd.kind == NK::Or;
        for (std::uint32_t k = 0; k < nd.count; ++k) {
            if (!eval(kids_[nd.first + k], v)) return false;
            // As in Python the result is the deciding operand, not a boolean: 0 or 5 gives 5, 0
            // and 5 gives 0. If none decides, v holds the last one.
            if (truthy(v) == is_or) return true;
        }
        return true;
    }
    case NK::Not: {
        Val a;
        if (!eval(nd.first, a)) return false;
        v = Val{};
        v.k = VK::Bool;
        v.i = truthy(a) ? 0 : 1;
        return true;
    }
    case NK::Neg:
    case NK::Pos: {
        if (!eval(nd.first, v)) return false;
        if (v.k == VK::Str) return false;
        if (v.k == VK::Float) {
            if (nd.kind == NK::Neg) v.f = -v.f;
            return true;
        }
        v.k = VK::Int;  // a boolean becomes an integer
        if (nd.kind == NK::Pos) return true;
        if (!v.big) {
            // The smallest int64 has no 64-bit negation; it goes on to GMP and comes back as a big
            // value.
            if (v.i != std::numeric_limits<std::int64_t>::min()) {
                v.i = -v.i;
                return true;
            }
        }
        const mpz_class& x = as_mpz(v, ta_);
        std::size_t slot = (v.big && v.owned >= 0) ? static_cast<std::size_t>(v.owned) : new_big();
        mpz_neg(bigs_[slot].get_mpz_t(), x.get_mpz_t());
        return set_big_result(v, slot);
    }
    case NK::Sum:
    case NK::Term: {
        if (!eval(kids_[nd.first], v)) return false;
        // Folds from the left, with v as the running result: 7 - 2 - 1 goes through 5 to 4.
        for (std::uint32_t k = 1; k < nd.count; ++k) {
            Val b;
            if (!eval(kids_[nd.first + k], b)) return false;
            if (!arith(ops_[nd.first + k], v, b)) return false;
        }
        return true;
    }
    case NK::Cmp: {
        Val a;
        if (!eval(kids_[nd.first], a)) return false;
        bool holds = true;
        // A chain such as 1 < y < 5 compares neighbours, computes each operand at most once and
        // stops at the first comparison that is false, leaving later operands uncomputed.
        for (std::uint32_t k = 1; k < nd.count; ++k) {
            const std::uint8_t op = ops_[nd.first + k];
            const std::uint32_t rn = kids_[nd.first + k];
            const Node& r = nodes_[rn];
            if (r.kind == NK::List) {
                bool found = false;
                // The loop goes on after a match, because an element that fails must fail the
                // text: 1 in [1, y] is a failure, not True.
                for (std::uint32_t e = 0; e < r.count; ++e) {
                    Val el;
                    if (!eval(kids_[r.first + e], el)) return false;
                    if (!found && equal(a, el)) found = true;
                }
                holds = (op == OpIn) == found;
                break;  // a list is always the last operand
            }
            Val b;
            if (!eval(rn, b)) return false;
            const int c = compare(op, a, b);
            if (c < 0) return false;
            if (c == 0) {
                holds = false;
                break;
            }
            a = b;
        }
        v = Val{};
        v.k = VK::Bool;
        v.i = holds ? 1 : 0;
        return true;
    }
    }
    return false;
}

// A big integer or text in out still refers to the engine's buffers, so it must be used or copied
// before the next read.
bool Engine::run(std::string_view text, Val& out) {
    if (!read(text)) return false;
    return eval(root_, out);
}

bool Engine::read(std::string_view text) {
    // Reset before the first exit, so that read_problem does not see the state of an earlier text.
    tok_start_ = 0;
    lex_failed_ = false;
    too_deep_ = false;
    if (text.size() > kMaxTextLength) return false;
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        tok_start_ = nul;
        lex_failed_ = true;
        return false;
    }
    // a text is read as UTF-8 (a stray byte anywhere fails it)
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = sheet::decode_utf8(text, i, cp);
        if (len == 0) {
            tok_start_ = i;
            lex_failed_ = true;
            return false;
        }
        i += len;
    }
    src_ = text;
    pos_ = 0;
    level_ = 0;
    depth_ = 0;
    nodes_.clear();
    kids_.clear();
    ops_.clear();
    scratch_.clear();
    scratch_ops_.clear();
    // a buffer that once held a very large text or integer gives its memory back
    for (std::size_t k = 0; k < strs_used_; ++k)
        if (strs_[k].capacity() > (1u << 16)) std::string().swap(strs_[k]);
    // Only slots used by the previous text need checking, so this has to run before the counters
    // are set back to 0. The value is cleared first, then its storage is cut to 64 bits.
    for (std::size_t k = 0; k < bigs_used_; ++k)
        if (mpz_size(bigs_[k].get_mpz_t()) > 1024) bigs_[k] = 0, mpz_realloc2(bigs_[k].get_mpz_t(), 64);
    strs_used_ = 0;
    bigs_used_ = 0;
    // Loads the first token, which parse_expr expects to find ready.
    if (!lex()) return false;
    if (!parse_expr(root_)) return false;
    // parse_expr stops where an expression is complete; in 1 2 the second number is left over and
    // fails the text.
    if (tok_ != T::End) return false;
    if (is_list(root_)) return false;
    return true;
}

namespace {

Engine& engine() {
    // One engine per thread lets the buffers be reused without locks, but each evaluation on a
    // thread overwrites the results of the one before.
    thread_local Engine e;
    return e;
}

}  // namespace

}  // namespace detail

using namespace detail;

Value evaluate(std::string_view text) {
    Value r;
    Engine& e = engine();
    Val v;
    // r is still of kind Fail here. On success the value is copied out of the engine, so the
    // caller's Value outlives the next evaluation.
    if (!e.run(text, v)) return r;
    switch (v.k) {
    case VK::Int:
        r.kind = Value::Kind::Int;
        if (v.big) r.int_digits = v.z->get_str(10);
        else r.int_digits = std::to_string(v.i);
        break;
    case VK::Float:
        r.kind = Value::Kind::Float;
        r.f = v.f;
        break;
    case VK::Bool:
        r.kind = Value::Kind::Bool;
        r.b = v.i != 0;
        break;
    case VK::Str:
        r.kind = Value::Kind::Str;
        r.s.assign(v.s);
        break;
    }
    return r;
}

ReadProblem read_problem(std::string_view text) {
    ReadProblem r;
    // Tested here because read refuses a long text without setting a flag, and it would otherwise
    // be reported as another kind.
    if (text.size() > kMaxTextLength) {
        r.kind = ReadProblem::Kind::TooLong;
        return r;
    }
    Engine& e = engine();
    // Nothing is computed, so 1/0 or a bare name counts as readable.
    if (e.read(text)) return r;
    r.at = std::min(e.tok_start_, text.size());
    if (e.too_deep_) r.kind = ReadProblem::Kind::TooDeep;
    else if (e.lex_failed_) r.kind = ReadProblem::Kind::Unreadable;
    else if (e.at_end()) r.kind = ReadProblem::Kind::Unfinished;
    else r.kind = ReadProblem::Kind::Misplaced;
    return r;
}

bool evaluates_nonzero(std::string_view text) {
    Val v;
    if (!engine().run(text, v)) return false;
    // Must come before truthy, which would call the empty text false.
    if (v.k == VK::Str) return true;  // a text never equals 0
    if (v.k == VK::Float) return v.f != 0.0;
    return truthy(v);
}

bool evaluates_to_one(std::string_view text) {
    Val v;
    if (!engine().run(text, v)) return false;
    switch (v.k) {
    // A big value cannot be 1, since it lies outside the 64-bit range.
    case VK::Int: return !v.big && v.i == 1;
    case VK::Bool: return v.i == 1;
    case VK::Float: return v.f == 1.0;
    case VK::Str: return false;
    }
    return false;
}

}  // namespace sheet::cond
