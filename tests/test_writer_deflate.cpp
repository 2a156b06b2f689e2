// The big parts of a saved workbook deflated chunk by chunk on several threads: read back with
// libzip (which checks each part's CRC as it inflates it), every part holds exactly what was
// handed over, whatever the chunks' sizes and however many threads.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sheet/writer_deflate.h"
#include "sheet/writer_package.h"
#include "support/test_support.h"

namespace {

using sheet::package::PartDeflater;
using sheet::package::ZipPackage;

// Text that repeats itself at every distance (so that a chunk refers back into the one before
// it) with a few bytes that change, or bytes that do not repeat at all.
std::string content(std::size_t n, bool repetitive, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        if (repetitive)
            s[i] = (x >> 16) % 97 == 0 ? char('A' + (x >> 20) % 26)
                                       : "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"[i % 40];
        else s[i] = char(x >> 23);
    }
    return s;
}

// Hands text over in chunks of the sizes given (cycled), as the writer does.
bool handOver(PartDeflater& d, const std::string& text, const std::vector<std::size_t>& sizes) {
    std::unique_ptr<char[]> buf(new char[PartDeflater::kChunk]);
    std::size_t cap = PartDeflater::kChunk;
    for (std::size_t at = 0, k = 0; at < text.size(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], text.size() - at);
        if (n > cap) {
            buf.reset(new char[n]);
            cap = n;
        }
        std::memcpy(buf.get(), text.data() + at, n);
        if (!d.hand_over(buf, cap, n)) return false;
        at += n;
    }
    return true;
}

std::string readPart(zip_t* z, const char* name, unsigned long* crc) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0) return "(no part)";
    *crc = st.crc;
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f) return "(cannot open)";
    std::string out;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    const bool bad = n < 0;  // a CRC that does not match shows here
    zip_fclose(f);
    return bad ? "(read error)" : out;
}

TEST(PartDeflater, PartsHoldWhatWasHandedOver) {
    const std::size_t M = PartDeflater::kChunk;
    const struct Case {
        const char* name;
        std::size_t bytes;
        bool repetitive;
        std::vector<std::size_t> chunks;
        unsigned threads;
    } cases[] = {
        {"nothing", 0, true, {M}, 0},
        {"one byte", 1, true, {M}, 0},
        {"exactly the window", 32768, true, {M}, 2},
        {"several full chunks, one thread", 7 * M + 5, true, {M}, 1},
        {"several full chunks, four threads", 7 * M + 5, true, {M}, 4},
        {"bytes that do not repeat", 3 * M, false, {M}, 3},
        {"small chunks, each shorter than the window", 400000, true, {10, 1000, 20000, 3, 32767}, 4},
        {"a chunk bigger than the buffers", 9 * M, true, {M / 2, 3 * M + 17}, 4},
    };
    for (const Case& c : cases) {
        const std::string path = testsupport::tempDir() + "/parts.zip";
        const std::string sheet = content(c.bytes, c.repetitive, 7),
                          strings = content(c.bytes / 3 + 1, true, 9);
        {
            ZipPackage zip;
            ASSERT_TRUE(zip.open(path)) << c.name;
            ASSERT_TRUE(zip.begin("small.xml", false) && zip.write("<a/>") && zip.end()) << c.name;
            PartDeflater d(zip, c.threads);
            ASSERT_TRUE(d.begin("sheet.xml", false)) << c.name;
            ASSERT_TRUE(handOver(d, sheet, c.chunks)) << c.name;
            ASSERT_TRUE(d.end()) << c.name;
            ASSERT_TRUE(d.begin("strings.xml", c.threads == 4)) << c.name;  // the 64-bit form too
            ASSERT_TRUE(handOver(d, strings, c.chunks)) << c.name;
            ASSERT_TRUE(d.end()) << c.name;
            ASSERT_TRUE(zip.close()) << c.name;
        }
        int err = 0;
        // (minizip's 64-bit form of a small part carries the 64-bit sizes in its local header
        // only, which libzip's strict check counts as a mismatch with the directory.)
        const bool zip64 = c.threads == 4;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | (zip64 ? 0 : ZIP_CHECKCONS), &err);
        ASSERT_NE(z, nullptr) << c.name << ": libzip error " << err;
        unsigned long crc = 0;
        EXPECT_EQ(readPart(z, "small.xml", &crc), "<a/>") << c.name;
        const std::string back = readPart(z, "sheet.xml", &crc);
        EXPECT_EQ(back.size(), sheet.size()) << c.name;
        EXPECT_TRUE(back == sheet) << c.name;
        EXPECT_TRUE(readPart(z, "strings.xml", &crc) == strings) << c.name;
        zip_stat_t st;
        ASSERT_EQ(zip_stat(z, "sheet.xml", 0, &st), 0);
        if (c.repetitive && c.bytes > 100000) {
            EXPECT_LT(st.comp_size * 5, st.size) << c.name << ": hardly deflated";
        }
        zip_close(z);
    }
}

// A package that cannot be written (a full disk) fails the hand-over or the end of the part,
// at once rather than after every chunk, and never hangs.
TEST(PartDeflater, AFailedWriteFailsThePart) {
    ZipPackage zip;
    ASSERT_TRUE(zip.open("/dev/full"));
    bool ok;
    {
        PartDeflater d(zip, 4);
        ok = d.begin("sheet.xml", false) &&
             handOver(d, content(20 * PartDeflater::kChunk, false, 3), {PartDeflater::kChunk}) && d.end();
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(zip.failure().empty());
}

}  // namespace
