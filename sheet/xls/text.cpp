// Text decoding for xls workbooks: UTF-16 and Latin-1 strings of BIFF8, byte strings in the
// workbook's code page of BIFF5 (through glibc's iconv).
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

// Turns the strings of an xls workbook into UTF-8, appending to the caller's string so that text
// already there stays. UTF-16 and Latin-1 input is converted by hand in two free functions, while
// byte strings go through an iconv descriptor that CodePage opens on the first string that needs
// it and keeps for later ones. Changing the code page drops that descriptor. Undecodable input
// does not stop a conversion: it becomes U+FFFD and decoding goes on.
constexpr std::uint32_t kReplacement = 0xFFFD;

// iconv's name of a Windows code page as the CODEPAGE record gives it; nullptr for the
// ones handled without iconv.
const char* iconv_name(unsigned cp) {
    switch (cp) {
    case 367: return "ASCII";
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
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 10000: case 32768: return "MACINTOSH";
    case 10001: return "SJIS";
    case 10006: return "MACGREEK";
    case 10007: return "MACCYRILLIC";
    case 10029: return "MACCENTRALEUROPE";
    case 10079: return "MACICELAND";
    case 10081: return "MACTURKISH";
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
    // An empty string ends here too; a single high byte sends the whole string through the
    // conversion.
    if (i == bytes.size()) {
        out.append(bytes);
        return;
    }
    if (codepage_ == 1200 || codepage_ == 1201) {
        // A UTF-16 code page makes no sense for byte strings; take them as Windows Latin.
        codepage_ = 1252;
    }
    if (!opened_) {
        // Set before the attempt, so a failed open is remembered and not retried for each string.
        opened_ = true;
        cd_ = iconv_open("UTF-8", iconv_name(codepage_));
        if (cd_ == reinterpret_cast<void*>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
    }
    if (cd_ == reinterpret_cast<void*>(-1)) {
        append_latin1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
        return;
    }
    iconv_t cd = static_cast<iconv_t>(cd_);
    // The descriptor is shared between strings, so shift state left by the previous one must be
    // cleared.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inleft = bytes.size();
    char buf[1024];
    while (inleft > 0) {
        char* o = buf;
        std::size_t oleft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inleft, &o, &oleft);
        // Appended before the result is checked, because iconv may have converted part of the
        // input before it stopped.
        out.append(buf, std::size_t(o - buf));
        if (r == std::size_t(-1)) {
            // The buffer is full; in and inleft already point past what was converted.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a cut multi-byte character): one byte becomes U+FFFD.
            sheet::append_utf8(out, char32_t(kReplacement));
            // Stepping over one byte guarantees progress: in UTF-8 input, 61 FF 62 gives a,
            // U+FFFD, b.
            ++in;
            --inleft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace sheet::xls
