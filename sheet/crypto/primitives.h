// The cryptographic pieces that encrypted workbooks are made of, over OpenSSL's libcrypto:
// message digests, block ciphers decrypting without padding, and Base64 as the encryption
// descriptions write their bytes. No Qt, no exceptions out: a failure is a false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sheet::crypto {

enum class HashAlg { SHA1, SHA256, SHA384, SHA512, MD5 };

// The algorithm of a name as the encryption descriptions write it ("SHA512", "SHA-1", ...).
bool hash_by_name(std::string_view name, HashAlg& out);
std::size_t hash_size(HashAlg h);

// A digest over pieces fed one after the other; reusable after final().
class Digest {
public:
    explicit Digest(HashAlg h);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    bool ok() const noexcept { return ctx_ != nullptr; }
    std::size_t size() const noexcept { return size_; }
    void update(const void* p, std::size_t n);
    void update(std::string_view s) { update(s.data(), s.size()); }
    // Writes size() bytes to out and starts over.
    void final(unsigned char* out);
    std::string final();

private:
    void* md_ = nullptr;   // EVP_MD*
    void* ctx_ = nullptr;  // EVP_MD_CTX*
    std::size_t size_ = 0;
    bool failed_ = false;
};

std::string digest(HashAlg h, std::string_view a, std::string_view b = {});

// H0 = H(first), then H(i + H) for i = 0 .. rounds - 1 (i as four bytes, little-endian): the
// stretching of a password that the encryption descriptions ask for.
std::string iterated_digest(HashAlg h, std::string_view first, std::uint32_t rounds);

enum class CipherAlg { AES, DES, DES3, DES3_112, DESX, RC2 };
enum class Chaining { ECB, CBC, CFB };

bool cipher_by_name(std::string_view name, CipherAlg& out);
bool chaining_by_name(std::string_view name, Chaining& out);
// The cipher's block size in bytes, and whether a key of this many bits fits it.
std::size_t block_size(CipherAlg c);
bool key_bits_fit(CipherAlg c, std::uint32_t bits);

// Decrypts whole blocks with one key; the IV may change between calls (per segment).
class Decryptor {
public:
    Decryptor();
    ~Decryptor();
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;
    // False when the cipher cannot be had (not offered by this system's libcrypto) or the key
    // does not fit it; *unavailable then says which of the two.
    bool init(CipherAlg c, Chaining m, std::string_view key, bool* unavailable = nullptr);
    // in.size() a multiple of the block size (CFB: any size); iv of the block size (ignored
    // for ECB). out receives in.size() bytes. False on a failure of the library.
    bool decrypt(std::string_view iv, const unsigned char* in, std::size_t n, unsigned char* out);

private:
    void* ctx_ = nullptr;     // EVP_CIPHER_CTX*
    void* cipher_ = nullptr;  // EVP_CIPHER* (fetched)
    Chaining mode_ = Chaining::CBC;
    std::string key_;
};

// Strict Base64 (RFC 4648, padding optional, white space skipped); false on any other byte.
bool base64_decode(std::string_view in, std::string& out);

// The password as the formats hash it: UTF-16LE code units of its UTF-8 text (invalid bytes
// are taken as U+FFFD).
std::string utf16le(std::string_view utf8);

// Overwrites the bytes of a secret before it is given back to the allocator.
void wipe(std::string& s) noexcept;

}  // namespace sheet::crypto
