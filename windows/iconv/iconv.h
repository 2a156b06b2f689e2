// The character set conversion that the readers call iconv for, on Windows (whose C library
// has none): the same three calls, converting only to UTF-8, through Qt's own codecs
// (sheet/platform_iconv_win.cpp). Errors as iconv gives them: EILSEQ at a sequence that is not
// of the encoding (the input left pointing at it), EINVAL at one cut short by the end of the
// input, E2BIG when the output has no room left.
#pragma once

#include <cstddef>

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
std::size_t iconv(iconv_t cd, char** inbuf, std::size_t* inbytesleft, char** outbuf, std::size_t* outbytesleft);
int iconv_close(iconv_t cd);
