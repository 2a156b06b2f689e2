// XML spreadsheets (the 2003 XML format, <?mso-application progid="Excel.Sheet"?>), saved as
// .xml or under a workbook's name. Worksheets in document order, named by ss:Name (hidden ones
// included); rows and cells placed by ss:Index or after the one before; a cell merged across
// (ss:MergeAcross) moves the cells after it right, and a merged range keeps its value in the
// top-left cell only; the cells below a range merged down are not shifted (the writer gives
// the next cell of those rows its index). A row or cell placed on or before one already read
// (an index going back, or into a range merged across) would overwrite a value: the file is
// Damaged, as the program that writes the format refuses it too. Data types: String (text as written, line breaks kept, rich text by its
// characters), Number, DateTime (the serial number of the workbook's date system, as for the
// other formats, carrying the date format of the cell's style), Boolean (1 or 0) and Error
// (the text the spreadsheet shows); a formula's stored result is read.
//
// Hostile files: a document type declaration is refused, so no entity can be declared or
// expanded and nothing outside the file is ever read; at most 65,536 worksheets; the sheets'
// extents share one limit (SheetBuilder::kMaxArea); no text may pass 32 MiB. A position beyond
// the largest sheet, malformed XML and bytes not of the stated encoding make the file Damaged.
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "sheet/textfile/textfile.h"
#include "sheet/format.h"
#include "sheet/number_format.h"
#include "sheet/workbook_dates.h"
#include "sheet/xlsx/parts.h"
#include "sheet/xlsx/xlsx_internal.h"

namespace sheet {

namespace xml2003 {

namespace {

using textfile::Bom;

constexpr char kSep = '|';
constexpr std::string_view kNs = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr std::string_view kExcelNs = "urn:schemas-microsoft-com:office:excel";
constexpr std::size_t kMaxText = 32u << 20;
constexpr std::size_t kMaxSheets = 65536;
constexpr std::size_t kMaxStyles = 65536;  // styles with a date format kept; the rest ignored
constexpr std::size_t kMaxStyleId = 256;   // bytes of a style's name

// The format code of a style's NumberFormat when it shows dates or times: the named formats
// as the spreadsheet shows them, or a code of its own; empty for any other format.
std::string_view date_code_of(std::string_view format) {
    static const std::pair<std::string_view, unsigned> kNamed[] = {
        {"General Date", 22}, {"Long Date", 31},   {"Medium Date", 15}, {"Short Date", 14},
        {"Long Time", 19},    {"Medium Time", 18}, {"Short Time", 20},
    };
    for (const auto& [name, id] : kNamed)
        if (format == name) return builtin_date_code(id);
    return is_date_format_code(format) ? format : std::string_view();
}

void split(const char* qname, std::string_view& ns, std::string_view& local) {
    const std::string_view s(qname);
    const std::size_t bar = s.rfind(kSep);
    if (bar == std::string_view::npos) {
        ns = {};
        local = s;
    } else {
        ns = s.substr(0, bar);
        local = s.substr(bar + 1);
    }
}

// The attribute of this local name, in the spreadsheet namespace or in none (some writers
// leave the prefix out); nullptr when absent.
const char* attr(const char** atts, std::string_view local) {
    for (const char** p = atts; p && p[0]; p += 2) {
        std::string_view ns, l;
        split(p[0], ns, l);
        if (l == local && (ns.empty() || ns == kNs)) return p[1];
    }
    return nullptr;
}

// A whole number attribute; false when it is none (blanks around it allowed).
bool uint_attr(const char* v, std::uint64_t& out) { return v && xlsx::parse_uint(v, out); }

using xlsx::trim;

struct Reader {
    XML_Parser parser = nullptr;
    const OpenOptions* opt = nullptr;
    Workbook* book = nullptr;
    std::uint64_t area_left = SheetBuilder::kMaxArea;

    OpenError error = OpenError::None;
    std::string detail;
    std::string failed_sheet;
    bool declaration = false;
    bool root_seen = false;

    int depth = 0;
    int sheet_depth = -1, table_depth = -1, row_depth = -1, cell_depth = -1, data_depth = -1;
    std::unique_ptr<SheetBuilder> builder;
    std::string sheet_name;
    std::uint64_t next_row = 0, row = 0;  // 0-based
    std::uint64_t next_col = 0, col = 0;
    std::string type;
    std::string data;
    bool data_seen = false;
    // The styles (by name) whose number format shows dates or times, with that format's code;
    // interned when a cell uses one.
    bool in_styles = false;
    std::string style_id;
    std::map<std::string, std::string, std::less<>> date_styles;
    WorkbookFormats formats;
    FormatId cell_format = 0;  // the date format of the cell's style

    void fail(OpenError e, std::string d) {
        if (error != OpenError::None) return;
        error = e;
        detail = std::move(d);
        failed_sheet = sheet_name;
        XML_StopParser(parser, XML_FALSE);
    }

    bool ours(std::string_view ns) const { return ns == kNs || ns.empty(); }

    void start(std::string_view ns, std::string_view local, const char** atts) {
        ++depth;
        if (error != OpenError::None) return;
        if (!root_seen) {
            root_seen = true;
            if (local != "Workbook" || !ours(ns))
                return fail(OpenError::Unrecognised, "not a Workbook element");
            return;
        }
        if (data_depth >= 0) return;  // rich text inside a value: only its characters count
        if (ns == kExcelNs && local == "Date1904" && book->sheets.empty()) {
            book->date1904 = true;
            return;
        }
        if (!ours(ns)) return;
        if (sheet_depth < 0) {
            if (local == "Worksheet" && depth == 2) begin_sheet(atts);
            else if (local == "Styles" && depth == 2) in_styles = true;
            else if (in_styles && local == "Style" && depth == 3) style_id = str_attr(atts, "ID");
            else if (in_styles && local == "NumberFormat" && depth == 4) style_format(atts);
            return;
        }
        if (table_depth < 0) {
            if (local == "Table" && depth == sheet_depth + 1) {
                table_depth = depth;
                next_row = 0;
            }
            return;
        }
        if (row_depth < 0) {
            if (local == "Row" && depth == table_depth + 1) begin_row(atts);
            return;
        }
        if (cell_depth < 0) {
            if (local == "Cell" && depth == row_depth + 1) begin_cell(atts);
            return;
        }
        if (local == "Data" && depth == cell_depth + 1) {
            data_depth = depth;
            data.clear();
            data_seen = true;
            const char* t = attr(atts, "Type");
            type = t ? t : "";
        }
    }

    void end(std::string_view, std::string_view) {
        const int d = depth--;
        if (error != OpenError::None) return;
        if (d == 2) in_styles = false;
        if (d == data_depth) data_depth = -1;
        else if (d == cell_depth) end_cell();
        else if (d == row_depth) row_depth = -1;
        else if (d == table_depth) table_depth = -1;
        else if (d == sheet_depth) end_sheet();
    }

    void text(const char* s, int n) {
        if (data_depth < 0 || error != OpenError::None) return;
        data.append(s, std::size_t(n));
        if (data.size() > kMaxText) fail(OpenError::TooLarge, "cell text too long");
    }

    void begin_sheet(const char** atts) {
        const std::size_t index = book->sheets.size();
        const char* name = attr(atts, "Name");
        sheet_name = name ? name : "Sheet" + std::to_string(index + 1);
        if (index >= kMaxSheets) return fail(OpenError::TooLarge, "too many worksheets");
        sheet_depth = depth;
        book->sheets.emplace_back(sheet_name);
        const bool wanted = opt->only_sheet < 0 || std::size_t(opt->only_sheet) == index;
        if (wanted) builder = std::make_unique<SheetBuilder>(sheet_name, area_left);
    }

    void end_sheet() {
        sheet_depth = table_depth = row_depth = cell_depth = -1;
        if (!builder) return;
        OpenError ferr = OpenError::None;
        std::string fdetail;
        if (!builder->finish(book->sheets.back(), ferr, fdetail)) return fail(ferr, fdetail);
        area_left -= std::min(area_left, builder->held());
        builder.reset();
    }

    void begin_row(const char** atts) {
        row_depth = depth;
        std::uint64_t index = 0;
        if (const char* v = attr(atts, "Index")) {
            if (!uint_attr(v, index) || index == 0) return fail(OpenError::Damaged, "row index unreadable");
            // A row placed on or above one already read would overwrite its cells.
            if (index - 1 < next_row)
                return fail(OpenError::Damaged, "row index before the rows already read");
            row = index - 1;
        } else {
            row = next_row;
        }
        if (row >= kMaxRows) return fail(OpenError::Damaged, "row beyond the sheet's limits");
        std::uint64_t span = 0;
        uint_attr(attr(atts, "Span"), span);
        next_row = row + 1 + std::min<std::uint64_t>(span, kMaxRows);
        next_col = 0;
    }

    static std::string str_attr(const char** atts, std::string_view local) {
        const char* v = attr(atts, local);
        return v ? std::string(v) : std::string();
    }

    void style_format(const char** atts) {
        const char* f = attr(atts, "Format");
        if (!f || style_id.empty() || style_id.size() > kMaxStyleId) return;
        const std::string_view code = date_code_of(f);
        if (code.empty()) {
            date_styles.erase(style_id);
        } else if (date_styles.size() < kMaxStyles || date_styles.count(style_id)) {
            date_styles[style_id] = std::string(code.substr(0, kMaxFormatCode + 1));  // longer: the fallback
        }
    }

    FormatId style_date_format(const char* id) {
        if (!id) return 0;
        const auto it = date_styles.find(std::string_view(id));
        if (it == date_styles.end()) return 0;
        return formats.intern(it->second);
    }

    void begin_cell(const char** atts) {
        cell_depth = depth;
        data_seen = false;
        data.clear();
        type.clear();
        cell_format = style_date_format(attr(atts, "StyleID"));
        std::uint64_t index = 0;
        if (const char* v = attr(atts, "Index")) {
            if (!uint_attr(v, index) || index == 0) return fail(OpenError::Damaged, "cell index unreadable");
            // A cell placed on one already read, or inside the range merged across before it,
            // would overwrite a value.
            if (index - 1 < next_col)
                return fail(OpenError::Damaged, "cell index before the cells already read");
            col = index - 1;
        } else {
            col = next_col;
        }
        if (col >= kMaxCols) return fail(OpenError::Damaged, "cell beyond the sheet's limits");
        std::uint64_t across = 0;
        uint_attr(attr(atts, "MergeAcross"), across);
        next_col = col + 1 + std::min<std::uint64_t>(across, kMaxCols);
    }

    void end_cell() {
        cell_depth = -1;
        if (!builder || !data_seen) return;
        CellValue v;
        CellType t = CellType::Text;
        double d = 0;
        if (type == "Number") {
            std::string_view n = trim(data);
            if (n.empty()) return;
            if (!n.empty() && n[0] == '+') n.remove_prefix(1);
            if (xlsx::quick_decimal(n, d)) {
                v = CellValue::decimal(d);
                t = CellType::Number;
            } else if (parse_number(n, d)) {
                v = CellValue::decimal(d);
                t = CellType::Number;
            } else {
                v = CellValue::text(data);
            }
        } else if (type == "DateTime") {
            if (trim(data).empty()) return;
            if (iso_to_serial(data, book->date1904, d)) {
                v = CellValue::decimal(d);
                v.set_format(cell_format ? cell_format : iso_date_format(d));
                t = CellType::Date;
            } else {
                v = CellValue::text(data);
            }
        } else if (type == "Boolean") {
            std::string b(trim(data));
            if (b.empty()) return;
            for (char& c : b)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (b == "1" || b == "true") v = CellValue::integer(1), t = CellType::Boolean;
            else if (b == "0" || b == "false") v = CellValue::integer(0), t = CellType::Boolean;
            else v = CellValue::text(data);
        } else if (type == "Error") {
            if (trim(data).empty()) return;
            v = error_value(std::string_view(data));
            t = CellType::Error;
        } else {
            if (data.empty()) return;
            v = CellValue::text(data);
        }
        if (!builder->set(std::uint32_t(row), std::uint32_t(col), std::move(v), t))
            fail(OpenError::TooLarge, "sheet too large");
    }
};

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    std::string_view ns, local;
    split(name, ns, local);
    static_cast<Reader*>(ud)->start(ns, local, atts);
}
void XMLCALL on_end(void* ud, const XML_Char* name) {
    std::string_view ns, local;
    split(name, ns, local);
    static_cast<Reader*>(ud)->end(ns, local);
}
void XMLCALL on_text(void* ud, const XML_Char* s, int n) { static_cast<Reader*>(ud)->text(s, n); }
void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* r = static_cast<Reader*>(ud);
    r->declaration = true;
    XML_StopParser(r->parser, XML_FALSE);
}
void XMLCALL on_entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    auto* r = static_cast<Reader*>(ud);
    r->declaration = true;
    XML_StopParser(r->parser, XML_FALSE);
}

// The encoding the XML declaration states ("" when none), from the characters up to "?>".
std::string declared_encoding(std::string_view s) {
    if (s.size() < 5 || s.compare(0, 5, "<?xml") != 0) return {};
    const std::size_t end = s.find("?>");
    if (end == std::string_view::npos || end > 512) return {};
    const std::string_view decl = s.substr(0, end);
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    std::size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char q = decl[i++];
    const std::size_t close = decl.find(q, i);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(i, close - i));
}

// The encoding of the document: a byte order mark, else the declared encoding, else UTF-8;
// nullptr when the declaration names none we know. *body is set to the bytes after the mark.
const char* document_encoding(std::string_view bytes, std::string_view* body, std::string& storage) {
    const Bom bom = textfile::bom_of(bytes);
    *body = bytes.substr(textfile::bom_size(bom));
    if (bom == Bom::Utf16LE) return "UTF-16LE";
    if (bom == Bom::Utf16BE) return "UTF-16BE";
    const std::string stated = declared_encoding(*body);
    // A declaration of UTF-16 in a file without a byte order mark that is read as bytes.
    return bom == Bom::None && !stated.empty() ? textfile::charset_iconv_name(stated, storage) : "UTF-8";
}

// Every piece of the document as UTF-8 to piece(view) until it returns false (the document is
// decoded a piece at a time, never held twice); false when its bytes are not all of its
// encoding.
template <class Piece>
bool each_piece(std::string_view body, const char* enc, Piece&& piece) {
    textfile::PieceDecoder text(body, enc, true);
    std::string_view p;
    while (text.next(p)) {
        if (p.empty() || !piece(p)) return true;
    }
    return false;
}

OpenResult open_document(std::string_view bytes, const OpenOptions& opt) {
    std::string_view body;
    std::string storage;
    const char* enc = document_encoding(bytes, &body, storage);
    // Bytes not of the document's encoding make it Damaged before anything is read.
    const bool utf8 = enc && std::strcmp(enc, "UTF-8") == 0;
    const bool valid = enc && (utf8 ? textfile::valid_utf8(body)
                                    : each_piece(body, enc, [](std::string_view) { return true; }));
    if (!valid) return open_failure({OpenError::Damaged, "bytes not of the document's encoding"});
    auto book = std::make_unique<Workbook>();
    Reader r;
    r.opt = &opt;
    r.book = book.get();
    // The text is UTF-8 now, whatever the declaration says.
    XML_Parser p = XML_ParserCreateNS("UTF-8", kSep);
    if (!p)
        return open_failure(
            {.error = OpenError::TooLarge, .detail = "no parser", .reason = Reason::OutOfMemory});
    r.parser = p;
    XML_SetUserData(p, &r);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    bool bad = false;
    // In pieces: expat takes an int length.
    constexpr std::size_t kPiece = 1u << 24;
    each_piece(body, utf8 ? nullptr : enc, [&](std::string_view piece) {
        for (; !piece.empty() && !bad; piece.remove_prefix(std::min(piece.size(), kPiece)))
            bad = XML_Parse(p, piece.data(), int(std::min(piece.size(), kPiece)), 0) != XML_STATUS_OK;
        return !bad;
    });
    if (!bad) bad = XML_Parse(p, "", 0, 1) != XML_STATUS_OK;
    std::string xml_error;
    if (bad && r.error == OpenError::None && !r.declaration)
        xml_error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    if (r.declaration) return open_failure({OpenError::Damaged, "document type declaration"});
    if (r.error != OpenError::None) {
        if (r.failed_sheet.empty() || r.error == OpenError::Unrecognised)
            return open_failure({r.error, r.detail});
        return open_failure({.error = r.error, .detail = r.detail, .sheet = r.failed_sheet});
    }
    if (bad) return open_failure({OpenError::Damaged, xml_error});
    return opened(std::move(book));
}

}  // namespace

}  // namespace xml2003

OpenResult open_xml2003_memory(std::string_view bytes, const OpenOptions& opt) {
    return guard_reader([&] { return xml2003::open_document(bytes, opt); });
}

}  // namespace sheet
