// The decryption of xls workbook streams. Each input is used three ways:
// - as a workbook stream as it is (random FILEPASS records and encryption headers): the
//   decryption gives the stream's length back or a failure, the reader a workbook or a failure
//   with its description;
// - as the records of a workbook that this target encrypts itself, by the format's rules, with
//   the default password (the first byte chooses XOR obfuscation, RC4 or RC4 CryptoAPI 40 or
//   128 bits): decrypting gives the records back byte for byte, and the reader opens it or
//   fails with a description, without a question and without a crash;
// - the same with a password of the user's, given and not given;
// - either of the last two with the records repeated past a megabyte (threads, the reader
//   right behind the decryption).
// Seeds: the workbook streams of the encrypted fixtures and corpus files (tests/fixtures/xls,
// encrypted_corpus.tsv), and their records after the first BOF behind a byte of each kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/format.h"
#include "sheet/workbook.h"
#include "sheet/xls/decrypt.h"
#include "tests/support/xls_encrypt.h"

namespace {

void open_and_check(std::string_view bytes, const std::string& password) {
    sheet::OpenOptions opt;
    opt.password = password;
    sheet::OpenResult r = sheet::open_xls_memory(bytes, opt);
    if (r.ok()) {
        std::size_t n = 0;
        for (const sheet::Sheet& s : r.book->sheets)
            for (int i = 0; i < s.rows(); ++i) n += s.row(i).size();
        (void)n;
    } else if (r.message.empty()) {
        __builtin_trap();
    }
    if (!password.empty() &&
        (r.detail.find(password) != std::string::npos || r.message.find(password) != std::string::npos))
        __builtin_trap();  // the password is never told back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);

    // As it is.
    {
        const sheet::xls::Decryption d = sheet::xls::decrypt_workbook_stream(raw, "Fz9pw");
        if (!d.encrypted && (d.error != sheet::OpenError::None || !d.stream.empty())) __builtin_trap();
        if (d.encrypted && d.error == sheet::OpenError::None && d.stream.size() != raw.size())
            __builtin_trap();
        open_and_check(raw, "Fz9pw");
    }
    if (size < 1 || size > 64 * 1024) return 0;

    // Encrypted here: a BIFF8 BOF, the FILEPASS record, then the input's bytes as records.
    static const xlsenc::Password def = xlsenc::ascii("VelvetSweatshop"), user = xlsenc::ascii("Fz9pw");
    const auto kind = xlsenc::Kind(data[0] % 4);
    const xlsenc::Password& pw = (data[0] & 4) ? user : def;
    // Bits 3 and 4 of the first byte both set: the bytes repeated past a megabyte, so that the
    // stream is decrypted on several threads while the reader follows behind (a few inputs in
    // four: such a run takes a thousand times longer).
    std::string body(raw.substr(1));
    if ((data[0] & 0x18) == 0x18 && !body.empty())
        while (body.size() <= (std::size_t(1) << 20)) body += std::string(raw.substr(1));
    const std::string bof =
        xlsenc::record(0x0809, xlsenc::le16(0x0600) + xlsenc::le16(5) + std::string(12, '\0'));
    const std::string plain = bof + xlsenc::filepass(kind, pw) + body;
    const std::string enc = xlsenc::encrypt(kind, pw, plain);

    const sheet::xls::Decryption d =
        sheet::xls::decrypt_workbook_stream(enc, pw.utf8 == def.utf8 ? "" : pw.utf8);
    if (!d.encrypted || d.error != sheet::OpenError::None || d.stream != plain) __builtin_trap();
    open_and_check(enc, pw.utf8 == def.utf8 ? "" : pw.utf8);
    if (&pw == &user) {
        // Without the password, or with a wrong one: the password failure, always.
        for (const char* typed : {"", "Fz9pW"}) {
            sheet::OpenOptions opt;
            opt.password = typed;
            const sheet::OpenResult r = sheet::open_xls_memory(enc, opt);
            if (r.ok() || r.error != sheet::OpenError::PasswordProtected) __builtin_trap();
        }
    }
    return 0;
}
