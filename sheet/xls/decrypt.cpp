// Decryption of an xls workbook stream. The rules, as the format lays them down:
// - The record headers (type and size) are never encrypted, so the records can be walked
//   before anything is decrypted.
// - The records BOF, FILEPASS, USREXCL, FILELOCK, INTERFACEHDR, RRDINFO and RRDHEAD stay in
//   the clear, and so does the stream position of a sheet (the first four bytes of each
//   BOUNDSHEET record). Everything else is encrypted.
// - RC4 (both kinds): the stream is cut into blocks of 1024 bytes; block b is encrypted with
//   the key derived for b, its key stream starting at the block's first byte, whether that
//   byte is a header, a clear record or data. The key stream thus follows the position in
//   the stream, not the bytes encrypted.
// - XOR obfuscation: a 16-byte array derived from the password; a data byte at stream
//   position p of a record with n data bytes is rotated and XORed with array[(p + n) % 16].
// Every read below is checked against the bytes present; the result has the stream's length.
#include "sheet/xls/decrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "sheet/crypto/primitives.h"
#include "sheet/parallel.h"
#include "sheet/platform.h"
#include "sheet/value.h"
#include "sheet/xls/rc4.h"
#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

constexpr std::size_t kBlock = 1024;

bool in_clear(std::uint16_t type) {
    switch (type) {
    case rBOF:
    case rFILEPASS:
    case rUSREXCL:
    case rFILELOCK:
    case rINTERFACEHDR:
    case rRRDINFO:
    case rRRDHEAD: return true;
    default: return false;
    }
}

// The FILEPASS record of the workbook globals: from the first BOF up to the globals' EOF.
struct FilePass {
    bool found = false;
    bool biff8 = true;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

FilePass find_filepass(std::string_view s) {
    FilePass fp;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t pos = 0;
    if (s.size() < 4 || u16(b) != rBOF) return fp;
    {
        const std::size_t len = u16(b + 2);
        if (len < 2 || 4 + len > s.size()) return fp;
        const std::uint16_t version = u16(b + 4);
        if (version != 0x0600 && version != 0x0500) return fp;
        fp.biff8 = version == 0x0600;
        pos = 4 + len;
    }
    while (pos + 4 <= s.size()) {
        const std::uint16_t type = u16(b + pos);
        const std::size_t len = u16(b + pos + 2);
        if (type == rEOF) break;
        if (type == rFILEPASS) {
            fp.found = true;
            fp.data = b + pos + 4;
            fp.size = std::min(len, s.size() - (pos + 4));
            return fp;
        }
        pos += 4 + len;
    }
    return fp;
}

enum class Kind { Xor, Rc4, CryptoApi };

struct Params {
    Kind kind = Kind::Xor;
    std::uint16_t xor_key = 0, xor_verifier = 0;
    unsigned char salt[16] = {};
    unsigned char verifier[16] = {};
    unsigned char verifier_hash[20] = {};
    unsigned key_bits = 128;
};

// False (with a reason) for a FILEPASS record this reader does not know or that is cut short.
bool parse_filepass(const FilePass& fp, Params& p, std::string& why) {
    const unsigned char* d = fp.data;
    const std::size_t n = fp.size;
    if (!fp.biff8) {
        // BIFF5 knows XOR obfuscation only: the key and the password's verifier.
        if (n < 4) return why = "FILEPASS record cut short", false;
        p.kind = Kind::Xor;
        p.xor_key = u16(d);
        p.xor_verifier = u16(d + 2);
        return true;
    }
    if (n < 6) return why = "FILEPASS record cut short", false;
    const std::uint16_t type = u16(d);
    if (type == 0) {
        p.kind = Kind::Xor;
        p.xor_key = u16(d + 2);
        p.xor_verifier = u16(d + 4);
        return true;
    }
    if (type != 1) return why = "unknown encryption type " + std::to_string(type), false;
    const std::uint16_t major = u16(d + 2), minor = u16(d + 4);
    if (major == 1 && minor == 1) {
        if (n < 6 + 48) return why = "RC4 encryption header cut short", false;
        p.kind = Kind::Rc4;
        std::memcpy(p.salt, d + 6, 16);
        std::memcpy(p.verifier, d + 22, 16);
        std::memcpy(p.verifier_hash, d + 38, 16);
        return true;
    }
    if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        // Flags (4), header size (4), the header, then the verifier.
        if (n < 14) return why = "CryptoAPI encryption header cut short", false;
        const std::uint32_t header_size = u32(d + 10);
        if (header_size < 20 || header_size > n - 14)
            return why = "CryptoAPI encryption header cut short", false;
        const unsigned char* h = d + 14;
        const std::uint32_t alg = u32(h + 8), alg_hash = u32(h + 12);
        std::uint32_t bits = u32(h + 16);
        if ((alg != 0 && alg != 0x6801) || (alg_hash != 0 && alg_hash != 0x8004))
            return why = "CryptoAPI encryption with another cipher or hash", false;
        if (bits == 0) bits = 40;  // the provider's default
        if (bits < 40 || bits > 128 || bits % 8 != 0)
            return why = "CryptoAPI key size " + std::to_string(bits), false;
        const std::size_t v = 14 + std::size_t(header_size);
        if (n - v < 4 + 16 + 16 + 4 + 20) return why = "CryptoAPI verifier cut short", false;
        if (u32(d + v) != 16) return why = "CryptoAPI salt size", false;
        p.kind = Kind::CryptoApi;
        p.key_bits = bits;
        std::memcpy(p.salt, d + v + 4, 16);
        std::memcpy(p.verifier, d + v + 20, 16);
        std::memcpy(p.verifier_hash, d + v + 40, 20);
        return true;
    }
    why = "unknown RC4 encryption version " + std::to_string(major) + "." + std::to_string(minor);
    return false;
}

// A password's UTF-16LE code units (as the RC4 kinds hash it) and its single bytes (as XOR
// obfuscation takes it). Both are wiped when they go.
struct Secret {
    std::string utf16;
    std::string ansi;
    explicit Secret(std::string_view utf8) : utf16(crypto::utf16le(utf8)) {
        // Room for the whole password first: growing would leave copies behind in freed memory.
        ansi.reserve(utf16.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) ansi += utf16[i] ? utf16[i] : utf16[i + 1];
    }
    ~Secret() {
        crypto::wipe(utf16);
        crypto::wipe(ansi);
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

using crypto::Digest;

// The digest of pieces fed one after the other into out (the digest's size in bytes, up to
// 64); false when the hash function is not there.
bool digest_of(Digest& hash, std::initializer_list<std::pair<const void*, std::size_t>> parts,
               unsigned char* out) {
    if (!hash.ok()) return false;
    for (const auto& [p, n] : parts)
        if (n) hash.update(p, n);
    hash.final(out);
    return true;
}

// The per-block keys of the two RC4 kinds: a hash of the password, once, that every block's
// key starts from.
class BlockKeys {
public:
    explicit BlockKeys(const Params& p) : p_(p) {}
    ~BlockKeys() { OPENSSL_cleanse(base_, sizeof base_); }
    BlockKeys(const BlockKeys&) = delete;
    BlockKeys& operator=(const BlockKeys&) = delete;

    crypto::HashAlg hash_alg() const {
        return p_.kind == Kind::Rc4 ? crypto::HashAlg::MD5 : crypto::HashAlg::SHA1;
    }

    bool start(Digest& hash, const Secret& pw) {
        unsigned char h[64];
        bool ok;
        if (p_.kind == Kind::Rc4) {
            // MD5 of the password, its first 5 bytes and the salt repeated 16 times, MD5 again.
            ok = digest_of(hash, {{pw.utf16.data(), pw.utf16.size()}}, h);
            unsigned char buf[16 * 21];
            for (int k = 0; k < 16 && ok; ++k) {
                std::memcpy(buf + 21 * k, h, 5);
                std::memcpy(buf + 21 * k + 5, p_.salt, 16);
            }
            ok = ok && digest_of(hash, {{buf, sizeof buf}}, h);
            std::memcpy(base_, h, 5);
            base_len_ = 5;
            OPENSSL_cleanse(buf, sizeof buf);
        } else {
            // SHA-1 of the salt and the password.
            ok = digest_of(hash, {{p_.salt, 16}, {pw.utf16.data(), pw.utf16.size()}}, h);
            std::memcpy(base_, h, 20);
            base_len_ = 20;
        }
        OPENSSL_cleanse(h, sizeof h);
        return ok;
    }
    // The RC4 key of a block: 16 bytes (a 40-bit CryptoAPI key padded with zeros to 128
    // bits, as the format says), or the key size's bytes. Any thread, each with its hasher.
    bool key(Digest& hash, std::uint32_t block, unsigned char out[20], std::size_t& len) const {
        unsigned char le[4] = {static_cast<unsigned char>(block), static_cast<unsigned char>(block >> 8),
                               static_cast<unsigned char>(block >> 16),
                               static_cast<unsigned char>(block >> 24)};
        unsigned char h[64];
        if (!digest_of(hash, {{base_, base_len_}, {le, 4}}, h)) return false;
        if (p_.kind == Kind::Rc4) {
            std::memcpy(out, h, 16);
            len = 16;
        } else if (p_.key_bits == 40) {
            std::memcpy(out, h, 5);
            std::memset(out + 5, 0, 11);
            len = 16;
        } else {
            len = p_.key_bits / 8;
            std::memcpy(out, h, len);
        }
        OPENSSL_cleanse(h, sizeof h);
        return true;
    }

private:
    const Params& p_;
    unsigned char base_[20] = {};
    std::size_t base_len_ = 0;
};

// Whether the password opens an RC4 workbook: the verifier decrypted with block 0's key
// hashes to the verifier's hash decrypted after it.
bool rc4_verifies(BlockKeys& keys, Digest& hash, const Params& p, const Secret& pw) {
    if (!keys.start(hash, pw)) return false;
    unsigned char k[20];
    std::size_t klen = 0;
    if (!keys.key(hash, 0, k, klen)) return false;
    Rc4 rc4(k, klen);
    OPENSSL_cleanse(k, sizeof k);
    unsigned char v[16], vh[20], h[64];
    std::memcpy(v, p.verifier, 16);
    std::memcpy(vh, p.verifier_hash, 20);
    const std::size_t hlen = p.kind == Kind::Rc4 ? 16 : 20;
    rc4.apply(v, 16);
    rc4.apply(vh, hlen);
    const bool ok = digest_of(hash, {{v, 16}}, h) && CRYPTO_memcmp(h, vh, hlen) == 0;
    OPENSSL_cleanse(v, sizeof v);
    OPENSSL_cleanse(h, sizeof h);
    return ok;
}

// Puts back what stays in the clear within [from, to): the record headers, the clear
// records, the sheet positions, walking the original's headers (never encrypted) from the
// record at `at`, which starts at or before `from`.
void restore_clear(std::string_view s, char* out, std::size_t at, std::size_t from, std::size_t to) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    auto put = [&](std::size_t x, std::size_t y) {  // the original's [x, y), clipped
        x = std::max(x, from);
        y = std::min({y, to, s.size()});
        if (x < y) std::memcpy(out + x, s.data() + x, y - x);
    };
    std::size_t pos = at;
    while (pos < to && pos + 4 <= s.size()) {
        const std::uint16_t type = u16(b + pos);
        const std::size_t len = u16(b + pos + 2);
        const std::size_t d = pos + 4;
        // Most headers lie whole inside the range: one 4-byte copy.
        if (pos >= from && d <= to) std::memcpy(out + pos, s.data() + pos, 4);
        else put(pos, d);
        if (in_clear(type)) put(d, d + len);
        else if (type == rBOUNDSHEET) put(d, d + std::min<std::size_t>(4, len));
        pos = d + len;
    }
    // A header cut short at the very end: as it is.
    if (pos < to && pos + 4 > s.size()) put(pos, s.size());
}

}  // namespace

// The blocks are independent of each other: a long stream is decrypted on several threads,
// each taking a run of blocks with a hasher of its own. Where the runs' records begin is found
// meanwhile by one walk over the headers (work item 0, a chain of dependent reads that takes
// about a third of the time of all the decryption), and what stays clear is put back run by
// run, each run once both the walk has passed it and its blocks are decrypted. The runs are
// decrypted and restored in the order of the stream, so the bytes from the start on become
// final ever further while the work goes on: a reader may follow right behind (wait_for).
class Rc4Stream {
public:
    // out: room for the stream's bytes, every one of which is written. s's bytes and out must
    // outlive this. threads: the most that work on it at once, this one's included.
    Rc4Stream(std::string_view s, const Params& p, const Secret& pw, char* out, unsigned threads)
        : s_(s),
          p_(p),
          keys_(p_),
          out_(out),
          blocks_((s.size() + kBlock - 1) / kBlock),
          runs_((blocks_ + kRun - 1) / kRun),
          first_(runs_, 0),
          decrypted_(runs_),
          restored_(runs_, false) {
        Digest hash(keys_.hash_alg());
        if (!keys_.start(hash, pw)) failed_ = true;
        // The first runs' blocks, then each run's restoring after the blocks of the run `lag`
        // places on, so that a restoring seldom waits for its blocks.
        lag_ = std::max<std::size_t>(1, std::min<std::size_t>(threads, runs_));
        burst_.emplace(2 * runs_ + 1, &Rc4Stream::item, this, threads - 1);
    }
    ~Rc4Stream() { burst_.reset(); }  // waits for the items in hand
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;

    std::size_t wait_for(std::size_t n) {
        std::size_t r = ready_.load(std::memory_order_acquire);
        while (r < n && r < s_.size()) {
            if (!burst_->run_one()) platform::wait_while(ready_, r);
            r = ready_.load(std::memory_order_acquire);
        }
        return r;
    }
    bool finish() {
        burst_->finish();
        return !failed_;
    }

private:
    static constexpr std::size_t kRun = 64;  // blocks a thread takes at a time
    static constexpr std::size_t kRunBytes = kRun * kBlock;

    static void item(void* self, std::size_t i) { static_cast<Rc4Stream*>(self)->run(i); }
    void run(std::size_t i) {
        if (i == 0) return walk();
        const std::size_t k = i - 1, paired = 2 * (runs_ - lag_);
        if (k < lag_) return decrypt(k);
        if (k - lag_ < paired)
            return (k - lag_) % 2 == 0 ? restore((k - lag_) / 2) : decrypt(lag_ + (k - lag_) / 2);
        return restore(k - lag_ - paired + (runs_ - lag_));
    }

    void walk() {
        const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
        std::size_t pos = 0, r = 0;
        while (pos + 4 <= s_.size() && r < runs_) {
            const std::size_t next = pos + 4 + u16(b + pos + 2);
            const std::size_t r0 = r;
            for (; r < runs_ && r * kRunBytes < next; ++r) first_[r] = pos;
            if (r != r0) publish(walked_, r);
            pos = next;
        }
        for (; r < runs_; ++r) first_[r] = pos;
        publish(walked_, runs_);
    }

    static void publish(std::atomic<std::size_t>& a, std::size_t v) {
        a.store(v, std::memory_order_release);
        platform::wake_all(a);
    }

    void decrypt(std::size_t run) {
        const auto* in = reinterpret_cast<const unsigned char*>(s_.data());
        auto* o = reinterpret_cast<unsigned char*>(out_);
        Digest hash(keys_.hash_alg());
        unsigned char k[20], k2[20];
        const std::size_t last = std::min(blocks_, (run + 1) * kRun);
        std::size_t b = run * kRun;
        // Whole blocks four at a time, their key schedules and key streams interleaved; the
        // rest two at a time or one by one. After a failure only the flags move on.
        unsigned char k4[4][20];
        for (; b + 4 <= last && (b + 4) * kBlock <= s_.size() && !failed_; b += 4) {
            std::size_t klen[4] = {};
            for (int l = 0; l < 4; ++l)
                if (!keys_.key(hash, std::uint32_t(b + l), k4[l], klen[l])) failed_ = true;
            if (failed_) break;
            const unsigned char* const kp[4] = {k4[0], k4[1], k4[2], k4[3]};
            Rc4x4 four(kp, klen[0]);  // one key size for every block
            four.apply(in + b * kBlock, o + b * kBlock, kBlock, kBlock);
        }
        OPENSSL_cleanse(k4, sizeof k4);
        for (; b + 2 <= last && (b + 2) * kBlock <= s_.size() && !failed_; b += 2) {
            std::size_t klen = 0, klen2 = 0;
            if (!keys_.key(hash, std::uint32_t(b), k, klen) ||
                !keys_.key(hash, std::uint32_t(b + 1), k2, klen2)) {
                failed_ = true;
                break;
            }
            Rc4 first_block(k, klen), second_block(k2, klen2);
            std::memcpy(o + b * kBlock, in + b * kBlock, 2 * kBlock);
            Rc4::apply_pair(first_block, o + b * kBlock, second_block, o + (b + 1) * kBlock, kBlock);
        }
        for (; b < last && !failed_; ++b) {
            std::size_t klen = 0;
            if (!keys_.key(hash, std::uint32_t(b), k, klen)) {
                failed_ = true;
                break;
            }
            Rc4 rc4(k, klen);
            const std::size_t at = b * kBlock, n = std::min(kBlock, s_.size() - at);
            std::memcpy(o + at, in + at, n);
            rc4.apply(o + at, n);
        }
        OPENSSL_cleanse(k, sizeof k);
        OPENSSL_cleanse(k2, sizeof k2);
        decrypted_[run].store(true, std::memory_order_release);
        platform::wake_all(decrypted_[run]);
    }

    void restore(std::size_t run) {
        for (std::size_t w; (w = walked_.load(std::memory_order_acquire)) <= run;)
            platform::wait_while(walked_, w);
        platform::wait_while(decrypted_[run], false);
        const std::size_t from = run * kRunBytes;
        restore_clear(s_, out_, first_[run], from, std::min(s_.size(), from + kRunBytes));
        // The bytes are final from the start up to the first run not yet restored.
        std::lock_guard<std::mutex> hold(front_lock_);
        restored_[run] = true;
        std::size_t done = ready_.load(std::memory_order_relaxed) / kRunBytes;
        while (done < runs_ && restored_[done]) ++done;
        publish(ready_, std::min(s_.size(), done * kRunBytes));
    }

    std::string_view s_;
    const Params p_;
    BlockKeys keys_;
    char* out_;
    std::size_t blocks_, runs_, lag_ = 1;
    std::vector<std::size_t> first_;      // for each run, the start of the record holding its first byte
    std::atomic<std::size_t> walked_{0};  // runs whose first_ is known
    std::vector<std::atomic<bool>> decrypted_;
    std::mutex front_lock_;
    std::vector<bool> restored_;         // under front_lock_
    std::atomic<std::size_t> ready_{0};  // bytes final from the start
    std::atomic<bool> failed_{false};
    std::optional<KeptBurst> burst_;  // last: started once all else is there, gone first
};

namespace {

inline unsigned char rotl(unsigned char v, int n) {
    return static_cast<unsigned char>((v << n) | (v >> (8 - n)));
}

// Each byte rotated left by 3 bits, eight bytes at once.
inline std::uint64_t rotl3_bytes(std::uint64_t x) {
    return ((x << 3) & 0xF8F8F8F8F8F8F8F8ull) | ((x >> 5) & 0x0707070707070707ull);
}

// out: room for the stream's bytes, every one of which is written.
// The records are taken in order, each writing its header and data bytes; a record's data is
// decrypted 16 bytes at a time, the last 16 possibly running over into the next record's
// bytes, which that record then writes over (never past the stream's end).
void xor_decrypt(std::string_view s, const unsigned char array[16], char* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    auto* o = reinterpret_cast<unsigned char*>(out);
    const std::size_t size = s.size();
    unsigned char twice[32];
    std::memcpy(twice, array, 16);
    std::memcpy(twice + 16, array, 16);
    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint16_t type = u16(b + pos);
        const std::size_t len = u16(b + pos + 2);
        std::memcpy(o + pos, b + pos, 4);
        const std::size_t d = pos + 4;
        const std::size_t end = std::min(d + len, size);
        std::size_t from = d;
        if (in_clear(type)) from = end;
        else if (type == rBOUNDSHEET) from = std::min(d + 4, end);
        if (from > d) std::memcpy(o + d, b + d, from - d);
        // The array's index goes round from (from + len) % 16: a doubled copy of the array
        // gives each run of 16 bytes its 16 bytes of key from one place.
        std::size_t i = from;
        if (i < end) {
            std::uint64_t k0, k1;
            std::memcpy(&k0, twice + ((i + len) & 15), 8);
            std::memcpy(&k1, twice + ((i + len) & 15) + 8, 8);
            for (; i < end && i + 16 <= size; i += 16) {
                std::uint64_t x0, x1;
                std::memcpy(&x0, b + i, 8);
                std::memcpy(&x1, b + i + 8, 8);
                x0 = rotl3_bytes(x0) ^ k0;
                x1 = rotl3_bytes(x1) ^ k1;
                std::memcpy(o + i, &x0, 8);
                std::memcpy(o + i + 8, &x1, 8);
            }
            k0 = k1 = 0;
        }
        for (; i < end; ++i) o[i] = rotl(b[i], 3) ^ array[(i + len) & 15];
        pos = d + len;
    }
    if (pos < size) std::memcpy(o + pos, b + pos, size - pos);
    OPENSSL_cleanse(twice, sizeof twice);
}

// The 15 initial codes (by password length) and the matrix of XOR obfuscation's key: one
// row of seven words per character position, the last row for the password's last character.
constexpr std::uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                            0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t kXorMatrix[15][7] = {{0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09},
                                             {0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF},
                                             {0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0},
                                             {0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40},
                                             {0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5},
                                             {0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A},
                                             {0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9},
                                             {0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0},
                                             {0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC},
                                             {0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10},
                                             {0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168},
                                             {0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C},
                                             {0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD},
                                             {0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC},
                                             {0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4}};
// What fills the XOR array after the password's bytes.
constexpr unsigned char kPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                    0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

bool xor_usable(std::string_view ansi) { return !ansi.empty() && ansi.size() <= 15; }

}  // namespace

std::uint16_t xor_password_key(std::string_view ansi) noexcept {
    if (!xor_usable(ansi)) return 0;
    std::uint16_t key = kInitialCode[ansi.size() - 1];
    std::size_t row = 15 - ansi.size();
    for (char c : ansi) {
        unsigned ch = static_cast<unsigned char>(c);
        for (std::uint16_t word : kXorMatrix[row]) {
            if (ch & 1) key ^= word;
            ch >>= 1;
        }
        ++row;
    }
    return key;
}

std::uint16_t xor_password_verifier(std::string_view ansi) noexcept {
    if (!xor_usable(ansi)) return 0;
    // The bytes from the last to the first, then the length: each rotates the 15-bit
    // verifier left by one and is XORed in.
    std::uint16_t v = 0;
    auto mix = [&](unsigned b) { v = std::uint16_t((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ b); };
    for (std::size_t i = ansi.size(); i-- > 0;) mix(static_cast<unsigned char>(ansi[i]));
    mix(unsigned(ansi.size()));
    return std::uint16_t(v ^ 0xCE4B);
}

void xor_array(std::string_view ansi, unsigned char out[16]) noexcept {
    std::memset(out, 0, 16);
    if (!xor_usable(ansi)) return;
    std::memcpy(out, ansi.data(), ansi.size());
    std::memcpy(out + ansi.size(), kPad, 16 - ansi.size());
    const std::uint16_t key = xor_password_key(ansi);
    const unsigned char le[2] = {static_cast<unsigned char>(key & 0xFF),
                                 static_cast<unsigned char>(key >> 8)};
    for (int i = 0; i < 16; ++i) out[i] = rotl(static_cast<unsigned char>(out[i] ^ le[i & 1]), 2);
}

Decryption::Decryption() = default;
Decryption::~Decryption() = default;
Decryption::Decryption(Decryption&&) noexcept = default;
Decryption& Decryption::operator=(Decryption&&) noexcept = default;

std::size_t Decryption::wait_for(std::size_t n) {
    return background_ ? background_->wait_for(n) : stream.size();
}

bool Decryption::finish() { return background_ ? background_->finish() : true; }

Decryption decrypt_workbook_stream(std::string_view stream, std::string_view password, bool in_background) {
    Decryption out;
    const FilePass fp = find_filepass(stream);
    if (!fp.found) return out;
    out.encrypted = true;
    out.error = OpenError::PasswordProtected;
    Params p;
    std::string why;
    if (!parse_filepass(fp, p, why)) {
        // No password can open it: asking the user for one would be asking in vain.
        const bool cut = why.find("cut short") != std::string::npos;
        out.error = cut ? OpenError::Damaged : OpenError::UnsupportedVersion;
        out.unsupported = !cut;
        out.detail = why;
        return out;
    }
    const char* kind = p.kind == Kind::Xor   ? "XOR obfuscation"
                       : p.kind == Kind::Rc4 ? "RC4"
                                             : "RC4 CryptoAPI";
    std::string_view tries[2] = {kDefaultPassword, password};
    const int count = password.empty() || password == kDefaultPassword ? 1 : 2;
    if (p.kind != Kind::Xor) {
        BlockKeys keys(p);
        Digest hash(keys.hash_alg());
        if (!hash.ok()) {
            out.error = OpenError::UnsupportedVersion;
            out.unsupported = true;
            out.detail = std::string(kind) + ": hash function unavailable";
            return out;
        }
        for (int t = 0; t < count; ++t) {
            const Secret pw(tries[t]);
            if (!rc4_verifies(keys, hash, p, pw)) continue;
            out.buffer.reset(new char[std::max<std::size_t>(stream.size(), 1)]);  // every byte written below
            // Threads only where there is enough to share: below that, waking them costs
            // more. Up to 12 of the kept ones: on a busy machine each thread runs slower, and
            // more of them still shorten the wait.
            const unsigned threads = stream.size() >= (std::size_t(1) << 20) ? 12u : 1u;
            out.background_ = std::make_unique<Rc4Stream>(stream, p, pw, out.buffer.get(), threads);
            if (!in_background || threads == 1) {
                const bool ok = out.background_->finish();
                out.background_.reset();
                if (!ok) break;
            }
            out.stream = std::string_view(out.buffer.get(), stream.size());
            out.error = OpenError::None;
            out.detail = kind;
            return out;
        }
    } else {
        for (int t = 0; t < count; ++t) {
            const Secret pw(tries[t]);
            if (!xor_usable(pw.ansi) || xor_password_key(pw.ansi) != p.xor_key ||
                xor_password_verifier(pw.ansi) != p.xor_verifier)
                continue;
            unsigned char array[16];
            xor_array(pw.ansi, array);
            out.buffer.reset(new char[std::max<std::size_t>(stream.size(), 1)]);
            xor_decrypt(stream, array, out.buffer.get());
            out.stream = std::string_view(out.buffer.get(), stream.size());
            OPENSSL_cleanse(array, sizeof array);
            out.error = OpenError::None;
            out.detail = kind;
            return out;
        }
    }
    out.buffer.reset();
    out.stream = {};
    out.detail = std::string(kind) + ": the password is missing or wrong";
    return out;
}

}  // namespace sheet::xls
