// Pieces of the xls reader that are tested on their own: the compound-document layer, the
// BIFF record reader, the code page decoder and the date-format test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/format.h"

namespace sheet::xls {

// ---- compound document ---------------------------------------------------------------------

struct StreamResult {
    OpenError error = OpenError::None;
    std::string detail;     // messages from the container library, for the failure description
    std::string stream;     // a copy of the stream, where it had to be gathered
    std::string_view view;  // the whole Workbook (BIFF8) or Book (BIFF5) stream: in stream,
                            // or straight in the file's bytes
    // An encrypted xlsx package (error PasswordProtected): its two streams, for decryption.
    bool encrypted_package = false;
    std::string encryption_info, package;
};

// Finds the workbook stream of a compound document held in memory and reads it whole (the
// view may point into bytes, which must outlive it).
// An encrypted xlsx package (EncryptedPackage stream) is PasswordProtected, with its
// EncryptionInfo and EncryptedPackage streams copied out when both are there; a container
// without a workbook stream is Unrecognised; a broken container is Damaged.
StreamResult read_workbook_stream(std::string_view bytes);

// ---- BIFF records ------------------------------------------------------------------------

// Reads a whole BIFF5 or BIFF8 workbook stream.
OpenResult read_biff(std::string_view stream, const OpenOptions& opt);

// ---- helpers -------------------------------------------------------------------------------

// Byte strings of a BIFF5 workbook in its code page (the CODEPAGE record's value).
class CodePage {
public:
    explicit CodePage(unsigned codepage = 1252);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    void set(unsigned codepage);
    // Appends the UTF-8 text of bytes; undecodable bytes become U+FFFD.
    void decode(std::string_view bytes, std::string& out);

private:
    void convert(std::string_view bytes, std::string& out);  // through iconv
    unsigned codepage_ = 1252;
    void* cd_ = nullptr;  // iconv_t, opened on first use
    bool opened_ = false;
};

// UTF-16LE code units (n of them, at p) appended as UTF-8; lone surrogates become U+FFFD.
void append_utf16le(const unsigned char* p, std::size_t n, std::string& out);
// Latin-1 bytes (the compressed form of BIFF8 strings) appended as UTF-8.
void append_latin1(const unsigned char* p, std::size_t n, std::string& out);

}  // namespace sheet::xls
