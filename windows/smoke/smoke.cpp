// Uses each library the program links once, on Windows, and prints what it saw: a widget with
// Chinese text drawn offscreen, a zip written by minizip under a Chinese name (wide-character
// file functions) and read back by libzip (UTF-8 name), XML parsed by expat and a page by
// libxml2's HTML parser, a product of big integers by gmpxx, SHA-256 and the legacy provider's
// RC4 from libcrypto, and a file of Chinese name written through _wfopen, found by
// FindFirstFileW and read back through CreateFileW. Run it in an empty folder; it leaves its
// files there for the caller to look at (qt-window.png: the widget as drawn). Exit code 0
// when every check passed.

#include <windows.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QRawFont>
#include <QTest>

#include <expat.h>
#include <gmpxx.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <minizip/zip.h>
// After zip.h: iowin32.h takes ioapi.h's declarations as given.
#include <minizip/iowin32.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Counts reports, not check functions: the seven functions called from main make ten reports,
// because Qt, zip and OpenSSL make two each.
int checks = 0;
int passed = 0;

// The only place the two counters change, so a check that returned without calling it would not be
// missed in the exit code. Flushing after each line keeps the results already printed if a later
// check crashes the process.
void report(const char* name, bool ok, const std::string& detail) {
    ++checks;
    if (ok) ++passed;
    std::printf("%s: %s %s\n", name, ok ? "ok" : "FAILED", detail.c_str());
    std::fflush(stdout);
}

// Two lowercase digits per byte, high half first: 0xba gives "ba". The expected digests below are
// written in the same form.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The first call only measures and the second fills a buffer of that size. The length is passed
// explicitly, so no terminating null is counted or stored in the result; an empty string gives n =
// 0 and comes back empty.
std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// The narrow literals are used as UTF-8 bytes throughout, so the compiler must store them in that
// encoding.
const char kText[] = "汇总表：单元格提取 合并";
const wchar_t kZipName[] = L"样例工作簿.zip";
const char kEntryName[] = "数据/第一页.xml";
const char kEntryBody[] = "<row><c>甲乙丙</c></row>";

// Needs the QApplication that main creates first. Ink alone would not prove the font works, since
// placeholder boxes also leave pixels, so the glyphs are looked up separately.
void check_qt() {
    QLabel label(QString::fromUtf8(kText));
    QFont font = label.font();
    font.setPointSize(20);
    label.setFont(font);
    label.adjustSize();
    label.show();
    // Runs the event loop until the window is exposed, for at most five seconds; a timeout makes
    // the check fail but the picture is still taken.
    const bool exposed = QTest::qWaitForWindowExposed(&label, 5000);
    const QImage image = label.grab().toImage();
    // For a person to look at.
    image.save(QStringLiteral("qt-window.png"));
    // Any pixel unlike the top left corner counts, so the corner has to be background. Blended
    // edge pixels count too.
    int ink = 0;
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ++ink;
    const QFontMetrics metrics(label.font());
    // Goes by UTF-16 units, which is enough because no character of kText needs a surrogate pair.
    // The space is skipped.
    bool glyphs = true;
    for (const QChar c : QString::fromUtf8(kText))
        if (!c.isSpace() && !metrics.inFont(c)) glyphs = false;
    // Used only to name a font in the report; it has no say in the result.
    const QRawFont raw = QRawFont::fromFont(label.font(), QFontDatabase::SimplifiedChinese);
    report("qt", exposed && ink > 100 && glyphs,
           std::string("platform ") + qPrintable(QGuiApplication::platformName()) + ", window " +
               std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", " +
               std::to_string(ink) + " pixels of text, font " + qPrintable(raw.familyName()) +
               (glyphs ? ", every character has a glyph" : ", characters without a glyph"));
    // Informational: it passes unconditionally, yet adds one to both counters.
    report("qt-paths", true,
           std::string("plugins ") + qPrintable(QLibraryInfo::location(QLibraryInfo::PluginsPath)));
}

// The second half reads the archive that the first half leaves on disk, so the order matters.
void check_zip() {
    // With these functions minizip takes the path as a wide string, which is why kZipName can be
    // passed as it is.
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    zipFile zf = zipOpen2_64(kZipName, APPEND_STATUS_CREATE, nullptr, &io);
    bool written = zf != nullptr;
    if (zf) {
        zip_fileinfo info{};
        // Bit 11: the entry's name is UTF-8.
        written = zipOpenNewFileInZip4_64(zf, kEntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 0) == ZIP_OK &&
                  zipWriteInFileInZip(zf, kEntryBody, unsigned(std::strlen(kEntryBody))) == ZIP_OK &&
                  zipCloseFileInZip(zf) == ZIP_OK;
        // zipClose stands on the left so that it runs even after a failed step: it writes the
        // central directory and releases zf.
        written = zipClose(zf, nullptr) == ZIP_OK && written;
    }
    report("minizip", written, "wrote " + utf8(kZipName) + " through the wide-character file functions");

    int error = 0;
    zip_t* za = zip_open(utf8(kZipName).c_str(), ZIP_RDONLY, &error);
    std::string body;
    // Stays -1 in the report if the archive could not be opened.
    zip_int64_t entries = -1;
    if (za) {
        entries = zip_get_num_entries(za, 0);
        if (zip_file_t* f = zip_fopen(za, kEntryName, 0)) {
            char buf[256];
            zip_int64_t n;
            while ((n = zip_fread(f, buf, sizeof buf)) > 0) body.append(buf, std::size_t(n));
            zip_fclose(f);
        }
        zip_close(za);
    }
    report("libzip", za && entries == 1 && body == kEntryBody,
           "opened it by its UTF-8 name: " + std::to_string(entries) + " entry, " + kEntryName + " = " + body);
}

// Reached through expat's user data pointer, because handlers converted to plain C function
// pointers cannot capture anything.
struct ExpatSeen {
    int elements = 0;
    // Appended to, since expat may deliver one run of text in several pieces.
    std::string text;
};

void check_expat() {
    const char doc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sheet><row r=\"1\"><c>单元格</c></row></sheet>";
    ExpatSeen seen;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &seen);
    XML_SetElementHandler(
        p, [](void* u, const XML_Char*, const XML_Char**) { ++static_cast<ExpatSeen*>(u)->elements; },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(
        p, [](void* u, const XML_Char* s, int len) { static_cast<ExpatSeen*>(u)->text.append(s, std::size_t(len)); });
    // The final 1 marks the last of the input, so an element left open would be an error. Start
    // tags alone are counted: sheet, row and c make 3.
    const bool ok = XML_Parse(p, doc, int(std::strlen(doc)), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    report("expat", ok && seen.elements == 3 && seen.text == "单元格",
           std::string(XML_ExpatVersion()) + ", " + std::to_string(seen.elements) + " elements, text " + seen.text);
}

void check_libxml2() {
    const char page[] = "<html><body><table><tr><td>姓名</td><td>电话</td></tr></table></body></html>";
    htmlDocPtr doc = htmlReadMemory(page, int(std::strlen(page)), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    std::string cells;
    int count = 0;
    if (doc) {
        // html > body > table > tr > td...
        xmlNodePtr n = xmlDocGetRootElement(doc);
        // Each pass moves n to the first child element of that name. If one is missing, n becomes
        // null, the remaining passes do nothing and no cells are found.
        for (const char* name : {"body", "table", "tr"}) {
            xmlNodePtr c = n ? n->children : nullptr;
            while (c && !(c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0))
                c = c->next;
            n = c;
        }
        for (xmlNodePtr td = n ? n->children : nullptr; td; td = td->next) {
            if (td->type != XML_ELEMENT_NODE) continue;
            // Returns a copy the caller owns, hence xmlFree.
            xmlChar* s = xmlNodeGetContent(td);
            // The old value is tested: 0 for the first cell, so no separator, then 1 for the
            // second, which puts "|" between them.
            if (count++) cells += "|";
            cells += reinterpret_cast<const char*>(s);
            xmlFree(s);
        }
        xmlFreeDoc(doc);
    }
    report("libxml2", count == 2 && cells == "姓名|电话", std::string(LIBXML_DOTTED_VERSION) + ", cells " + cells);
}

// Both factors have 30 digits, too many for 64 bits, and the product has 60, so built-in integers
// could not give this result.
void check_gmp() {
    const mpz_class a("123456789012345678901234567890");
    const mpz_class b("987654321098765432109876543210");
    const mpz_class p = a * b;
    const std::string s = p.get_str();
    report("gmpxx", s == "121932631137021795226185032733622923332237463801111263526900",
           std::string(gmp_version) + ", 123456789012345678901234567890 * 987654321098765432109876543210 = " + s);
}

void check_openssl() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool hashed = EVP_Digest("abc", 3, md, &n, EVP_sha256(), nullptr) == 1;
    const std::string digest = hex(md, n);
    report("openssl", hashed && digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
           std::string(OpenSSL_version(OPENSSL_VERSION)) + ", SHA-256(abc) = " + digest);

    // A separate library context keeps the legacy provider out of the default one used for the
    // digest above.
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    // Loading a provider explicitly stops OpenSSL from supplying the default one by itself, so
    // both are named.
    const bool loaded = ctx && OSSL_PROVIDER_load(ctx, "default") && OSSL_PROVIDER_load(ctx, "legacy");
    EVP_CIPHER* rc4 = loaded ? EVP_CIPHER_fetch(ctx, "RC4", nullptr) : nullptr;
    std::string out;
    if (rc4) {
        // Key "Key", plain text "Plaintext": the classic RC4 example.
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        unsigned char buf[16];
        int len = 0;
        // Initialised in two steps: the cipher first, then the key length, and only then the key,
        // because RC4 otherwise expects 16 bytes and "Key" has 3. As a stream cipher it turns 9
        // bytes into 9, or 18 hex digits. A failed step leaves out empty, which fails the
        // comparison.
        if (EVP_EncryptInit_ex2(c, rc4, nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_set_key_length(c, 3) &&
            EVP_EncryptInit_ex2(c, nullptr, reinterpret_cast<const unsigned char*>("Key"), nullptr, nullptr) &&
            EVP_EncryptUpdate(c, buf, &len, reinterpret_cast<const unsigned char*>("Plaintext"), 9))
            out = hex(buf, std::size_t(len));
        EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_free(rc4);
    }
    // Comes after the fetched cipher has been released, since that belongs to this context.
    OSSL_LIB_CTX_free(ctx);
    report("openssl-legacy", out == "bbf316e8d940af0ad3", "built-in legacy provider, RC4(Key, Plaintext) = " + out);
}

void check_wide_names() {
    const wchar_t name[] = L"单位汇总_二〇二四.txt";
    const char body[] = "宽字符文件名";
    bool ok = false;
    if (FILE* f = _wfopen(name, L"wb")) {
        ok = std::fwrite(body, 1, std::strlen(body), f) == std::strlen(body);
        // fclose is called first so that the file is closed even after a short write, and a
        // failure while flushing counts as well.
        ok = std::fclose(f) == 0 && ok;
    }
    WIN32_FIND_DATAW found;
    // Only the first match is looked at, so another file fitting the pattern could make this fail;
    // hence the empty folder.
    HANDLE h = FindFirstFileW(L"单位汇总_*.txt", &found);
    const bool listed = h != INVALID_HANDLE_VALUE && std::wcscmp(found.cFileName, name) == 0;
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    std::string back;
    HANDLE r = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (r != INVALID_HANDLE_VALUE) {
        // Room enough for one read: the body is six characters of three bytes, 18 in all.
        char buf[64];
        DWORD got = 0;
        if (ReadFile(r, buf, sizeof buf, &got, nullptr)) back.assign(buf, got);
        CloseHandle(r);
    }
    report("wide-names", ok && listed && back == body,
           "_wfopen wrote " + utf8(name) + ", FindFirstFileW listed it, CreateFileW read back " + back);
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before any widget. It also takes Qt's own arguments, such as -platform, from the
    // command line.
    QApplication app(argc, argv);
    check_qt();
    check_zip();
    check_expat();
    check_libxml2();
    check_gmp();
    check_openssl();
    check_wide_names();
    std::printf("smoke: %d of %d checks passed\n", passed, checks);
    return passed == checks ? 0 : 1;
}
