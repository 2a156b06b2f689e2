// Pieces of the xls reader that are tested on their own: the compound-document layer, the
// BIFF record reader, the code page decoder and the date-format test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/format.h"

namespace sheet::xls {

// Record types.
//
// Records of a worksheet that hold a cell's value, all read:
//   NUMBER 0x0203, RK 0x027E, MULRK 0x00BD      numbers (RK: packed integers and decimals)
//   LABELSST 0x00FD, LABEL 0x0204, RSTRING 0x00D6  texts (shared, in the record, with runs)
//   BOOLERR 0x0205                              a boolean or an error code
//   FORMULA 0x0006, and the older FORMULA 0x0206 and 0x0406 that some programs still write
//       into BIFF5/BIFF8 streams: the cached result (number, boolean, error, empty text, or
//       a text in the STRING record 0x0207 or the older 0x0007 that follows)
//   INTEGER 0x0002, NUMBER 0x0003, LABEL 0x0004, BOOLERR 0x0005: the oldest cell records
//       (three bytes of cell attributes instead of a style index), met in BIFF5/BIFF8
//       streams written by some programs
// Records skipped because they hold no value of their own: BLANK 0x0201 / 0x0001 and
// MULBLANK 0x00BE (formatted empty cells), SHRFMLA, ARRAY and TABLE (formulas whose
// results stand in FORMULA records), notes, objects, charts and the records of embedded
// substreams. Whole BIFF2/3/4 workbooks are refused as an unsupported version.
enum : std::uint16_t {
    rINTEGER2 = 0x0002,
    rNUMBER2 = 0x0003,
    rLABEL2 = 0x0004,
    rBOOLERR2 = 0x0005,
    rFORMULA = 0x0006,
    rSTRING2 = 0x0007,
    rFORMULA3 = 0x0206,
    rFORMULA4 = 0x0406,
    rEOF = 0x000A,
    rDATEMODE = 0x0022,
    rFILEPASS = 0x002F,
    rCONTINUE = 0x003C,
    rCODEPAGE = 0x0042,
    rWSBOOL = 0x0081,
    rBOUNDSHEET = 0x0085,
    rMULRK = 0x00BD,
    rMULBLANK = 0x00BE,
    rRSTRING = 0x00D6,
    rXF = 0x00E0,
    rSST = 0x00FC,
    rLABELSST = 0x00FD,
    rBLANK = 0x0201,
    rNUMBER = 0x0203,
    rLABEL = 0x0204,
    rBOOLERR = 0x0205,
    rSTRING = 0x0207,
    rRK = 0x027E,
    rFORMAT = 0x041E,
    rBOF = 0x0809,
    rBOF2 = 0x0009,
    rBOF3 = 0x0209,
    rBOF4 = 0x0409,
    // Records an encrypted stream keeps in the clear, besides BOF, FILEPASS and BOUNDSHEET's
    // stream position (xls/decrypt.cpp).
    rINTERFACEHDR = 0x00E1,
    rRRDHEAD = 0x0138,
    rUSREXCL = 0x0194,
    rFILELOCK = 0x0195,
    rRRDINFO = 0x0196,
};

// Little-endian integers of a record.
inline std::uint16_t u16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint16_t u16(const char* p) { return u16(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(u16(p)) | (std::uint32_t(u16(p + 2)) << 16);
}
inline std::uint32_t u32(const char* p) { return u32(reinterpret_cast<const unsigned char*>(p)); }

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
