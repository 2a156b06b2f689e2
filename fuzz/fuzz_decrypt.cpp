// The decryption of encrypted workbooks, given arbitrary bytes: two bytes (little-endian) giving
// the length of an EncryptionInfo stream, that stream, then an EncryptedPackage stream. The
// description is parsed, a password tried against it, and the package decrypted with a key
// of the size the description asks for and read as a workbook: a value or a failure, never a
// crash, a hang or unbounded memory. The rounds of hashing are cut to a few here (the reader
// allows up to a million, which would make every run slow without reaching new code).
// Seeds: the corpus' encrypted workbooks in this layout (scripts/make_decrypt_seeds.py).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/crypto/ecma376.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace crypto = sheet::crypto;
    if (size < 2) return 0;
    const std::size_t n = std::min<std::size_t>(size - 2, std::size_t(data[0]) | (std::size_t(data[1]) << 8));
    const std::string_view info_stream(reinterpret_cast<const char*>(data + 2), n);
    const std::string_view package_stream(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
    crypto::EncryptionInfo info;
    std::string detail;
    if (crypto::parse_encryption_info(info_stream, info, detail) != crypto::Status::Ok) return 0;
    info.spin_count = std::min<std::uint32_t>(info.spin_count, 3);
    std::string key;
    if (crypto::package_key(info, "password", key, detail) != crypto::Status::Ok)
        key.assign(info.key_bits / 8, '\x5A');
    std::string package;
    if (crypto::decrypt_package(info, key, package_stream, package, detail) == crypto::Status::Ok) {
        const sheet::OpenResult r = sheet::open_xlsx_memory(package, {});
        (void)r;
    }
    return 0;
}
