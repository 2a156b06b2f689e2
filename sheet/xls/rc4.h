// RC4, the stream cipher of encrypted xls workbooks. OpenSSL 3 keeps it only in its legacy
// provider, which a system need not load; it is a few lines, so it lives here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sheet::xls {

class Rc4 {
public:
    // key: 1 to 256 bytes (an empty key is taken as one zero byte).
    Rc4(const unsigned char* key, std::size_t len) noexcept;
    // XORs the next n bytes of the key stream into data.
    void apply(unsigned char* data, std::size_t n) noexcept;
    // Moves the key stream on by n bytes.
    void skip(std::size_t n) noexcept;
    // Two independent ciphers at once, each XORing its next n bytes into its data: the two
    // chains of dependent steps interleave, which a processor runs side by side.
    static void apply_pair(Rc4& a, unsigned char* da, Rc4& b, unsigned char* db, std::size_t n) noexcept;

private:
    std::uint8_t s_[256];
    std::uint8_t i_ = 0, j_ = 0;
};

}  // namespace sheet::xls
