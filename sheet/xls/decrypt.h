// Encrypted xls workbooks: the FILEPASS record at the head of the workbook globals says how
// the rest of the workbook stream is encrypted, and the stream is decrypted here, in memory,
// before its records are read. Three kinds: XOR obfuscation (BIFF5 and BIFF8), RC4 with MD5
// key derivation, and RC4 through the CryptoAPI (SHA-1). The password a desktop suite uses
// when only a workbook's structure is protected is tried first, then the user's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sheet/workbook.h"

namespace sheet::xls {

// What desktop suites encrypt with when the user protected only the workbook's structure
// (or asked for a file that opens read-only): such a workbook opens without a question.
inline constexpr std::string_view kDefaultPassword = "VelvetSweatshop";

class Rc4Stream;

struct Decryption {
    Decryption();
    ~Decryption();  // waits for any work left on other threads
    Decryption(Decryption&&) noexcept;
    Decryption& operator=(Decryption&&) noexcept;

    bool encrypted = false;             // the workbook globals hold a FILEPASS record
    OpenError error = OpenError::None;  // PasswordProtected when no password tried opens it;
                                        // Damaged or UnsupportedVersion when the FILEPASS
                                        // record is cut short or of a kind not known here
    bool unsupported = false;           // UnsupportedVersion: an encryption not known here
    std::string detail;                 // the kind of encryption, for diagnostics (never a password)
    std::string_view stream;            // encrypted and opened: the stream decrypted, byte for
                                        // byte at the same positions (the FILEPASS record kept)
    std::unique_ptr<char[]> buffer;     // where stream lies

    // Opened in the background: how many bytes from the stream's start are final, once at
    // least the first n are (or all there are), helping the work on meanwhile. Otherwise all.
    std::size_t wait_for(std::size_t n);
    // Waits for the whole stream; false when it could not be decrypted after all (a hash
    // function failing midway), and then the stream's bytes are not the workbook's.
    bool finish();

private:
    std::unique_ptr<Rc4Stream> background_;  // after buffer: gone before it
    friend Decryption decrypt_workbook_stream(std::string_view, std::string_view, bool);
};

// Looks for the FILEPASS record in the workbook globals and, where there is one, decrypts the
// stream with the default password or, failing that, with password (empty: none). Total on
// any bytes; the password is neither kept nor put into the detail.
// in_background: a long RC4 stream is decrypted on other threads while the caller goes on,
// reading stream's bytes only as far as wait_for says; stream's bytes must then outlive the
// result. Otherwise the stream is whole when this returns.
Decryption decrypt_workbook_stream(std::string_view stream, std::string_view password,
                                   bool in_background = false);

// The pieces of XOR obfuscation, by the password's single bytes (each UTF-16 code unit's low
// byte, or its high byte where the low one is zero; 1 to 15 of them).
std::uint16_t xor_password_key(std::string_view ansi) noexcept;
std::uint16_t xor_password_verifier(std::string_view ansi) noexcept;
// The 16 bytes a byte at stream position p of a record of n data bytes is obfuscated with:
// array[(p + n) % 16].
void xor_array(std::string_view ansi, unsigned char out[16]) noexcept;

}  // namespace sheet::xls
