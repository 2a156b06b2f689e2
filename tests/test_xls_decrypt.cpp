// Encrypted xls workbooks. Files that LibreOffice saved with a password (tests/fixtures/xls,
// make_encrypted.py): the default password opens without a question, another one only when
// given. Workbooks encrypted here, by the format's documented rules (an encryptor in this
// file), for what no tool at hand writes: XOR obfuscation in BIFF8, RC4 CryptoAPI, long
// streams of many 1024-byte blocks, passwords outside ASCII. Damaged encryption headers and
// cut streams give the password failure or a clean failure, never a crash.
// The encrypted workbooks of the shared corpus are checked in test_corpus.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/format.h"
#include "sheet/workbook.h"
#include "sheet/xls/decrypt.h"
#include "support/test_support.h"
#include "sheet/xls/rc4.h"
#include "support/xls_encrypt.h"

using sheet::CellType;
using sheet::OpenError;
using sheet::OpenResult;

namespace {

std::string bytes_of(const std::string& name) {
    std::string b = testsupport::readFile(testsupport::fixture("xls/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

OpenResult open_with(std::string_view bytes, const std::string& password) {
    sheet::OpenOptions opt;
    opt.password = password;
    return sheet::open_xls_memory(bytes, opt);
}

// Empty when the two workbooks hold the same sheets, names, extents, types and values.
std::string difference(const sheet::Workbook& a, const sheet::Workbook& b) {
    if (a.sheets.size() != b.sheets.size()) return "sheet count";
    if (a.date1904 != b.date1904) return "date system";
    for (std::size_t i = 0; i < a.sheets.size(); ++i) {
        const sheet::Sheet& x = a.sheets[i];
        const sheet::Sheet& y = b.sheets[i];
        if (x.name() != y.name()) return "name of sheet " + std::to_string(i);
        if (x.rows() != y.rows() || x.cols() != y.cols()) return "extent of " + x.name();
        for (int r = 0; r < x.rows(); ++r)
            for (int c = 0; c < x.cols(); ++c)
                if (x.type(r, c) != y.type(r, c) ||
                    sheet::text_of(x.value(r, c)) != sheet::text_of(y.value(r, c)))
                    return x.name() + " (" + std::to_string(r) + "," + std::to_string(c) + ")";
    }
    return {};
}

void expect_password_failure(const OpenResult& r) {
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, OpenError::PasswordProtected);
    EXPECT_EQ(r.message, "需要密码");
}

// ---- workbooks that LibreOffice saved -------------------------------------------------------

TEST(XlsDecrypt, DefaultPasswordOpensWithoutAQuestion) {
    const OpenResult plain = sheet::open_xls_memory(bytes_of("plain.xls"), {});
    ASSERT_TRUE(plain.ok()) << plain.message;
    ASSERT_EQ(plain.book->sheets.size(), 2u);
    EXPECT_EQ(sheet::text_of(plain.book->sheets[0].value(1, 0)), "张三");
    const std::string enc = bytes_of("default_password.xls");
    for (const std::string& typed : {std::string(), std::string("wrong"), std::string("VelvetSweatshop")}) {
        SCOPED_TRACE(typed);
        const OpenResult r = open_with(enc, typed);
        ASSERT_TRUE(r.ok()) << r.message << " " << r.detail;
        EXPECT_EQ(difference(*r.book, *plain.book), "");
    }
}

TEST(XlsDecrypt, PasswordOpensOnlyWhenGiven) {
    const OpenResult plain = sheet::open_xls_memory(bytes_of("plain.xls"), {});
    ASSERT_TRUE(plain.ok());
    const std::string enc = bytes_of("password.xls");
    for (const std::string& typed : {std::string(), std::string("Password"), std::string("password "),
                                     std::string("VelvetSweatshop"), std::string("密码")}) {
        SCOPED_TRACE(typed);
        expect_password_failure(open_with(enc, typed));
    }
    const OpenResult r = open_with(enc, "password");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(difference(*r.book, *plain.book), "");
    // Through the path a window takes: open by file name.
    sheet::OpenOptions opt;
    opt.password = "password";
    const OpenResult byPath = sheet::open_workbook(testsupport::fixture("xls/password.xls"), opt);
    ASSERT_TRUE(byPath.ok()) << byPath.message;
    EXPECT_EQ(difference(*byPath.book, *plain.book), "");
    expect_password_failure(sheet::open_workbook(testsupport::fixture("xls/password.xls")));
}

// ---- workbooks encrypted by the documented rules (support/xls_encrypt.h) -------------------

using xlsenc::encrypt;
using xlsenc::filepass;
using xlsenc::Kind;
using xlsenc::le16;
using xlsenc::le32;
using xlsenc::Password;
using xlsenc::record;

const Password kAscii = xlsenc::ascii("Geheim-42");
const Password kChinese{"密码", "\xC6\x5B\x01\x78", "\xC6\x01"};  // U+5BC6 U+7801

// A bare BIFF8 workbook: globals (BOF, extra records, the sheet entries, EOF), then each
// sheet's substream. Its texts and numbers spread over many 1024-byte blocks, records
// crossing block boundaries.
std::string workbook(const std::string& globals_extra, int rows) {
    std::vector<std::string> bodies(2);
    for (int r = 0; r < rows; ++r) {
        const std::string text = "row " + std::to_string(r) + std::string(std::size_t(r % 37), 'x');
        bodies[0] +=
            record(0x0204, le16(unsigned(r)) + le16(0) + le16(0) + le16(unsigned(text.size())) + '\0' + text);
        double d = r * 1.25;
        bodies[0] += record(
            0x0203, le16(unsigned(r)) + le16(1) + le16(0) + std::string(reinterpret_cast<char*>(&d), 8));
    }
    bodies[1] = record(0x0203, le16(2) + le16(3) + le16(0) + std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    const std::string bof_g = le16(0x0600) + le16(5) + std::string(12, '\0');
    const std::string bof_s = le16(0x0600) + le16(0x10) + std::string(12, '\0');
    const std::vector<std::string> names = {"Daten", "Zweite"};
    auto entry = [&](std::uint32_t at, const std::string& name) {
        return record(0x0085, le32(at) + std::string("\0\0", 2) + char(name.size()) + '\0' + name);
    };
    std::size_t globals = 4 + bof_g.size() + globals_extra.size() + 4;
    for (const std::string& n : names) globals += entry(0, n).size();
    std::string s = record(0x0809, bof_g) + globals_extra;
    std::size_t at = globals;
    for (std::size_t i = 0; i < names.size(); ++i) {
        s += entry(std::uint32_t(at), names[i]);
        at += 4 + bof_s.size() + bodies[i].size() + 4;
    }
    s += record(0x000A, "");
    for (const std::string& b : bodies) s += record(0x0809, bof_s) + b + record(0x000A, "");
    return s;
}

TEST(XlsDecrypt, EveryKindOpensWithTheUsersPasswordAcrossManyBlocks) {
    const OpenResult plain = sheet::open_xls_memory(workbook(record(0x00E1, le16(1200)), 700), {});
    ASSERT_TRUE(plain.ok()) << plain.message;
    ASSERT_EQ(plain.book->sheets[0].rows(), 700);
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"XOR obfuscation", Kind::Xor},
                 {"RC4", Kind::Rc4},
                 {"RC4 CryptoAPI 40-bit", Kind::CryptoApi40},
                 {"RC4 CryptoAPI 128-bit", Kind::CryptoApi128}};
    for (const auto& k : kinds) {
        for (const Password* pw : {&kAscii, &kChinese}) {
            SCOPED_TRACE(std::string(k.name) + " / " + pw->utf8);
            const std::string enc =
                encrypt(k.kind, *pw, workbook(filepass(k.kind, *pw) + record(0x00E1, le16(1200)), 700));
            ASSERT_GT(enc.size(), 20u * 1024);
            const OpenResult r = open_with(enc, pw->utf8);
            ASSERT_TRUE(r.ok()) << r.message << " " << r.detail;
            EXPECT_EQ(difference(*r.book, *plain.book), "");
            expect_password_failure(open_with(enc, ""));
            expect_password_failure(open_with(enc, pw->utf8 + "x"));
            // Only the whole password: XOR obfuscation's 16-bit check may let a wrong one
            // through in theory, but not these.
            expect_password_failure(open_with(enc, pw->utf8.substr(0, 3)));
        }
    }
}

// A stream of more than a megabyte is decrypted a run of blocks per thread: the same cells.
TEST(XlsDecrypt, LongStreamsDecryptedOnSeveralThreadsGiveTheSameCells) {
    const OpenResult plain = sheet::open_xls_memory(workbook("", 40000), {});
    ASSERT_TRUE(plain.ok());
    for (Kind kind : {Kind::Rc4, Kind::CryptoApi128}) {
        SCOPED_TRACE(int(kind));
        const std::string enc = encrypt(kind, kAscii, workbook(filepass(kind, kAscii), 40000));
        ASSERT_GT(enc.size(), std::size_t(2) << 20);
        const OpenResult r = open_with(enc, kAscii.utf8);
        ASSERT_TRUE(r.ok()) << r.message << " " << r.detail;
        EXPECT_EQ(difference(*r.book, *plain.book), "");
    }
}

// A long stream is read while it is still being decrypted, right behind the decryption: cut
// anywhere, it gives what the same workbook unencrypted, cut at the same place, gives.
TEST(XlsDecrypt, LongStreamsReadWhileBeingDecryptedGiveWhatThePlainStreamGives) {
    for (Kind kind : {Kind::Rc4, Kind::CryptoApi128}) {
        SCOPED_TRACE(int(kind));
        const std::string fp = filepass(kind, kAscii);
        // In the plain workbook a record the reader passes over stands where FILEPASS is, so
        // that every other record lies at the same place.
        const std::string plain = workbook(record(0x01FF, std::string(fp.size() - 4, '\0')), 40000);
        const std::string enc = encrypt(kind, kAscii, workbook(fp, 40000));
        ASSERT_EQ(plain.size(), enc.size());
        const std::size_t mb = std::size_t(1) << 20;
        for (std::size_t cut :
             {enc.size(), enc.size() - 1, enc.size() - 3000, enc.size() / 2 + 7, mb, mb + 3 * 65536 + 5}) {
            SCOPED_TRACE(cut);
            const OpenResult p = sheet::open_xls_memory(std::string_view(plain).substr(0, cut), {});
            const OpenResult r = open_with(std::string_view(enc).substr(0, cut), kAscii.utf8);
            EXPECT_EQ(r.error, p.error) << r.detail << " / " << p.detail;
            if (r.ok() && p.ok()) {
                EXPECT_EQ(difference(*r.book, *p.book), "");
            }
        }
    }
}

// Byte for byte: records that stay clear, of every size, wherever they fall (across block
// boundaries, across the runs of blocks that threads take), sheet positions, a header cut
// short at the end; short streams and long ones.
TEST(XlsDecrypt, DecryptionGivesBackEveryByte) {
    for (std::size_t records : {50u, 3000u, 40000u}) {
        std::string body;
        for (std::size_t i = 0; i < records; ++i) {
            const unsigned size = unsigned((i * 7919) % (i % 97 == 0 ? 8000 : 40));
            std::string data;
            for (unsigned k = 0; k < size; ++k) data += char((i + k * 31) & 0xFF);
            const unsigned types[] = {0x0203, 0x0194, 0x0085, 0x0204, 0x00E1,
                                      0x0809, 0x0138, 0x0195, 0x0196, 0x003C};
            body += record(types[i % 10], data);
        }
        body += "\x03\x02";  // half a header
        for (Kind kind : {Kind::Xor, Kind::Rc4, Kind::CryptoApi40}) {
            SCOPED_TRACE(std::to_string(records) + " records, kind " + std::to_string(int(kind)));
            const std::string plain = record(0x0809, le16(0x0600) + le16(5) + std::string(12, '\0')) +
                                      filepass(kind, kAscii) + body;
            const std::string enc = encrypt(kind, kAscii, plain);
            ASSERT_NE(enc, plain);
            const sheet::xls::Decryption d = sheet::xls::decrypt_workbook_stream(enc, kAscii.utf8);
            ASSERT_TRUE(d.encrypted);
            ASSERT_EQ(d.error, OpenError::None) << d.detail;
            EXPECT_TRUE(d.stream == plain);
        }
    }
}

TEST(XlsDecrypt, TheTypedPasswordAppearsInNoMessage) {
    const Password pw = xlsenc::ascii("Zq7uniq");
    for (Kind kind : {Kind::Xor, Kind::Rc4, Kind::CryptoApi128}) {
        SCOPED_TRACE(int(kind));
        const std::string enc = encrypt(kind, pw, workbook(filepass(kind, pw), 10));
        for (const std::string& typed : {std::string("Zq7uniq"), std::string("Zq7wrong")}) {
            const OpenResult r = open_with(enc, typed);
            EXPECT_EQ(r.ok(), typed == "Zq7uniq");
            for (const std::string* text : {&r.message, &r.detail}) {
                EXPECT_EQ(text->find("Zq7"), std::string::npos) << *text;
            }
        }
    }
}

TEST(XlsDecrypt, Rc4GivesTheKnownKeyStreamsAlsoTwoAtATime) {
    auto hex = [](const std::string& b) {
        static const char* d = "0123456789ABCDEF";
        std::string o;
        for (unsigned char c : b) {
            o += d[c >> 4];
            o += d[c & 15];
        }
        return o;
    };
    const struct {
        std::string key, plain, cipher;
    } vectors[] = {{"Key", "Plaintext", "BBF316E8D940AF0AD3"},
                   {"Wiki", "pedia", "1021BF0420"},
                   {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"}};
    for (const auto& v : vectors) {
        std::string data = v.plain;
        xlsenc::rc4_apply(v.key, data);
        EXPECT_EQ(hex(data), v.cipher) << v.key;
    }
    // Two ciphers interleaved give what each gives alone, over a whole block and then some.
    std::string a(1500, 'a'), b(1500, 'b'), a1 = a, b1 = b;
    xlsenc::rc4_apply("first key", a1);
    xlsenc::rc4_apply("second, longer key", b1);
    sheet::xls::Rc4 ra(reinterpret_cast<const unsigned char*>("first key"), 9);
    sheet::xls::Rc4 rb(reinterpret_cast<const unsigned char*>("second, longer key"), 18);
    sheet::xls::Rc4::apply_pair(ra, reinterpret_cast<unsigned char*>(a.data()), rb,
                                reinterpret_cast<unsigned char*>(b.data()), 1024);
    ra.apply(reinterpret_cast<unsigned char*>(a.data()) + 1024, 476);
    rb.apply(reinterpret_cast<unsigned char*>(b.data()) + 1024, 476);
    EXPECT_EQ(a, a1);
    EXPECT_EQ(b, b1);
}

TEST(XlsDecrypt, XorPasswordFunctionsMatchARealWorkbook) {
    // The XOR-obfuscated workbook of the shared corpus (apache-poi/60284.xls) holds key 0xB359
    // and verifier 0x9A0A in its FILEPASS record, written for the default password.
    EXPECT_EQ(sheet::xls::xor_password_key("VelvetSweatshop"), 0xB359);
    EXPECT_EQ(sheet::xls::xor_password_verifier("VelvetSweatshop"), 0x9A0A);
    // Passwords XOR obfuscation cannot hold: none, or more than 15 characters.
    EXPECT_EQ(sheet::xls::xor_password_key(""), 0);
    EXPECT_EQ(sheet::xls::xor_password_key("sixteen chars!!!"), 0);
}

TEST(XlsDecrypt, DefaultPasswordWorkbookOfEveryKindOpensWithoutAQuestion) {
    const Password def = xlsenc::ascii("VelvetSweatshop");
    const OpenResult plain = sheet::open_xls_memory(workbook("", 50), {});
    ASSERT_TRUE(plain.ok());
    for (Kind kind : {Kind::Xor, Kind::Rc4, Kind::CryptoApi40, Kind::CryptoApi128}) {
        SCOPED_TRACE(int(kind));
        const OpenResult r =
            sheet::open_xls_memory(encrypt(kind, def, workbook(filepass(kind, def), 50)), {});
        ASSERT_TRUE(r.ok()) << r.message << " " << r.detail;
        EXPECT_EQ(difference(*r.book, *plain.book), "");
    }
}

// ---- damaged encryption headers and cut streams -------------------------------------------

// A header no password can open is not a password failure: the two-table window would ask
// for a password again and again. Only a verifier that does not match is one.
TEST(XlsDecrypt, DamagedOrUnknownEncryptionHeadersAreNotAskedForAPassword) {
    const std::string crypto = filepass(Kind::CryptoApi128, kAscii).substr(4);
    auto patched = [&](std::size_t at, const std::string& with) {
        std::string d = crypto;
        d.replace(at, with.size(), with);
        return d;
    };
    const OpenError cut = OpenError::Damaged, unknown = OpenError::UnsupportedVersion,
                    password = OpenError::PasswordProtected;
    const struct {
        const char* name;
        std::string data;  // the FILEPASS record's data
        OpenError error;
    } cases[] = {
        {"empty", "", cut},
        {"type only", le16(1), cut},
        {"XOR cut short", le16(0) + le16(1), cut},
        {"unknown type", le16(2) + std::string(60, '\x11'), unknown},
        {"RC4 header cut short", le16(1) + le16(1) + le16(1) + std::string(20, 'a'), cut},
        {"unknown version", le16(1) + le16(9) + le16(9) + std::string(60, 'a'), unknown},
        {"CryptoAPI header size beyond the record", patched(10, le32(0xFFFFFFF0)), cut},
        {"CryptoAPI header size too small", patched(10, le32(4)), cut},
        {"CryptoAPI key size 36", patched(14 + 16, le32(36)), unknown},
        {"CryptoAPI key size 256", patched(14 + 16, le32(256)), unknown},
        {"CryptoAPI AES", patched(14 + 8, le32(0x660E)), unknown},
        {"CryptoAPI SHA-256", patched(14 + 12, le32(0x800C)), unknown},
        {"CryptoAPI salt size 8", patched(14 + 40, le32(8)), unknown},  // after the 40-byte header
        {"CryptoAPI verifier cut short", crypto.substr(0, crypto.size() - 10), cut},
        {"CryptoAPI verifier flipped", patched(crypto.size() - 1, std::string(1, char(crypto.back() ^ 1))),
         password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string enc = workbook(record(0x002F, c.data), 5);
        for (const std::string& pw : {std::string(), kAscii.utf8}) {
            const OpenResult r = open_with(enc, pw);
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, c.error);
            if (c.error == unknown) {
                EXPECT_EQ(r.message, "不支持的加密方式");
            }
            if (c.error == password) {
                EXPECT_EQ(r.message, "需要密码");
            }
        }
    }
    // BIFF5: the key and the verifier, cut short.
    const std::string biff5 = record(0x0809, le16(0x0500) + le16(5) + le16(0) + le16(0)) +
                              record(0x002F, le16(1)) + record(0x000A, "");
    EXPECT_EQ(sheet::open_xls_memory(biff5, {}).error, OpenError::Damaged);
}

TEST(XlsDecrypt, CutEncryptedStreamsGiveAWorkbookOrAFailure) {
    for (Kind kind : {Kind::Xor, Kind::CryptoApi128}) {
        const std::string enc = encrypt(kind, kAscii, workbook(filepass(kind, kAscii), 120));
        for (std::size_t cut = 0; cut < enc.size(); cut += 53) {
            const OpenResult r = open_with(std::string_view(enc).substr(0, cut), kAscii.utf8);
            if (!r.ok()) {
                EXPECT_FALSE(r.message.empty());
            }
        }
    }
    // And the LibreOffice file, cut anywhere in its container.
    const std::string lo = bytes_of("default_password.xls");
    for (std::size_t cut = 0; cut < lo.size(); cut += 61) {
        const OpenResult r = sheet::open_xls_memory(std::string_view(lo).substr(0, cut), {});
        if (!r.ok()) {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

}  // namespace
