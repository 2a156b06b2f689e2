// Cell values and the rules every tool applies to them: how a value becomes text, which
// texts are numbers, when a number is an integer, and the try-number family.
//
// All text is UTF-8 in std::string / std::string_view. A CellValue is 16 bytes: small
// integers and decimals are held inline, texts and big integers behind a shared,
// reference-counted, immutable block (copying a value never copies its characters, so a
// shared string that fills 100,000 cells is stored once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

namespace detail {
struct SharedBlock;  // refcounted immutable bytes: UTF-8 text, or the digits of a big integer
}

class CellValue {
public:
    enum class Kind : std::uint8_t { Empty, Text, Decimal, Integer };

    CellValue() noexcept : bits_(0), kind_(Kind::Empty), big_(false), format_(0) {}
    // Copies and moves are inline for the values without a block (numbers, empty text).
    CellValue(const CellValue& o) noexcept : bits_(o.bits_), kind_(o.kind_), big_(o.big_), format_(o.format_) {
        if (has_block()) retain();
    }
    CellValue(CellValue&& o) noexcept : bits_(o.bits_), kind_(o.kind_), big_(o.big_), format_(o.format_) {
        o.reset();
    }
    CellValue& operator=(const CellValue& o) noexcept;
    CellValue& operator=(CellValue&& o) noexcept;
    ~CellValue() {
        if (has_block()) release();
    }

    // A text value; the empty string gives the empty-text value.
    static CellValue text(std::string_view utf8);
    static CellValue decimal(double d) noexcept;
    static CellValue integer(std::int64_t i) noexcept;
    // An integer from its decimal digits with an optional leading '-'; any length. Leading
    // zeros are dropped and "-0" gives 0; one that fits 64 bits is held inline.
    static CellValue integer_from_digits(std::string_view digits);

    Kind kind() const noexcept { return kind_; }
    bool is_empty() const noexcept { return kind_ == Kind::Empty; }
    bool is_text() const noexcept { return kind_ == Kind::Text; }  // non-empty text
    bool is_textual() const noexcept { return kind_ == Kind::Empty || kind_ == Kind::Text; }
    bool is_decimal() const noexcept { return kind_ == Kind::Decimal; }
    bool is_integer() const noexcept { return kind_ == Kind::Integer; }
    bool is_number() const noexcept { return kind_ == Kind::Decimal || kind_ == Kind::Integer; }

    // Empty or Text: the characters (empty view for Empty). Other kinds: empty view.
    std::string_view text_view() const noexcept;
    double decimal_value() const noexcept { return d_; }  // Kind::Decimal only
    // Integer that fits in 64 bits (held inline).
    bool is_small_integer() const noexcept { return kind_ == Kind::Integer && !big_; }
    std::int64_t small_integer() const noexcept { return i_; }
    // Integer of any size: its decimal digits with '-' for a negative one.
    std::string integer_digits() const;

    // The date or time format a number was shown with in its workbook (sheet/number_format.h),
    // 0 for none. It travels with the number through copies and the try-number rules, so that a
    // result shows a date as its source did; it never takes part in a comparison or a text.
    std::uint16_t format() const noexcept { return format_; }
    void set_format(std::uint16_t id) noexcept { format_ = is_number() ? id : 0; }

    // Same kind and same content (texts by bytes, numbers by kind and value; formats aside).
    friend bool operator==(const CellValue& a, const CellValue& b) noexcept;

private:
    bool has_block() const noexcept { return kind_ == Kind::Text || (kind_ == Kind::Integer && big_); }
    void retain() noexcept;
    void release() noexcept;  // drops the block (if any) and leaves the empty text
    void reset() noexcept {
        bits_ = 0;
        kind_ = Kind::Empty;
        big_ = false;
        format_ = 0;
    }
    union {
        std::uint64_t bits_;
        double d_;
        std::int64_t i_;
        detail::SharedBlock* block_;
    };
    Kind kind_;
    bool big_;  // Integer held as digits in block_
    std::uint16_t format_;
};
static_assert(sizeof(CellValue) == 16);

using Row = std::vector<CellValue>;
using RowList = std::vector<Row>;

// ---- text of a value ------------------------------------------------------------------
// Empty/Text: unchanged. Integer: its digits. Decimal: the shortest round-trip digits laid
// out positionally for exponents -4..15 ("85.0", "0.0001", "1000000000000000.0"), otherwise
// scientific ("1e+16", "1e-05", "1.5e-07"); "-0.0", "inf", "-inf", "nan".
std::string text_of(const CellValue& v);
void append_text_of(std::string& out, const CellValue& v);
std::string decimal_text(double d);
void append_decimal_text(std::string& out, double d);

// Number of Unicode code points of a UTF-8 text.
std::size_t code_points(std::string_view utf8) noexcept;
// Appends the UTF-8 bytes of a code point below 0x110000 (a surrogate gets its three-byte
// form; callers that must not write one replace it first).
void append_utf8(std::string& out, char32_t cp);
// Decodes the code point at byte i of a UTF-8 text: the length of its sequence, or 0 where
// the bytes there are not UTF-8 (a stray or missing continuation byte, a sequence cut short,
// an overlong form, a surrogate, a value beyond U+10FFFF).
std::size_t decode_utf8(std::string_view utf8, std::size_t i, char32_t& cp) noexcept;

// ---- parse as number ------------------------------------------------------------------
// Optional sign, then a mantissa with optional exponent, or inf / infinity / nan; Unicode
// decimal digits (category Nd) count as their digit values; single underscores between
// digits; white space (ASCII and Unicode, not U+001C..U+001F) allowed at both ends.
// Correctly rounded; overflow gives +-inf ("1e400"), underflow 0 with the sign ("-1e-400").
// Never allocates for texts of up to about 120 characters.
bool parse_number(std::string_view text, double& out) noexcept;

// ---- integral collapse ------------------------------------------------------------------
// A finite decimal without fraction becomes the integer of exactly its value (-0.0 -> 0);
// everything else is returned unchanged.
CellValue integral_collapse(double d);
CellValue integral_collapse(const CellValue& v);

// ---- try-number with a gate -------------------------------------------------------------
// The gate is a test on t, the text of the value: the dot rule (t contains '.'), a length
// limit N (t has fewer than N code points) or always. Each member that is set is one
// alternative; the gate holds when any alternative holds (a gate with none never holds).
// Each tool fills in the gate its values get (tools/*: the two-table tables, the merged
// tables, the named cells, the exported grid).
struct Gate {
    bool always = false;
    bool dot = false;
    int max_len = 0;  // length limit N; 0 = no length alternative

    bool holds(std::string_view t) const noexcept;

    static Gate all();  // always
};

// Fallback: the value unchanged.
CellValue try_number(const CellValue& v, const Gate& g);
// Fallback: the text t of the value (as a Text / Empty value).
CellValue try_number_or_text(const CellValue& v, const Gate& g);
// Same rule on a text that is already at hand (t itself); fallback t.
CellValue try_number_text(std::string_view t, const Gate& g);

// ---- cell text and normalised text -------------------------------------------------------
// type_code 2 (number) with an integral value: the digits of the integer; otherwise text_of.
std::string cell_text(const CellValue& v, int type_code);
// text_of(try_number_or_text(v, Gate::all()))
std::string normalised_text(const CellValue& v);

}  // namespace sheet
