// The compound-document reader (sheet/cfb): documents written here (support/cfb_writer.h)
// with both sector sizes, small streams in the mini stream, streams in storages, scattered
// chains and DIFAT sectors read back byte for byte; then each structure damaged on its own
// (loops in every chain, ids past the end, sizes larger than the file or than their chain, a
// directory whose tree loops) gives a clean failure or what the file still holds, never a
// hang. Last, the workbook stream as the xls reader asks for it (sheet/xls/ole.cpp).
// Every compound document of the shared corpus and of the fixtures gives the very workbook
// stream (or the same failure kind) that it gave when libgsf read the containers
// (tests/corpus_cfb_streams.tsv); the corpus test reads their cells through the same code.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/cfb/cfb.h"
#include "sheet/format.h"
#include "sheet/xls/xls_internal.h"
#include "support/cfb_writer.h"

namespace {

using sheet::OpenError;
namespace cfb = sheet::cfb;
namespace w = testsupport::cfb;

// Bytes that differ from sector to sector, so that a sector read from the wrong place shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Unsigned arithmetic wraps, so the sequence depends on the seed alone. Tests call this again
    // with the same seed to get the expected bytes instead of keeping them.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low byte of such a generator repeats after 256 steps,
        // which would make every 512-byte sector of a stream identical and hide a sector read from
        // the wrong place.
        s[i] = char(x >> 24);
    }
    return s;
}

std::vector<w::Stream> sample_streams() {
    // The sizes straddle the 4096-byte limit below which a stream goes to the mini stream: 20000,
    // 5000 and exactly 4096 lie in ordinary sectors, while 3000, 300 and 70 lie in 64-byte mini
    // sectors (300 bytes take 5, 70 take 2). Tests rely on these numbers and on Workbook and small
    // being the first two.
    return {{"Workbook", pattern(20000, 1)},
            {"small", pattern(300, 2)},
            {"Empty", ""},
            {"Storage/Inner", pattern(5000, 3)},
            {"Storage/tiny", pattern(70, 4)},
            {"数据", pattern(3000, 5)},
            {"\x05SummaryInformation", pattern(4096, 6)}};
}

// Outcome of one read, with the bytes copied out so that it can outlive both the document and the
// buffer used for the read.
struct Read {
    bool ok = false;
    std::string data;
    bool in_place = false;
    sheet::Failure failure;
};

// With prefix set, a stream whose chain is shorter than its stated size gives what the chain holds
// instead of failing.
Read read(const cfb::Document& doc, int index, bool prefix = false) {
    Read r;
    std::string copy;
    std::string_view view;
    r.ok = doc.read(index, copy, view, r.failure, prefix);
    r.data = std::string(view);
    // The reader fills copy only when it has to join sectors; otherwise the view points straight
    // into the file's bytes. An empty stream never counts as in place, since an empty view shows
    // nothing either way.
    r.in_place = r.ok && copy.empty() && !view.empty();
    return r;
}

// The index of a stream by its path ("Storage/Name"), -1 when it is not there.
int find_path(const cfb::Document& doc, const std::string& path) {
    // Splits at the first slash alone, so this reaches the root's children and one storage level
    // below them. A missing storage ends the search with -1, before its index could be used as a
    // parent.
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) return doc.find(0, path);
    const int storage = doc.find(0, path.substr(0, slash));
    return storage < 0 ? -1 : doc.find(storage, path.substr(slash + 1));
}

TEST(CfbRead, EveryStreamComesBackAsWritten) {
    struct Layout {
        const char* name;
        w::Options opt;
    };
    // Both sector sizes are crossed with both placements. Scattering matters because a reader that
    // ignored the FAT and simply read on from the first sector would pass the contiguous layouts.
    for (const Layout& l : {Layout{"512-byte sectors", {}}, Layout{"512, scattered", {.interleave = true}},
                            Layout{"4096-byte sectors", {.shift = 12}},
                            Layout{"4096, scattered", {.shift = 12, .interleave = true}}}) {
        SCOPED_TRACE(l.name);
        const std::vector<w::Stream> streams = sample_streams();
        const w::Written written = w::write(streams, l.opt);
        cfb::Document doc;
        sheet::Failure f;
        // The document may hand out views into written.bytes, so written is declared first and
        // outlives it.
        ASSERT_TRUE(doc.open(written.bytes, f)) << f.detail;
        EXPECT_EQ(doc.sector_size(), written.sector_size());
        // Seven streams, the root and the one storage shared by two paths make 9. The directory
        // fills whole sectors of four 128-byte entries, 12 slots with 512-byte sectors, so this
        // also shows that unused slots are left out.
        ASSERT_EQ(doc.entries().size(), streams.size() + 2);  // the root and one storage
        EXPECT_EQ(doc.entries()[0].type, cfb::EntryType::Root);
        // Each entry is the root's child or a sibling or child of another: the tree as written.
        for (std::size_t i = 1; i < doc.entries().size(); ++i) {
            // Links name entries by id, so the id is compared here and not the position in the
            // vector.
            const std::uint32_t id = doc.entries()[i].id;
            // A sum of 0 would be an entry no one reaches, and 2 or more an entry reached by two
            // ways. The root is skipped in the outer loop because nothing links to it, but it
            // takes part in the inner one, since its child link leads to the top of the tree.
            int links = 0;
            for (const cfb::Entry& e : doc.entries())
                links += (e.left == id) + (e.right == id) + (e.child == id);
            EXPECT_EQ(links, 1) << doc.entries()[i].name;
        }
        for (const w::Stream& s : streams) {
            SCOPED_TRACE(s.path);
            const int i = find_path(doc, s.path);
            ASSERT_GE(i, 0);
            const Read r = read(doc, i);
            ASSERT_TRUE(r.ok) << r.failure.detail;
            // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of raw bytes.
            EXPECT_TRUE(r.data == s.data);
            // Large streams written in one go lie in the file as they are: no copy.
            if (!l.opt.interleave && s.data.size() >= 4096) {
                EXPECT_TRUE(r.in_place);
            }
            // A stream that fits in one sector cannot be scattered, hence the size test: the
            // 4096-byte one counts with 512-byte sectors but not with 4096-byte ones. The
            // 3000-byte stream is longer than a 512-byte sector yet lies in the mini stream, so
            // its placement does not follow this rule.
            if (l.opt.interleave && s.data.size() > written.sector_size() && s.path != "数据") {
                EXPECT_FALSE(r.in_place);
            }
        }
    }
}

TEST(CfbRead, NamesAreFoundInTheirOwnStorageWithoutLetterCase) {
    const w::Written written = w::write(sample_streams());
    cfb::Document doc;
    sheet::Failure f;
    ASSERT_TRUE(doc.open(written.bytes, f)) << f.detail;
    // Checked before the comparison below, which would also hold if both names were missing and
    // gave -1.
    EXPECT_GE(doc.find(0, "WORKBOOK"), 0);
    EXPECT_EQ(doc.find(0, "WORKBOOK"), doc.find(0, "workbook"));
    // A name has to match over its whole length; a leading part of it is not enough.
    EXPECT_EQ(doc.find(0, "Workboo"), -1);
    EXPECT_EQ(doc.find(0, "Inner"), -1);  // only inside its storage
    const int storage = doc.find(0, "storage");
    // Fatal on failure, because the index is used on the entries and as a parent below.
    ASSERT_GE(storage, 0);
    EXPECT_EQ(doc.entries()[std::size_t(storage)].type, cfb::EntryType::Storage);
    EXPECT_GE(doc.find(storage, "INNER"), 0);
    EXPECT_EQ(doc.find(storage, "Workbook"), -1);
    EXPECT_GE(doc.find(0, "数据"), 0);
    // A storage is no stream.
    const Read r = read(doc, storage);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(int(r.failure.error), int(OpenError::Damaged));
}

TEST(CfbRead, FatBeyondTheHeaderIsListedInDifatSectors) {
    // 512-byte sectors: 109 FAT sectors in the header cover about 7 MB; this one needs more.
    const std::string big = pattern(9 << 20, 7);
    // 9 MiB is 18432 sectors of 512 bytes. A FAT sector holds 128 ids, so the data alone needs 144
    // FAT sectors, 35 more than the header can list, and a DIFAT sector has to name the rest.
    const w::Written written = w::write({{"Workbook", big}, {"small", pattern(100, 8)}});
    // These two checks guard the test itself: should the writer's layout change so that the header
    // is enough, the reads below would pass without touching a DIFAT sector.
    ASSERT_GE(written.difat.size(), 1u);
    ASSERT_GT(written.fat.size(), 109u);
    cfb::Document doc;
    sheet::Failure f;
    ASSERT_TRUE(doc.open(written.bytes, f)) << f.detail;
    const Read r = read(doc, doc.find(0, "Workbook"));
    ASSERT_TRUE(r.ok) << r.failure.detail;
    EXPECT_TRUE(r.in_place);
    EXPECT_TRUE(r.data == big);
    // The short stream is read as well, to show that the mini FAT and mini stream are still found
    // when the FAT is listed this way.
    EXPECT_TRUE(read(doc, doc.find(0, "small")).data == pattern(100, 8));
}

// ---- damaged documents ------------------------------------------------------------------------

enum class Then {
    OpenFails,     // the document is refused as a whole
    ReadFails,     // it opens, the stream does not read
    ReadsWritten,  // the stream reads as written
};

// One case of damage. For OpenFails the stream stays empty, as nothing is read; for ReadsWritten
// the detail is not looked at. An empty detail matches any text.
struct Damage {
    const char* name;
    std::function<void(w::Written&)> damage;
    std::string stream;  // the stream read once the document is open
    Then then;
    const char* detail = "";  // a word of the failure's detail
};

// The document is taken by value, so the damage of one case never reaches the next. A fatal check
// leaves only this function, and the caller's loop goes on with the remaining cases.
void check(const Damage& c, w::Written written, const std::vector<w::Stream>& streams) {
    SCOPED_TRACE(c.name);
    c.damage(written);
    cfb::Document doc;
    sheet::Failure f;
    const bool opened = doc.open(written.bytes, f);
    if (c.then == Then::OpenFails) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(int(f.error), int(OpenError::Damaged));
        // The word from the detail matters as much as the error kind: every damage here gives
        // Damaged, and only the text shows that the intended check refused it.
        EXPECT_NE(f.detail.find(c.detail), std::string::npos) << f.detail;
        return;
    }
    ASSERT_TRUE(opened) << f.detail;
    const int i = find_path(doc, c.stream);
    // Damage to a stream's chain or size must leave its directory entry findable; the failure has
    // to come from the read.
    ASSERT_GE(i, 0);
    const Read r = read(doc, i);
    if (c.then == Then::ReadFails) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(int(r.failure.error), int(OpenError::Damaged));
        EXPECT_NE(r.failure.detail.find(c.detail), std::string::npos) << r.failure.detail;
        return;
    }
    ASSERT_TRUE(r.ok) << r.failure.detail;
    // Expected bytes are looked up by path in the undamaged input, as the damaged document cannot
    // vouch for them.
    for (const w::Stream& s : streams)
        if (s.path == c.stream) {
            EXPECT_TRUE(r.data == s.data);
        }
}

TEST(CfbDamaged, EachBrokenStructureGivesACleanFailure) {
    const std::vector<w::Stream> streams = sample_streams();
    const w::Written good = w::write(streams);
    // References into good, which is const and outlives the cases. The sector numbers hold for
    // each damaged copy as well, since a copy has the same layout.
    const w::Written::Placed& book = good.stream("Workbook");
    const w::Written::Placed& small = good.stream("small");
    // The cases index up to sectors[4] of Workbook and sectors[2] of small; 20000 bytes give 40
    // sectors and 300 bytes give 5 mini sectors.
    ASSERT_GE(book.sectors.size(), 10u);
    ASSERT_GE(small.sectors.size(), 3u);
    ASSERT_FALSE(small.sectors.empty());
    const std::uint32_t book_entry = book.entry;
    // The header takes the first 512 bytes, so the last sector's id is size / 512 - 2 and this one
    // lies five beyond it. It must still be an id the FAT has a slot for: a larger one, such as
    // 0x10000000 below, is refused on opening, and the read would never be tried.
    const std::uint32_t past_end = std::uint32_t(good.bytes.size() / 512 + 3);  // inside the FAT's range
    ASSERT_LT(past_end, 128u * good.fat.size());
    // Offsets given to put32 count from the start of the file, those given to set_entry32 from the
    // start of a directory entry. The sector shift case writes two 16-bit fields at once: 0x0020
    // at 0x1E is the bad shift of 32, and 0x0006 at 0x20 keeps the mini sectors at 64 bytes.
    // Workbook's 40 sectors hold 20480 bytes, so a stated 21536 would need 43. The cut leaves 31
    // of the 32 bytes used in the last sector, one too few.
    const std::vector<Damage> cases = {
        {"FAT chain loops back", [&](w::Written& x) { x.set_next(book.sectors[3], book.sectors[1]); },
         "Workbook", Then::ReadFails, "loops"},
        {"FAT chain loops on itself", [&](w::Written& x) { x.set_next(book.sectors[0], book.sectors[0]); },
         "Workbook", Then::ReadFails, "loops"},
        {"FAT chain ends early", [&](w::Written& x) { x.set_next(book.sectors[4], w::kEnd); }, "Workbook",
         Then::ReadFails, "ends before"},
        {"FAT chain jumps past the end", [&](w::Written& x) { x.set_next(book.sectors[4], past_end); },
         "Workbook", Then::ReadFails, "ends before"},
        {"first sector past the end", [&](w::Written& x) { x.set_entry32(book_entry, 0x74, 0x00FFFFF0); },
         "Workbook", Then::ReadFails, "ends before"},
        {"FAT names a sector beyond itself", [&](w::Written& x) { x.set_next(book.sectors[4], 0x10000000); },
         "", Then::OpenFails, "beyond the table"},
        {"FAT sector past the end", [&](w::Written& x) { x.put32(0x4C, 0x7FFF); }, "", Then::OpenFails,
         "FAT sector beyond"},
        {"FAT larger than the file", [&](w::Written& x) { x.put32(0x2C, 0x00FFFFFF); }, "", Then::OpenFails,
         "FAT of"},
        {"directory past the end", [&](w::Written& x) { x.put32(0x30, 0x7FFF); }, "", Then::OpenFails,
         "no directory"},
        {"directory chain loops", [&](w::Written& x) { x.set_next(x.dir.back(), x.dir.front()); }, "",
         Then::OpenFails, "directory chain loops"},
        {"sector shift out of range", [&](w::Written& x) { x.put32(0x1E, 0x00060020); }, "", Then::OpenFails,
         "sector shift"},
        {"root entry unused", [&](w::Written& x) { x.bytes[x.entry_offset(0) + 0x42] = 0; }, "",
         Then::OpenFails, "no root entry"},
        // The tree: each entry is taken once, whatever its links say.
        {"sibling links back to the root's child",
         [&](w::Written& x) {
             // The root's child is the top of the tree, so both sibling links of Workbook now lead
             // back to an entry the walk has already taken. A walk that did not remember its
             // entries would circle here for ever.
             const std::uint32_t top = x.get32(x.entry_offset(0) + 0x4C);
             x.set_entry32(book_entry, 0x44, top);
             x.set_entry32(book_entry, 0x48, top);
         },
         "Workbook", Then::ReadsWritten},
        {"storage's child is the root",
         [&](w::Written& x) {
             // Relies on the writer giving a storage the entry right before its first stream. Id 0
             // is the root, so the storage now contains its own ancestor.
             const std::uint32_t storage = x.stream("Storage/Inner").entry - 1;
             x.set_entry32(storage, 0x4C, 0);
         },
         "Workbook", Then::ReadsWritten},
        {"sibling id past the directory", [&](w::Written& x) { x.set_entry32(book_entry, 0x48, 0x00FFFFFF); },
         "Workbook", Then::ReadsWritten},
        // Sizes: the stream cannot be larger than the file; larger than its chain, it fails.
        {"stream larger than the file",
         [&](w::Written& x) { x.set_entry32(book_entry, 0x78, std::uint32_t(x.bytes.size() + 1)); },
         "Workbook", Then::ReadFails, "larger than the file"},
        {"stream larger than its chain",
         [&](w::Written& x) { x.set_entry32(book_entry, 0x78, 20000 + 3 * 512); }, "Workbook",
         Then::ReadFails, "ends before"},
        {"size's upper half in a 512-byte-sector file is ignored",
         [&](w::Written& x) { x.set_entry32(book_entry, 0x7C, 1); }, "Workbook", Then::ReadsWritten},
        {"file cut in the stream's last sector",
         [&](w::Written& x) { x.bytes.resize(x.offset(book.sectors.back()) + 20000 % 512 - 1); }, "Workbook",
         Then::ReadFails, "ends before"},
        // The mini stream.
        {"mini chain ends early", [&](w::Written& x) { x.set_mini_next(small.sectors[1], w::kFree); },
         "small", Then::ReadFails, "ends before"},
        {"mini chain loops", [&](w::Written& x) { x.set_mini_next(small.sectors[2], small.sectors[0]); },
         "small", Then::ReadFails, "loops"},
        {"mini FAT's chain loops", [&](w::Written& x) { x.set_next(x.minifat[0], x.minifat[0]); }, "small",
         Then::ReadFails, "loops"},
        {"mini stream's chain loops", [&](w::Written& x) { x.set_next(x.mini_stream[1], x.mini_stream[0]); },
         "small", Then::ReadFails, "loops"},
        {"mini stream stated larger than the file: its sectors count",
         [&](w::Written& x) { x.set_entry32(0, 0x78, std::uint32_t(x.bytes.size() + 1)); }, "small",
         Then::ReadsWritten},
        {"mini stream stated smaller than its streams",
         [&](w::Written& x) { x.set_entry32(0, 0x78, std::uint32_t(x.stream("small").sectors.back() * 64)); },
         "small", Then::ReadFails, "ends before"},
        {"broken mini stream leaves large streams alone",
         [&](w::Written& x) { x.set_next(x.mini_stream[0], x.mini_stream[0]); }, "Workbook",
         Then::ReadsWritten},
    };
    // The lambdas have only been stored so far, so this still comes in time for the one that uses
    // mini_stream[1]. The small streams take 5 + 2 + 47 mini sectors, 3456 bytes, which is 7
    // sectors of 512.
    ASSERT_GE(good.mini_stream.size(), 2u);
    for (const Damage& c : cases) check(c, good, streams);
}

TEST(CfbDamaged, DifatThatLoopsOrEndsEarlyIsRefused) {
    const std::vector<w::Stream> streams = {{"Workbook", pattern(9 << 20, 9)}};
    const w::Written good = w::write(streams);
    ASSERT_EQ(good.difat.size(), 1u);
    // The last four bytes of a DIFAT sector hold the id of the next one; the 127 ids before them
    // name FAT sectors.
    const std::uint64_t link = good.offset(good.difat[0]) + 512 - 4;
    // The header and one DIFAT sector can list 109 + 127 = 236 FAT sectors, while this asks for
    // more than 344, so the reader has to follow the link. The count is still far below the file's
    // 18432 data sectors, so it is not refused as a FAT larger than the file.
    const std::uint32_t more = std::uint32_t(good.fat.size() + 200);  // past the first DIFAT sector
    // In the last case the first slot of the DIFAT sector stands for FAT sector 109, counted from
    // 0, which covers sector ids 13952 to 14079. The document still opens, but Workbook's chain
    // runs through that range and breaks off there.
    const std::vector<Damage> cases = {
        {"DIFAT sector links to itself",
         [&](w::Written& x) {
             // With the true count the first DIFAT sector would already complete the list, and the
             // link to itself would not be needed.
             x.put32(0x2C, more);
             x.put32(link, x.difat[0]);
         },
         "", Then::OpenFails, "DIFAT chain loops"},
        {"DIFAT ends before the FAT is listed",
         [&](w::Written& x) {
             // The raised count is what makes this a fault: a chain ending after one DIFAT sector
             // is right for the FAT as written.
             x.put32(0x2C, more);
             x.put32(link, w::kEnd);
         },
         "", Then::OpenFails, "DIFAT ends"},
        {"first DIFAT sector past the end", [&](w::Written& x) { x.put32(0x44, 0x00FFFFFF); }, "",
         Then::OpenFails, "DIFAT ends"},
        {"a FAT sector left unused in the DIFAT",
         [&](w::Written& x) { x.put32(x.offset(x.difat[0]), w::kFree); }, "Workbook", Then::ReadFails,
         "ends before"},
    };
    for (const Damage& c : cases) check(c, good, streams);
}

TEST(CfbDamaged, LargeSectorsKeepTheirSizesWholeAndChecked) {
    const std::vector<w::Stream> streams = sample_streams();
    const w::Written good = w::write(streams, {.shift = 12});
    const std::uint32_t book = good.stream("Workbook").entry;
    // The upper half of the size set to 1 adds 4 GiB, so Workbook claims 4294987296 bytes. The
    // same change is ignored with 512-byte sectors, which is why both sizes are tested. Mini
    // sectors stay at 64 bytes here, so small still has a chain of 5 to loop.
    const std::vector<Damage> cases = {
        {"size's upper half counts with 4096-byte sectors",
         [&](w::Written& x) { x.set_entry32(book, 0x7C, 1); }, "Workbook", Then::ReadFails,
         "larger than the file"},
        {"FAT chain loops",
         [&](w::Written& x) { x.set_next(x.stream("Workbook").sectors[2], x.stream("Workbook").sectors[0]); },
         "Workbook", Then::ReadFails, "loops"},
        {"mini chain loops",
         [&](w::Written& x) { x.set_mini_next(x.stream("small").sectors[1], x.stream("small").sectors[0]); },
         "small", Then::ReadFails, "loops"},
    };
    for (const Damage& c : cases) check(c, good, streams);
}

TEST(CfbDamaged, WhatTheChainHoldsIsGivenWhenAsked) {
    // An encrypted package states its own size inside, so a stream stated larger than its
    // sectors still gives what they hold.
    const std::vector<w::Stream> streams = sample_streams();
    w::Written x = w::write(streams);
    // Workbook now claims 21536 bytes against 20480 in its sectors, and small claims 428 against
    // 320 in its mini sectors, so both kinds of chain are tested for running short.
    x.set_entry32(x.stream("Workbook").entry, 0x78, 20000 + 3 * 512);
    x.set_entry32(x.stream("small").entry, 0x78, 300 + 2 * 64);
    cfb::Document doc;
    sheet::Failure f;
    ASSERT_TRUE(doc.open(x.bytes, f)) << f.detail;
    for (const char* name : {"Workbook", "small"}) {
        SCOPED_TRACE(name);
        const Read r = read(doc, doc.find(0, name), true);
        ASSERT_TRUE(r.ok) << r.failure.detail;
        // Converting one side to std::string makes this compare the characters and not the
        // pointers.
        std::string want = name == std::string("Workbook") ? streams[0].data : streams[1].data;
        // The last sector's padding comes with it.
        ASSERT_GE(r.data.size(), want.size());
        // Only the written part is compared; what fills the rest of the last sector is the
        // writer's choice.
        EXPECT_TRUE(r.data.substr(0, want.size()) == want);
    }
    // A chain that loops is damaged even then.
    x.set_next(x.stream("Workbook").sectors[3], x.stream("Workbook").sectors[1]);
    ASSERT_TRUE(doc.open(x.bytes, f)) << f.detail;
    EXPECT_FALSE(read(doc, doc.find(0, "Workbook"), true).ok);
}

TEST(CfbDamaged, EveryCutAndByteChangeEndsCleanly) {
    // A small document with a storage and the mini stream, cut at every length and with bytes
    // changed over its header, FAT and directory: no crash, and every stream either reads
    // or fails with a detail.
    const w::Written good = w::write(sample_streams());
    // Opens the bytes and reads every stream in both modes. The cut strings passed in are
    // temporaries, but they last until the call returns, and the document does not outlive it.
    auto all = [](const std::string& bytes) {
        cfb::Document doc;
        sheet::Failure f;
        if (!doc.open(bytes, f)) {
            // A refusal has to say why, whatever the damage was.
            EXPECT_FALSE(f.detail.empty());
            return;
        }
        for (std::size_t i = 0; i < doc.entries().size(); ++i) {
            if (doc.entries()[i].type != cfb::EntryType::Stream) continue;
            for (bool prefix : {false, true}) {
                const Read r = read(doc, int(i), prefix);
                if (!r.ok) {
                    EXPECT_FALSE(r.failure.detail.empty());
                }
                if (r.ok && !prefix) {
                    // An ordinary read gives exactly the size in the entry or fails; only a prefix
                    // read may give another length.
                    EXPECT_EQ(r.data.size(), doc.entries()[i].size);
                }
                if (r.ok) {
                    // However large a size the damage produces, a read must not give more bytes
                    // than the file has.
                    EXPECT_LE(r.data.size(), bytes.size());
                }
            }
        }
    };
    // 61 shares no factor with 64 or 512, so the cuts fall at ever different places within
    // sectors, mini sectors and directory entries.
    for (std::size_t cut = 0; cut <= good.bytes.size(); cut += 61) all(good.bytes.substr(0, cut));
    std::string bad = good.bytes;
    // Begins after the first 28 bytes, which include the signature, and ends with the last mini
    // FAT sector. The step of 7 shifts against the 4-byte fields, so each byte position within a
    // field gets its turn.
    for (std::size_t i = 0x1C; i < good.offset(good.minifat.back()) + 512; i += 7) {
        const char keep = bad[i];
        // Zero and 0xFF may equal the byte already there, but the third value flips two bits and
        // so always differs.
        for (char v : {char(0x00), char(0xFF), char(keep ^ 0x21)}) {
            bad[i] = v;
            all(bad);
        }
        // Restored before moving on, so that each run has a single changed byte.
        bad[i] = keep;
    }
}

// ---- the workbook stream (sheet/xls/ole.cpp) -----------------------------------------------

TEST(CfbWorkbookStream, FoundAndToldApartAsTheXlsReaderNeedsIt) {
    // Above the 4096-byte limit, so the workbook lies in ordinary sectors; one case below cuts it
    // to 1000 bytes to send it through the mini stream.
    const std::string book = pattern(6000, 11);
    // For a case that succeeds, the first stream listed is the one expected back as the workbook.
    struct Case {
        const char* name;
        std::vector<w::Stream> streams;
        OpenError error;
        bool encrypted_package = false;
    };
    const std::string info = pattern(900, 12), package = pattern(9000, 13);
    for (const Case& c : {
             Case{"Workbook",
                  {{"Workbook", book}, {"\x05SummaryInformation", pattern(200, 14)}},
                  OpenError::None},
             Case{"BIFF5's Book, upper case", {{"BOOK", book}}, OpenError::None},
             Case{"small workbook in the mini stream", {{"Workbook", book.substr(0, 1000)}}, OpenError::None},
             Case{"a storage called Workbook", {{"Workbook/x", book}}, OpenError::Unrecognised},
             Case{"no workbook", {{"WordDocument", book}}, OpenError::Unrecognised},
             Case{"encrypted package",
                  {{"EncryptionInfo", info}, {"EncryptedPackage", package}},
                  OpenError::PasswordProtected,
                  true},
             Case{"package without its description",
                  {{"EncryptedPackage", package}},
                  OpenError::PasswordProtected},
         }) {
        SCOPED_TRACE(c.name);
        // Kept in a variable for the whole round, because the result's view may point into these
        // bytes.
        const std::string bytes = w::write(c.streams).bytes;
        const sheet::xls::StreamResult r = sheet::xls::read_workbook_stream(bytes);
        EXPECT_EQ(int(r.error), int(c.error)) << r.detail;
        // Set only when both streams of an encrypted package are there. The package alone is still
        // reported as password protected, but with this flag false.
        EXPECT_EQ(r.encrypted_package, c.encrypted_package);
        if (c.error == OpenError::None) {
            EXPECT_TRUE(r.view == c.streams[0].data);
        }
        if (c.encrypted_package) {
            EXPECT_TRUE(r.encryption_info == info);
            EXPECT_TRUE(r.package == package);
        }
    }
}

TEST(CfbWorkbookStream, DamageIsToldAsADamagedWorkbook) {
    const std::string book = pattern(6000, 15);
    struct Case {
        const char* name;
        std::vector<w::Stream> streams;
        std::function<void(w::Written&)> damage;
        OpenError error;
    };
    // A workbook outside the tree must come out as Damaged and not as Unrecognised: clearing the
    // root's child link hides the entry from the search but leaves it in the directory. The
    // description's 900 bytes take 15 mini sectors, and its chain is cut after the first. A header
    // of 300 bytes is short of the 512 it needs.
    for (const Case& c : {
             Case{"workbook's chain loops",
                  {{"Workbook", book}},
                  [](w::Written& x) {
                      x.set_next(x.stream("Workbook").sectors[2], x.stream("Workbook").sectors[0]);
                  },
                  OpenError::Damaged},
             Case{"workbook outside the directory's tree",
                  {{"Workbook", book}},
                  [](w::Written& x) { x.set_entry32(0, 0x4C, w::kNoEntry); },
                  OpenError::Damaged},
             Case{"description's mini chain broken",
                  {{"EncryptionInfo", pattern(900, 16)}, {"EncryptedPackage", pattern(9000, 17)}},
                  [](w::Written& x) { x.set_mini_next(x.stream("EncryptionInfo").sectors[0], w::kEnd); },
                  OpenError::Damaged},
             Case{"package's chain loops",
                  {{"EncryptionInfo", pattern(900, 16)}, {"EncryptedPackage", pattern(9000, 17)}},
                  [](w::Written& x) {
                      x.set_next(x.stream("EncryptedPackage").sectors[3],
                                 x.stream("EncryptedPackage").sectors[3]);
                  },
                  OpenError::Damaged},
             Case{"header cut off",
                  {{"Workbook", book}},
                  [](w::Written& x) { x.bytes.resize(300); },
                  OpenError::Damaged},
         }) {
        SCOPED_TRACE(c.name);
        w::Written x = w::write(c.streams);
        c.damage(x);
        const sheet::xls::StreamResult r = sheet::xls::read_workbook_stream(x.bytes);
        // For the two package cases this also shows that a package which cannot be read is not
        // passed off as one that merely needs a password.
        EXPECT_EQ(int(r.error), int(c.error)) << r.detail;
        EXPECT_FALSE(r.detail.empty());
        EXPECT_FALSE(r.encrypted_package);
        // The user is told 表格文件已损坏, as for every damaged workbook.
        const sheet::OpenResult opened = sheet::open_xls_memory(x.bytes, {});
        EXPECT_EQ(int(opened.error), int(c.error));
        EXPECT_NE(opened.message.find("表格文件已损坏"), std::string::npos) << opened.message;
    }
}

TEST(CfbWorkbookStream, PackageStatedLargerThanItsSectorsGivesWhatTheyHold) {
    const std::string info = pattern(900, 18), package = pattern(9000, 19);
    w::Written x = w::write({{"EncryptionInfo", info}, {"EncryptedPackage", package}});
    // 9000 bytes take 18 sectors, 9216 bytes, while the stated 11048 would need 22. An ordinary
    // read of this stream would fail, so the result depends on the package being read as a prefix.
    x.set_entry32(x.stream("EncryptedPackage").entry, 0x78, 9000 + 2048);
    const sheet::xls::StreamResult r = sheet::xls::read_workbook_stream(x.bytes);
    EXPECT_EQ(int(r.error), int(OpenError::PasswordProtected)) << r.detail;
    ASSERT_TRUE(r.encrypted_package);
    // Fatal, so the comparison below is made only when there are enough bytes; up to a sector's
    // padding may follow the package.
    ASSERT_GE(r.package.size(), package.size());
    EXPECT_TRUE(r.package.substr(0, package.size()) == package);
}

// ---- real files ----------------------------------------------------------------------------

std::uint64_t fnv1a(std::string_view s) {
    // The rows of the list hold sums made by this function, so a change to a constant or to the
    // order of steps would make them all differ.
    std::uint64_t h = 1469598103934665603ull;
    // Taken as unsigned char, since a signed one would extend bytes above 0x7F into the upper bits
    // and make the sum depend on the platform.
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One line per result, in the very text of the list's rows: error kind, workbook size and sum,
// package flag, then size and sum of the description and of the package. The detail text is left
// out, so rewording a message does not break the comparison.
std::string summary(const sheet::xls::StreamResult& r) {
    // Ample: the numbers, three 16-digit sums and seven tabs come to less than 140 characters at
    // their longest.
    char line[200];
    std::snprintf(line, sizeof line, "%d\t%zu\t%016llx\t%d\t%zu\t%016llx\t%zu\t%016llx", int(r.error),
                  r.view.size(), static_cast<unsigned long long>(fnv1a(r.view)), int(r.encrypted_package),
                  r.encryption_info.size(), static_cast<unsigned long long>(fnv1a(r.encryption_info)),
                  r.package.size(), static_cast<unsigned long long>(fnv1a(r.package)));
    return line;
}

TEST(CfbCorpus, EveryCompoundDocumentGivesTheStreamItGaveBefore) {
    std::ifstream list(std::string(MARROWIN_SOURCE_DIR) + "/tests/corpus_cfb_streams.tsv");
    ASSERT_TRUE(list) << "tests/corpus_cfb_streams.tsv";
    std::string line;
    int compared = 0, corpus = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Only the first tab separates the file name; the tabs after it belong to the expected
        // summary and are compared as they are.
        const std::size_t tab = line.find('\t');
        const std::string file = line.substr(0, tab), want = line.substr(tab + 1);
        const bool in_corpus = file.rfind("corpus/", 0) == 0;
        // The prefix corpus/ is 7 characters long and is replaced by the corpus directory; other
        // names are taken relative to the tests directory.
        const std::string path = in_corpus ? std::string(MARROWIN_CORPUS_DIR) + "/files/" + file.substr(7)
                                           : std::string(MARROWIN_SOURCE_DIR) + "/tests/" + file;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Reported without ending the test, so one run names every missing file and still
            // compares the others.
            ADD_FAILURE() << "missing: " << path;
            continue;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The temporary string lasts until the whole expression ends, so the views in the result
        // are still valid while summary hashes them.
        EXPECT_EQ(summary(sheet::xls::read_workbook_stream(bytes.str())), want) << file;
        ++compared;
        corpus += in_corpus;
    }
    // Without these counts an empty or shortened list would pass with nothing compared. The second
    // one requires at least one file from outside the corpus.
    EXPECT_GT(corpus, 300);  // the shared corpus is there
    EXPECT_GT(compared, corpus);
}

}  // namespace
