// Encrypts an xlsx package as the desktop suites do with a password (agile encryption, AES-256
// in CBC mode, SHA-512 over spinCount rounds, 4096-byte segments), inside a compound document
// that holds the EncryptionInfo and EncryptedPackage streams. For tests and benchmarks that
// need an encrypted workbook with a password of their choosing, made at run time. The data
// integrity values are random bytes (this program does not check them; other programs would).
// Header only: the tests and benchmarks link libcrypto through the reader.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <string_view>

#include "sheet/crypto/primitives.h"
#include "cfb_writer.h"

namespace testsupport {

namespace encrypt_detail {

inline std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), int(n));
    return s;
}

inline std::string le32(std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// AES-256-CBC without padding, in padded with zeros to whole blocks first; or AES-256 in
// CFB mode with an 8-bit window (any length).
inline std::string aes256_cbc(std::string_view key, std::string_view iv, std::string in, bool cfb = false) {
    if (!cfb) in.resize((in.size() + 15) / 16 * 16, '\0');
    std::string out(in.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, cfb ? EVP_aes_256_cfb8() : EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline std::string base64(std::string_view in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(std::size_t(n));
    return out;
}

}  // namespace encrypt_detail

// The compound document's bytes; password in UTF-8. cfb: the chaining is CFB (8-bit) instead
// of CBC, as a description may name it.
inline std::string encrypt_package(std::string_view package, std::string_view password,
                                   std::uint32_t spin = 100000, bool cfb = false) {
    using namespace encrypt_detail;
    using sheet::crypto::HashAlg;
    const std::string key_salt = random_bytes(16), pw_salt = random_bytes(16), secret = random_bytes(32),
                      verifier = random_bytes(16);
    // The password's hash, then one key per block key.
    std::string h = sheet::crypto::digest(HashAlg::SHA512, pw_salt, sheet::crypto::utf16le(password));
    for (std::uint32_t i = 0; i < spin; ++i) h = sheet::crypto::digest(HashAlg::SHA512, le32(i), h);
    auto key_for = [&](std::string_view block) {
        return sheet::crypto::digest(HashAlg::SHA512, h, block).substr(0, 32);
    };
    const std::string enc_input =
        aes256_cbc(key_for(std::string_view("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8)), pw_salt, verifier, cfb);
    const std::string enc_value = aes256_cbc(key_for(std::string_view("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8)),
                                             pw_salt, sheet::crypto::digest(HashAlg::SHA512, verifier), cfb);
    const std::string enc_key =
        aes256_cbc(key_for(std::string_view("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8)), pw_salt, secret, cfb);
    const std::string params =
        std::string(R"( blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" )") +
        (cfb ? R"(cipherChaining="ChainingModeCFB")" : R"(cipherChaining="ChainingModeCBC")") +
        R"( hashAlgorithm="SHA512" saltSize="16" )";
    std::string info("\x04\x00\x04\x00\x40\x00\x00\x00", 8);
    info += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            "\r\n"
            R"(<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" )"
            R"(xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">)";
    info += "<keyData" + params + "saltValue=\"" + base64(key_salt) + "\"/>";
    info += "<dataIntegrity encryptedHmacKey=\"" + base64(random_bytes(64)) + "\" encryptedHmacValue=\"" +
            base64(random_bytes(64)) + "\"/>";
    info +=
        R"(<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">)";
    info += "<p:encryptedKey spinCount=\"" + std::to_string(spin) + "\"" + params + "saltValue=\"" +
            base64(pw_salt) + "\" encryptedVerifierHashInput=\"" + base64(enc_input) +
            "\" encryptedVerifierHashValue=\"" + base64(enc_value) + "\" encryptedKeyValue=\"" +
            base64(enc_key) + "\"/>";
    info += "</keyEncryptor></keyEncryptors></encryption>";

    std::string stream;
    stream.reserve(package.size() + 4096 + 8);
    const std::uint64_t size = package.size();
    stream += le32(std::uint32_t(size & 0xFFFFFFFF));
    stream += le32(std::uint32_t(size >> 32));
    for (std::size_t off = 0, seg = 0; off < package.size(); off += 4096, ++seg) {
        const std::string iv =
            sheet::crypto::digest(HashAlg::SHA512, key_salt, le32(std::uint32_t(seg))).substr(0, 16);
        stream += aes256_cbc(secret, iv, std::string(package.substr(off, 4096)), cfb);
    }

    return testsupport::cfb::write({{"EncryptionInfo", info}, {"EncryptedPackage", stream}}).bytes;
}

}  // namespace testsupport
