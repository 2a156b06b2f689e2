#include "support/hostile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "support/cfb_writer.h"

namespace {

// The CRC-32 of two pieces one after the other, from the CRC-32 of each and the second's length
// (any length, past 4 GB too). zlib's crc32_combine64 does it, but a zlib built for Windows
// without large-file support takes a 32-bit length: there the product of the length with
// zlib's operator matrix is taken here (zlib's own method).
#ifdef _WIN32
std::uint32_t gf2_times(const std::uint32_t* mat, std::uint32_t vec) {
    std::uint32_t sum = 0;
    for (; vec; vec >>= 1, ++mat)
        if (vec & 1) sum ^= *mat;
    return sum;
}

void gf2_square(std::uint32_t* square, const std::uint32_t* mat) {
    for (int n = 0; n < 32; ++n) square[n] = gf2_times(mat, mat[n]);
}

uLong crc_combine(uLong crc1, uLong crc2, std::uint64_t len2) {
    if (len2 == 0) return crc1;
    std::uint32_t even[32], odd[32];
    odd[0] = 0xedb88320u;  // the CRC-32 polynomial
    std::uint32_t row = 1;
    for (int n = 1; n < 32; ++n, row <<= 1) odd[n] = row;
    gf2_square(even, odd);  // two zero bits
    gf2_square(odd, even);  // four zero bits
    std::uint32_t c = std::uint32_t(crc1);
    do {
        gf2_square(even, odd);
        if (len2 & 1) c = gf2_times(even, c);
        len2 >>= 1;
        if (len2 == 0) break;
        gf2_square(odd, even);
        if (len2 & 1) c = gf2_times(odd, c);
        len2 >>= 1;
    } while (len2 != 0);
    return c ^ std::uint32_t(crc2);
}
#else
uLong crc_combine(uLong crc1, uLong crc2, std::uint64_t len2) {
    return crc32_combine64(crc1, crc2, z_off64_t(len2));
}
#endif

}  // namespace

namespace hostile {

// ---- zip writer ----------------------------------------------------------------------------

struct ZipOut::Entry {
    std::string name;
    std::uint32_t crc = 0;
    // csize and usize count what really went through write(); stated is the uncompressed size the
    // headers will claim, and end() may be told to make it differ from usize.
    std::uint64_t csize = 0, usize = 0, stated = 0;
    // Start of the entry's local header. 32 bits are enough because begin() refuses to start an
    // entry beyond 0xFFFFFFFF.
    std::uint32_t offset = 0;
    bool deflate = true;
};

// State of one archive being written. There is one current entry and one deflater, so entries
// follow each other: begin(), some writes, end(), and then the next begin().
struct ZipOut::Impl {
    std::FILE* f = nullptr;
    std::vector<Entry> done;
    Entry cur;
    bool open = false;
    // Holds live zlib state only between begin() and end() of a deflated entry; stored entries
    // leave it alone.
    z_stream zs{};
    // Output buffer of 256 KiB, reused by pump() for each round, so compressing a huge entry needs
    // no more memory than a small one.
    std::vector<unsigned char> out = std::vector<unsigned char>(1 << 18);
};

namespace {

// Appends the low 16 bits, low byte first, as zip, compound files and BIFF records all want:
// 0x0800 becomes the bytes 00 08. Higher bits are dropped, so the value must fit.
void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// crc32 of `times` copies of a block whose crc32 is crc and whose length is len.
std::uint32_t crc_of_copies(std::uint32_t crc, std::uint64_t len, std::uint64_t times) {
    std::uint32_t result = 0;
    std::uint64_t result_len = 0;
    (void)result_len;
    while (times) {
        if (times & 1) {
            result = std::uint32_t(crc_combine(result, crc, std::uint64_t(len)));
            result_len += len;
        }
        crc = std::uint32_t(crc_combine(crc, crc, std::uint64_t(len)));
        len *= 2;
        times >>= 1;
    }
    return result;
}

}  // namespace

ZipOut::ZipOut(const std::string& path) : p_(new Impl) {
    // A failed open only clears ok_; begin() and the writes then do nothing and close() returns
    // false.
    p_->f = std::fopen(path.c_str(), "wb+");
    ok_ = p_->f != nullptr;
}

ZipOut::~ZipOut() {
    // An entry may still be open if the object goes away before end() or close(). A stored entry
    // never set up the deflater, hence the second condition.
    if (p_->open && p_->cur.deflate) deflateEnd(&p_->zs);
    if (p_->f) std::fclose(p_->f);
    delete p_;
}

void ZipOut::add(const std::string& name, const std::string& data, bool deflate) {
    begin(name, deflate);
    write(data);
    end();
}

// Writes the local header with zeros for CRC and sizes, which are not known until the data has
// gone through, and sets up the deflater if one is wanted. The entry must be closed by end()
// before another begins.
void ZipOut::begin(const std::string& name, bool deflate) {
    if (!ok_) return;
    Impl& p = *p_;
    p.cur = Entry{};
    p.cur.name = name;
    p.cur.deflate = deflate;
    const long at = std::ftell(p.f);
    if (at < 0 || std::uint64_t(at) > 0xFFFFFFFFu) {
        ok_ = false;
        return;
    }
    // Remembered twice over: end() seeks here to patch the header, and close() lists the offset in
    // the central directory.
    p.cur.offset = std::uint32_t(at);
    std::string h;
    // The fields up to the CRC take 4 + 5 * 2 = 14 bytes. end() relies on that number, so a field
    // added or removed here must be matched there.
    put32(h, 0x04034b50);
    put16(h, 20);
    put16(h, 0x0800);  // names are UTF-8
    put16(h, deflate ? 8 : 0);
    put16(h, 0);
    put16(h, 0x21);
    put32(h, 0);  // crc and sizes: filled in by end()
    put32(h, 0);
    put32(h, 0);
    put16(h, std::uint32_t(name.size()));
    put16(h, 0);
    h += name;
    if (std::fwrite(h.data(), 1, h.size(), p.f) != h.size()) ok_ = false;
    if (deflate) {
        std::memset(&p.zs, 0, sizeof p.zs);
        // Negative window bits make zlib emit raw deflate data without its own header and
        // checksum, which is the form a zip entry holds. Level 1 favours speed.
        if (deflateInit2(&p.zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) ok_ = false;
    }
    p.open = true;
}

namespace {
// Runs the deflater over the input with the flush mode, writing what comes out.
bool pump(z_stream& zs, std::vector<unsigned char>& out, std::FILE* f, int flush, std::uint64_t& csize) {
    // One call may not empty the deflater, so it is called with a fresh buffer until nothing is
    // left. When finishing, that is known from Z_STREAM_END; otherwise from the input being used
    // up with room left in the buffer. A completely full buffer may hide more pending output and
    // means another round.
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int rc = deflate(&zs, flush);
        // Only this code is fatal. Z_BUF_ERROR merely says that no progress was possible, as when
        // the previous round ended exactly at the end of the buffer.
        if (rc == Z_STREAM_ERROR) return false;
        const std::size_t n = out.size() - zs.avail_out;
        if (n && std::fwrite(out.data(), 1, n, f) != n) return false;
        csize += n;
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) return true;
        } else if (zs.avail_in == 0 && zs.avail_out != 0) {
            return true;
        }
    }
}
}  // namespace

void ZipOut::write(const std::string& data) {
    if (!ok_ || !p_->open || data.empty()) return;
    Impl& p = *p_;
    p.cur.crc =
        std::uint32_t(crc32(p.cur.crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    p.cur.usize += data.size();
    if (!p.cur.deflate) {
        if (std::fwrite(data.data(), 1, data.size(), p.f) != data.size()) ok_ = false;
        p.cur.csize += data.size();
        return;
    }
    p.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    p.zs.avail_in = uInt(data.size());
    if (!pump(p.zs, p.out, p.f, Z_NO_FLUSH, p.cur.csize)) ok_ = false;
}

void ZipOut::write_repeated(const std::string& unit, std::uint64_t times) {
    if (!ok_ || !p_->open || unit.empty() || times == 0) return;
    Impl& p = *p_;
    if (!p.cur.deflate) {
        for (std::uint64_t i = 0; i < times && ok_; ++i) write(unit);
        return;
    }
    // Bring the running stream to a byte boundary without history, then the unit's own
    // blocks, compressed once (also flushed to a boundary), as many times as asked.
    p.zs.next_in = nullptr;
    p.zs.avail_in = 0;
    if (!pump(p.zs, p.out, p.f, Z_FULL_FLUSH, p.cur.csize)) {
        ok_ = false;
        return;
    }
    z_stream u{};
    if (deflateInit2(&u, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        ok_ = false;
        return;
    }
    std::string blocks;
    std::vector<unsigned char> buf(1 << 16);
    u.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(unit.data()));
    u.avail_in = uInt(unit.size());
    for (;;) {
        u.next_out = buf.data();
        u.avail_out = uInt(buf.size());
        deflate(&u, Z_FULL_FLUSH);
        blocks.append(reinterpret_cast<const char*>(buf.data()), buf.size() - u.avail_out);
        if (u.avail_in == 0 && u.avail_out != 0) break;
    }
    deflateEnd(&u);
    // Written in runs of about a megabyte.
    std::string run;
    const std::uint64_t per_run = std::max<std::uint64_t>(1, (1u << 20) / blocks.size());
    for (std::uint64_t i = 0; i < std::min(per_run, times); ++i) run += blocks;
    std::uint64_t left = times;
    while (left && ok_) {
        const std::uint64_t k = std::min(left, per_run);
        const std::size_t n = std::size_t(k) * blocks.size();
        if (std::fwrite(run.data(), 1, n, p.f) != n) ok_ = false;
        p.cur.csize += n;
        left -= k;
    }
    const std::uint32_t unit_crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(unit.data()), uInt(unit.size())));
    const std::uint32_t all = crc_of_copies(unit_crc, unit.size(), times);
    p.cur.crc = std::uint32_t(crc_combine(p.cur.crc, all, std::uint64_t(unit.size() * times)));
    p.cur.usize += unit.size() * times;
}

void ZipOut::end(std::int64_t stated) {
    if (!p_->open) return;
    Impl& p = *p_;
    p.open = false;
    if (!ok_) {
        if (p.cur.deflate) deflateEnd(&p.zs);
        return;
    }
    if (p.cur.deflate) {
        p.zs.next_in = nullptr;
        p.zs.avail_in = 0;
        if (!pump(p.zs, p.out, p.f, Z_FINISH, p.cur.csize)) ok_ = false;
        deflateEnd(&p.zs);
    }
    p.cur.stated = stated >= 0 ? std::uint64_t(stated) : p.cur.usize;
    if (p.cur.csize > 0xFFFFFFFFu || p.cur.stated > 0xFFFFFFFFu) {
        ok_ = false;  // no 64-bit entries here
        return;
    }
    std::string sizes;
    put32(sizes, p.cur.crc);
    put32(sizes, std::uint32_t(p.cur.csize));
    put32(sizes, std::uint32_t(p.cur.stated));
    const long back = std::ftell(p.f);
    if (std::fseek(p.f, long(p.cur.offset) + 14, SEEK_SET) != 0 ||
        std::fwrite(sizes.data(), 1, sizes.size(), p.f) != sizes.size() ||
        std::fseek(p.f, back, SEEK_SET) != 0)
        ok_ = false;
    p.done.push_back(p.cur);
}

// Ends an entry left open, writes the central directory and the end record, and closes the file.
// It must come after the last entry, and without it the archive has no directory. The result
// covers all earlier steps too. A second call returns false, as the file is gone by then.
bool ZipOut::close() {
    if (!p_->f) return false;
    Impl& p = *p_;
    if (p.open) end();
    std::string central;
    for (const Entry& e : p.done) {
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, e.deflate ? 8 : 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, std::uint32_t(e.csize));
        // The same claimed size as in the local header, so the two agree with each other even when
        // both are untrue.
        put32(central, std::uint32_t(e.stated));
        put16(central, std::uint32_t(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, e.offset);
        central += e.name;
    }
    // Taken before the directory is written, because the end record must point to where the
    // directory starts.
    const long at = std::ftell(p.f);
    std::string eocd;
    put32(eocd, 0x06054b50);
    put16(eocd, 0);
    put16(eocd, 0);
    // The entry count is a 16-bit field, so an archive may hold at most 65535 entries.
    put16(eocd, std::uint32_t(p.done.size()));
    put16(eocd, std::uint32_t(p.done.size()));
    // The directory's length without the end record; the record is therefore appended to `central`
    // only after this.
    put32(eocd, std::uint32_t(central.size()));
    put32(eocd, std::uint32_t(at));
    put16(eocd, 0);
    central += eocd;
    if (std::fwrite(central.data(), 1, central.size(), p.f) != central.size()) ok_ = false;
    // Buffered data may be written only now, so a full disk can first show up here.
    if (std::fclose(p.f) != 0) ok_ = false;
    p.f = nullptr;
    return ok_;
}

// ---- compound documents --------------------------------------------------------------------

std::string compound_document(const std::vector<std::pair<std::string, std::string>>& given) {
    std::vector<testsupport::cfb::Stream> streams;
    for (const auto& [name, data] : given) streams.push_back({name, data});
    return testsupport::cfb::write(streams).bytes;
}

namespace {

// ---- small helpers ---------------------------------------------------------------------------

bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

std::string col_name(int c) {  // 0-based
    std::string s;
    // Letters count from 1 and there is no zero digit, hence the n - 1 in both places. Index 26
    // gives n = 27, then 1: "AA". Index 16383 gives D, F, X from the right: "XFD", the last column
    // of an xlsx sheet.
    for (int n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

// Cell name from 0-based indices: ref(1, 2) is "C2".
std::string ref(int r, int c) { return col_name(c) + std::to_string(r + 1); }

// Covers element text and attribute values in double quotes. It works byte by byte, which leaves
// UTF-8 sequences intact because their bytes never equal these ASCII characters.
std::string xml_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A text of exactly `bytes` bytes (UTF-8, never a number): Chinese and Latin words, digits,
// XML's special characters, a line break now and then, and a full stop only at its very end
// (what costs most to a test for "is this a number" that looks for a decimal point first).
std::string long_text(std::size_t bytes) {
    static const std::string piece = "长文本 long text <&> 0123456789 第二行\n";
    std::string s;
    s.reserve(bytes);
    while (s.size() + piece.size() + 1 <= bytes) s += piece;
    // The loop kept one byte free for the full stop and this fills the rest. With bytes = 100 and
    // a piece of 45 bytes: two pieces, 9 times 'x' and the stop. `bytes` must be at least 1, or
    // the subtraction wraps.
    s.append(bytes - s.size() - 1, 'x');
    s += '.';
    return s;
}

// Breaks stand between the lines only, so n lines have n - 1 of them and the text does not end in
// one.
std::string many_lines(int lines) {
    std::string s;
    for (int i = 1; i <= lines; ++i) {
        if (i > 1) s += '\n';
        s += "第" + std::to_string(i) + "行";
    }
    return s;
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// The parts of a one-sheet workbook, each replaceable.
struct Book {
    std::string content_types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
        "PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
    std::string root_rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + kPkgRel +
                            "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    std::string workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
        "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string workbook_rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + kPkgRel +
        "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRel +
        "/styles\" Target=\"styles.xml\"/></Relationships>";
    std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + kMain +
        "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    std::string shared_strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + kMain + "\"/>";
    // The sheet part: written by this (begin ... end included) when set, else sheet_xml.
    std::function<void(ZipOut&)> sheet;
    std::string sheet_xml;
    // The workbook part likewise: by this when set, else workbook.
    std::function<void(ZipOut&)> workbook_part;
};

const std::string kSheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\">";

// `before_data` is for elements that belong ahead of sheetData, such as a dimension.
std::string sheet_of(const std::string& data, const std::string& before_data = "") {
    return kSheetHead + before_data + "<sheetData>" + data + "</sheetData></worksheet>";
}

bool write_book(const std::string& path, const Book& b, bool deflate = true) {
    ZipOut z(path);
    z.add("[Content_Types].xml", b.content_types, deflate);
    z.add("_rels/.rels", b.root_rels, deflate);
    if (b.workbook_part) b.workbook_part(z);
    else z.add("xl/workbook.xml", b.workbook, deflate);
    z.add("xl/_rels/workbook.xml.rels", b.workbook_rels, deflate);
    z.add("xl/styles.xml", b.styles, deflate);
    z.add("xl/sharedStrings.xml", b.shared_strings, deflate);
    if (b.sheet) b.sheet(z);
    else z.add("xl/worksheets/sheet1.xml", b.sheet_xml, deflate);
    return z.close();
}

// Collects XML and hands it to the zip entry a megabyte at a time.
class Chunked {
public:
    explicit Chunked(ZipOut& z) : z_(z) {}
    // The buffer may pass a megabyte by the length of the last piece, as a piece is never split.
    void put(const std::string& s) {
        buf_ += s;
        if (buf_.size() >= (1u << 20)) flush();
    }
    // Must be called before the entry's end(): there is no destructor to write the remainder, and
    // ZipOut ignores writes once the entry is closed.
    void flush() {
        z_.write(buf_);
        buf_.clear();
    }

private:
    ZipOut& z_;
    std::string buf_;
};

// A cell refers to a text by its position in `texts`, counted from 0. xml:space keeps leading and
// trailing blanks and line breaks as part of the text.
std::string sst_of(const std::vector<std::string>& texts) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + kMain + "\" uniqueCount=\"" +
                    std::to_string(texts.size()) + "\">";
    for (const std::string& t : texts) s += "<si><t xml:space=\"preserve\">" + xml_escape(t) + "</t></si>";
    return s + "</sst>";
}

// ---- members -------------------------------------------------------------------------------

// One shared string in the first `cells` rows of column A.
bool shared_text(const std::string& path, const std::string& text, int cells) {
    Book b;
    b.shared_strings = sst_of({text});
    b.sheet = [cells](ZipOut& z) {
        z.begin("xl/worksheets/sheet1.xml");
        Chunked c(z);
        c.put(kSheetHead + "<dimension ref=\"A1:A" + std::to_string(cells) + "\"/><sheetData>");
        for (int r = 1; r <= cells; ++r)
            c.put("<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                  "\" t=\"s\"><v>0</v></c></row>");
        c.put("</sheetData></worksheet>");
        c.flush();
        z.end();
    };
    return write_book(path, b);
}

bool inline_text(const std::string& path, const std::string& text) {
    Book b;
    b.sheet_xml = sheet_of("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                           xml_escape(text) + "</t></is></c><c r=\"B1\"><v>2</v></c></row>");
    return write_book(path, b);
}

// rows x cols numbers: the cell (r, c) holds r * cols + c + 1.
bool number_grid(const std::string& path, int rows, int cols) {
    Book b;
    b.sheet = [rows, cols](ZipOut& z) {
        z.begin("xl/worksheets/sheet1.xml");
        Chunked ch(z);
        ch.put(kSheetHead + "<sheetData>");
        for (int r = 0; r < rows; ++r) {
            std::string row = "<row r=\"" + std::to_string(r + 1) + "\">";
            for (int c = 0; c < cols; ++c)
                row += "<c r=\"" + ref(r, c) + "\"><v>" + std::to_string(std::int64_t(r) * cols + c + 1) +
                       "</v></c>";
            ch.put(row + "</row>");
        }
        ch.put("</sheetData></worksheet>");
        ch.flush();
        z.end();
    };
    return write_book(path, b);
}

// Rows 2 and 3 have no cell in column C, and the stray-cell member inserts its far cell at the end
// of row 2.
std::string small_table_rows() {
    return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>金额</t></is></c>"
           "<c r=\"C1\" t=\"inlineStr\"><is><t>备注</t></is></c></row>"
           "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>张三</t></is></c><c r=\"B2\"><v>12.5</v></c></row>"
           "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>李四</t></is></c><c r=\"B3\"><v>30</v></c></row>";
}

// A sheet part of `bytes` inflated bytes (about), made of `unit` repeated after one real cell.
// stated < 0: the true size is stated.
bool bomb(const std::string& path, const std::string& unit, std::uint64_t bytes, std::int64_t stated) {
    Book b;
    // Capturing by reference is fine because write_book() calls the writer before this function
    // returns.
    b.sheet = [&](ZipOut& z) {
        z.begin("xl/worksheets/sheet1.xml");
        z.write(kSheetHead + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        // Gathers whole units into a block of at least a megabyte, so units are never cut. The
        // number of copies is rounded down but is at least one; a 1 MiB block and 256 MiB asked
        // for give 256 copies.
        std::string block;
        while (block.size() < (1u << 20)) block += unit;
        z.write_repeated(block, std::max<std::uint64_t>(1, bytes / block.size()));
        z.write("</sheetData></worksheet>");
        z.end(stated);
    };
    return write_book(path, b);
}

// ---- xls -------------------------------------------------------------------------------------

struct Biff {
    std::string s;
    // Appends a record: type, length, data. The length field has 16 bits and nothing is split into
    // continuation records, so the data must stay within that.
    void rec(std::uint16_t type, const std::string& data) {
        put16(s, type);
        put16(s, std::uint32_t(data.size()));
        s += data;
    }
};

// Start-of-part record; xls_stream() passes 0x0005 for the workbook part and 0x0010 for the
// worksheet.
std::string bof(std::uint16_t kind) {
    std::string d;
    put16(d, 0x0600);
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 0x0206);
    return d;
}

// A cell with 0-based position. `text` chooses which of `latin` and `number` is used; the other is
// ignored.
struct XlsCell {
    int row, col;
    bool text;
    double number;
    std::string latin;  // text cells: ASCII / Latin-1 only
};

// A BIFF8 workbook stream with one worksheet. dims: the DIMENSIONS record's rows and columns
// (whatever the cells are). filepass: the workbook says it is encrypted.
std::string xls_stream(const std::vector<XlsCell>& cells, std::uint32_t dim_rows, std::uint16_t dim_cols,
                       bool filepass) {
    Biff g;
    g.rec(0x0809, bof(0x0005));
    if (filepass) {
        std::string fp;
        put16(fp, 1);  // RC4: version 1.1, then salt, verifier and its hash (no password matches)
        put16(fp, 1);
        put16(fp, 1);
        fp.append(48, '\x11');
        g.rec(0x002F, fp);
    }
    {
        std::string cp;
        put16(cp, 1200);
        g.rec(0x0042, cp);
    }
    const std::size_t bs_at = g.s.size() + 4;
    {
        std::string bs;
        put32(bs, 0);  // position: filled in below
        bs += '\0';
        bs += '\0';
        const std::string name = "Sheet1";
        bs += char(name.size());
        bs += '\0';
        bs += name;
        g.rec(0x0085, bs);
    }
    g.rec(0x000A, "");
    const std::uint32_t pos = std::uint32_t(g.s.size());
    for (int k = 0; k < 4; ++k) g.s[bs_at + std::size_t(k)] = char((pos >> (8 * k)) & 0xFF);
    Biff w;
    w.rec(0x0809, bof(0x0010));
    {
        std::string d;
        put32(d, 0);
        put32(d, dim_rows);
        put16(d, 0);
        put16(d, dim_cols);
        put16(d, 0);
        w.rec(0x0200, d);
    }
    for (const XlsCell& c : cells) {
        std::string d;
        put16(d, std::uint32_t(c.row));
        put16(d, std::uint32_t(c.col));
        put16(d, 0);
        if (c.text) {
            put16(d, std::uint32_t(c.latin.size()));
            d += '\0';
            d += c.latin;
            w.rec(0x0204, d);
        } else {
            char buf[8];
            std::memcpy(buf, &c.number, 8);
            d.append(buf, 8);
            w.rec(0x0203, d);
        }
    }
    w.rec(0x000A, "");
    return g.s + w.s;
}

std::string xls_file(const std::vector<XlsCell>& cells, std::uint32_t dim_rows, std::uint16_t dim_cols,
                     bool filepass = false) {
    return compound_document({{"Workbook", xls_stream(cells, dim_rows, dim_cols, filepass)}});
}

// Row 0 holds the text "Label" and row r the number r, so three rows read "Label", 1, 2.
std::vector<XlsCell> xls_numbers(int rows) {
    std::vector<XlsCell> cells;
    cells.push_back({0, 0, true, 0, "Label"});
    for (int r = 1; r < rows; ++r) cells.push_back({r, 0, false, double(r), ""});
    return cells;
}

std::string doctype_expansion() {
    // Nine levels of ten references each: lol9 stands for 10^9 times "lol", about 3 GB of text
    // from less than a kilobyte. The reader is expected to refuse the declaration and not expand
    // it.
    return "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
           "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
           "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
           "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
           "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
           "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
           "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
           "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
           "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>";
}

std::string doctype_external(const std::string& dir) {
    return "<!DOCTYPE x [<!ENTITY ext SYSTEM \"file://" + dir + "/secret.txt\">]>";
}

// The part with a declaration put after its XML declaration, and the entity used in it
// where a text is (or at the root's start).
std::string with_declaration(const std::string& part, const std::string& decl, const std::string& entity,
                             const std::string& text_anchor) {
    std::string s = part;
    const std::size_t after = s.find("?>");
    // A DOCTYPE must stand before the root element and after the XML declaration, so it goes right
    // behind "?>", or at the very start if there is none.
    s.insert(after == std::string::npos ? 0 : after + 2, decl);
    if (!text_anchor.empty()) {
        // Only the first occurrence of the anchor gets the reference. With an empty anchor, or one
        // that is not found, the part carries the declaration alone.
        const std::size_t at = s.find(text_anchor);
        if (at != std::string::npos) s.insert(at + text_anchor.size(), "&" + entity + ";");
    }
    return s;
}

// Pads with zeros to `width` digits, and longer numbers are kept whole: ("book_", 7, 3) gives
// "book_007".
std::string numbered(const std::string& stem, int n, int width) {
    std::string d = std::to_string(n);
    if (int(d.size()) < width) d.insert(0, std::size_t(width) - d.size(), '0');
    return stem + d;
}

}  // namespace

// Returns an empty string if the result is as expected, else the first difference in words. The
// failure kind is compared first, and an expected failure ends the check there. For an opened
// workbook come the search for the secret, the size of the first sheet, and the probes.
std::string mismatch(const Expect& e, const sheet::OpenResult& r) {
    auto kind = [](sheet::OpenError k) { return std::to_string(int(k)); };
    if (r.error != e.error)
        return "failure kind " + kind(r.error) + " (" + r.message + "), expected " + kind(e.error);
    if (!r.ok()) return {};
    std::unordered_set<const char*> seen;  // a text shared by many cells is looked at once
    for (const sheet::Sheet& s : r.book->sheets)
        for (int i = 0; i < s.rows(); ++i)
            for (const sheet::CellValue& v : s.row(i))
                if (v.is_text() && seen.insert(v.text_view().data()).second &&
                    v.text_view().find(kSecret) != std::string_view::npos)
                    return "a cell shows the external file's content";
    if (r.book->sheets.empty()) return "no worksheet";
    const sheet::Sheet& s = r.book->sheets[0];
    // A negative number of rows or columns in the expectation means that it is not checked.
    if (e.rows >= 0 && s.rows() != e.rows)
        return "rows " + std::to_string(s.rows()) + ", expected " + std::to_string(e.rows);
    if (e.cols >= 0 && s.cols() != e.cols)
        return "columns " + std::to_string(s.cols()) + ", expected " + std::to_string(e.cols);
    for (const Probe& p : e.probes) {
        sheet::CellValue v;
        if (!s.cell(p.row, p.col, &v)) return "no cell at " + ref(p.row, p.col);
        const std::string got = sheet::text_of(v);
        // Long texts are built when needed, so the list of members does not have to hold many
        // megabytes of them.
        const std::string want = p.make_text ? p.make_text() : p.text;
        if (got != want) {
            std::string why = "cell " + ref(p.row, p.col) + ": " + std::to_string(got.size()) + " bytes";
            // Texts of 200 bytes or more are reported by size alone, which keeps the message
            // readable.
            if (got.size() < 200) why += " \"" + got + "\"";
            why += ", expected " + std::to_string(want.size());
            if (want.size() < 200) why += " \"" + want + "\"";
            return why;
        }
    }
    return {};
}

bool write_shared_text_workbook(const std::string& path, const std::string& text, int cells) {
    return shared_text(path, text, cells);
}

bool write_bomb_workbook(const std::string& path, const std::string& unit, std::uint64_t bytes,
                         std::int64_t stated) {
    return bomb(path, unit, bytes, stated);
}

// Must use the same `dir` as members(), because the external entities and the external
// relationship name this file. mismatch() looks for its content in the cells.
bool write_secret(const std::string& dir) { return write_file(dir + "/secret.txt", kSecret); }

std::vector<Member> members(Scale scale, const std::string& dir) {
    const bool full = scale == Scale::Full;
    std::vector<Member> m;
    using sheet::OpenError;

    // ---- long and many-times-shared texts ----
    struct SharedCase {
        const char* label;
        std::size_t bytes;
        int cells;
    };
    const std::vector<SharedCase> shared =
        full ? std::vector<SharedCase>{{"32k", 32 << 10, 1000}, {"32k", 32 << 10, 1000000},
                                       {"1m", 1 << 20, 1000},   {"1m", 1 << 20, 1000000},
                                       {"16m", 16 << 20, 1000}, {"16m", 16 << 20, 1000000}}
             : std::vector<SharedCase>{{"32k", 32 << 10, 1000}, {"1m", 1 << 20, 1000}, {"4m", 4 << 20, 1000}};
    for (const SharedCase& c : shared) {
        const std::size_t bytes = c.bytes;
        const int cells = c.cells;
        auto text = [bytes] { return long_text(bytes); };
        m.push_back({std::string("shared_text_") + c.label + "_x" + std::to_string(cells) + ".xlsx",
                     [text, cells](const std::string& p) { return shared_text(p, text(), cells); },
                     {OpenError::None, cells, 1, {{0, 0, {}, text}, {cells - 1, 0, {}, text}}}});
    }
    {
        auto text = [] { return long_text(10 << 20); };
        m.push_back({"inline_text_10m.xlsx",
                     [text](const std::string& p) { return inline_text(p, text()); },
                     {OpenError::None, 1, 2, {{0, 0, {}, text}, {0, 1, "2.0"}}}});
    }
    {
        auto text = [] { return many_lines(100000); };
        m.push_back({"lines_100000.xlsx",
                     [text](const std::string& p) { return shared_text(p, text(), 3); },
                     {OpenError::None, 3, 1, {{2, 0, {}, text}}}});
    }

    // ---- shapes ----
    m.push_back({"rows_1048576x1.xlsx",
                 [](const std::string& p) { return number_grid(p, 1048576, 1); },
                 {OpenError::None, 1048576, 1, {{0, 0, "1.0"}, {1048575, 0, "1048576.0"}}}});
    m.push_back(
        {"cols_16384x10.xlsx",
         [](const std::string& p) { return number_grid(p, 10, 16384); },
         {OpenError::None, 10, 16384, {{0, 16383, "16384.0"}, {9, 0, "147457.0"}, {9, 16383, "163840.0"}}}});
    m.push_back(
        {"stray_cell_xfd2.xlsx",
         [](const std::string& p) {
             Book b;
             std::string rows = small_table_rows();
             rows.insert(rows.find("</row><row r=\"3\">"),
                         "<c r=\"XFD2\" t=\"inlineStr\"><is><t>远处</t></is></c>");
             b.sheet_xml = sheet_of(rows);
             return write_book(p, b);
         },
         {OpenError::None, 3, 16384, {{0, 0, "姓名"}, {1, 1, "12.5"}, {1, 16383, "远处"}, {2, 16383, ""}}}});
    m.push_back({"one_cell_xfd1048576.xlsx",
                 [](const std::string& p) {
                     Book b;
                     b.sheet_xml = sheet_of("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::TooLarge}});
    m.push_back({"dimension_lies.xlsx",
                 [](const std::string& p) {
                     Book b;
                     b.sheet_xml = sheet_of(
                         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c>"
                         "</row><row r=\"3\"><c r=\"C3\"><v>3</v></c></row>",
                         "<dimension ref=\"A1:XFD1048576\"/>");
                     return write_book(p, b);
                 },
                 {OpenError::None, 3, 3, {{0, 0, "1.0"}, {1, 1, "2.0"}, {2, 2, "3.0"}, {0, 2, ""}}}});
    m.push_back({"dimensions_lie.xls",
                 [](const std::string& p) {
                     return write_file(
                         p, xls_file({{0, 0, true, 0, "Name"}, {1, 1, false, 2, ""}, {2, 2, false, 3, ""}},
                                     65536, 256));
                 },
                 {OpenError::None, 3, 3, {{0, 0, "Name"}, {1, 1, "2.0"}, {2, 2, "3.0"}, {2, 0, ""}}}});

    // ---- bombs ----
    // Small: 256 MiB inflated from about 256 KiB; full: 2.1 GB from about 2 MB.
    const std::uint64_t bomb_bytes = full ? 2100000000ull : 256ull << 20;
    const std::string blank = "                                                               \n";
    std::string cells = "<row>";  // rows of 256 cells: the rows stay within the sheet's limits
    for (int i = 0; i < 256; ++i) cells += "<c><v>1</v></c>";
    cells += "</row>";
    m.push_back({"bomb_blank_true_size.xlsx",
                 [=](const std::string& p) { return bomb(p, blank, bomb_bytes, -1); },
                 {OpenError::TooLarge}});
    m.push_back({"bomb_blank_lying_size.xlsx",
                 [=](const std::string& p) { return bomb(p, blank, bomb_bytes, 1 << 20); },
                 {OpenError::TooLarge}});
    m.push_back({"bomb_cells_lying_size.xlsx",
                 [=](const std::string& p) { return bomb(p, cells, bomb_bytes, 1 << 20); },
                 {OpenError::TooLarge}});
    m.push_back({"bomb_one_text_lying_size.xlsx",
                 [=](const std::string& p) {
                     Book b;
                     b.sheet = [&](ZipOut& z) {
                         z.begin("xl/worksheets/sheet1.xml");
                         z.write(kSheetHead + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>");
                         z.write_repeated(std::string(1 << 20, 'a'), bomb_bytes >> 20);
                         z.write("</t></is></c></row></sheetData></worksheet>");
                         z.end(1 << 20);
                     };
                     return write_book(p, b);
                 },
                 {OpenError::TooLarge}});

    // Sheets by the million, all naming one small part: each would be one more part to read.
    const int sheet_entries = full ? 2000000 : 70000;
    m.push_back({"sheets_x" + std::to_string(sheet_entries) + "_one_part.xlsx",
                 [sheet_entries](const std::string& p) {
                     Book b;
                     b.workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + kMain +
                                  "\" xmlns:r=\"" + kRel + "\"><sheets>";
                     for (int i = 1; i <= sheet_entries; ++i)
                         b.workbook += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" +
                                       std::to_string(i) + "\" r:id=\"rId1\"/>";
                     b.workbook += "</sheets></workbook>";
                     b.sheet_xml = sheet_of("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::TooLarge}});

    // A sheet name of 100 MB in the workbook part (deflated to about 100 KB): the part is not
    // a sheet, and no workbook part holds such a name: it is damaged.
    m.push_back({"sheet_name_100m.xlsx",
                 [](const std::string& p) {
                     Book b;
                     b.workbook_part = [](ZipOut& z) {
                         z.begin("xl/workbook.xml");
                         z.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + kMain +
                                 "\" xmlns:r=\"" + kRel + "\"><sheets><sheet name=\"");
                         z.write_repeated(std::string(1 << 20, 'a'), 100);
                         z.write("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
                         z.end();
                     };
                     b.sheet_xml = sheet_of("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::Damaged}});
    // A cell whose reference names no cell (row 0): placed nowhere, the sheet is damaged.
    m.push_back({"cell_reference_a0.xlsx",
                 [](const std::string& p) {
                     Book b;
                     b.sheet_xml =
                         sheet_of("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A0\"><v>2</v></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::Damaged}});

    // Relationships by the million in the workbook's relationships part.
    const int rel_entries = full ? 2000000 : 70000;
    m.push_back({"relationships_x" + std::to_string(rel_entries) + ".xlsx",
                 [rel_entries](const std::string& p) {
                     Book b;
                     std::string rels = b.workbook_rels.substr(0, b.workbook_rels.rfind("</Relationships>"));
                     for (int i = 1; i <= rel_entries; ++i)
                         rels += "<Relationship Id=\"x" + std::to_string(i) + "\" Target=\"t" +
                                 std::to_string(i) + "\"/>";
                     b.workbook_rels = rels + "</Relationships>";
                     b.sheet_xml = sheet_of("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::TooLarge}});

    // ---- declarations and entities ----
    struct DeclCase {
        const char* name;
        std::string Book::*part;
        const char* anchor;
        bool external;
    };
    const std::vector<DeclCase> decls = {
        {"entities_in_shared_strings.xlsx", &Book::shared_strings, "<t xml:space=\"preserve\">", false},
        {"entities_in_sheet.xlsx", nullptr, "<t>", false},
        {"external_entity_in_shared_strings.xlsx", &Book::shared_strings, "<t xml:space=\"preserve\">", true},
        {"external_entity_in_sheet.xlsx", nullptr, "<t>", true},
        {"entities_in_workbook.xlsx", &Book::workbook, "", false},
        {"external_entity_in_workbook_rels.xlsx", &Book::workbook_rels, "", true},
        {"external_entity_in_package_rels.xlsx", &Book::root_rels, "", true},
        {"entities_in_styles.xlsx", &Book::styles, "", false},
    };
    for (const DeclCase& d : decls) {
        const std::string decl = d.external ? doctype_external(dir) : doctype_expansion();
        const std::string entity = d.external ? "ext" : "lol9";
        auto part = d.part;
        const std::string anchor = d.anchor;
        m.push_back(
            {d.name,
             [=](const std::string& p) {
                 Book b;
                 b.shared_strings = sst_of({"共享"});
                 b.sheet_xml = sheet_of(
                     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>"
                     "内联</t></is></c></row>");
                 std::string& target = part ? b.*part : b.sheet_xml;
                 target = with_declaration(target, decl, entity, anchor);
                 return write_book(p, b);
             },
             {OpenError::Damaged}});
    }
    // A relationship that leads out of the package: never followed.
    m.push_back({"external_relationship.xlsx",
                 [dir](const std::string& p) {
                     Book b;
                     b.workbook_rels =
                         "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                         kRel + "/sharedStrings\" Target=\"file://" + dir +
                         "/secret.txt\" TargetMode=\"External\"/></Relationships>";
                     b.sheet_xml =
                         sheet_of("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>内联</t></is></c></row>");
                     return write_book(p, b);
                 },
                 {OpenError::None, 1, 1, {{0, 0, "内联"}}}});

    // ---- damaged, empty, encrypted ----
    m.push_back({"cut_in_half.xlsx",
                 [](const std::string& p) {
                     if (!number_grid(p, 200, 5)) return false;
                     const std::string whole = read_file(p);
                     return write_file(p, whole.substr(0, whole.size() / 2));
                 },
                 {OpenError::Damaged}});
    m.push_back({"cut_short.xls",
                 [](const std::string& p) {
                     const std::string whole = xls_file(xls_numbers(2000), 2000, 1);
                     return write_file(p, whole.substr(0, whole.size() * 3 / 5));
                 },
                 {OpenError::Damaged}});
    m.push_back(
        {"empty.xlsx", [](const std::string& p) { return write_file(p, ""); }, {OpenError::Unrecognised}});
    m.push_back(
        {"empty.xls", [](const std::string& p) { return write_file(p, ""); }, {OpenError::Unrecognised}});
    m.push_back(
        {"encrypted.xlsx",
         [](const std::string& p) {
             std::string info;
             put16(info, 4);
             put16(info, 4);
             put32(info, 0x40);
             // A whole agile description (AES-128, SHA-1) whose verifier no password fits.
             const std::string attrs =
                 " saltSize=\"16\" blockSize=\"16\" keyBits=\"128\" hashSize=\"20\" "
                 "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
                 "hashAlgorithm=\"SHA1\" saltValue=\"AAECAwQFBgcICQoLDA0ODw==\"";
             info +=
                 "<?xml version=\"1.0\"?><encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                 "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"><keyData" +
                 attrs +
                 "/><keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/"
                 "password\"><p:encryptedKey spinCount=\"1000\"" +
                 attrs +
                 " encryptedVerifierHashInput=\"EBESExQVFhcYGRobHB0eHw==\" "
                 "encryptedVerifierHashValue=\"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=\" "
                 "encryptedKeyValue=\"QEFCQ0RFRkdISUpLTE1OTw==\"/></keyEncryptor></keyEncryptors></encryption>";
             std::string package;
             put32(package, 5000);
             put32(package, 0);
             for (int i = 0; i < 5008; ++i) package += char((i * 131 + 7) & 0xFF);
             return write_file(p,
                               compound_document({{"EncryptionInfo", info}, {"EncryptedPackage", package}}));
         },
         {OpenError::PasswordProtected}});
    m.push_back({"encrypted.xls",
                 [](const std::string& p) { return write_file(p, xls_file(xls_numbers(10), 10, 1, true)); },
                 {OpenError::PasswordProtected}});
    m.push_back({"xls_named_xlsx.xlsx",
                 [](const std::string& p) { return write_file(p, xls_file(xls_numbers(3), 3, 1)); },
                 {OpenError::None, 3, 1, {{0, 0, "Label"}, {2, 0, "2.0"}}}});
    return m;
}

std::vector<std::string> write_odd_names_folder(const std::string& dir, int count) {
    std::string long_name;
    while (long_name.size() + 3 + 5 <= 250) long_name += "长";
    long_name.append(250 - 5 - long_name.size(), 'x');
    long_name += ".xlsx";
#ifdef _WIN32
    // Windows names hold no line break, no '<' or '>' and no byte that is not UTF-8: in their
    // place characters beyond the first plane (two UTF-16 units each) and what a shell quotes.
    std::vector<std::string> names = {"表情\xF0\x9F\x98\x80文件.xlsx", "百分之100% & 50%.xlsx", "&amp;.xlsx", long_name,
                                      "[一]（二）#3;$HOME.xlsx"};
#else
    std::vector<std::string> names = {"换行\n文件.xlsx", "<b>粗体.xlsx", "&amp;.xlsx", long_name,
                                      std::string("bad\xFF\xFE\xC3(.xlsx")};
#endif
    const int width = int(std::to_string(std::max(count, 1)).size());
    for (int i = int(names.size()) + 1; i <= count; ++i)
        names.push_back(numbered("book_", i, width) + ".xlsx");
    names.resize(std::size_t(std::max(count, 0)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        Book b;
        b.sheet_xml = sheet_of(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>序号</t></is></c><c r=\"B1\" "
            "t=\"inlineStr\"><is><t>文件</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>" +
            std::to_string(i + 1) + "</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>文件" +
            std::to_string(i + 1) + "</t></is></c></row>");
        if (!write_book(dir + "/" + names[i], b, false)) return {};
    }
    return names;
}

}  // namespace hostile
