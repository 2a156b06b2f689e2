// An encryptor of xls workbook streams by the format's documented rules, for the tests, the
// fuzz target and the benchmark of the decryption: XOR obfuscation, RC4 (MD5 key derivation)
// and RC4 CryptoAPI (SHA-1, 40 or 128 bits). Header only; needs libcrypto (MD5, SHA-1).
// It shares with the product only RC4 itself and XOR obfuscation's key, verifier and array,
// which the corpus's real workbooks check.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sheet/xls/decrypt.h"
#include "sheet/xls/rc4.h"

namespace xlsenc {

enum class Kind { Xor, Rc4, CryptoApi40, CryptoApi128 };

struct Password {
    std::string utf8;   // as typed
    std::string utf16;  // UTF-16LE, as the RC4 kinds hash it
    std::string ansi;   // one byte per character, as XOR obfuscation takes it
};

// A password of ASCII characters.
inline Password ascii(const std::string& text) {
    Password p{text, {}, text};
    for (char c : text) {
        p.utf16 += c;
        p.utf16 += '\0';
    }
    return p;
}

inline std::string le16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string record(unsigned type, const std::string& data) {
    return le16(type) + le16(unsigned(data.size())) + data;
}

inline std::string digest(const char* name, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md || EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) std::abort();
    EVP_MD_free(md);
    return std::string(reinterpret_cast<char*>(out), len);
}

inline void rc4_apply(const std::string& key, std::string& data) {
    sheet::xls::Rc4 rc4(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    rc4.apply(reinterpret_cast<unsigned char*>(data.data()), data.size());
}

inline const std::string& salt() {
    static const std::string s = "0123456789abcdef";
    return s;
}

// The RC4 key of a 1024-byte block.
inline std::string block_key(Kind kind, const Password& pw, std::uint32_t block) {
    if (kind == Kind::Rc4) {
        const std::string h0 = digest("MD5", pw.utf16).substr(0, 5);
        std::string buf;
        for (int k = 0; k < 16; ++k) buf += h0 + salt();
        return digest("MD5", digest("MD5", buf).substr(0, 5) + le32(block));
    }
    const std::string h = digest("SHA1", digest("SHA1", salt() + pw.utf16) + le32(block));
    return kind == Kind::CryptoApi40 ? h.substr(0, 5) + std::string(11, '\0') : h.substr(0, 16);
}

// The FILEPASS record for the password. The CryptoAPI header is 40 bytes (32 and a
// provider name of 8), the verifier follows it.
inline std::string filepass(Kind kind, const Password& pw) {
    if (kind == Kind::Xor)
        return record(0x002F, le16(0) + le16(sheet::xls::xor_password_key(pw.ansi)) +
                                  le16(sheet::xls::xor_password_verifier(pw.ansi)));
    const bool md5 = kind == Kind::Rc4;
    const std::string verifier = "the verifier 16b";
    std::string v = verifier + digest(md5 ? "MD5" : "SHA1", verifier);
    rc4_apply(block_key(kind, pw, 0), v);
    if (md5) return record(0x002F, le16(1) + le16(1) + le16(1) + salt() + v);
    const std::string csp = std::string("C\0S\0P\0\0\0", 8);
    const std::string header = le32(0x24) + le32(0) + le32(0x6801) + le32(0x8004) +
                               le32(kind == Kind::CryptoApi40 ? 40 : 128) + le32(1) + le32(0) + le32(0) + csp;
    return record(0x002F, le16(1) + le16(4) + le16(2) + le32(0x24) + le32(std::uint32_t(header.size())) +
                              header + le32(16) + salt() + v.substr(0, 16) + le32(20) + v.substr(16));
}

inline bool stays_clear(unsigned type) {
    for (unsigned t : {0x0809u, 0x002Fu, 0x0194u, 0x0195u, 0x00E1u, 0x0196u, 0x0138u})
        if (type == t) return true;
    return false;
}

// Encrypts a plain stream that already holds its FILEPASS record: every record's data but
// the records that stay clear and the sheet positions of the BOUNDSHEET records.
inline std::string encrypt(Kind kind, const Password& pw, const std::string& plain) {
    std::string out = plain;
    unsigned char array[16];
    sheet::xls::xor_array(pw.ansi, array);
    std::string ks;
    std::size_t ks_block = std::string::npos;
    std::size_t pos = 0;
    while (pos + 4 <= plain.size()) {
        const unsigned type =
            static_cast<unsigned char>(plain[pos]) | (static_cast<unsigned char>(plain[pos + 1]) << 8);
        const std::size_t len =
            static_cast<unsigned char>(plain[pos + 2]) | (static_cast<unsigned char>(plain[pos + 3]) << 8);
        const std::size_t d = pos + 4;
        for (std::size_t i = d; i < std::min(d + len, plain.size()) && !stays_clear(type); ++i) {
            if (type == 0x0085 && i < d + 4) continue;  // the sheet's position
            if (kind == Kind::Xor) {
                const unsigned char x = static_cast<unsigned char>(plain[i]) ^ array[(i + len) % 16];
                out[i] = char((x >> 3) | (x << 5));  // the inverse of rotating left by 3
            } else {
                // The key stream of the byte's block, from the block's first byte.
                if (i / 1024 != ks_block) {
                    ks_block = i / 1024;
                    ks.assign(1024, '\0');
                    rc4_apply(block_key(kind, pw, std::uint32_t(ks_block)), ks);
                }
                out[i] = char(plain[i] ^ ks[i % 1024]);
            }
        }
        pos = d + len;
    }
    return out;
}

}  // namespace xlsenc
