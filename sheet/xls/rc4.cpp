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

}  // namespace sheet::xls
