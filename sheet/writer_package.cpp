/*
 * Writes a zip archive through minizip and builds the XML texts that make up a one-sheet workbook
 * around its rows. A package is opened, its parts are begun, filled and ended one after another,
 * and close() finishes it. A part's content is either deflated by minizip on the way (begin,
 * write, end) or arrives deflated and is stored as it comes (begin_deflated, write, end_deflated).
 * A failing step records its name, the part and the system's error, then returns false. The text
 * builders below touch no file, but they agree among themselves on part names, relationship ids
 * and style indexes, so a change to one usually needs its counterpart changed too.
 */
#include "sheet/writer_package.h"

#include <minizip/zip.h>
#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "sheet/platform.h"
#include "sheet/writer.h"
#include "sheet/writer_xml.h"

namespace sheet::package {

namespace {

// Each XML part built below starts with this declaration; it must be the very first bytes of the
// part, so nothing may be put in front of it.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

zipFile as_zip(void* z) { return static_cast<zipFile>(z); }

// The system's file functions, through which the package is written; the file they open is
// kept so that the place where a part's content begins can be asked for.
zlib_filefunc64_def file_functions() {
    zlib_filefunc64_def f{};
#ifdef _WIN32
    fill_win32_filefunc64W(&f);
#else
    fill_fopen64_filefunc(&f);
#endif
    return f;
}
// The unaltered functions, kept apart from the copy that open() changes: open_kept() reaches the
// real opener through them, and open_part() asks them for the file position.
const zlib_filefunc64_def kFiles = file_functions();

// Stands in for the opener in minizip's table. opaque is the address of the package's stream_, set
// in open(), so the opened file lands there on its way back to minizip; a failed open stores null.
voidpf ZCALLBACK open_kept(voidpf opaque, const void* filename, int mode) {
    voidpf stream = kFiles.zopen64_file(kFiles.opaque, filename, mode);
    *static_cast<void**>(opaque) = stream;
    return stream;
}

}  // namespace

ZipPackage::~ZipPackage() {
    // zip_ is null if the package was never opened or close() has already run, so an archive is
    // not closed twice. The result is dropped because a destructor has nobody to report it to.
    if (zip_) zipClose(as_zip(zip_), nullptr);  // a package given up: its file goes with the save
}

// Returns false so that a step can end with return fail(...). With part_ set to xl/workbook.xml,
// step "writing a part" and code -1, the message reads: writing a part (xl/workbook.xml): minizip
// error -1.
bool ZipPackage::fail(const char* step, int code) {
    // Taken before the message is built, since allocating strings may change errno. The steps set
    // errno to 0 before calling minizip, so an error left over from earlier work is not reported
    // as theirs.
    errno_ = errno;
    failure_ = std::string(step) + (part_.empty() ? "" : " (" + part_ + ")") + ": minizip error " +
               std::to_string(code);
    return false;
}

bool ZipPackage::open(const std::string& path) {
    errno = 0;
    // A local copy is enough, as minizip copies the table while opening. The address of stream_
    // stays in that copy for as long as the archive is open, which holds because the package can
    // be neither copied nor moved.
    zlib_filefunc64_def files = kFiles;
    files.zopen64_file = open_kept;
    files.opaque = &stream_;
#ifdef _WIN32
    // Through the wide-character file functions: the name never meets the ANSI code page.
    const std::wstring name = platform::wide(path);
    zip_ = zipOpen2_64(name.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
#else
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
#endif
    // minizip gives just a null handle here, no code, so 0 is passed; the cause, if the system
    // named one, is in errno_.
    if (!zip_) return fail("opening the package", 0);
    return true;
}

bool ZipPackage::begin(const char* name, bool zip64) { return open_part(name, zip64, false); }

bool ZipPackage::begin_deflated(const char* name, bool zip64) { return open_part(name, zip64, true); }

// raw decides who deflates: false lets minizip compress what write() gets, true makes it store the
// bytes untouched. The negative window bits mean a bare deflate stream without zlib's header, as
// zip requires. The name is recorded first so that a failure to start the part can already mention
// it.
bool ZipPackage::open_part(const char* name, bool zip64, bool raw) {
    part_ = name;
    zip_fileinfo info{};
    // The month stays 0, which is January, and the day must be 1 because zip dates have no day 0.
    // minizip uses these fields since dosDate is left at 0.
    info.tmz_date.tm_year = 1980;  // a fixed date, as the package's parts have no time of their own
    info.tmz_date.tm_mday = 1;
    errno = 0;
    // Through the program's own entry point (writer_deflate_level.cpp), which counts the parts.
    const int r = zipOpenNewFileInZip4_64(as_zip(zip_), name, &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, kSavedCompressionLevel, raw ? 1 : 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64 ? 1 : 0);
    if (r != ZIP_OK) return fail("starting a part", r);
    in_part_ = true;
    // Counts afresh for each part; the total stays readable through part_bytes() after the part
    // has ended, until the next one begins.
    part_bytes_ = 0;
    // minizip writes a part's local header as the part begins and buffers only its content.
    const ZPOS64_T at = kFiles.ztell64_file(kFiles.opaque, stream_);
    // 0 stands for an unknown position. It cannot be mistaken for a real one, since a local header
    // precedes the content: for [Content_Types].xml as the first part, 30 fixed bytes and 19 of
    // name put the content at 49.
    content_offset_ = at == ZPOS64_T(-1) ? 0 : (unsigned long long)at;
    return true;
}

bool ZipPackage::write(const char* data, std::size_t n) {
    while (n > 0) {
        // minizip takes the length as a 32-bit unsigned, so a larger buffer goes in pieces of at
        // most 1 GiB: 2.5 GiB becomes two full pieces and one of half a GiB. With n at 0 nothing
        // is called and the write succeeds.
        const unsigned chunk = n > (1u << 30) ? (1u << 30) : unsigned(n);
        errno = 0;
        const int r = zipWriteInFileInZip(as_zip(zip_), data, chunk);
        if (r != ZIP_OK) return fail("writing a part", r);
        // Counted after the piece succeeded, in bytes as handed in: plain content after begin(),
        // compressed content after begin_deflated().
        part_bytes_ += chunk;
        data += chunk;
        n -= chunk;
    }
    return true;
}

bool ZipPackage::end() {
    errno = 0;
    in_part_ = false;
    const int r = zipCloseFileInZip(as_zip(zip_));
    if (r != ZIP_OK) return fail("ending a part", r);
    // Cleared only on success: fail() above still needs the name, while a later failure in close()
    // must not be blamed on a part that ended well.
    part_.clear();
    return true;
}

bool ZipPackage::end_deflated(unsigned long long size, unsigned long crc) {
    errno = 0;
    in_part_ = false;
    // minizip never saw the inflated content of a raw part, so it cannot work out these two values
    // and writes the caller's into the directory. Wrong ones make readers reject the part as
    // damaged.
    const int r = zipCloseFileInZipRaw64(as_zip(zip_), ZPOS64_T(size), uLong(crc));
    if (r != ZIP_OK) return fail("ending a part", r);
    part_.clear();
    return true;
}

bool ZipPackage::close() {
    errno = 0;
    void* z = zip_;
    // Dropped before the call, because zipClose frees the handle even when writing the directory
    // fails; the destructor would otherwise close it again.
    zip_ = nullptr;
    const int r = zipClose(as_zip(z), nullptr);
    if (r != ZIP_OK) return fail("writing the package's directory", r);
    return true;
}

// The relationship parts are covered by the rels default; the others have an override, whose name
// starts with a slash and must match the name the part is written under. A new kind of part needs
// its entry here and a relationship pointing to it.
Part content_types() {
    return {
        "[Content_Types].xml",
        std::string(kDecl) +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/docProps/app.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
            "</Types>"};
}

// Targets are relative to the package's root. The core properties' type is spelled out because it
// belongs to the package namespace and not to the one in kOfficeRel.
Part root_relationships() {
    return {
        "_rels/.rels",
        std::string(kDecl) +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
            kOfficeRel +
            "/officeDocument\" Target=\"xl/workbook.xml\"/>"
            "<Relationship Id=\"rId2\" "
            "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
            "Target=\"docProps/core.xml\"/>"
            "<Relationship Id=\"rId3\" Type=\"" +
            kOfficeRel +
            "/extended-properties\" Target=\"docProps/app.xml\"/>"
            "</Relationships>"};
}

// Escapes what would break element text; quotes can stay as they are there. A&B comes out as
// A&amp;B.
std::string application_element(std::string_view application) {
    std::string e = "<Application>";
    for (char c : application) {  // the name is the caller's: kept as XML text
        if (c == '<') e += "&lt;";
        else if (c == '&') e += "&amp;";
        else if (c == '>') e += "&gt;";
        else e += c;
    }
    return e + "</Application>";
}

// No AppVersion: spreadsheet programs take it for a version of their own (two numbers, the
// second of four digits) and offer to repair a workbook whose number they do not know.
Part app_properties(std::string_view application) {
    // The heading count of 1 and the title Sheet1 describe the sheet list in workbook() and have
    // to change with it.
    return {
        kAppPropertiesPart,
        std::string(kDecl) +
            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
            application_element(application) +
            "<DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
            "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
            "</vt:variant><vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs>"
            "<TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>Sheet1</vt:lpstr></vt:vector>"
            "</TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
            "<HyperlinksChanged>false</HyperlinksChanged></Properties>"};
}

Part core_properties() {
    char when[32] = "1980-01-01T00:00:00Z";
    {
        using namespace std::chrono;
        // Rounded down to whole seconds, then split at midnight UTC: 90061 seconds after the epoch
        // is day 1 plus 3661 seconds, written 1970-01-02T01:01:01Z. The clock is read once, so the
        // created and modified times are equal.
        const auto now = floor<seconds>(system_clock::now());
        const auto day = floor<days>(now);
        const year_month_day date{day};
        const hh_mm_ss time{now - day};
        std::snprintf(when, sizeof when, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
    }
    return {"docProps/core.xml",
            std::string(kDecl) +
                "<cp:coreProperties "
                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy>"
                "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
                when +
                "</dcterms:created>"
                "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
                when +
                "</dcterms:modified>"
                "</cp:coreProperties>"};
}

// The sheet's r:id is looked up in workbook_relationships(), where rId1 leads to the worksheet.
// fullCalcOnLoad asks the program opening the file to recalculate its formulas.
Part workbook() {
    return {"xl/workbook.xml",
            std::string(kDecl) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kOfficeRel +
                "\">"
                "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
                "<workbookPr/><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
                "windowHeight=\"9660\"/></bookViews>"
                "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>"};
}

// Targets here are relative to the xl folder, so worksheets/sheet1.xml means
// xl/worksheets/sheet1.xml.
Part workbook_relationships() {
    return {"xl/_rels/workbook.xml.rels",
            std::string(kDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                kOfficeRel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" +
                kOfficeRel +
                "/styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"" +
                kOfficeRel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                "</Relationships>"};
}

Part styles(const std::vector<std::string>& codes, const std::vector<CellFormat>& formats) {
    std::string x = std::string(kDecl) + "<styleSheet xmlns=\"" + kMain + "\">";
    // Left out altogether when there are no codes, as the format does not allow an empty list.
    if (!codes.empty()) {
        x += "<numFmts count=\"" + std::to_string(codes.size()) + "\">";
        for (std::size_t k = 0; k < codes.size(); ++k) {
            // The id follows from the code's place: two codes get 164 and 165. A CellFormat names
            // its code by that id, so reordering codes without renumbering the formats would
            // change how cells look.
            x += "<numFmt numFmtId=\"" + std::to_string(kFirstOwnFormat + k) + "\" formatCode=\"";
            xml::append_attribute(x, codes[k]);
            x += "\"/>";
        }
        x += "</numFmts>";
    }
    // Font 0 is plain and font 1 bold, the indexes chosen in the loop below. The first two fills
    // are reserved by spreadsheet programs, so both are present although the cell formats use fill
    // 0 alone.
    x += "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    // Cells without a style refer to format 0, so an empty list is replaced by one plain format.
    // plain is a named local because xfs may refer to it until the loop is done.
    const std::vector<CellFormat> plain{CellFormat{}};
    const std::vector<CellFormat>& xfs = formats.empty() ? plain : formats;
    x += "<cellXfs count=\"" + std::to_string(xfs.size()) + "\">";
    for (const CellFormat& f : xfs) {
        // A format's position in this list is the number cells use for it. For num_fmt 165 and
        // bold, the entry gets numFmtId 165, fontId 1 and both apply flags.
        x += "<xf numFmtId=\"" + std::to_string(f.num_fmt) + "\" fontId=\"" + (f.bold ? "1" : "0") +
             "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (f.num_fmt) x += " applyNumberFormat=\"1\"";
        if (f.bold) x += " applyFont=\"1\"";
        x += "/>";
    }
    x += "</cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return {"xl/styles.xml", std::move(x)};
}

// The elements follow the order the worksheet schema prescribes: dimension, views, row defaults,
// columns, data. The text ends inside the open sheetData element; the rows come next and
// sheet_tail() closes it.
std::string sheet_head(const SheetHead& head) {
    std::string s = std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kOfficeRel + "\">";
    s += "<dimension ref=\"" + (head.dimension.empty() ? std::string("A1") : head.dimension) + "\"/>";
    if (head.frozen_rows > 0) {
        // The first row that scrolls: with 1 frozen row it is A2, used for the lower pane's top
        // left cell and for the selection.
        const std::string below = "A" + std::to_string(head.frozen_rows + 1);
        s += "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><pane ySplit=\"" +
             std::to_string(head.frozen_rows) + "\" topLeftCell=\"" + below +
             "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"" +
             below + "\" sqref=\"" + below + "\"/></sheetView></sheetViews>";
    } else {
        s += "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>";
    }
    s += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    // Neighbouring columns of one width share a <col>.
    std::string cols;
    // Widths 10, 10, 0, 12 give one entry for columns 1 to 2, none for column 3 and one for column
    // 4. Column numbers in the file start at 1, hence the added ones.
    for (std::size_t c = 0; c < head.widths.size();) {
        std::size_t to = c;
        while (to + 1 < head.widths.size() && head.widths[to + 1] == head.widths[c]) ++to;
        if (head.widths[c] > 0) {
            char width[32];
            std::snprintf(width, sizeof width, "%.2f", head.widths[c]);
            cols += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(to + 1) + "\" width=\"" +
                    width + "\" customWidth=\"1\"/>";
        }
        // Moves past the whole run, also when its width was 0 and nothing was written, so the loop
        // always advances.
        c = to + 1;
    }
    // Collected separately so that the surrounding element can be dropped when no column has a
    // width of its own; an empty one is not valid.
    if (!cols.empty()) s += "<cols>" + cols + "</cols>";
    s += "<sheetData>";
    return s;
}

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view sheet_tail() {
    return "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>";
}

// Three cells holding a, a and b give a count of 3 and a unique count of 2. The element is left
// open for the strings, and shared_strings_tail() closes it.
std::string shared_strings_head(unsigned long long count, unsigned long long unique) {
    return std::string(kDecl) + "<sst xmlns=\"" + kMain + "\" count=\"" + std::to_string(count) +
           "\" uniqueCount=\"" + std::to_string(unique) + "\">";
}

std::string_view shared_strings_tail() { return "</sst>"; }

}  // namespace sheet::package
