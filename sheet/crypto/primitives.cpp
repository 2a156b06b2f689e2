/*
 * Turns the text and bytes of an encryption description into algorithm choices, digests and
 * decrypted data. Digest and Decryptor hold algorithms fetched from OpenSSL, trying the default
 * library context first and falling back on one shared legacy context. iterated_digest goes round
 * that machinery and calls the low-level hash functions directly. A Decryptor needs a successful
 * init before decrypt, and keeps its own copy of the key, because each decrypt call starts the
 * cipher afresh with it. Failures come back as false, except in Digest, where ok() tells whether
 * construction worked and final() writes zeros after an error.
 */
#include "sheet/crypto/primitives.h"

// The low-level digest functions, deprecated beside EVP but kept by OpenSSL 3: the rounds of
// password stretching (100,000 of them) spend half their time in EVP's dispatch otherwise.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "sheet/value.h"

namespace sheet::crypto {

namespace {

// Both names are reduced to the same form before comparing, so "sha_512" and "SHA-512" both become
// "SHA512". Underscores are dropped as well as hyphens. Only ASCII letters change case, which
// keeps the result independent of the locale.
bool same_name(std::string_view a, std::string_view b) {
    // Letter case and the hyphen do not matter: "SHA-1" and "sha1" name one algorithm.
    std::string x, y;
    for (char c : a)
        if (c != '-' && c != '_') x += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (char c : b)
        if (c != '-' && c != '_') y += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return x == y;
}

const char* md_name(HashAlg h) {
    switch (h) {
    case HashAlg::SHA1: return "SHA1";
    case HashAlg::SHA256: return "SHA2-256";
    case HashAlg::SHA384: return "SHA2-384";
    case HashAlg::SHA512: return "SHA2-512";
    case HashAlg::MD5: return "MD5";
    }
    // Reached only by a value outside the enumeration; hash_size falls back on 20 bytes to match.
    return "SHA1";
}

// The old ciphers (single DES, DESX, RC2) live in OpenSSL's legacy provider, which the default
// library context does not load. They are fetched from a context of our own with the legacy
// provider beside the default one, so that the rest of the program keeps the library's
// defaults. Null when the system has no legacy provider.
OSSL_LIB_CTX* legacy_context() {
    static OSSL_LIB_CTX* ctx = nullptr;
    static std::once_flag once;
    // Runs once, whichever thread comes first. A failure is remembered too: ctx stays null and
    // later calls do not try again.
    std::call_once(once, [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        if (!c) return;
        // The default provider must be named here, because loading one explicitly stops OpenSSL
        // from adding it by itself. Without it this context would offer the old ciphers alone.
        if (!OSSL_PROVIDER_load(c, "default") || !OSSL_PROVIDER_load(c, "legacy")) {
            OSSL_LIB_CTX_free(c);
            return;
        }
        ctx = c;
    });
    return ctx;
}

// The cipher's name in OpenSSL for a key of this many bytes, or nullptr.
const char* cipher_name(CipherAlg c, Chaining m, std::size_t key_bytes) {
    // Only AES picks its name by key size; for the others init checks the size through
    // key_bits_fit. CFB maps to the variant with 8-bit feedback, which works byte by byte and so
    // needs no whole blocks. A pairing without a name here, such as DESX with ECB, gives nullptr,
    // which init reports as unavailable when the key size itself fits.
    switch (c) {
    case CipherAlg::AES:
        switch (key_bytes) {
        case 16:
            return m == Chaining::ECB ? "AES-128-ECB" : m == Chaining::CBC ? "AES-128-CBC" : "AES-128-CFB8";
        case 24:
            return m == Chaining::ECB ? "AES-192-ECB" : m == Chaining::CBC ? "AES-192-CBC" : "AES-192-CFB8";
        case 32:
            return m == Chaining::ECB ? "AES-256-ECB" : m == Chaining::CBC ? "AES-256-CBC" : "AES-256-CFB8";
        default: return nullptr;
        }
    case CipherAlg::DES: return m == Chaining::ECB ? "DES-ECB" : m == Chaining::CBC ? "DES-CBC" : "DES-CFB8";
    case CipherAlg::DES3:
        return m == Chaining::ECB ? "DES-EDE3-ECB" : m == Chaining::CBC ? "DES-EDE3-CBC" : "DES-EDE3-CFB8";
    case CipherAlg::DES3_112:
        return m == Chaining::ECB ? "DES-EDE-ECB" : m == Chaining::CBC ? "DES-EDE-CBC" : nullptr;
    case CipherAlg::DESX: return m == Chaining::CBC ? "DESX-CBC" : nullptr;
    case CipherAlg::RC2: return m == Chaining::ECB ? "RC2-ECB" : m == Chaining::CBC ? "RC2-CBC" : nullptr;
    }
    return nullptr;
}

}  // namespace

// When no name matches, out keeps its earlier value, so only a true result makes it meaningful.
bool hash_by_name(std::string_view name, HashAlg& out) {
    static constexpr std::pair<const char*, HashAlg> names[] = {
        {"SHA1", HashAlg::SHA1},     {"SHA256", HashAlg::SHA256}, {"SHA384", HashAlg::SHA384},
        {"SHA512", HashAlg::SHA512}, {"MD5", HashAlg::MD5},
    };
    for (const auto& [n, h] : names)
        if (same_name(name, n)) {
            out = h;
            return true;
        }
    return false;
}

std::size_t hash_size(HashAlg h) {
    switch (h) {
    case HashAlg::SHA1: return 20;
    case HashAlg::SHA256: return 32;
    case HashAlg::SHA384: return 48;
    case HashAlg::SHA512: return 64;
    case HashAlg::MD5: return 16;
    }
    return 20;
}

Digest::Digest(HashAlg h) : size_(hash_size(h)) {
    EVP_MD* md = EVP_MD_fetch(nullptr, md_name(h), nullptr);
    if (!md && h == HashAlg::MD5) md = EVP_MD_fetch(legacy_context(), "MD5", nullptr);
    EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : nullptr;
    // A context that cannot be started is dropped, so that a non-null ctx_, which ok() tests,
    // means one ready for update.
    if (ctx && !EVP_DigestInit_ex2(ctx, md, nullptr)) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    md_ = md;
    ctx_ = ctx;
}

Digest::~Digest() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    EVP_MD_free(static_cast<EVP_MD*>(md_));
}

void Digest::update(const void* p, std::size_t n) {
    // The failure is latched rather than returned; final() looks at it once all the pieces are in.
    if (ctx_ && !EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), p, n)) failed_ = true;
}

void Digest::final(unsigned char* out) {
    unsigned int len = 0;
    auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
    // The length check guards the agreement between md_name and hash_size. On any failure the
    // whole output is zeroed, so the caller's buffer is never left partly written.
    if (!ctx || failed_ || !EVP_DigestFinal_ex(ctx, out, &len) || len != size_) std::memset(out, 0, size_);
    failed_ = false;
    // Restarts the context with the same algorithm for the next message. If that fails, the flag
    // makes the next final() give zeros as well.
    if (ctx && !EVP_DigestInit_ex2(ctx, static_cast<EVP_MD*>(md_), nullptr)) failed_ = true;
}

std::string Digest::final() {
    std::string out(size_, '\0');
    final(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string digest(HashAlg h, std::string_view a, std::string_view b) {
    Digest d(h);
    d.update(a);
    d.update(b);
    return d.final();
}

namespace {

// The buffer holds the four counter bytes followed by the current digest, at most 64 bytes. Each
// Final writes its digest straight behind the counter, so the next round hashes both in one Update
// without copying. n must be the digest size of the chosen functions; with rounds at 0 the result
// is simply the hash of first.
template <class Ctx, int (*Init)(Ctx*), int (*Update)(Ctx*, const void*, std::size_t),
          int (*Final)(unsigned char*, Ctx*)>
std::string iterate(std::string_view first, std::uint32_t rounds, std::size_t n) {
    unsigned char buf[4 + 64];
    Ctx c;
    Init(&c);
    Update(&c, first.data(), first.size());
    Final(buf + 4, &c);
    for (std::uint32_t i = 0; i < rounds; ++i) {
        // The counter is written byte by byte, so its order does not depend on the machine: round
        // 258 gives 02 01 00 00.
        buf[0] = static_cast<unsigned char>(i & 0xFF);
        buf[1] = static_cast<unsigned char>((i >> 8) & 0xFF);
        buf[2] = static_cast<unsigned char>((i >> 16) & 0xFF);
        buf[3] = static_cast<unsigned char>((i >> 24) & 0xFF);
        Init(&c);
        Update(&c, buf, 4 + n);
        Final(buf + 4, &c);
    }
    std::string out(reinterpret_cast<const char*>(buf + 4), n);
    OPENSSL_cleanse(buf, sizeof buf);
    OPENSSL_cleanse(&c, sizeof c);
    return out;
}

}  // namespace

std::string iterated_digest(HashAlg h, std::string_view first, std::uint32_t rounds) {
    switch (h) {
    case HashAlg::SHA1: return iterate<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>(first, rounds, 20);
    case HashAlg::SHA256:
        return iterate<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>(first, rounds, 32);
    case HashAlg::SHA384:
        // SHA-384 works in SHA-512's context type and differs in its starting values and its
        // 48-byte output.
        return iterate<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final>(first, rounds, 48);
    case HashAlg::SHA512:
        return iterate<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final>(first, rounds, 64);
    case HashAlg::MD5: return iterate<MD5_CTX, MD5_Init, MD5_Update, MD5_Final>(first, rounds, 16);
    }
    return {};
}

bool cipher_by_name(std::string_view name, CipherAlg& out) {
    static constexpr std::pair<const char*, CipherAlg> names[] = {
        {"AES", CipherAlg::AES},          {"DES", CipherAlg::DES},   {"3DES", CipherAlg::DES3},
        {"3DES112", CipherAlg::DES3_112}, {"DESX", CipherAlg::DESX}, {"RC2", CipherAlg::RC2},
    };
    for (const auto& [n, c] : names)
        if (same_name(name, n)) {
            out = c;
            return true;
        }
    return false;
}

// Unlike the algorithm names, these must match exactly, letter case included. ECB has no name
// here, so it cannot be chosen through this function.
bool chaining_by_name(std::string_view name, Chaining& out) {
    if (name == "ChainingModeCBC") out = Chaining::CBC;
    else if (name == "ChainingModeCFB") out = Chaining::CFB;
    else return false;
    return true;
}

std::size_t block_size(CipherAlg c) { return c == CipherAlg::AES ? 16 : 8; }

// Sizes count the stored key bytes, with DES parity bits included: DES is 8 bytes, two-key triple
// DES 16, three-key 24. DESX's 24 bytes are one DES key and two 8-byte whitening values.
bool key_bits_fit(CipherAlg c, std::uint32_t bits) {
    switch (c) {
    case CipherAlg::AES: return bits == 128 || bits == 192 || bits == 256;
    case CipherAlg::DES: return bits == 64;
    case CipherAlg::DES3: return bits == 192;
    case CipherAlg::DES3_112: return bits == 128;
    case CipherAlg::DESX: return bits == 192;
    case CipherAlg::RC2: return bits >= 40 && bits <= 128 && bits % 8 == 0;
    }
    return false;
}

Decryptor::Decryptor() = default;

Decryptor::~Decryptor() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
    EVP_CIPHER_free(static_cast<EVP_CIPHER*>(cipher_));
    wipe(key_);
}

bool Decryptor::init(CipherAlg c, Chaining m, std::string_view key, bool* unavailable) {
    if (unavailable) *unavailable = false;
    const char* name = cipher_name(c, m, key.size());
    if (!name || !key_bits_fit(c, std::uint32_t(key.size() * 8))) {
        if (unavailable) *unavailable = name == nullptr && key_bits_fit(c, std::uint32_t(key.size() * 8));
        return false;
    }
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    // The legacy context is built only when the default one lacks the cipher. The null test
    // matters, since a null context would mean the default one again.
    if (!cipher && legacy_context()) cipher = EVP_CIPHER_fetch(legacy_context(), name, nullptr);
    if (!cipher) {
        if (unavailable) *unavailable = true;
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_DecryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr);
    // RC2 takes keys of varying length, and its effective bits are a separate setting from its
    // byte length. A 5-byte key needs both 5 and 40 set here, or the cipher would keep its default
    // size.
    if (ok && c == CipherAlg::RC2) {
        ok = EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, int(key.size() * 8), nullptr) > 0;
    }
    if (ok) ok = EVP_CIPHER_CTX_get_key_length(ctx) == int(key.size());
    // With padding on, OpenSSL would hold back the last block for a final call, and decrypt would
    // see fewer bytes than it put in.
    if (ok) ok = EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return false;
    }
    // The old state is released only now that the new one is complete, so a failed init leaves an
    // earlier cipher and key usable.
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
    EVP_CIPHER_free(static_cast<EVP_CIPHER*>(cipher_));
    ctx_ = ctx;
    cipher_ = cipher;
    mode_ = m;
    wipe(key_);
    key_.assign(key);
    return true;
}

bool Decryptor::decrypt(std::string_view iv, const unsigned char* in, std::size_t n, unsigned char* out) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    if (!ctx) return false;
    const auto* k = reinterpret_cast<const unsigned char*>(key_.data());
    if (mode_ != Chaining::ECB) {
        // OpenSSL reads as many IV bytes as the cipher wants without knowing the string's length,
        // so a short IV must be stopped here.
        if (iv.size() != std::size_t(EVP_CIPHER_CTX_get_iv_length(ctx))) return false;
    }
    const auto* v = mode_ == Chaining::ECB ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    // Setting key and IV again restarts the chaining, so calls are independent of each other and
    // segments can be decrypted in any order.
    if (!EVP_DecryptInit_ex2(ctx, nullptr, k, v, nullptr)) return false;
    // In pieces an int can count.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    while (n > 0) {
        const std::size_t take = n < kPiece ? n : kPiece;
        int got = 0;
        // A piece of 2^30 bytes is a multiple of both block sizes, so only the last one can end
        // inside a block. For 20 bytes of AES-CBC the library returns 16, and the mismatch gives
        // false.
        if (!EVP_DecryptUpdate(ctx, out, &got, in, int(take)) || std::size_t(got) != take) return false;
        in += take;
        out += take;
        n -= take;
    }
    return true;
}

bool base64_decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t pad = 0;
    for (char ch : in) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=') {
            ++pad;
            continue;
        } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
        else return false;
        if (pad) return false;  // data after padding
        // Old bits simply shift out at the top of acc; only the lowest bits, as many as the
        // counter says, still matter. "TWE=" brings in 18 bits, of which 16 become the bytes "Ma"
        // and 2 are left over.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    // Two or three characters in the last group leave 4 or 2 bits, which are dropped. A single one
    // leaves 6, too few for a byte, and is refused. On false, out may already hold some decoded
    // bytes.
    return pad <= 2 && bits < 6;
}

std::string utf16le(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    auto put = [&](std::uint32_t u) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    };
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(s, i, cp);
        if (len == 0) cp = 0xFFFD, len = 1;  // not UTF-8: as a text box would show it
        i += len;
        if (cp >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
            // D83D and DE00, written as 3D D8 00 DE.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

void wipe(std::string& s) noexcept {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace sheet::crypto
