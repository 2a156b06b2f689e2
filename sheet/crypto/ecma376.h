// Encrypted xlsx workbooks: a compound document holding an EncryptionInfo stream (how the
// package was encrypted, and a verifier of the password) and an EncryptedPackage stream (the
// zip package, encrypted). Two kinds are read: standard encryption (a binary description,
// AES in ECB mode, the key from SHA-1 over 50,000 rounds) and agile encryption (an XML
// description: the cipher, its chaining, the hash and its rounds are named there; the data
// in 4096-byte segments, each with an IV of its own). Everything happens in memory: the
// decrypted package is never written anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/crypto/primitives.h"
#include "sheet/format.h"
#include "sheet/workbook.h"

namespace sheet::crypto {

// The password that the desktop suites encrypt with when a workbook's structure alone is
// protected: such a workbook opens without a question.
inline constexpr std::string_view kDefaultPassword = "VelvetSweatshop";

// The most rounds of hashing a description may ask for. Writers use 100,000; a description
// asking for more than ten times that is taken for damaged, not waited for.
inline constexpr std::uint32_t kMaxSpinCount = 1'000'000;

enum class Status {
    Ok,
    WrongPassword,  // the verifier does not match: another password is needed
    Damaged,        // the description or the package is broken
    Unsupported,    // a kind of encryption or a cipher this program cannot decrypt
};

struct EncryptionInfo {
    bool agile = false;
    // Standard encryption: AES with the key size, SHA-1; the verifier.
    // Agile encryption: the package's cipher (key_data_*) and the password key encryptor.
    CipherAlg cipher = CipherAlg::AES;
    Chaining chaining = Chaining::ECB;
    HashAlg hash = HashAlg::SHA1;
    std::uint32_t key_bits = 128;
    std::uint32_t block = 16;
    std::string salt;  // the package's salt (agile: keyData's)
    // The password key encryptor (agile); standard encryption's verifier uses salt above.
    CipherAlg pw_cipher = CipherAlg::AES;
    Chaining pw_chaining = Chaining::CBC;
    HashAlg pw_hash = HashAlg::SHA1;
    std::uint32_t pw_key_bits = 128;
    std::uint32_t pw_block = 16;
    std::uint32_t spin_count = 50000;
    std::string pw_salt;
    std::string verifier_input;  // encrypted verifier (hash input)
    std::string verifier_hash;   // encrypted verifier hash
    std::string encrypted_key;   // agile: the package key, encrypted with the password's key
};

// Reads the description; detail says what is wrong when the status is not Ok.
Status parse_encryption_info(std::string_view stream, EncryptionInfo& info, std::string& detail);

// The package key for a password (UTF-8), once the verifier has accepted it.
Status package_key(const EncryptionInfo& info, std::string_view password, std::string& key,
                   std::string& detail);

// Decrypts the EncryptedPackage stream (its 8-byte size, then the encrypted data) into the
// package bytes, cut to the size it states.
Status decrypt_package(const EncryptionInfo& info, std::string_view key, std::string_view stream,
                       std::string& package, std::string& detail);

// All of it: opt.password when given, and the default password; the decrypted package
// is read as an xlsx workbook. A password that fits neither gives PasswordProtected.
OpenResult open_encrypted_package(std::string_view info_stream, std::string_view package_stream,
                                  const OpenOptions& opt);

}  // namespace sheet::crypto
