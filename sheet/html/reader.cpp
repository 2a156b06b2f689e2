// Web pages saved as workbooks: every outermost <table> of the page is a worksheet, the first
// table the first sheet, named Sheet1, Sheet2, ... in page order. A cell (td or th) spanning
// rows or columns is a merged range: its value is in the top-left cell only, and the cells
// after it move right as a browser lays them out. Rows are placed as a browser shows them: the
// first <thead> above and the first <tfoot> below all other rows wherever they stand, and a
// row span ends with its row group (thead, tbody, tfoot, or the rows outside them; a row span
// of 0 reaches that end).
// Inside a cell, white space runs are one blank and the ends are trimmed, as a browser shows
// them; <br> is a line break, and so is the start and end of a block (a paragraph, a div, a
// list item); <pre> keeps its blanks and line ends; character references are decoded; a table
// inside a cell gives its text to that cell, on lines of its own; one standing between the
// rows gives its rows to the table around it. A cell text is a number only when it is a plain
// number (see textfile::plain_number) and the cell is not marked as text: mso-number-format
// "\@" in its style or in a rule of the page's style sheets for one of its classes, as
// spreadsheet programs write their pages; the attributes they write for a number, a text, a
// truth value or an error (x:num, x:str, x:bool, x:err) are honoured, in a table they mark
// x:str a cell not marked as a number is a text, and a number whose format is a date or time
// format is a date (its value carrying that format).
//
// Encoding: a byte order mark, else the page's meta charset or its http-equiv content type
// (invalid bytes then read as U+FFFD, as a browser shows them), else UTF-8 when the bytes are
// valid UTF-8 or nearly so (a few stray bytes among many characters: U+FFFD), else GB18030.
//
// The page is read by libxml2's HTML parser in its streaming (SAX) mode, so no tree of the
// page is ever built: the memory is that of the cells. The parser never touches the network
// and expands no entity but the HTML character references; a page that holds no table is not
// a workbook.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheet/textfile/textfile.h"
#include "sheet/format.h"
#include "sheet/number_format.h"
#include "sheet/workbook_dates.h"
#include "sheet/xlsx/xlsx_internal.h"

namespace sheet {

namespace html {

namespace {

using textfile::Bom;

// The longest text one cell may hold before the page counts as hostile (a cell holds at
// most 32,767 characters in the programs that write workbooks).
constexpr std::size_t kMaxText = 32u << 20;
constexpr std::size_t kMaxSheets = 65536;
// Spans as browsers cap them.
constexpr std::uint32_t kMaxColspan = 1000;
constexpr std::uint32_t kMaxRowspan = 65534;
// Elements open at once, and attributes of one element. The parser steps over all open
// elements for each end tag that closes none of them, and compares each attribute of an
// element with those before it: both would make a page of a few megabytes keep it busy for
// hours. Pages that browsers and spreadsheet programs write stay far below both.
constexpr int kMaxDepth = 256;
constexpr int kMaxAttributes = 64;

const char* str(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool is(const xmlChar* name, const char* literal) {
    return name && name[0] == xmlChar(literal[0]) && std::strcmp(str(name), literal) == 0;
}

const char* attr(const xmlChar** atts, const char* name) {
    for (const xmlChar** a = atts; a && a[0]; a += 2)
        if (std::strcmp(str(a[0]), name) == 0) return a[1] ? str(a[1]) : "";
    return nullptr;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A span attribute as browsers read it: leading digits, at most cap; anything unreadable is 1,
// and 0 is `zero` (a column span of 0 is 1; a row span of 0 reaches the end of its row group).
std::uint32_t span_of(const char* v, std::uint32_t cap, std::uint32_t zero = 1) {
    if (!v) return 1;
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r' || *v == '\f') ++v;
    std::uint64_t n = 0;
    bool any = false;
    for (; *v >= '0' && *v <= '9'; ++v) {
        any = true;
        n = n * 10 + std::uint64_t(*v - '0');
        if (n > cap) n = cap;
    }
    if (!any) return 1;
    if (n == 0) return zero;
    return std::uint32_t(n);
}

void init_libxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void XMLCALL quiet(void*, const char*, ...) {}

// A parser over the bytes (taken as the given encoding) with the handlers of `sax`.
struct Parser {
    htmlParserCtxtPtr ctxt = nullptr;
    Parser(std::string_view bytes, const htmlSAXHandler& sax, void* user, xmlCharEncoding enc) {
        // The library's own complaints (an encoding it guessed from the first bytes that does
        // not fit them) go nowhere, never to the terminal; this thread's setting.
        xmlSetGenericErrorFunc(nullptr, quiet);
        if (bytes.size() > std::size_t(INT_MAX)) return;
        ctxt = htmlCreateMemoryParserCtxt(bytes.data(), int(bytes.size()));
        if (!ctxt) return;
        std::memcpy(ctxt->sax, &sax, sizeof sax);
        ctxt->userData = user;
        htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                     HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC | HTML_PARSE_RECOVER);
        xmlSwitchEncoding(ctxt, enc);
    }
    ~Parser() {
        if (!ctxt) return;
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        htmlFreeParserCtxt(ctxt);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

void XMLCALL no_text(void*, const xmlChar*, int) {}

// ---- the page's own statement of its encoding ------------------------------------------------

struct MetaScan {
    htmlParserCtxtPtr ctxt = nullptr;
    std::string charset;
    int open_elements = 0;
};

// "text/html; charset=gb2312" -> "gb2312".
std::string charset_of_content(std::string_view content) {
    std::string low;
    for (char c : content) low += lower(c);
    const std::size_t at = low.find("charset");
    if (at == std::string::npos) return {};
    std::size_t i = at + 7;
    while (i < low.size() && (low[i] == ' ' || low[i] == '\t')) ++i;
    if (i >= low.size() || low[i] != '=') return {};
    ++i;
    while (i < low.size() && (low[i] == ' ' || low[i] == '\t' || low[i] == '"' || low[i] == '\'')) ++i;
    std::size_t end = i;
    while (end < low.size() && low[end] != ';' && low[end] != ' ' && low[end] != '"' && low[end] != '\'' &&
           low[end] != '\t')
        ++end;
    return std::string(content.substr(i, end - i));
}

void XMLCALL meta_start(void* ud, const xmlChar* name, const xmlChar** atts) {
    auto* m = static_cast<MetaScan*>(ud);
    if (++m->open_elements > kMaxDepth) return xmlStopParser(m->ctxt);
    if (is(name, "meta")) {
        if (const char* cs = attr(atts, "charset"); cs && *cs) {
            m->charset = cs;
        } else if (const char* he = attr(atts, "http-equiv"); he) {
            std::string h;
            for (const char* p = he; *p; ++p) h += lower(*p);
            const char* content = attr(atts, "content");
            if (h == "content-type" && content) m->charset = charset_of_content(content);
        }
        if (!m->charset.empty()) xmlStopParser(m->ctxt);
    } else if (is(name, "body") || is(name, "table") || is(name, "tr") || is(name, "td")) {
        xmlStopParser(m->ctxt);  // the content begins: no statement comes after it
    }
}

void XMLCALL meta_end(void* ud, const xmlChar*) {
    auto* m = static_cast<MetaScan*>(ud);
    if (m->open_elements > 0) --m->open_elements;
}

// The character set the page states before its content, read from its first 64 KiB.
std::string stated_charset(std::string_view bytes) {
    MetaScan m;
    htmlSAXHandler sax{};
    sax.startElement = meta_start;
    sax.endElement = meta_end;
    sax.cdataBlock = no_text;
    sax.warning = quiet;
    sax.error = quiet;
    Parser p(bytes.substr(0, 64 * 1024), sax, &m, XML_CHAR_ENCODING_8859_1);
    if (!p.ctxt) return {};
    m.ctxt = p.ctxt;
    htmlParseDocument(p.ctxt);
    return m.charset;
}

// The page as UTF-8 (a view of the bytes themselves when they are UTF-8 already, else of
// storage); false when it cannot be decoded at all.
bool page_text(std::string_view bytes, std::string& storage, std::string_view& out) {
    const Bom bom = textfile::bom_of(bytes);
    const std::string_view body = bytes.substr(textfile::bom_size(bom));
    const char* enc = nullptr;
    std::string name;
    switch (bom) {
    case Bom::Utf8: enc = "UTF-8"; break;
    case Bom::Utf16LE: enc = "UTF-16LE"; break;
    case Bom::Utf16BE: enc = "UTF-16BE"; break;
    case Bom::None: enc = textfile::charset_iconv_name(stated_charset(body), name); break;
    }
    if (enc && std::strcmp(enc, "UTF-8") != 0 && textfile::to_utf8(body, enc, storage, false)) {
        out = storage;
        return true;
    }
    if (textfile::valid_utf8(body)) {
        out = body;
        return true;
    }
    // Stated UTF-8, or UTF-8 but for a few stray bytes, reads them as U+FFFD; else, nothing
    // stated, as GB18030.
    const bool utf8 = (enc && std::strcmp(enc, "UTF-8") == 0) || textfile::mostly_utf8(body);
    if (!textfile::to_utf8(body, utf8 ? "UTF-8" : "GB18030", storage, false)) return false;
    out = storage;
    return true;
}

// ---- a page the parser could not get through in reasonable time ----------------------------------

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the ASCII word w (lower case) begins in s at or after i, in any letter case.
std::size_t find_nocase(std::string_view s, std::string_view w, std::size_t i) {
    for (; i + w.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < w.size() && lower(s[i + k]) == w[k]) ++k;
        if (k == w.size()) return i;
    }
    return std::string_view::npos;
}

// False when a start tag has more than kMaxAttributes attributes. The tags are found as the
// parser finds them: after "<" and a letter, attribute values quoted after "=", comments and
// the text of scripts and styles skipped. Where the two could differ, this one counts more.
bool attributes_plausible(std::string_view p) {
    const std::size_t n = p.size();
    std::size_t i = 0;
    while (i < n) {
        const void* lt = std::memchr(p.data() + i, '<', n - i);
        if (!lt) break;
        i = std::size_t(static_cast<const char*>(lt) - p.data()) + 1;
        if (p.compare(i, 3, "!--") == 0) {
            const std::size_t end = p.find("-->", i + 3);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        if (i >= n || !letter(p[i])) continue;
        const std::size_t name_at = i;
        while (i < n && !blank(p[i]) && p[i] != '>' && p[i] != '/') ++i;
        std::string name;
        for (std::size_t k = name_at; k < i && name.size() < 8; ++k) name += lower(p[k]);
        int attrs = 0;
        while (i < n && p[i] != '>') {
            if (blank(p[i]) || p[i] == '/') {
                ++i;
                continue;
            }
            if (++attrs > kMaxAttributes) return false;
            while (i < n && !blank(p[i]) && p[i] != '>' && p[i] != '=') ++i;
            while (i < n && blank(p[i])) ++i;
            if (i >= n || p[i] != '=') continue;
            ++i;
            while (i < n && blank(p[i])) ++i;
            if (i < n && (p[i] == '"' || p[i] == '\'')) {
                const std::size_t close = p.find(p[i], i + 1);
                if (close == std::string_view::npos) return true;  // the rest is one value
                i = close + 1;
            } else {
                while (i < n && !blank(p[i]) && p[i] != '>') ++i;
            }
        }
        if (name == "script" || name == "style") {
            const std::size_t end = find_nocase(p, name == "script" ? "</script" : "</style", i);
            if (end == std::string_view::npos) break;
            i = end;
        }
    }
    return true;
}

// ---- number formats of the page's style sheets ---------------------------------------------------

// The style sheet text kept for classes, at most.
constexpr std::size_t kMaxStyle = 4u << 20;

// What a declaration block's number format makes of a cell, as the pages of spreadsheet
// programs write it (mso-number-format:"\@", "Short Date", "yyyy\/m\/d", with CSS escapes such
// as \0022 for a quote): the last such declaration counts. A date or time format is
// kDateFormat plus the id of its code (sheet/number_format.h).
enum Format : int { kNoFormat = -1, kOtherFormat = 0, kTextFormat = 1, kDateFormat = 2 };

int number_format_of(std::string_view decls, WorkbookFormats& formats) {
    const auto date_format = [&](std::string_view code) { return kDateFormat + int(formats.intern(code)); };
    std::string low;
    for (char c : decls) low += lower(c);
    const std::size_t at = low.rfind("mso-number-format");
    if (at == std::string::npos) return kNoFormat;
    const std::size_t n = decls.size();
    std::size_t i = at + 17;
    while (i < n && blank(decls[i])) ++i;
    if (i >= n || decls[i] != ':') return kNoFormat;
    ++i;
    while (i < n && blank(decls[i])) ++i;
    char quote = 0;
    if (i < n && (decls[i] == '"' || decls[i] == '\'')) quote = decls[i++];
    std::string v;
    while (i < n && v.size() < 256) {
        const char c = decls[i];
        if (quote ? c == quote : (c == ';' || c == '}')) break;
        if (c == '\\' && i + 1 < n) {
            // A CSS escape: one to six hex digits (and a blank after them), or the character.
            std::size_t k = i + 1;
            std::uint32_t cp = 0;
            int digits = 0;
            for (; k < n && digits < 6; ++k, ++digits) {
                const char h = lower(decls[k]);
                if (h >= '0' && h <= '9') cp = cp * 16 + std::uint32_t(h - '0');
                else if (h >= 'a' && h <= 'f') cp = cp * 16 + std::uint32_t(h - 'a' + 10);
                else break;
            }
            if (digits == 0) {
                v += decls[i + 1];
                i += 2;
                continue;
            }
            // Zero, beyond Unicode or a surrogate: the replacement character, as a browser reads it.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            append_utf8(v, char32_t(cp));
            if (k < n && blank(decls[k])) ++k;
            i = k;
            continue;
        }
        v += c;
        ++i;
    }
    while (!v.empty() && blank(v.back())) v.pop_back();
    if (v == "@") return kTextFormat;
    std::string named;
    for (char c : v) named += lower(c);
    static const std::pair<std::string_view, unsigned> kNamed[] = {
        {"general date", 22}, {"long date", 31},   {"medium date", 15}, {"short date", 14},
        {"long time", 19},    {"medium time", 18}, {"short time", 20},
    };
    for (const auto& [name, id] : kNamed)
        if (named == name) return date_format(builtin_date_code(id));
    for (const char* o : {"general", "standard", "fixed", "percent", "scientific", "currency",
                          "euro currency", "yes/no", "true/false", "on/off"})
        if (named == o) return kOtherFormat;
    return is_date_format_code(v) ? date_format(v) : kOtherFormat;
}

// The classes whose rules give a number format: class name -> its Format. Only
// rules for a class alone or for td / th of a class count; a later rule overrides an earlier.
void read_style_sheet(std::string_view css, std::unordered_map<std::string, int>& classes,
                      WorkbookFormats& formats) {
    std::string text;
    // Comments out; the comment marks that hide a style sheet from old browsers too.
    for (std::size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            const std::size_t e = css.find("*/", i + 2);
            if (e == std::string_view::npos) break;
            i = e + 2;
        } else if (css.compare(i, 4, "<!--") == 0) {
            i += 4;
        } else if (css.compare(i, 3, "-->") == 0) {
            i += 3;
        } else {
            text += css[i++];
        }
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;
        const std::string_view selectors = std::string_view(text).substr(i, open - i);
        const int format =
            number_format_of(std::string_view(text).substr(open + 1, close - open - 1), formats);
        i = close + 1;
        if (format == kNoFormat) continue;
        std::size_t k = 0;
        while (k <= selectors.size()) {
            std::size_t comma = selectors.find(',', k);
            if (comma == std::string_view::npos) comma = selectors.size();
            std::string_view sel = selectors.substr(k, comma - k);
            k = comma + 1;
            while (!sel.empty() && blank(sel.front())) sel.remove_prefix(1);
            while (!sel.empty() && blank(sel.back())) sel.remove_suffix(1);
            std::string head;
            for (std::size_t c = 0; c < sel.size() && sel[c] != '.'; ++c) head += lower(sel[c]);
            if (head.size() >= sel.size() || (!head.empty() && head != "td" && head != "th")) continue;
            const std::string_view name = sel.substr(head.size() + 1);
            bool plain = !name.empty();
            for (char c : name)
                if (!(letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_')) plain = false;
            if (!plain) continue;
            classes[std::string(name)] = format;
        }
    }
}

// ---- the tables --------------------------------------------------------------------------------

struct Reader {
    htmlParserCtxtPtr ctxt = nullptr;
    const OpenOptions* opt = nullptr;
    Workbook* book = nullptr;
    std::uint64_t area_left = SheetBuilder::kMaxArea;

    // Failure, once set, stops the parse.
    OpenError error = OpenError::None;
    std::string detail;
    std::string failed_sheet;

    int open_elements = 0;  // elements open in the page, whatever they are
    int table_depth = 0;    // tables open, the outermost being the sheet
    // Per table element open: 1 when counted in table_depth, 0 for a table that stands in
    // a table but in no cell of it, whose rows are read as rows of the table around it.
    std::vector<char> tables;
    std::unique_ptr<SheetBuilder> builder;  // the sheet being read (null: one not wanted)
    std::string sheet_name;
    bool row_open = false;
    std::int64_t row = -1;
    std::uint32_t col = 0;
    std::vector<std::uint32_t> covered;  // per column: rows before this one are covered by a span
    // The cell positions spans cover count as cells of the page: stepping over them and
    // marking them is bounded by the most cells a workbook may span, so that a few bytes of
    // spans cannot keep the reader busy for long.
    std::uint64_t span_work = 0;

    // Row groups: a row span ends with its group (thead, tbody, tfoot, or the rows outside
    // them), and the first tfoot's rows go below all the others, as a browser lays them out;
    // so the first thead's go above them, even where rows came before it.
    bool in_foot = false, foot_seen = false;
    std::int64_t body_row = -1;  // the last row above the foot, while the foot is read
    struct HeldCell {
        std::uint32_t row, col;  // the row within its group
        CellValue value;
        CellType type;
    };
    std::vector<HeldCell> foot;
    bool in_head = false, head_seen = false;  // in_head: the first thead, after other rows
    std::int64_t rows_before_head = -1;       // the last row read before it, while it is read
    std::vector<HeldCell> head;

    // Classes of the page's style sheets that give a number format (1: text).
    std::unordered_map<std::string, int> classes;
    WorkbookFormats formats;  // the date formats of the page's cells
    bool in_style = false;
    std::string css;

    bool in_cell = false;
    std::uint32_t cell_col = 0;
    std::string cell;
    bool pending_blank = false;
    bool pending_break = false;          // a block began or ended: the next text starts a line
    int pre_depth = 0;                   // inside <pre>: blanks and line ends as written
    bool pre_fresh = false;              // a line end right after <pre> is not shown
    bool strings_unless_marked = false;  // the table is marked x:str
    bool as_text = false;                // mso-number-format:"\@"
    FormatId as_date = 0;                // a date or time format: a number is a date in it
    const char* kind = nullptr;          // "num", "str", "bool", "err" from the x: attributes
    std::string attr_value;              // the value of that attribute
    int skipping = 0;                    // inside elements whose text is not shown

    void fail(OpenError e, std::string d) {
        if (error != OpenError::None) return;
        error = e;
        detail = std::move(d);
        failed_sheet = sheet_name;
        xmlStopParser(ctxt);
    }

    void begin_sheet() {
        const std::size_t index = book->sheets.size();
        sheet_name = "Sheet" + std::to_string(index + 1);
        if (index >= kMaxSheets) return fail(OpenError::TooLarge, "too many tables");
        const bool wanted = opt->only_sheet < 0 || std::size_t(opt->only_sheet) == index;
        book->sheets.emplace_back(sheet_name);
        if (wanted) builder = std::make_unique<SheetBuilder>(sheet_name, area_left);
        row_open = false;
        row = -1;
        col = 0;
        covered.clear();
        in_foot = foot_seen = false;
        body_row = -1;
        foot.clear();
        in_head = head_seen = false;
        rows_before_head = -1;
        head.clear();
    }

    // A row group begins or ends: the spans reaching down end with it.
    void group_boundary() {
        end_row();
        covered.clear();
    }

    void begin_foot() {
        group_boundary();
        in_foot = foot_seen = true;
        body_row = row;
        row = -1;
    }

    void end_foot() {
        group_boundary();
        in_foot = false;
        row = body_row;
    }

    // The first thead: where rows came before it, its own are held and put above them.
    void begin_head() {
        group_boundary();
        head_seen = true;
        if (row < 0) return;  // nothing above it: its rows go where they are
        in_head = true;
        rows_before_head = row;
        row = -1;
    }

    void end_head() {
        group_boundary();
        in_head = false;
        const std::uint32_t n = std::uint32_t(row + 1);
        row = rows_before_head + n;
        if (!builder || error != OpenError::None || n == 0) return head.clear();
        if (row >= std::int64_t(kMaxRows)) return fail(OpenError::TooLarge, "table beyond the sheet's rows");
        if (!builder->insert_rows_on_top(n)) return fail(OpenError::TooLarge, "sheet too large");
        for (HeldCell& h : head)
            if (!builder->set(h.row, h.col, std::move(h.value), h.type))
                return fail(OpenError::TooLarge, "sheet too large");
        head.clear();
    }

    void end_sheet() {
        end_row();
        if (in_foot) end_foot();
        if (in_head) end_head();
        // The foot below the last row.
        if (builder && error == OpenError::None) {
            const std::uint64_t base = std::uint64_t(row + 1);
            for (HeldCell& f : foot) {
                if (base + f.row >= kMaxRows)
                    return fail(OpenError::TooLarge, "table beyond the sheet's rows");
                if (!builder->set(std::uint32_t(base + f.row), f.col, std::move(f.value), f.type))
                    return fail(OpenError::TooLarge, "sheet too large");
            }
        }
        foot.clear();
        if (builder && error == OpenError::None) {
            OpenError ferr = OpenError::None;
            std::string fdetail;
            if (!builder->finish(book->sheets.back(), ferr, fdetail)) return fail(ferr, fdetail);
            area_left -= std::min(area_left, builder->held());
        }
        builder.reset();
    }

    void begin_row() {
        end_row();
        row_open = true;
        ++row;
        col = 0;
        if (row >= std::int64_t(kMaxRows)) fail(OpenError::TooLarge, "table beyond the sheet's rows");
    }

    void end_row() {
        end_cell();
        row_open = false;
    }

    void begin_cell(const xmlChar** atts) {
        end_cell();
        if (!row_open) begin_row();
        if (error != OpenError::None) return;
        const std::uint32_t from = col;
        while (col < covered.size() && covered[col] > row) ++col;
        const std::uint32_t colspan = span_of(attr(atts, "colspan"), kMaxColspan);
        const std::uint32_t rowspan = span_of(attr(atts, "rowspan"), kMaxRowspan, kMaxRowspan);
        if (std::uint64_t(col) + colspan > kMaxCols)
            return fail(OpenError::TooLarge, "table beyond the sheet's columns");
        span_work += (col - from) + (rowspan > 1 ? colspan : 0);
        if (span_work > SheetBuilder::kMaxArea)
            return fail(OpenError::TooLarge, "spans cover too many cells");
        if (rowspan > 1) {
            if (covered.size() < col + colspan) covered.resize(col + colspan, 0);
            const std::uint32_t until = std::uint32_t(std::min<std::int64_t>(row + rowspan, kMaxRows));
            for (std::uint32_t c = col; c < col + colspan; ++c) covered[c] = until;
        }
        cell_col = col;
        col += colspan;
        in_cell = true;
        cell.clear();
        pending_blank = pending_break = pre_fresh = false;
        pre_depth = 0;
        kind = nullptr;
        attr_value.clear();
        // The number format: of the cell's classes, then of its own style.
        int format = kNoFormat;
        if (const char* cls = attr(atts, "class"); cls && !classes.empty()) {
            std::string_view list(cls);
            while (!list.empty()) {
                while (!list.empty() && blank(list.front())) list.remove_prefix(1);
                std::size_t e = 0;
                while (e < list.size() && !blank(list[e])) ++e;
                if (e > 0) {
                    const auto it = classes.find(std::string(list.substr(0, e)));
                    if (it != classes.end()) format = std::max(format, it->second);
                }
                list.remove_prefix(e);
            }
        }
        if (const char* style = attr(atts, "style"))
            if (const int f = number_format_of(style, formats); f >= 0) format = f;
        as_text = format == kTextFormat;
        as_date = format > kDateFormat ? FormatId(format - kDateFormat) : FormatId(0);
        for (const char* k : {"x:num", "x:str", "x:bool", "x:err"}) {
            if (const char* v = attr(atts, k)) {
                kind = k + 2;
                attr_value = v;
                break;
            }
        }
    }

    void append_break() {
        cell += '\n';
        pending_blank = false;
    }

    // What was pending before the next character shown: a line end, else a blank.
    void flush_pending() {
        if (pending_break) {
            if (!cell.empty() && cell.back() != '\n') cell += '\n';
        } else if (pending_blank && !cell.empty() && cell.back() != '\n') {
            cell += ' ';
        }
        pending_break = pending_blank = false;
    }

    void text(const char* s, std::size_t n) {
        if (!in_cell || skipping > 0 || error != OpenError::None) return;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s[i];
            if (pre_depth > 0) {
                if (c == '\r' && i + 1 < n && s[i + 1] == '\n') continue;
                const bool first = pre_fresh;
                pre_fresh = false;
                if (first && (c == '\n' || c == '\r')) continue;
                flush_pending();
                cell += c == '\r' ? '\n' : c;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                pending_blank = true;
                continue;
            }
            flush_pending();
            cell += c;
        }
        if (cell.size() > kMaxText) fail(OpenError::TooLarge, "cell text too long");
    }

    void end_cell() {
        if (!in_cell) return;
        in_cell = false;
        if (!builder || error != OpenError::None) return;
        CellValue v;
        CellType t = CellType::Text;
        // A break at the end of a cell opens no line a browser would show.
        while (!cell.empty() && cell.back() == '\n') cell.pop_back();
        std::string_view shown = cell;
        // A cell of nothing but blanks and no-break spaces shows nothing.
        bool blank = true;
        for (std::size_t i = 0; i < shown.size() && blank;) {
            if (shown[i] == ' ' || shown[i] == '\n') ++i;
            else if (shown.compare(i, 2, "\xC2\xA0") == 0) i += 2;
            else blank = false;
        }
        double d = 0;
        if (kind && std::strcmp(kind, "num") == 0) {
            std::string_view n = attr_value.empty() ? shown : std::string_view(attr_value);
            if (textfile::plain_number(n, d) || parse_number(n, d)) {
                v = CellValue::decimal(d);
                v.set_format(as_date);
                t = as_date ? CellType::Date : CellType::Number;
            } else if (!blank) {
                v = CellValue::text(shown);
            }
        } else if (kind && std::strcmp(kind, "bool") == 0) {
            std::string b;
            for (char c : (attr_value.empty() ? shown : std::string_view(attr_value))) b += lower(c);
            if (b == "true" || b == "1") v = CellValue::integer(1), t = CellType::Boolean;
            else if (b == "false" || b == "0") v = CellValue::integer(0), t = CellType::Boolean;
            else if (!blank) v = CellValue::text(shown);
        } else if (kind && std::strcmp(kind, "err") == 0) {
            v = error_value(attr_value.empty() ? shown : std::string_view(attr_value));
            t = CellType::Error;
        } else if (kind && std::strcmp(kind, "str") == 0 && !attr_value.empty()) {
            // A leading apostrophe is the mark of a number kept as text, not a character of it.
            std::string_view a = attr_value;
            if (a.size() > 1 && a[0] == '\'') a.remove_prefix(1);
            v = CellValue::text(a);
        } else if (blank) {
            return;
        } else if (!as_text && !kind && !strings_unless_marked && textfile::plain_number(shown, d)) {
            v = CellValue::decimal(d);
            t = CellType::Number;
        } else {
            v = CellValue::text(shown);
        }
        if (in_foot || in_head) {
            std::vector<HeldCell>& held = in_foot ? foot : head;
            if (held.size() >= SheetBuilder::kMaxArea) return fail(OpenError::TooLarge, "sheet too large");
            held.push_back({std::uint32_t(row), cell_col, std::move(v), t});
            return;
        }
        if (!builder->set(std::uint32_t(row), cell_col, std::move(v), t))
            fail(OpenError::TooLarge, "sheet too large");
    }

    void start(const xmlChar* name, const xmlChar** atts) {
        if (error != OpenError::None) return;
        if (++open_elements > kMaxDepth) {
            fail(OpenError::Damaged, "elements nested too deeply");
            failed_sheet.clear();  // the page, not one table
            return;
        }
        if (is(name, "style")) {
            in_style = true;
            css.clear();
        }
        if (is(name, "table")) {
            if (table_depth > 0 && !in_cell) {
                tables.push_back(0);
                return end_row();
            }
            tables.push_back(1);
            if (table_depth++ == 0) {
                // A spreadsheet program marks its table x:str and each number cell x:num: then a
                // cell without a mark is a text, whatever it looks like.
                strings_unless_marked = attr(atts, "x:str") != nullptr;
                return begin_sheet();
            }
            pending_break = true;  // a table inside a cell starts a line
            return;
        }
        if (table_depth == 0) return;
        if (is(name, "script") || is(name, "style") || is(name, "template")) {
            ++skipping;
            return;
        }
        if (table_depth == 1) {
            if (is(name, "tr")) return begin_row();
            if (is(name, "td") || is(name, "th")) return begin_cell(atts);
            if (is(name, "thead") || is(name, "tbody") || is(name, "tfoot")) {
                if (in_foot) end_foot();
                if (in_head) end_head();
                if (is(name, "tfoot") && !foot_seen) return begin_foot();
                if (is(name, "thead") && !head_seen) return begin_head();
                return group_boundary();
            }
        } else if (in_cell) {
            // A table inside a cell: its rows are lines, its cells separated by blanks.
            if (is(name, "tr")) pending_break = true;
            if (is(name, "td") || is(name, "th")) pending_blank = true;
        }
        if (!in_cell || skipping > 0) return;
        if (is(name, "br")) return append_break();
        if (is(name, "pre")) {
            ++pre_depth;
            pre_fresh = true;
        }
        if (block(name)) pending_break = true;
    }

    // Elements that a browser shows on lines of their own.
    static bool block(const xmlChar* name) {
        static constexpr const char* kBlocks[] = {
            "p",       "div",     "li",      "ul",         "ol",      "dl",       "dt",      "dd",
            "h1",      "h2",      "h3",      "h4",         "h5",      "h6",       "pre",     "blockquote",
            "address", "center",  "hr",      "section",    "article", "header",   "footer",  "nav",
            "aside",   "main",    "figure",  "figcaption", "form",    "fieldset", "legend",  "caption",
            "details", "summary", "listing", "xmp",        "menu",    "dir",      "noscript"};
        for (const char* b : kBlocks)
            if (is(name, b)) return true;
        return false;
    }

    void end(const xmlChar* name) {
        if (open_elements > 0) --open_elements;
        if (in_style && is(name, "style")) {
            in_style = false;
            read_style_sheet(css, classes, formats);
            css.clear();
        }
        if (error != OpenError::None || table_depth == 0) return;
        if (is(name, "table")) {
            const char counted = tables.empty() ? 1 : tables.back();
            if (!tables.empty()) tables.pop_back();
            if (!counted) return end_row();
            if (--table_depth == 0) return end_sheet();
            pending_break = true;
            return;
        }
        if (is(name, "script") || is(name, "style") || is(name, "template")) {
            if (skipping > 0) --skipping;
            return;
        }
        if (table_depth == 1) {
            if (is(name, "td") || is(name, "th")) return end_cell();
            if (is(name, "tr")) return end_row();
            if (is(name, "thead") || is(name, "tbody") || is(name, "tfoot")) {
                if (in_foot && is(name, "tfoot")) return end_foot();
                if (in_head && is(name, "thead")) return end_head();
                return group_boundary();
            }
        }
        if (!in_cell || skipping > 0) return;
        if (is(name, "pre") && pre_depth > 0) {
            --pre_depth;
            // Blanks and line ends closing the block show nothing.
            while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t' || cell.back() == '\n'))
                cell.pop_back();
        }
        if (block(name)) pending_break = true;
    }
};

void XMLCALL on_start(void* ud, const xmlChar* name, const xmlChar** atts) {
    static_cast<Reader*>(ud)->start(name, atts);
}
void XMLCALL on_end(void* ud, const xmlChar* name) { static_cast<Reader*>(ud)->end(name); }
// The text of scripts and styles: the style sheets are kept for their classes.
void XMLCALL on_raw_text(void* ud, const xmlChar* s, int n) {
    auto* r = static_cast<Reader*>(ud);
    if (r->in_style && n > 0 && r->css.size() + std::size_t(n) <= kMaxStyle)
        r->css.append(str(s), std::size_t(n));
}
void XMLCALL on_text(void* ud, const xmlChar* s, int n) {
    if (n > 0) static_cast<Reader*>(ud)->text(str(s), std::size_t(n));
}

OpenResult open_page(std::string_view bytes, const OpenOptions& opt) {
    init_libxml();
    std::string storage;
    std::string_view page;
    if (!page_text(bytes, storage, page))
        return open_failure({OpenError::Unrecognised, "page cannot be decoded"});
    if (page.size() > std::size_t(INT_MAX)) return open_failure({OpenError::TooLarge, "page too large"});
    if (!attributes_plausible(page))
        return open_failure({OpenError::Damaged, "an element with too many attributes"});
    auto book = std::make_unique<Workbook>();
    Reader r;
    r.opt = &opt;
    r.book = book.get();
    htmlSAXHandler sax{};
    sax.startElement = on_start;
    sax.endElement = on_end;
    sax.characters = on_text;
    sax.ignorableWhitespace = on_text;
    sax.cdataBlock = on_raw_text;  // script and style
    sax.warning = quiet;
    sax.error = quiet;
    Parser p(page, sax, &r, XML_CHAR_ENCODING_UTF8);
    if (!p.ctxt)
        return open_failure(
            {.error = OpenError::TooLarge, .detail = "no parser", .reason = Reason::OutOfMemory});
    r.ctxt = p.ctxt;
    htmlParseDocument(p.ctxt);
    // Tables the page leaves open end with it.
    while (r.error == OpenError::None && r.table_depth > 0)
        if (--r.table_depth == 0) r.end_sheet();
    if (r.error != OpenError::None)
        return open_failure({.error = r.error, .detail = r.detail, .sheet = r.failed_sheet});
    if (book->sheets.empty()) return open_failure({OpenError::Unrecognised, "a web page without a table"});
    return opened(std::move(book));
}

}  // namespace

}  // namespace html

OpenResult open_html_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return html::open_page(bytes, opt); });
}

}  // namespace sheet
