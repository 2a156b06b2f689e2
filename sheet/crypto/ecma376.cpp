/*
 * Opens an encrypted Office package: it reads the encryption description, turns a password into
 * the package key, decrypts the package in memory and passes it to the xlsx reader. open_package
 * runs these stages in order, and an EncryptionInfo carries what the description says from one to
 * the next. The description is either a binary record ("standard") or XML ("agile"); info.agile
 * records which, and package_key and decrypt_package branch on it. The stages report a Status with
 * a detail text, which open_package turns into an OpenResult. WrongPassword is the one status that
 * leads to a second try, with the default password.
 */
#include "sheet/crypto/ecma376.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sheet::crypto {

namespace {

// Reads a little-endian number byte by byte, so neither alignment nor the machine's byte order
// matters. There is no range check: the caller must know that at + 4 bytes exist.
std::uint32_t u32(std::string_view s, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::string le32(std::uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    return std::string(b, 4);
}

// A key or an IV cut to the length, or filled up with 0x36 bytes to it.
std::string fit(std::string s, std::size_t n) {
    // A 20-byte SHA-1 digest fitted to a 32-byte key gets 12 bytes of 0x36 at its end; a 64-byte
    // digest is cut to its first 32.
    s.resize(n, char(0x36));
    return s;
}

// ---- standard encryption ------------------------------------------------------------------

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagExternal = 0x10;
constexpr std::uint32_t kFlagAes = 0x20;

// s is the whole stream, version included, so the offsets count from its first byte and the header
// begins at 12.
Status parse_standard(std::string_view s, EncryptionInfo& info, std::string& detail) {
    // Version (4), flags (4), header size (4), the header, then the verifier.
    if (s.size() < 12) return detail = "EncryptionInfo too short", Status::Damaged;
    const std::uint32_t header_size = u32(s, 8);
    // The lower bound covers the fixed fields read below, the last of which ends at byte 20.
    // s.size() - 12 cannot wrap, because shorter streams were refused above.
    if (header_size < 32 || header_size > s.size() - 12)
        return detail = "EncryptionHeader size", Status::Damaged;
    const std::string_view h = s.substr(12, header_size);
    const std::uint32_t flags = u32(h, 0), alg = u32(h, 8), alg_hash = u32(h, 12), key_bits = u32(h, 16);
    if (flags & kFlagExternal) return detail = "extensible encryption", Status::Unsupported;
    if (!(flags & kFlagCryptoApi) || !(flags & kFlagAes))
        return detail = "standard encryption without AES", Status::Unsupported;
    std::uint32_t bits = 0;
    // The algorithm number fixes the key size. With 0 the header's own key size is taken, or 128
    // if that is 0 too.
    switch (alg) {
    case 0: bits = key_bits ? key_bits : 128; break;
    case 0x660E: bits = 128; break;
    case 0x660F: bits = 192; break;
    case 0x6610: bits = 256; break;
    default: return detail = "standard encryption algorithm " + std::to_string(alg), Status::Unsupported;
    }
    // A key size of 0 counts as not given. One that is given has to agree: algorithm 0x660E with
    // 256 bits is refused, as 128 was expected.
    if ((key_bits != 0 && key_bits != bits) || !key_bits_fit(CipherAlg::AES, bits))
        return detail = "key size " + std::to_string(key_bits), Status::Damaged;
    if (alg_hash != 0 && alg_hash != 0x8004)
        return detail = "hash algorithm " + std::to_string(alg_hash), Status::Unsupported;
    // Verifier: salt size (4, always 16), salt, encrypted verifier (16), verifier hash size (4),
    // encrypted verifier hash (32: SHA-1's 20 bytes in two AES blocks).
    const std::string_view v = s.substr(12 + header_size);
    // The parts follow each other at bytes 0 (salt size), 4 (salt), 20 (verifier), 36 (hash size)
    // and 40 (hash), 72 bytes in all. The copies below use the same offsets.
    if (v.size() < 4 + 16 + 16 + 4 + 32 || u32(v, 0) != 16 || u32(v, 36) != 20)
        return detail = "EncryptionVerifier", Status::Damaged;
    info = EncryptionInfo{};
    info.agile = false;
    info.cipher = info.pw_cipher = CipherAlg::AES;
    info.chaining = info.pw_chaining = Chaining::ECB;
    info.hash = info.pw_hash = HashAlg::SHA1;
    info.key_bits = info.pw_key_bits = bits;
    info.block = info.pw_block = 16;
    // The standard record has no field for the number of rounds, so it is set here for
    // package_key.
    info.spin_count = 50000;
    info.salt.assign(v.substr(4, 16));
    // There is one salt in this form. package_key reads it from pw_salt, so both fields are
    // filled.
    info.pw_salt = info.salt;
    info.verifier_input.assign(v.substr(20, 16));
    info.verifier_hash.assign(v.substr(40, 32));
    return Status::Ok;
}

// The standard key: the password hash with block 0, stretched to the key size as CryptoAPI's
// CryptDeriveKey does.
std::string standard_key(const EncryptionInfo& info, const std::string& hash) {
    const std::string final_hash = digest(HashAlg::SHA1, hash, le32(0));
    // Two blocks of SHA-1's 64-byte block size. The 20 bytes of the hash are XORed onto the front
    // of each, and the other 44 keep their filler.
    std::string b1(64, char(0x36)), b2(64, char(0x5C));
    for (std::size_t i = 0; i < final_hash.size(); ++i) {
        b1[i] = char(b1[i] ^ final_hash[i]);
        b2[i] = char(b2[i] ^ final_hash[i]);
    }
    std::string x = digest(HashAlg::SHA1, b1) + digest(HashAlg::SHA1, b2);
    // The two digests together give 40 bytes. A 128-bit key takes the first 16 and a 256-bit key
    // the first 32, so the cut never has to add bytes.
    x.resize(info.key_bits / 8);
    return x;
}

// ---- agile encryption ---------------------------------------------------------------------

constexpr std::string_view kNsEncryption = "http://schemas.microsoft.com/office/2006/encryption";
constexpr std::string_view kNsPassword = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// The limit also keeps the size within an int, which XML_Parse takes.
constexpr std::size_t kMaxXml = 1 << 20;  // a description is a few kilobytes
constexpr std::uint32_t kMaxSalt = 65536;

// State shared by the expat handlers, which receive nothing but a pointer to it. key_data and
// encrypted_key record that the element was met, so a second one is ignored, and
// in_password_encryptor is true while inside a keyEncryptor for passwords.
struct AgileParse {
    XML_Parser parser = nullptr;
    EncryptionInfo* info = nullptr;
    Status status = Status::Ok;
    std::string detail;
    bool key_data = false, encrypted_key = false;
    bool in_password_encryptor = false;
    int depth = 0;

    void fail(Status s, std::string why) {
        // The first failure is kept. expat may still call some handlers after a stop, and what
        // they report must not replace the real cause.
        if (status == Status::Ok) {
            status = s;
            detail = std::move(why);
        }
        XML_StopParser(parser, XML_FALSE);
    }
};

// expat passes attributes as name and value in turn, ended by a null pointer. An absent attribute
// gives null. The value belongs to expat and lasts only for the handler call, so callers decode or
// copy it at once.
const char* attr(const char** a, std::string_view name) {
    for (; a && a[0]; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

// Accepts decimal digits only: no sign, no space, no empty text. The limit is tested after each
// digit, so v cannot wrap: 4294967295 passes and 4294967296 is refused. On failure `out` is left
// as it was.
bool number(const char* s, std::uint32_t& out) {
    if (!s || !*s) return false;
    std::uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + std::uint64_t(*s - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    out = std::uint32_t(v);
    return true;
}

// The attributes that keyData and encryptedKey share: the cipher, its chaining, the hash and
// the salt.
bool cipher_params(AgileParse& p, const char** a, CipherAlg& cipher, Chaining& chaining, HashAlg& hash,
                   std::uint32_t& key_bits, std::uint32_t& block, std::string& salt, const char* what) {
    std::uint32_t salt_size = 0, hash_size_attr = 0;
    const char* c = attr(a, "cipherAlgorithm");
    const char* m = attr(a, "cipherChaining");
    const char* h = attr(a, "hashAlgorithm");
    // A missing or malformed attribute means a damaged file, whereas a well-formed name that is
    // not known, below, means an unsupported one. The outputs may be partly filled on failure, so
    // the status decides whether info can be used.
    if (!number(attr(a, "saltSize"), salt_size) || !number(attr(a, "blockSize"), block) ||
        !number(attr(a, "keyBits"), key_bits) || !number(attr(a, "hashSize"), hash_size_attr) || !c || !m ||
        !h)
        return p.fail(Status::Damaged, std::string(what) + ": attributes"), false;
    if (!cipher_by_name(c, cipher))
        return p.fail(Status::Unsupported, std::string(what) + ": cipher " + c), false;
    if (!chaining_by_name(m, chaining))
        return p.fail(Status::Unsupported, std::string(what) + ": chaining " + m), false;
    if (!hash_by_name(h, hash)) return p.fail(Status::Unsupported, std::string(what) + ": hash " + h), false;
    // The sizes stated in the file must match those of the named algorithms, so later code can
    // work from either.
    if (hash_size_attr != hash_size(hash) || block != block_size(cipher) || !key_bits_fit(cipher, key_bits))
        return p.fail(Status::Damaged, std::string(what) + ": sizes"), false;
    // A missing saltValue is read as empty text. That cannot pass, because salt_size must be above
    // 0 and equal to the decoded length.
    if (!base64_decode(attr(a, "saltValue") ? attr(a, "saltValue") : "", salt) || salt_size == 0 ||
        salt_size > kMaxSalt || salt.size() != salt_size)
        return p.fail(Status::Damaged, std::string(what) + ": salt"), false;
    return true;
}

// Needs pw_chaining and pw_block, so cipher_params must have run for this element. `least` is the
// number of bytes package_key will use. Except in CFB mode, the data must also be whole blocks.
bool encrypted_value(AgileParse& p, const char** a, const char* name, std::string& out, std::size_t least) {
    const char* v = attr(a, name);
    const bool cfb = p.info->pw_chaining == Chaining::CFB;
    if (!v || !base64_decode(v, out) || out.size() < least || (!cfb && out.size() % p.info->pw_block != 0))
        return p.fail(Status::Damaged, std::string("encryptedKey: ") + name), false;
    return true;
}

void XMLCALL on_start(void* data, const char* name, const char** a) {
    auto& p = *static_cast<AgileParse*>(data);
    if (++p.depth > 16) return p.fail(Status::Damaged, "EncryptionInfo nested too deep");
    const std::string_view n(name);
    // The parser was created with '|' as separator, so a name arrives as namespace|local.
    // Comparing the namespace itself makes the prefix used in the file irrelevant.
    const std::size_t bar = n.rfind('|');
    const std::string_view ns = bar == std::string_view::npos ? std::string_view() : n.substr(0, bar);
    const std::string_view local = bar == std::string_view::npos ? n : n.substr(bar + 1);
    EncryptionInfo& info = *p.info;
    if (ns == kNsEncryption && local == "keyData" && !p.key_data) {
        p.key_data = true;
        cipher_params(p, a, info.cipher, info.chaining, info.hash, info.key_bits, info.block, info.salt,
                      "keyData");
    } else if (ns == kNsEncryption && local == "keyEncryptor") {
        const char* uri = attr(a, "uri");
        // Key encryptors of other kinds leave the flag false, and what they contain is passed
        // over.
        p.in_password_encryptor = uri && kNsPassword == uri;
    } else if (ns == kNsPassword && local == "encryptedKey" && p.in_password_encryptor && !p.encrypted_key) {
        p.encrypted_key = true;
        if (!cipher_params(p, a, info.pw_cipher, info.pw_chaining, info.pw_hash, info.pw_key_bits,
                           info.pw_block, info.pw_salt, "encryptedKey"))
            return;
        // The file chooses the number of hash rounds, so the upper limit bounds the time one
        // password check can take.
        if (!number(attr(a, "spinCount"), info.spin_count) || info.spin_count > kMaxSpinCount)
            return p.fail(Status::Damaged, "encryptedKey: spinCount");
        // The order matters: cipher_params has set the password salt, hash and block size used
        // here. The least length of encryptedKeyValue comes from keyData's key size, since it is
        // the package key that is wrapped; package_key tests the length again after decryption.
        if (!encrypted_value(p, a, "encryptedVerifierHashInput", info.verifier_input, info.pw_salt.size()) ||
            !encrypted_value(p, a, "encryptedVerifierHashValue", info.verifier_hash,
                             hash_size(info.pw_hash)) ||
            !encrypted_value(p, a, "encryptedKeyValue", info.encrypted_key, info.key_bits / 8))
            return;
    }
}

void XMLCALL on_end(void* data, const char* name) {
    auto& p = *static_cast<AgileParse*>(data);
    --p.depth;
    const std::string_view n(name);
    // 13 is the length of "|keyEncryptor", separator included.
    if (n.size() > 13 && n.substr(n.size() - 13) == "|keyEncryptor") p.in_password_encryptor = false;
}

// A description that declares a document type could declare entities: refused.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<AgileParse*>(data)->fail(Status::Damaged, "EncryptionInfo declares a document type");
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<AgileParse*>(data)->fail(Status::Damaged, "EncryptionInfo declares an entity");
}

Status parse_agile(std::string_view xml, EncryptionInfo& info, std::string& detail) {
    // A stream padded with zero bytes after its description (as some writers leave one).
    while (!xml.empty() && xml.back() == '\0') xml.remove_suffix(1);
    if (xml.size() > kMaxXml) return detail = "EncryptionInfo too large", Status::Damaged;
    info = EncryptionInfo{};
    info.agile = true;
    AgileParse p;
    p.info = &info;
    p.parser = XML_ParserCreateNS(nullptr, '|');
    if (!p.parser) return detail = "out of memory", Status::Damaged;
    XML_SetUserData(p.parser, &p);
    XML_SetElementHandler(p.parser, on_start, on_end);
    XML_SetStartDoctypeDeclHandler(p.parser, on_doctype);
    XML_SetEntityDeclHandler(p.parser, on_entity);
    XML_SetParamEntityParsing(p.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole description goes in as one final piece, so a document that breaks off early is an
    // error too.
    const XML_Status st = XML_Parse(p.parser, xml.data(), int(xml.size()), XML_TRUE);
    // A stop from fail() also makes XML_Parse return an error. The status is then already set, and
    // its more exact reason is kept.
    if (st != XML_STATUS_OK && p.status == Status::Ok) {
        p.status = Status::Damaged;
        p.detail = std::string("EncryptionInfo: ") + XML_ErrorString(XML_GetErrorCode(p.parser));
    }
    // The error text has been copied by now. No return lies between creating the parser and this
    // line, so it is freed on each path.
    XML_ParserFree(p.parser);
    // Without keyData the description is incomplete. Without a password encryptor it may still be
    // valid, with the key protected in some other way, hence Unsupported and not Damaged.
    if (p.status == Status::Ok && !p.key_data)
        p.status = Status::Damaged, p.detail = "EncryptionInfo without keyData";
    if (p.status == Status::Ok && !p.encrypted_key)
        p.status = Status::Unsupported, p.detail = "EncryptionInfo without a password key encryptor";
    detail = p.detail;
    return p.status;
}

// The password's hash after the description's rounds: H0 = H(salt + password), then
// H(i + H) for every round i.
std::string iterated_hash(HashAlg alg, std::string_view salt, std::string_view password,
                          std::uint32_t rounds) {
    std::string first(salt);
    first += utf16le(password);
    std::string out = iterated_digest(alg, first, rounds);
    // The buffer holds the password in plain form and is cleared as soon as the digest is made.
    wipe(first);
    return out;
}

// Each of these three is hashed after the same password hash in package_key, which gives a
// separate key for each of the encrypted values.
constexpr std::string_view kBlockVerifierInput("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8);
constexpr std::string_view kBlockVerifierValue("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8);
constexpr std::string_view kBlockKey("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8);

bool decrypt_with(CipherAlg c, Chaining m, std::string_view key, std::string_view iv, std::string_view in,
                  std::string& out, bool& unavailable) {
    // The output is as long as the input, with any padding still in it, so callers cut it to the
    // length they need. After a false result, `unavailable` tells a cipher the system lacks from
    // other failures.
    Decryptor dec;
    if (!dec.init(c, m, key, &unavailable)) return false;
    out.assign(in.size(), '\0');
    return dec.decrypt(iv, reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                       reinterpret_cast<unsigned char*>(out.data()));
}

// Looks at all bytes even after a difference, so the time taken does not show how many leading
// bytes agree. Only the lengths are compared with an early return.
bool equal_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

}  // namespace

Status parse_encryption_info(std::string_view s, EncryptionInfo& info, std::string& detail) {
    if (s.size() < 8) return detail = "EncryptionInfo too short", Status::Damaged;
    // The stream starts with two little-endian 16-bit numbers. 4.4 is the XML form, whose text
    // starts at byte 8; 2.2, 3.2 and 4.2 are the binary form, which gets the whole stream because
    // its offsets count from the start.
    const unsigned major = static_cast<unsigned char>(s[0]) | (static_cast<unsigned char>(s[1]) << 8);
    const unsigned minor = static_cast<unsigned char>(s[2]) | (static_cast<unsigned char>(s[3]) << 8);
    if (major == 4 && minor == 4) return parse_agile(s.substr(8), info, detail);
    if ((major == 2 || major == 3 || major == 4) && minor == 2) return parse_standard(s, info, detail);
    detail = "EncryptionInfo version " + std::to_string(major) + "." + std::to_string(minor);
    // 3.3 and 4.3 are known versions that are not read here; other numbers are taken as damage.
    return (major == 3 || major == 4) && minor == 3 ? Status::Unsupported : Status::Damaged;
}

Status package_key(const EncryptionInfo& info, std::string_view password, std::string& key,
                   std::string& detail) {
    // key stays empty unless the result is Ok.
    key.clear();
    std::string hash = iterated_hash(info.pw_hash, info.pw_salt, password, info.spin_count);
    bool unavailable = false;
    std::string input, value;
    // A verifier that does not match changes nothing below, so this value is what remains for a
    // wrong password.
    Status result = Status::WrongPassword;
    if (!info.agile) {
        std::string k = standard_key(info, hash);
        if (decrypt_with(CipherAlg::AES, Chaining::ECB, k, {}, info.verifier_input, input, unavailable) &&
            decrypt_with(CipherAlg::AES, Chaining::ECB, k, {}, info.verifier_hash, value, unavailable)) {
            // The password is right when the hash of the decrypted verifier equals the decrypted
            // hash. Of its 32 bytes only the first 20 are the SHA-1 digest; the rest fills the
            // last block. The key that opened the verifier is itself the package key.
            if (equal_secret(digest(HashAlg::SHA1, input), std::string_view(value).substr(0, 20))) {
                key = std::move(k);
                result = Status::Ok;
            }
        } else {
            detail = "AES not available";
            result = Status::Unsupported;
        }
        wipe(k);
    } else {
        const std::size_t key_len = info.pw_key_bits / 8;
        // All three values are decrypted with the same IV, the password salt fitted to one block.
        // A 16-byte salt with a 16-byte block is used unchanged.
        const std::string iv = fit(info.pw_salt, info.pw_block);
        std::string k1 = fit(digest(info.pw_hash, hash, kBlockVerifierInput), key_len);
        std::string k2 = fit(digest(info.pw_hash, hash, kBlockVerifierValue), key_len);
        std::string k3 = fit(digest(info.pw_hash, hash, kBlockKey), key_len);
        std::string secret;
        if (decrypt_with(info.pw_cipher, info.pw_chaining, k1, iv, info.verifier_input, input, unavailable) &&
            decrypt_with(info.pw_cipher, info.pw_chaining, k2, iv, info.verifier_hash, value, unavailable)) {
            const std::size_t hs = hash_size(info.pw_hash);
            // Only the first salt-size bytes were hashed; what follows in the last block is
            // padding. encrypted_value has made sure that many bytes exist.
            const std::string computed =
                digest(info.pw_hash, std::string_view(input).substr(0, info.pw_salt.size()));
            if (value.size() >= hs && equal_secret(computed, std::string_view(value).substr(0, hs))) {
                // The package key is unwrapped only once the password is proven, so a failure here
                // means damage, not a wrong password. Its length follows keyData's key_bits, which
                // may differ from the pw_key_bits of the keys that wrap it.
                if (decrypt_with(info.pw_cipher, info.pw_chaining, k3, iv, info.encrypted_key, secret,
                                 unavailable) &&
                    secret.size() >= info.key_bits / 8) {
                    key = secret.substr(0, info.key_bits / 8);
                    result = Status::Ok;
                } else {
                    detail = "encryptedKeyValue";
                    result = Status::Damaged;
                }
            }
        } else {
            detail = unavailable ? "cipher not offered by this system's libcrypto" : "key encryptor";
            result = unavailable ? Status::Unsupported : Status::Damaged;
        }
        wipe(k1);
        wipe(k2);
        wipe(k3);
        wipe(secret);
    }
    // Both branches come together here instead of returning early, so the hash and the decrypted
    // verifier are cleared whatever the result.
    wipe(hash);
    wipe(input);
    wipe(value);
    return result;
}

Status decrypt_package(const EncryptionInfo& info, std::string_view key, std::string_view stream,
                       std::string& package, std::string& detail) {
    package.clear();
    // The first 8 bytes are the length of the plain package, little-endian, not encrypted; the
    // data follows.
    if (stream.size() < 8) return detail = "EncryptedPackage too short", Status::Damaged;
    const std::uint64_t declared = std::uint64_t(u32(stream, 0)) | (std::uint64_t(u32(stream, 4)) << 32);
    const std::string_view data = stream.substr(8);
    const std::size_t block = info.block;
    // Only whole blocks can be decrypted; some writers leave a few bytes after the last one.
    const bool cfb = info.chaining == Chaining::CFB;
    // With 16-byte blocks, 4100 bytes of data count as 4096. CFB has no such limit and uses every
    // byte.
    const std::uint64_t whole = cfb ? data.size() : data.size() / block * block;
    // The declared size rounded up to whole blocks: 100 bytes need 112, and the surplus is cut off
    // at the end.
    const std::uint64_t need = cfb ? declared : (declared + block - 1) / block * block;
    // Both tests are needed. For a huge declared size the rounding above can wrap to a small
    // `need`, but declared > whole still refuses it. Passing both also means the buffer is never
    // larger than the stream.
    if (declared > whole || need > whole)
        return detail = "EncryptedPackage shorter than it says", Status::Damaged;
    Decryptor dec;
    bool unavailable = false;
    if (!dec.init(info.cipher, info.chaining, key, &unavailable)) {
        detail = unavailable ? "cipher not offered by this system's libcrypto" : "package key";
        return unavailable ? Status::Unsupported : Status::Damaged;
    }
    try {
        package.resize(std::size_t(need));
    } catch (const std::bad_alloc&) {
        return detail = "out of memory", Status::Damaged;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    auto* out = reinterpret_cast<unsigned char*>(package.data());
    bool ok = true;
    // The standard form is ECB throughout, so the data is decrypted in one call without an IV.
    if (!info.agile) {
        ok = dec.decrypt({}, in, std::size_t(need), out);
    } else {
        // 4096-byte segments, each with the IV H(salt + segment number).
        constexpr std::size_t kSegment = 4096;
        // One Digest serves all segments, which relies on final() leaving it ready for a new
        // message.
        Digest d(info.hash);
        std::string iv;
        // Segment numbers start at 0 and enter the hash as four little-endian bytes. With need =
        // 5008 there are two segments, of 4096 and 912 bytes; since need is whole blocks, the last
        // one is too, except in CFB mode.
        for (std::uint64_t off = 0, seg = 0; ok && off < need; off += kSegment, ++seg) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kSegment, need - off));
            d.update(info.salt);
            d.update(le32(std::uint32_t(seg)));
            iv = fit(d.final(), block);
            ok = dec.decrypt(iv, in + off, n, out + off);
        }
    }
    if (!ok) {
        // Segments decrypted before the failure are cleared, so the caller never gets part of a
        // package.
        wipe(package);
        return detail = "decryption failed", Status::Damaged;
    }
    package.resize(std::size_t(declared));
    return Status::Ok;
}

namespace {

OpenResult open_package(std::string_view info_stream, std::string_view package_stream,
                        const OpenOptions& opt) {
    EncryptionInfo info;
    std::string detail;
    Status st = parse_encryption_info(info_stream, info, detail);
    if (st == Status::Damaged) return open_failure({OpenError::Damaged, "encrypted package: " + detail});
    if (st == Status::Unsupported)
        return open_failure({.error = OpenError::UnsupportedVersion,
                             .detail = "encrypted package: " + detail,
                             .reason = Reason::UnsupportedEncryption});
    // The password typed, when there is one (the likelier one then), and the default password.
    std::string key;
    // Starting from WrongPassword lets an empty typed password go straight on to the default one.
    st = Status::WrongPassword;
    if (!opt.password.empty()) st = package_key(info, opt.password, key, detail);
    // The default is skipped when it was the password typed, as it has just failed. Damaged and
    // Unsupported do not come from the password, so a second try would not help.
    if (st == Status::WrongPassword && opt.password != kDefaultPassword && opt.try_default_password)
        st = package_key(info, kDefaultPassword, key, detail);
    switch (st) {
    case Status::Ok: break;
    case Status::WrongPassword: return open_failure({OpenError::PasswordProtected});
    case Status::Damaged: return open_failure({OpenError::Damaged, "encrypted package: " + detail});
    case Status::Unsupported:
        return open_failure({.error = OpenError::UnsupportedVersion,
                             .detail = "encrypted package: " + detail,
                             .reason = Reason::UnsupportedEncryption});
    }
    std::string package;
    st = decrypt_package(info, key, package_stream, package, detail);
    // Cleared before the status is looked at, so the failure returns below are covered as well.
    wipe(key);
    if (st != Status::Ok) {
        wipe(package);
        if (st == Status::Unsupported)
            return open_failure({.error = OpenError::UnsupportedVersion,
                                 .detail = "encrypted package: " + detail,
                                 .reason = Reason::UnsupportedEncryption});
        return open_failure({OpenError::Damaged, "encrypted package: " + detail});
    }
    // Only the options that choose sheets are handed on; the password has done its work and the
    // package is now a plain one.
    OpenOptions inner;
    inner.only_sheet = opt.only_sheet;
    inner.worksheets_only = opt.worksheets_only;
    OpenResult r = open_xlsx_memory(package, inner);
    // The package is cleared once the reader has returned, so the result must not hold views into
    // it.
    wipe(package);
    // The prefix tells a fault in the decrypted content from one in the encryption around it.
    if (!r.ok()) r.detail = "decrypted package: " + r.detail;
    return r;
}

}  // namespace

OpenResult open_encrypted_package(std::string_view info_stream, std::string_view package_stream,
                                  const OpenOptions& opt) {
    // Allocation can fail at many points below; this turns such a failure into an ordinary result,
    // so callers need not catch it.
    try {
        return open_package(info_stream, package_stream, opt);
    } catch (const std::bad_alloc&) {
        return open_failure({.error = OpenError::TooLarge,
                             .detail = "encrypted package: out of memory",
                             .reason = Reason::OutOfMemory});
    }
}

}  // namespace sheet::crypto
