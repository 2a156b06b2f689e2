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

// Four ciphers side by side, each keyed afresh and run from the start of its key stream, as
// the blocks of a workbook stream are: the four chains of dependent steps interleave, sharing
// one position counter, their states in one array.
class Rc4x4 {
public:
    // keys[k]: cipher k's key, len bytes (1 to 256; none is taken as one zero byte).
    Rc4x4(const unsigned char* const keys[4], std::size_t len) noexcept;
    ~Rc4x4();  // wipes the states
    Rc4x4(const Rc4x4&) = delete;
    Rc4x4& operator=(const Rc4x4&) = delete;
    // Cipher k XORs its next n bytes into those at in + k * stride, putting them at
    // out + k * stride; in and out are apart (no byte of one lies in the other).
    void apply(const unsigned char* in, unsigned char* out, std::size_t stride, std::size_t n) noexcept;

private:
    alignas(64) std::uint8_t s_[4][256];
    unsigned i_ = 0;
    unsigned j_[4] = {};
};

}  // namespace sheet::xls
