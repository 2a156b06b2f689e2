// The compound-document reader. Each input is used two ways:
// - as a whole file: the document opens or fails with a detail; every stream of an opened
//   one reads (whole, then as far as its chain goes) or fails with a detail, and what it
//   gives is never more than the file holds; the workbook stream's lookup (sheet/xls) agrees;
// - as the recipe of a sound document (tests/support/cfb_writer.h: streams of sizes the input
//   chooses, 512- or 4096-byte sectors, scattered or not) that the rest of the input then
//   damages, four bytes at a time, in its FAT, DIFAT, directory and mini FAT, where blind
//   byte changes rarely reach.
// Seeds: the xls and et files of tests/fixtures and the shared corpus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/cfb/cfb.h"
#include "sheet/xls/xls_internal.h"
#include "tests/support/cfb_writer.h"

namespace {

void check(std::string_view bytes) {
    sheet::cfb::Document doc;
    sheet::Failure f;
    if (!doc.open(bytes, f)) {
        if (f.detail.empty()) __builtin_trap();
    } else {
        const auto& entries = doc.entries();
        if (entries.empty() || entries[0].type != sheet::cfb::EntryType::Root) __builtin_trap();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const sheet::cfb::Entry& e = entries[i];
            if (i > 0 && (e.parent < 0 || std::size_t(e.parent) >= entries.size() ||
                          entries[std::size_t(e.parent)].type == sheet::cfb::EntryType::Stream))
                __builtin_trap();
            if (i > 0 && doc.find(e.parent, e.name) > int(i)) __builtin_trap();  // the first of that name
            if (e.type != sheet::cfb::EntryType::Stream) continue;
            for (bool prefix : {false, true}) {
                std::string copy;
                std::string_view view;
                sheet::Failure rf;
                if (!doc.read(int(i), copy, view, rf, prefix)) {
                    if (rf.detail.empty()) __builtin_trap();
                    continue;
                }
                if (!prefix && view.size() != e.size) __builtin_trap();
                if (view.size() > bytes.size()) __builtin_trap();
                const bool in_file =
                    view.data() >= bytes.data() && view.data() + view.size() <= bytes.data() + bytes.size();
                const bool in_copy =
                    view.data() >= copy.data() && view.data() + view.size() <= copy.data() + copy.size();
                if (!view.empty() && !in_file && !in_copy) __builtin_trap();
            }
        }
    }
    const sheet::xls::StreamResult r = sheet::xls::read_workbook_stream(bytes);
    if (r.error == sheet::OpenError::None && r.view.size() > bytes.size()) __builtin_trap();
}

std::uint32_t take32(std::string_view& in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && !in.empty(); ++i) {
        v |= std::uint32_t(static_cast<unsigned char>(in[0])) << (8 * i);
        in.remove_prefix(1);
    }
    return v;
}

// A sound document from the recipe, then damaged as the rest of the input says.
void recipe(std::string_view in) {
    const unsigned flags = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    std::vector<testsupport::cfb::Stream> streams;
    static const char* const kNames[] = {
        "Workbook",         "Book",      "EncryptionInfo", "EncryptedPackage",
        "Storage/Workbook", "Storage/x", "small",          "\x05SummaryInformation"};
    const unsigned n = 1 + (flags & 3);
    for (unsigned i = 0; i < n && in.size() >= 2; ++i) {
        const std::uint32_t v = take32(in);
        // Sizes around the mini stream's cutoff and the sector sizes, up to about 40 KB.
        streams.push_back({kNames[v & 7], std::string((v >> 3) % 40000, char('a' + i))});
    }
    testsupport::cfb::Options opt;
    opt.shift = flags & 4 ? 12 : 9;
    opt.interleave = flags & 8;
    testsupport::cfb::Written w = testsupport::cfb::write(streams, opt);
    // Damage: (structure, index, value) triples.
    while (in.size() >= 6) {
        const unsigned what = static_cast<unsigned char>(in[0]) % 6;
        const std::uint32_t index = static_cast<unsigned char>(in[1]);
        in.remove_prefix(2);
        const std::uint32_t value = take32(in);
        const std::uint64_t per = w.sector_size() / 4;
        auto pick = [&](const std::vector<std::uint32_t>& sectors) -> std::int64_t {
            if (sectors.empty()) return -1;
            return std::int64_t(w.offset(sectors[index % sectors.size()]) + 4 * ((index * 37) % per));
        };
        std::int64_t at = -1;
        switch (what) {
        case 0: at = pick(w.fat); break;
        case 1: at = pick(w.difat); break;
        case 2:
            at = w.dir.empty() ? -1
                               : std::int64_t(w.entry_offset(index % (w.dir.size() * (per / 32))) + 0x40 +
                                              4 * (index % 16));
            break;
        case 3: at = pick(w.minifat); break;
        case 4: at = 0x2C + 4 * (index % 37); break;  // header fields and the first FAT sector ids
        default: w.bytes.resize(w.bytes.size() > value % 4096 ? w.bytes.size() - value % 4096 : 0); break;
        }
        if (at >= 0 && std::uint64_t(at) + 4 <= w.bytes.size()) w.put32(std::uint64_t(at), value);
    }
    check(w.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    if (size > 1 && data[0] != 0xD0) recipe(bytes);
    return 0;
}
