#include "sheet/xls/rc4.h"

#include <utility>

namespace sheet::xls {

Rc4::Rc4(const unsigned char* key, std::size_t len) noexcept {
    static const unsigned char kZero = 0;
    if (len == 0) {
        key = &kZero;
        len = 1;
    }
    if (len > 256) len = 256;
    for (int k = 0; k < 256; ++k) s_[k] = std::uint8_t(k);
    std::uint8_t j = 0;
    std::size_t at = 0;
    for (int k = 0; k < 256; ++k) {
        j = std::uint8_t(j + s_[k] + key[at]);
        std::swap(s_[k], s_[j]);
        if (++at == len) at = 0;
    }
}

void Rc4::apply(unsigned char* data, std::size_t n) noexcept {
    std::uint8_t i = i_, j = j_;
    for (std::size_t k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        const std::uint8_t a = s_[i];
        j = std::uint8_t(j + a);
        const std::uint8_t b = s_[j];
        s_[i] = b;
        s_[j] = a;
        data[k] ^= s_[std::uint8_t(a + b)];
    }
    i_ = i;
    j_ = j;
}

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

}  // namespace sheet::xls
