// Workbooks that are text files: web pages holding tables, XML spreadsheets and delimited
// text, often saved under a workbook's name by the systems that export them. What they share:
// telling them apart by content, their encodings, and which cell texts are numbers.
#pragma once

#include <string>
#include <string_view>

namespace sheet::textfile {

enum class Kind { Unknown, Html, Xml2003, Delimited };

// The kind of text workbook the bytes hold, from the content alone. Delimited means only
// "not markup": the delimited reader decides whether the bytes are text with a plausible
// delimiter.
Kind sniff(std::string_view bytes);

enum class Bom { None, Utf8, Utf16LE, Utf16BE };
Bom bom_of(std::string_view bytes) noexcept;
std::size_t bom_size(Bom b) noexcept;

// Every byte sequence is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view bytes) noexcept;

// UTF-8 with a little damage: a file cut inside its last character, a stray byte here and
// there. True when the well-formed multi-byte characters outnumber the bytes that fit no
// character many times over; text in a Chinese national encoding forms few such characters
// and many misfits, so it is never taken for this.
bool mostly_utf8(std::string_view bytes) noexcept;

// The bytes in the encoding `from` (an iconv name) as UTF-8. Strict: false at the first
// sequence that is not valid in that encoding. Lenient: such a byte becomes U+FFFD and the
// text goes on. False also when the encoding is unknown.
bool to_utf8(std::string_view bytes, const char* from, std::string& out, bool strict);

// The same a piece at a time, for a text too big to be held twice: each piece is UTF-8 of
// about a megabyte, valid until the next call. Bytes that are UTF-8 already (from "UTF-8" and
// valid, or from nullptr: the caller knows they are) come as they are, in one piece.
class PieceDecoder {
public:
    // The most bytes of a decoded piece.
    static constexpr std::size_t kPieceBytes = 1u << 20;

    PieceDecoder(std::string_view bytes, const char* from, bool strict);
    ~PieceDecoder();
    PieceDecoder(const PieceDecoder&) = delete;
    PieceDecoder& operator=(const PieceDecoder&) = delete;

    // The next piece of the text, empty once it is done. False (strict) at a sequence that is
    // not of the encoding, and when the encoding is unknown.
    bool next(std::string_view& piece);

private:
    std::string_view rest_;  // the bytes not decoded yet
    void* cd_ = nullptr;     // the converter (iconv_t)
    bool as_is_ = false;
    bool strict_ = true;
    bool wide_ = false;  // UTF-16: a misfit is two bytes
    bool failed_ = false;
    bool done_ = false;
    std::string out_;
};

// The first character that is not a blank (after a byte order mark, in UTF-16 too) is '<':
// if the text is a workbook at all, it is a web page or an XML spreadsheet.
bool starts_with_markup(std::string_view bytes);

// The iconv name of a character set as web pages and XML declarations name it ("gb2312",
// "GBK", "utf-8", "windows-1252"); the Chinese national sets all read as GB18030, their
// superset. nullptr for a name that is not a plausible character set name.
const char* charset_iconv_name(std::string_view label, std::string& storage);

// A cell text that reads as a number: an optional minus, digits without a leading zero
// (except a lone 0 before the point), an optional point with digits after it, and at most
// 15 significant digits, so that the number keeps exactly the digits shown. Anything else
// (a code with leading zeros, an identity number, 1,234, +5, 1e3, -0, blanks) stays text.
bool plain_number(std::string_view t, double& out) noexcept;

}  // namespace sheet::textfile
