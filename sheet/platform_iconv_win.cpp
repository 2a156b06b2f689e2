// iconv on Windows (windows/iconv/iconv.h): to UTF-8 from the encodings Qt's codecs know, which
// include the Chinese ones (GB18030, GBK, Big5, Big5-HKSCS), the Windows and DOS code pages and
// UTF-16. Every call starts from the initial state: the encodings read here keep no state
// between characters, and a character cut short by the end of the input is left unread.
#include <iconv.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <string>

#include "sheet/value.h"

namespace {

QTextCodec* codec_named(const char* name) {
    if (QTextCodec* c = QTextCodec::codecForName(QByteArray(name))) return c;
    // The code pages by number, as iconv spells them ("CP936"), under Qt's names.
    const std::string n(name);
    if ((n.rfind("CP", 0) == 0 || n.rfind("cp", 0) == 0) && n.size() > 2) {
        const std::string digits = n.substr(2);
        static const struct {
            const char* number;
            const char* qt;
        } kNamed[] = {{"932", "Shift_JIS"}, {"936", "GBK"}, {"949", "cp949"}, {"950", "Big5"}};
        for (const auto& k : kNamed)
            if (digits == k.number) return QTextCodec::codecForName(k.qt);
        for (const char* prefix : {"windows-", "IBM "})
            if (QTextCodec* c = QTextCodec::codecForName(QByteArray(prefix) + digits.c_str())) return c;
    }
    if (n == "ASCII") return QTextCodec::codecForName("windows-1252");
    return nullptr;
}

struct Decoded {
    QString text;
    int invalid = 0;
    int remaining = 0;  // bytes of a character cut short at the end
};

Decoded decode(QTextCodec* codec, const char* bytes, std::size_t n) {
    // The byte order mark stays a character, as iconv reads it with an explicit byte order.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    Decoded d;
    d.text = codec->toUnicode(bytes, int(n), &state);
    d.invalid = state.invalidChars;
    d.remaining = state.remainingChars;
    return d;
}

// The length of the longest start of bytes without a sequence foreign to the encoding.
std::size_t valid_prefix(QTextCodec* codec, const char* bytes, std::size_t n) {
    std::size_t good = 0, bad = n;  // decode(good) is clean, decode(bad) is not
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        if (decode(codec, bytes, mid).invalid == 0) good = mid;
        else bad = mid;
    }
    return good;
}

}  // namespace

iconv_t iconv_open(const char* tocode, const char* fromcode) {
    if (std::strcmp(tocode, "UTF-8") != 0 || !fromcode) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    QTextCodec* c = codec_named(fromcode);
    if (!c) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return c;
}

int iconv_close(iconv_t) { return 0; }

namespace {

// Windows' code page 936 (GBK) reads the single byte 0x80 as the euro sign, as the programs
// that wrote the file did; Qt's GBK leaves it out.
bool euro_at_0x80(QTextCodec* codec) { return codec->name().compare("GBK", Qt::CaseInsensitive) == 0; }

std::size_t convert(QTextCodec* codec, char** inbuf, std::size_t* inbytesleft, char** outbuf,
                    std::size_t* outbytesleft);

}  // namespace

namespace {

// Qt's GB18030 cuts a four-byte character beyond the first plane (0x90308130 to 0xE3329A35) to
// 16 bits: those are decoded here. The character at p (n bytes on) as such a one, or 0.
char32_t gb18030_beyond_bmp(const unsigned char* p, std::size_t n) {
    if (n < 4 || p[0] < 0x90 || p[0] > 0xE3 || p[1] < 0x30 || p[1] > 0x39 || p[2] < 0x81 || p[2] > 0xFE ||
        p[3] < 0x30 || p[3] > 0x39)
        return 0;
    const char32_t linear = char32_t((((p[0] - 0x90) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30));
    return linear <= 0xFFFFF ? 0x10000 + linear : 0;
}

// The length of the GB18030 text before the first such character (all of it when none).
std::size_t before_beyond_bmp(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
        } else if (i + 1 < n && p[i + 1] >= 0x30 && p[i + 1] <= 0x39) {
            if (gb18030_beyond_bmp(p + i, n - i)) return i;
            i += 4;
        } else {
            i += 2;
        }
    }
    return n;
}

}  // namespace

std::size_t iconv(iconv_t cd, char** inbuf, std::size_t* inbytesleft, char** outbuf, std::size_t* outbytesleft) {
    if (!inbuf || !*inbuf) return 0;  // back to the initial state: there is no other
    QTextCodec* codec = static_cast<QTextCodec*>(cd);
    const bool euro = euro_at_0x80(codec);
    const bool gb18030 = codec->name().compare("GB18030", Qt::CaseInsensitive) == 0;
    for (;;) {
        std::size_t r;
        const unsigned char* at = reinterpret_cast<const unsigned char*>(*inbuf);
        const std::size_t plain = gb18030 ? before_beyond_bmp(at, *inbytesleft) : *inbytesleft;
        if (plain < *inbytesleft) {
            std::size_t rest = *inbytesleft - plain, part = plain;
            r = part ? convert(codec, inbuf, &part, outbuf, outbytesleft) : 0;
            *inbytesleft = part + rest;
            if (r != std::size_t(-1)) {  // the piece before it done: the character itself
                if (*outbytesleft < 4) {
                    errno = E2BIG;
                    return std::size_t(-1);
                }
                std::string utf8;
                sheet::append_utf8(utf8, gb18030_beyond_bmp(reinterpret_cast<const unsigned char*>(*inbuf), 4));
                std::memcpy(*outbuf, utf8.data(), utf8.size());
                *outbuf += utf8.size();
                *outbytesleft -= utf8.size();
                *inbuf += 4;
                *inbytesleft -= 4;
                if (*inbytesleft == 0) return 0;
                continue;
            }
        } else {
            r = convert(codec, inbuf, inbytesleft, outbuf, outbytesleft);
        }
        if (!(r == std::size_t(-1) && errno == EILSEQ && euro && **inbuf == '\x80')) return r;
        if (*outbytesleft < 3) {
            errno = E2BIG;
            return std::size_t(-1);
        }
        std::memcpy(*outbuf, "\xE2\x82\xAC", 3);
        *outbuf += 3;
        *outbytesleft -= 3;
        ++*inbuf;
        --*inbytesleft;
        if (*inbytesleft == 0) return 0;
    }
}

namespace {

std::size_t convert(QTextCodec* codec, char** inbuf, std::size_t* inbytesleft, char** outbuf,
                    std::size_t* outbytesleft) {
    const char* in = *inbuf;
    std::size_t n = *inbytesleft;
    Decoded d = decode(codec, in, n);
    bool foreign = false;
    if (d.invalid > 0) {
        foreign = true;
        n = valid_prefix(codec, in, n);
        d = decode(codec, in, n);
    }
    // A UTF-8 character takes at most three bytes per byte of these encodings: what cannot fit
    // is converted in a shorter piece.
    QByteArray out = d.text.toUtf8();
    bool piece = false;  // only a first piece of the input converted, for want of room
    while (std::size_t(out.size()) > *outbytesleft) {
        n = *outbytesleft / 3;
        if (n == 0) {
            errno = E2BIG;
            return std::size_t(-1);
        }
        piece = true;
        foreign = false;  // not reached in this piece
        d = decode(codec, in, n);
        out = d.text.toUtf8();
    }
    const std::size_t used = n - std::size_t(d.remaining);
    std::memcpy(*outbuf, out.constData(), std::size_t(out.size()));
    *outbuf += out.size();
    *outbytesleft -= std::size_t(out.size());
    *inbuf += used;
    *inbytesleft -= used;
    if (foreign) {
        errno = EILSEQ;
        return std::size_t(-1);
    }
    if (piece) {
        errno = E2BIG;
        return std::size_t(-1);
    }
    if (*inbytesleft > 0) {  // a character cut short by the end of the input
        errno = EINVAL;
        return std::size_t(-1);
    }
    return 0;
}

}  // namespace
