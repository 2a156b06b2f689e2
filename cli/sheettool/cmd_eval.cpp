// sheettool eval: each input line is a condition expression; prints its value:
//   int <digits> | float <text of the decimal> | bool True | bool False | str <JSON> | fail
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "sheet/condition/condition.h"
#include "sheet/value.h"

namespace {

// A text with lone surrogates (three-byte forms, from \ud800 escapes) is not valid UTF-8:
// those become \udxxx escapes, the rest goes through json_string.
std::string json_text(const std::string& s) {
    // Surrogates U+D800 to U+DFFF take the bytes ED A0..BF xx, while ED 80..9F xx is ordinary
    // text; masking the second byte with E0 tells the two apart.
    bool surrogate = false;
    // Adding to i, rather than subtracting 2 from the unsigned size, keeps texts shorter than
    // three bytes out of the loop.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) == 0xED &&
            (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
            surrogate = true;
            break;
        }
    }
    if (!surrogate) return sheettool::json_string(s);
    std::string out = "\"";
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        const std::string j = sheettool::json_string(piece);
        // json_string puts quotes around each piece; they are cut off here because the pieces
        // share one pair. For ab it returns four characters, and the two from position 1 are kept.
        out.append(j, 1, j.size() - 2);
        piece.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c0 = static_cast<unsigned char>(s[i]);
        if (c0 == 0xED && i + 2 < s.size() + 0 && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
            // The text gathered so far must go out before the escape, or the order would change.
            flush();
            const unsigned cp = ((c0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
            out += buf;
            i += 3;
        } else {
            piece += s[i++];
        }
    }
    flush();
    out += '"';
    return out;
}

int run(const std::vector<std::string>&) {
    using sheet::cond::Value;
    std::string out;
    out.reserve(1 << 20);
    sheettool::for_each_line(stdin, [&](const std::string& line) {
        const Value v = sheet::cond::evaluate(line);
        switch (v.kind) {
        case Value::Kind::Fail: out += "fail"; break;
        case Value::Kind::Int:
            out += "int ";
            out += v.int_digits;
            break;
        case Value::Kind::Float:
            out += "float ";
            out += sheet::decimal_text(v.f);
            break;
        case Value::Kind::Bool: out += v.b ? "bool True" : "bool False"; break;
        case Value::Kind::Str:
            out += "str ";
            out += json_text(v.s);
            break;
        }
        out += '\n';
        // Output is handed on in blocks of about 1 MiB, so memory does not grow with the number of
        // lines.
        if (out.size() >= (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushing here, not at exit, lets a failure to write out the buffered rest reach the exit
    // status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const sheettool::Register reg("eval", "< expressions, one per line -> int|float|bool|str|fail", &run);

}  // namespace
