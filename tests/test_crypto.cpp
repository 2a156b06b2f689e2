// Encrypted xlsx workbooks: the corpus' files decrypt to the very packages an independent
// decryptor gives (tests/corpus_encrypted.tsv); a wrong or missing password asks for one;
// damaged or hostile descriptions and packages fail cleanly with the reason they deserve.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/crypto/ecma376.h"
#include "sheet/workbook.h"
#include "sheet/xls/xls_internal.h"
#include "support/encrypt_package.h"
#include "support/test_support.h"

namespace {

using sheet::OpenError;
namespace crypto = sheet::crypto;

// Checks decryption at two levels: step by step, where parse_encryption_info fills an
// EncryptionInfo, package_key turns it and a password into a key, and decrypt_package turns key
// and package into the plain zip; and through the opening calls that do it all. Corpus bytes pass
// through streams_of first, whose result holds the description and the package apart, so that a
// test can damage one and leave the other whole. The damage lies in tables that pair a change with
// the status it must give. Tests on corpus files begin with REQUIRE_CORPUS; the one on scripts
// encrypts a fixture itself.
std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give indexes of 0 to 15: 0xE7 gives d[14] and d[7],
    // "e7". A negative char would index before the table.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// One row of the list. sha256 is compared with hex()'s output, so it must be in lower case; "-"
// means that no digest is compared.
struct Listed {
    std::string file, password, sha256;
};

// A list that cannot be opened gives no rows, which the caller's ASSERT_FALSE(files.empty()) turns
// into a failure instead of a loop over nothing.
std::vector<Listed> listed() {
    std::vector<Listed> out;
    std::ifstream in(std::string(MARROWIN_SOURCE_DIR) + "/tests/corpus_encrypted.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream s(line);
        // An empty field between two tabs is kept, so the later fields hold their positions.
        for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
        // The fourth field is read, hence at least four; the third is not used here.
        if (f.size() >= 4) out.push_back({f[0], f[1], f[3]});
    }
    return out;
}

// The two streams of an encrypted workbook, as the compound-document layer hands them on.
sheet::xls::StreamResult streams_of(const std::string& bytes) {
    return sheet::xls::read_workbook_stream(bytes);
}

// rel is relative to the corpus' files folder. Callers take an empty result for a missing file.
std::string corpus_file(const std::string& rel) {
    return testsupport::readFile(testsupport::corpusDir() + "/files/" + rel);
}

TEST(Decrypt, CorpusPackagesAreTheOnesAnIndependentDecryptorGives) {
    REQUIRE_CORPUS();
    const std::vector<Listed> files = listed();
    ASSERT_FALSE(files.empty());
    for (const Listed& f : files) {
        SCOPED_TRACE(f.file);
        const std::string bytes = corpus_file(f.file);
        ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
        const sheet::xls::StreamResult st = streams_of(bytes);
        ASSERT_TRUE(st.encrypted_package);
        crypto::EncryptionInfo info;
        std::string detail, key, package;
        ASSERT_EQ(crypto::parse_encryption_info(st.encryption_info, info, detail), crypto::Status::Ok)
            << detail;
        // The prefix makes the password differ from the right one whatever that is, even if it is
        // empty. key and detail are used again by the next call, which must succeed after this
        // failure.
        EXPECT_EQ(crypto::package_key(info, "not " + f.password, key, detail), crypto::Status::WrongPassword);
        ASSERT_EQ(crypto::package_key(info, f.password, key, detail), crypto::Status::Ok) << detail;
        ASSERT_EQ(crypto::decrypt_package(info, key, st.package, package, detail), crypto::Status::Ok)
            << detail;
        // The signature that opens a zip's first local file header. It is also the only check on
        // the content of files listed with "-".
        EXPECT_EQ(package.substr(0, 4), "PK\x03\x04");
        if (f.sha256 != "-") {
            EXPECT_EQ(hex(crypto::digest(crypto::HashAlg::SHA256, package)), f.sha256);
        }
    }
}

TEST(Decrypt, AWrongOrMissingPasswordAsksForOne) {
    REQUIRE_CORPUS();
    const std::string bytes = corpus_file("exceldatareader/agile_AES256_SHA512_CBC_pwd_password.xlsx");
    ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
    // No password, then near misses: another case, a space too many, a letter too few, another
    // script. "password " would pass if the input were trimmed.
    for (const char* pw : {"", "Password", "password ", "passwor", "密码"}) {
        SCOPED_TRACE(pw);
        sheet::OpenOptions opt;
        opt.password = pw;
        const sheet::OpenResult r = sheet::open_workbook_memory(bytes, opt);
        EXPECT_EQ(r.error, OpenError::PasswordProtected);
        EXPECT_EQ(r.message, "需要密码");
        // find("") matches at 0 in any string, so for the empty password a byte that no message
        // should hold is sought instead.
        EXPECT_EQ(r.detail.find(pw[0] ? pw : "\x01"), std::string::npos);  // never in the detail either
    }
    sheet::OpenOptions right;
    right.password = "password";
    // The counterpart: the same bytes open with the right password, so the refusals above were due
    // to the password alone.
    EXPECT_TRUE(sheet::open_workbook_memory(bytes, right).ok());
}

// A workbook encrypted here with a password of any script (hashed as UTF-16), in CBC and in CFB
// chaining.
TEST(Decrypt, PasswordsInAnyScriptAndTheSheetsOfTheWorkbookInside) {
    const std::string plain = testsupport::readFile(testsupport::fixture("lookup/a.xlsx"));
    ASSERT_FALSE(plain.empty());
    // The unencrypted fixture, opened by the same reader, is the measure for each case; no cell
    // values are written down here.
    const sheet::OpenResult want = sheet::open_workbook_memory(plain);
    ASSERT_TRUE(want.ok());
    struct Case {
        const char* pw;
        bool cfb;
    };
    // The third password ends in U+1F511, which UTF-16 writes as two units (D83D DD11), so a
    // conversion of one unit per character would fail. The first and last cases differ in the
    // chaining only.
    for (const auto& [pw, cfb] :
         {Case{"密码123", false}, Case{"пароль", false}, Case{"p\xF0\x9F\x94\x91", false},
          Case{"VelvetSweatshop", false}, Case{"密码123", true}}) {
        SCOPED_TRACE(pw);
        SCOPED_TRACE(cfb ? "CFB" : "CBC");
        const std::string enc = testsupport::encrypt_package(plain, pw, 1000, cfb);
        sheet::OpenOptions opt;
        opt.password = pw;
        const sheet::OpenResult got = sheet::open_workbook_memory(enc, opt);
        ASSERT_TRUE(got.ok()) << got.message << " | " << got.detail;
        ASSERT_EQ(got.book->sheets.size(), want.book->sheets.size());
        const sheet::Sheet& a = got.book->sheets[0];
        const sheet::Sheet& b = want.book->sheets[0];
        // The sizes are asserted before the loops, so that each r and c is valid in both sheets.
        ASSERT_EQ(a.rows(), b.rows());
        ASSERT_EQ(a.cols(), b.cols());
        for (int r = 0; r < a.rows(); ++r)
            for (int c = 0; c < a.cols(); ++c)
                EXPECT_EQ(sheet::text_of(a.value(r, c)), sheet::text_of(b.value(r, c)));
        // The default password opens its workbook with no password given.
        EXPECT_EQ(sheet::open_workbook_memory(enc).ok(), std::string_view(pw) == "VelvetSweatshop");
    }
}

// ---- damaged and hostile descriptions ------------------------------------------------------

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    // Only the first occurrence is changed. If there is none, the case fails here, rather than
    // running on with an undamaged description.
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and replace() at npos would throw.
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

struct InfoCase {
    const char* name;
    // Takes its own copy of the good description, so no case sees another's damage. A
    // std::function, since some of the changes capture a helper, which a plain function pointer
    // cannot hold.
    std::function<std::string(std::string)> change;
    crypto::Status want;
};

TEST(Decrypt, DamagedAgileDescriptionsFailCleanly) {
    REQUIRE_CORPUS();
    const std::string bytes = corpus_file("exceldatareader/agile_AES256_SHA512_CBC_pwd_password.xlsx");
    ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
    const sheet::xls::StreamResult st = streams_of(bytes);
    ASSERT_TRUE(st.encrypted_package);
    using S = crypto::Status;
    // Damaged is for what is malformed or contradicts itself, Unsupported for what is well formed
    // but names a method not handled. Of the spin counts, 4000000000 still fits 32 unsigned bits
    // (up to 4294967295) and so needs a limit of its own; 99999999999 does not fit.
    const std::vector<InfoCase> cases = {
        {"empty", [](std::string) { return std::string(); }, S::Damaged},
        {"version only", [](std::string s) { return s.substr(0, 8); }, S::Damaged},
        {"unknown version",
         [](std::string s) {
             // The stream opens with two little-endian 16-bit numbers, the major version at 0 and
             // the minor at 2; this changes the major one only.
             s[0] = 9;
             return s;
         },
         S::Damaged},
        {"extensible encryption",
         [](std::string s) {
             // Version 4.3 marks extensible encryption, where agile is 4.4.
             s[0] = 4;
             s[2] = 3;
             return s;
         },
         S::Unsupported},
        {"cut in the middle", [](std::string s) { return s.substr(0, s.size() / 2); }, S::Damaged},
        {"absurd spin count",
         [](std::string s) { return replaced(s, "spinCount=\"100000\"", "spinCount=\"4000000000\""); },
         S::Damaged},
        {"spin count past 32 bits",
         [](std::string s) { return replaced(s, "spinCount=\"100000\"", "spinCount=\"99999999999\""); },
         S::Damaged},
        {"negative spin count",
         [](std::string s) { return replaced(s, "spinCount=\"100000\"", "spinCount=\"-1\""); }, S::Damaged},
        {"salt not Base64",
         [](std::string s) { return replaced(s, "saltValue=\"aQNtzd", "saltValue=\"*QNtzd"); }, S::Damaged},
        {"salt size stated wrong",
         [](std::string s) { return replaced(s, "saltSize=\"16\"", "saltSize=\"1000000\""); }, S::Damaged},
        {"hash size not the hash's",
         [](std::string s) { return replaced(s, "hashSize=\"64\"", "hashSize=\"20\""); }, S::Damaged},
        {"key bits not the cipher's",
         [](std::string s) { return replaced(s, "keyBits=\"256\"", "keyBits=\"100\""); }, S::Damaged},
        {"unknown cipher",
         [](std::string s) { return replaced(s, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"Serpent\""); },
         S::Unsupported},
        {"unknown hash",
         [](std::string s) { return replaced(s, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"WHIRLPOOL\""); },
         S::Unsupported},
        {"no password key encryptor",
         [](std::string s) {
             // The tail "><p: ties the match to the end of a start tag, so that the same path
             // inside a namespace declaration is not taken.
             return replaced(s, "keyEncryptor/password\"><p:", "keyEncryptor/certificate\"><p:");
         },
         S::Unsupported},
        {"document type with entities",
         [](std::string s) {
             // Expanded, b would be 5 times 10, or 50 characters. The element after it is left as
             // it was, so the document type alone must cause the refusal.
             return replaced(
                 s, "<encryption ",
                 "<!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><encryption ");
         },
         S::Damaged},
        {"external entity",
         [](std::string s) {
             return replaced(s, "<encryption ", "<!DOCTYPE e SYSTEM \"file:///etc/passwd\"><encryption ");
         },
         S::Damaged},
        {"verifier cut short",
         [](std::string s) {
             // Still valid Base64, but 12 characters give 9 bytes where the 44 gave 32: only the
             // length is wrong.
             return replaced(s, "encryptedKeyValue=\"xN6NZsfMp8Gycin4VGfbXtDMNXrFV680UeBu7OcUn50=\"",
                             "encryptedKeyValue=\"xN6NZsfMp8Gy\"");
         },
         S::Damaged},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string info = c.change(st.encryption_info);
        crypto::EncryptionInfo parsed;
        std::string detail;
        EXPECT_EQ(crypto::parse_encryption_info(info, parsed, detail), c.want) << detail;
        // Through the whole road: a failure with its reason, never a question for a password.
        sheet::OpenOptions opt;
        // The right password and the undamaged package, so that the description is the only cause
        // of failure.
        opt.password = "password";
        const sheet::OpenResult r = crypto::open_encrypted_package(info, st.package, opt);
        EXPECT_FALSE(r.ok());
        // The table wants only these two statuses, so the choice covers each case.
        EXPECT_EQ(r.error, c.want == S::Damaged ? OpenError::Damaged : OpenError::UnsupportedVersion);
        EXPECT_EQ(r.message, c.want == S::Damaged ? "表格文件已损坏" : "不支持的加密方式");
    }
}

TEST(Decrypt, DamagedStandardDescriptionsFailCleanly) {
    REQUIRE_CORPUS();
    const std::string bytes = corpus_file("exceldatareader/standard_AES128_SHA1_ECB_pwd_password.xlsx");
    ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
    const sheet::xls::StreamResult st = streams_of(bytes);
    ASSERT_TRUE(st.encrypted_package);
    using S = crypto::Status;
    // Writes v in little-endian order into a copy: 0x7FFFFFF0 becomes F0 FF FF 7F. The four bytes
    // from at must lie within s.
    auto u32_at = [](std::string s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Offsets in the standard description: header size at 8, then the header from 12 with its
    // flags, the cipher's identifier at 20 and the key size in bits at 28. Flags of 0x04 lack the
    // AES bit, 0x20.
    const std::vector<InfoCase> cases = {
        {"header larger than the stream", [&](std::string s) { return u32_at(s, 8, 0x7FFFFFF0); },
         S::Damaged},
        {"header too small", [&](std::string s) { return u32_at(s, 8, 8); }, S::Damaged},
        {"RC4, not AES", [&](std::string s) { return u32_at(s, 12, 0x04); }, S::Unsupported},
        {"unknown algorithm", [&](std::string s) { return u32_at(s, 20, 0x1234); }, S::Unsupported},
        {"key size not the algorithm's", [&](std::string s) { return u32_at(s, 28, 512); }, S::Damaged},
        {"verifier cut off", [](std::string s) { return s.substr(0, s.size() - 10); }, S::Damaged},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        crypto::EncryptionInfo parsed;
        std::string detail;
        EXPECT_EQ(crypto::parse_encryption_info(c.change(st.encryption_info), parsed, detail), c.want)
            << detail;
    }
}

// A package that is shorter than it says, or whose bytes were changed, fails as damaged.
TEST(Decrypt, DamagedPackagesFailCleanly) {
    REQUIRE_CORPUS();
    for (const char* file : {"exceldatareader/agile_AES256_SHA512_CBC_pwd_password.xlsx",
                             "exceldatareader/standard_AES128_SHA1_ECB_pwd_password.xlsx"}) {
        SCOPED_TRACE(file);
        const std::string bytes = corpus_file(file);
        ASSERT_FALSE(bytes.empty()) << "missing from the corpus";
        const sheet::xls::StreamResult st = streams_of(bytes);
        ASSERT_TRUE(st.encrypted_package);
        std::string huge = st.package;
        // The package starts with its plain size in eight little-endian bytes, so index 7 is the
        // highest. 0x7F there gives over 9 * 10^18, still positive as a signed number.
        huge[7] = 0x7F;  // a size of exabytes: nothing is allocated for it
        std::string flipped = st.package;
        // XOR with a value other than zero changes the byte whatever it was; the middle lies well
        // past the size field.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        // These must all fail. The flipped package is kept out, as its outcome is not fixed.
        const std::vector<std::pair<const char*, std::string>> packages = {
            {"empty", ""},
            {"size only", st.package.substr(0, 8)},
            {"cut in half", st.package.substr(0, st.package.size() / 2)},
            {"size of exabytes", huge},
        };
        for (const auto& [name, package] : packages) {
            SCOPED_TRACE(name);
            sheet::OpenOptions opt;
            opt.password = "password";
            const sheet::OpenResult r = crypto::open_encrypted_package(st.encryption_info, package, opt);
            EXPECT_FALSE(r.ok());
            // The password is right, so asking for it again would mislead the user.
            EXPECT_NE(r.error, OpenError::PasswordProtected);
            EXPECT_FALSE(r.message.empty());
        }
        // A changed byte garbles two blocks of one part: read or refused, never a crash.
        sheet::OpenOptions opt;
        opt.password = "password";
        const sheet::OpenResult r = crypto::open_encrypted_package(st.encryption_info, flipped, opt);
        if (!r.ok()) {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

}  // namespace
