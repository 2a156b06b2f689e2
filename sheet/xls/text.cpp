// Text decoding for xls workbooks: UTF-16 and Latin-1 strings of BIFF8, byte strings in the
// workbook's code page of BIFF5 (through iconv: glibc's, or on Windows the one over Qt's codecs;
// and tables of our own for the Macintosh code pages).
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "sheet/xls/mac_codepages.h"
#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

// Turns the strings of an xls workbook into UTF-8, appending to the caller's string so that text
// already there stays. UTF-16 and Latin-1 input is converted by hand in two free functions, while
// byte strings go through an iconv descriptor that CodePage opens on the first string that needs
// it and keeps for later ones. Changing the code page drops that descriptor. Undecodable input
// does not stop a conversion: it becomes U+FFFD and decoding goes on.
constexpr std::uint32_t kReplacement = 0xFFFD;

// iconv's name of a code page as the CODEPAGE record gives it. The one-byte Macintosh code
// pages are decoded by tables of our own (mac_codepages.h): glibc lacks several of them and
// differs from the vendor's tables in others.
const char* iconv_name(unsigned cp) {
    switch (cp) {
    case 367:
    case 20127: return "ASCII";
    case 437: return "CP437";
    case 720: return "CP720";
    case 737: return "CP737";
    case 775: return "CP775";
    case 850: return "CP850";
    case 852: return "CP852";
    case 855: return "CP855";
    case 857: return "CP857";
    case 858: return "CP858";
    case 860: return "CP860";
    case 861: return "CP861";
    case 862: return "CP862";
    case 863: return "CP863";
    case 864: return "CP864";
    case 865: return "CP865";
    case 866: return "CP866";
    case 869: return "CP869";
    case 874: return "CP874";
    case 932:
    case 10001: return "CP932";
    // GB2312 (20936, 51936, and Mac Simplified Chinese) is a subset of GBK: the larger table
    // also reads the characters that Chinese offices' programs write beyond it.
    case 936:
    case 20936:
    case 51936:
    case 10008: return "CP936";
    case 949:
    case 51949:
    case 10003: return "CP949";
    case 950:
    case 10002: return "CP950";
    case 54936: return "GB18030";
    case 20932:
    case 51932: return "EUC-JP";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28599: return "ISO-8859-9";
    case 65001: return "UTF-8";
    default: return "CP1252";  // 1252, 32769 and anything unknown
    }
}

// The double-byte Macintosh code pages: the Windows code page of the same script, except
// for five single bytes that the Macintosh tables give characters of their own (0: as the
// Windows code page has it).
struct MacDoubleByte {
    unsigned codepage;
    char16_t x80, xA0, xFD, xFE, xFF;
};
constexpr MacDoubleByte kMacDoubleByte[] = {
    {10001, 0x005C, 0x00A0, 0x00A9, 0x2122, 0x2026},  // Japanese
    {10002, 0x005C, 0x00A0, 0x00A9, 0x2122, 0x2026},  // Traditional Chinese
    {10008, 0x00FC, 0x00A0, 0x00A9, 0x2122, 0x2026},  // Simplified Chinese
};

const MacDoubleByte* mac_double_byte(unsigned cp) {
    for (const MacDoubleByte& m : kMacDoubleByte)
        if (m.codepage == cp) return &m;
    return nullptr;
}

// A byte that starts a two-byte character in the Windows code page behind a Macintosh one.
bool lead_byte(unsigned cp, unsigned char c) {
    if (cp == 10001) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return c >= 0x81 && c <= 0xFE;
}

}  // namespace

// n counts 16-bit units, not bytes, so p must have 2 * n readable bytes.
void append_utf16le(const unsigned char* p, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t u = std::uint32_t(p[2 * i]) | (std::uint32_t(p[2 * i + 1]) << 8);
        if (u < 0x80) {
            out.push_back(char(u));
            continue;
        }
        // The i + 1 < n test keeps a high surrogate in the last unit from reading past the input.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            std::uint32_t v = std::uint32_t(p[2 * i + 2]) | (std::uint32_t(p[2 * i + 3]) << 8);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                sheet::append_utf8(out, char32_t(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)));
                ++i;
                continue;
            }
        }
        // Half a pair on its own has no valid UTF-8 form.
        if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
        sheet::append_utf8(out, char32_t(u));
    }
}

void append_latin1(const unsigned char* p, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go in the first byte, the low six in the
            // second.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

CodePage::CodePage(unsigned codepage) : codepage_(codepage) {}

CodePage::~CodePage() {
    if (opened_ && cd_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd_));
}

void CodePage::set(unsigned codepage) {
    if (codepage == codepage_) return;
    if (opened_ && cd_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd_));
    // Makes the next decode that needs iconv open a descriptor for the new page.
    opened_ = false;
    cd_ = nullptr;
    codepage_ = codepage;
}

void CodePage::decode(std::string_view bytes, std::string& out) {
    // Plain ASCII is the same in every code page we meet: no conversion needed.
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) {
        out.append(bytes);
        return;
    }
    if (codepage_ == 1200 || codepage_ == 1201) {
        // A UTF-16 code page makes no sense for byte strings; take them as Windows Latin.
        codepage_ = 1252;
    }
    const char16_t* mac = mac_upper_half(codepage_);
    if (!mac && codepage_ >= 10000 && codepage_ < 10100 && !mac_double_byte(codepage_) && codepage_ != 10003)
        mac = mac_upper_half(10000);  // another Macintosh script: its Latin part is Mac Roman's
    if (mac) {
        for (char ch : bytes) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out.push_back(ch);
                continue;
            }
            const char16_t u = mac[c - 0x80];
            sheet::append_utf8(out, char32_t(u ? u : kReplacement));
        }
        return;
    }
    if (const MacDoubleByte* m = mac_double_byte(codepage_)) {
        // The five bytes of its own stand alone wherever a character starts; everything
        // else goes to the Windows code page, two-byte characters whole.
        std::size_t start = 0;
        std::size_t k = 0;
        while (k < bytes.size()) {
            const unsigned char c = static_cast<unsigned char>(bytes[k]);
            char16_t own = 0;
            if (c == 0x80) own = m->x80;
            else if (c == 0xA0) own = m->xA0;
            else if (c == 0xFD) own = m->xFD;
            else if (c == 0xFE) own = m->xFE;
            else if (c == 0xFF) own = m->xFF;
            if (own) {
                convert(bytes.substr(start, k - start), out);
                sheet::append_utf8(out, char32_t(own));
                start = ++k;
            } else {
                k += lead_byte(codepage_, c) ? 2 : 1;
            }
        }
        convert(bytes.substr(start), out);
        return;
    }
    convert(bytes, out);
}

void CodePage::convert(std::string_view bytes, std::string& out) {
    if (bytes.empty()) return;
    if (!opened_) {
        opened_ = true;
        cd_ = iconv_open("UTF-8", iconv_name(codepage_));
        if (cd_ == reinterpret_cast<void*>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
    }
    if (cd_ == reinterpret_cast<void*>(-1)) {
        append_latin1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
        return;
    }
    iconv_t cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inleft = bytes.size();
    char buf[1024];
    while (inleft > 0) {
        char* o = buf;
        std::size_t oleft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inleft, &o, &oleft);
        out.append(buf, std::size_t(o - buf));
        if (r == std::size_t(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a cut multi-byte character): one byte becomes U+FFFD.
            sheet::append_utf8(out, char32_t(kReplacement));
            ++in;
            --inleft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace sheet::xls
