/*
 * Turns a key into a shuffled table of the 256 byte values, then draws key stream bytes from it
 * and XORs them into data, so the same operation encrypts and decrypts. The single cipher works in
 * place and can be run alone, moved on without data, or stepped together with a second one. The
 * four-lane version keys its ciphers together and writes to a separate output. Both keep their
 * table and indices between calls, so a call goes on where the last one stopped and the order of
 * calls matters.
 */
#include "sheet/xls/rc4.h"

#include <cstring>
#include <utility>

namespace sheet::xls {

Rc4::Rc4(const unsigned char* key, std::size_t len) noexcept {
    static const unsigned char kZero = 0;
    // Without this, the loop below would read past an empty key, and the wrap test would never
    // match a length of zero.
    if (len == 0) {
        key = &kZero;
        len = 1;
    }
    // The schedule has 256 rounds with one key byte each, so bytes beyond the 256th could have no
    // effect.
    if (len > 256) len = 256;
    for (int k = 0; k < 256; ++k) s_[k] = std::uint8_t(k);
    std::uint8_t j = 0;
    std::size_t at = 0;
    for (int k = 0; k < 256; ++k) {
        // The sum wraps modulo 256. With the key bytes 1, 2: round 0 gives j = 1 and swaps entries
        // 0 and 1; round 1 gives j = 1 + 0 + 2 = 3 and swaps entries 1 and 3; round 2 starts the
        // key again.
        j = std::uint8_t(j + s_[k] + key[at]);
        std::swap(s_[k], s_[j]);
        if (++at == len) at = 0;
    }
}

void Rc4::apply(unsigned char* data, std::size_t n) noexcept {
    // The indices are worked on as locals and stored back after the loop, since a write through
    // data could otherwise alias the members.
    std::uint8_t i = i_, j = j_;
    for (std::size_t k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint8_t a = s_[i];
        j = std::uint8_t(j + a);
        const std::uint8_t b = s_[j];
        s_[i] = b;
        s_[j] = a;
        // Looked up after the swap, as the cipher requires. The index wraps too: a = 200 and b =
        // 100 pick entry 44.
        data[k] ^= s_[std::uint8_t(a + b)];
    }
    i_ = i;
    j_ = j;
}

// Takes the same steps as apply without the output lookup. Each step depends on the table the
// previous one left, so there is no shortcut and the cost grows with n.
void Rc4::skip(std::size_t n) noexcept {
    std::uint8_t i = i_, j = j_;
    for (std::size_t k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint8_t a = s_[i];
        j = std::uint8_t(j + a);
        s_[i] = s_[j];
        s_[j] = a;
    }
    i_ = i;
    j_ = j;
}

// The ciphers must be two different objects: the steps are interleaved, and a shared table would
// be corrupted. Each keeps its own i, so they may stand at different positions.
void Rc4::apply_pair(Rc4& a, unsigned char* da, Rc4& b, unsigned char* db, std::size_t n) noexcept {
    std::uint8_t ia = a.i_, ja = a.j_, ib = b.i_, jb = b.j_;
    std::uint8_t* sa = a.s_;
    std::uint8_t* sb = b.s_;
    for (std::size_t k = 0; k < n; ++k) {
        ia = std::uint8_t(ia + 1);
        ib = std::uint8_t(ib + 1);
        const std::uint8_t xa = sa[ia], xb = sb[ib];
        ja = std::uint8_t(ja + xa);
        jb = std::uint8_t(jb + xb);
        const std::uint8_t ya = sa[ja], yb = sb[jb];
        sa[ia] = ya;
        sb[ib] = yb;
        sa[ja] = xa;
        sb[jb] = xb;
        da[k] ^= sa[std::uint8_t(xa + ya)];
        db[k] ^= sb[std::uint8_t(xb + yb)];
    }
    a.i_ = ia;
    a.j_ = ja;
    b.i_ = ib;
    b.j_ = jb;
}

// Each lane's step as the single cipher's, the lanes written out one after the other so that
// every index stays in a register.
Rc4x4::Rc4x4(const unsigned char* const keys[4], std::size_t len) noexcept {
    static const unsigned char kZero = 0;
    const unsigned char* k0 = keys[0];
    const unsigned char* k1 = keys[1];
    const unsigned char* k2 = keys[2];
    const unsigned char* k3 = keys[3];
    if (len == 0) {
        // The lanes then share one key and produce identical key streams.
        k0 = k1 = k2 = k3 = &kZero;
        len = 1;
    }
    if (len > 256) len = 256;
    for (int k = 0; k < 256; ++k) s_[0][k] = std::uint8_t(k);
    std::memcpy(s_[1], s_[0], 256);
    std::memcpy(s_[2], s_[0], 256);
    std::memcpy(s_[3], s_[0], 256);
    std::uint8_t* const s0 = s_[0];
    std::uint8_t* const s1 = s_[1];
    std::uint8_t* const s2 = s_[2];
    std::uint8_t* const s3 = s_[3];
    unsigned j0 = 0, j1 = 0, j2 = 0, j3 = 0;
    std::size_t at = 0;
    for (unsigned k = 0; k < 256; ++k) {
        // The old entry is saved before the swap. Where j equals k, both stores put the same value
        // back.
        const unsigned a0 = s0[k], a1 = s1[k], a2 = s2[k], a3 = s3[k];
        j0 = (j0 + a0 + k0[at]) & 0xFF;
        s0[k] = s0[j0];
        s0[j0] = std::uint8_t(a0);
        j1 = (j1 + a1 + k1[at]) & 0xFF;
        s1[k] = s1[j1];
        s1[j1] = std::uint8_t(a1);
        j2 = (j2 + a2 + k2[at]) & 0xFF;
        s2[k] = s2[j2];
        s2[j2] = std::uint8_t(a2);
        j3 = (j3 + a3 + k3[at]) & 0xFF;
        s3[k] = s3[j3];
        s3[j3] = std::uint8_t(a3);
        if (++at == len) at = 0;
    }
}

Rc4x4::~Rc4x4() {
    // Through a volatile pointer, so that the compiler keeps the stores.
    volatile std::uint64_t* p = reinterpret_cast<volatile std::uint64_t*>(&s_[0][0]);
    // The table's 4 * 256 bytes are cleared as 128 words of 8 bytes; its 64-byte alignment suits
    // them.
    for (std::size_t k = 0; k < sizeof s_ / 8; ++k) p[k] = 0;
}

namespace {

// The four lanes' states and data never overlap: said so, the compiler may start one lane's
// loads before another lane's stores.
void apply4(std::uint8_t* __restrict s0, std::uint8_t* __restrict s1, std::uint8_t* __restrict s2,
            std::uint8_t* __restrict s3, const unsigned char* __restrict in, unsigned char* __restrict d0,
            unsigned char* __restrict d1, unsigned char* __restrict d2, unsigned char* __restrict d3,
            std::size_t stride, std::size_t n, unsigned& i_, unsigned* j_) noexcept {
    const unsigned char* const e0 = in;
    const unsigned char* const e1 = in + stride;
    const unsigned char* const e2 = in + 2 * stride;
    const unsigned char* const e3 = in + 3 * stride;
    // One i serves the four lanes because they start together and advance by the same n; each j
    // depends on its lane's key. Being wider than a byte, they are masked with 0xFF where the
    // single cipher relies on wrapping.
    unsigned i = i_, j0 = j_[0], j1 = j_[1], j2 = j_[2], j3 = j_[3];
    for (std::size_t k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        const unsigned a0 = s0[i];
        j0 = (j0 + a0) & 0xFF;
        const unsigned b0 = s0[j0];
        s0[i] = std::uint8_t(b0);
        s0[j0] = std::uint8_t(a0);
        d0[k] = std::uint8_t(e0[k] ^ s0[(a0 + b0) & 0xFF]);
        const unsigned a1 = s1[i];
        j1 = (j1 + a1) & 0xFF;
        const unsigned b1 = s1[j1];
        s1[i] = std::uint8_t(b1);
        s1[j1] = std::uint8_t(a1);
        d1[k] = std::uint8_t(e1[k] ^ s1[(a1 + b1) & 0xFF]);
        const unsigned a2 = s2[i];
        j2 = (j2 + a2) & 0xFF;
        const unsigned b2 = s2[j2];
        s2[i] = std::uint8_t(b2);
        s2[j2] = std::uint8_t(a2);
        d2[k] = std::uint8_t(e2[k] ^ s2[(a2 + b2) & 0xFF]);
        const unsigned a3 = s3[i];
        j3 = (j3 + a3) & 0xFF;
        const unsigned b3 = s3[j3];
        s3[i] = std::uint8_t(b3);
        s3[j3] = std::uint8_t(a3);
        d3[k] = std::uint8_t(e3[k] ^ s3[(a3 + b3) & 0xFF]);
    }
    i_ = i;
    j_[0] = j0, j_[1] = j1, j_[2] = j2, j_[3] = j3;
}

}  // namespace

void Rc4x4::apply(const unsigned char* in, unsigned char* out, std::size_t stride, std::size_t n) noexcept {
    // The stride must be at least n when n is not zero, or one lane's output would run into the
    // next. With a stride of 1024, lane 2 reads from in + 2048 and writes from out + 2048.
    apply4(s_[0], s_[1], s_[2], s_[3], in, out, out + stride, out + 2 * stride, out + 3 * stride, stride, n,
           i_, j_);
}

}  // namespace sheet::xls
