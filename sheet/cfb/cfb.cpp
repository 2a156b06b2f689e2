// The compound-document reader (cfb.h). Layout of the file, as every writer lays it out:
//
//   header (one sector, at least 512 bytes): signature, sector and mini sector shifts, the
//     number of FAT sectors, the directory's first sector, the mini stream cutoff, the mini
//     FAT's first sector, the DIFAT's first sector, and the ids of the first 109 FAT sectors
//   sector n at (n + 1) << shift; the FAT (4-byte successor ids, one per sector) spread over
//     the sectors the header and the DIFAT chain list (each DIFAT sector: ids, then the next
//     DIFAT sector's id)
//   directory: 128-byte entries along its chain; entry 0 the root, whose chain is the mini
//     stream; a storage's children form a tree by left and right sibling ids
//   streams below the cutoff in 64-byte mini sectors of the mini stream, chained by the mini FAT
#include "sheet/cfb/cfb.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sheet::cfb {

namespace {

constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // ids from here on are markers
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::size_t kHeaderFat = 109;  // FAT sector ids in the header
constexpr std::size_t kEntrySize = 128;

Failure damaged(std::string detail) {
    return {OpenError::Damaged, "compound document: " + std::move(detail)};
}

bool fail(Failure& failure, std::string detail) {
    failure = damaged(std::move(detail));
    return false;
}

std::uint32_t le16(const char* p) {
    return std::uint32_t(static_cast<unsigned char>(p[0])) |
           (std::uint32_t(static_cast<unsigned char>(p[1])) << 8);
}
std::uint32_t le32(const char* p) { return le16(p) | (le16(p + 2) << 16); }

void append_utf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An entry's name: UTF-16LE code units up to the first zero (at most 31 of them and the zero),
// when the stated length is one an entry can have; lone surrogates become U+FFFD.
std::string entry_name(const char* e) {
    std::string out;
    const std::uint32_t len = le16(e + 0x40);
    if (len == 0 || len > 64) return out;
    for (std::size_t i = 0; i < 32; ++i) {
        std::uint32_t c = le16(e + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < 32) {
            const std::uint32_t d = le16(e + 2 * (i + 1));
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(c, out);
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::uint32_t Document::u32(std::uint64_t at) const noexcept { return le32(bytes_.data() + at); }

bool Document::sector(std::uint32_t id, std::uint64_t need, std::uint64_t& offset) const noexcept {
    if (id >= sectors_) return false;
    offset = (std::uint64_t(id) + 1) << shift_;
    return offset + need <= bytes_.size();
}

bool Document::next(std::uint32_t id, std::uint32_t& out) const noexcept {
    const std::uint64_t k = id >> (shift_ - 2);
    if (k >= fat_.size()) return false;
    if (fat_[k] == kFree) {
        out = kFree;  // a FAT sector the DIFAT leaves unused: all of its sectors are free
        return true;
    }
    out = u32(((std::uint64_t(fat_[k]) + 1) << shift_) + 4 * (id & ((1u << (shift_ - 2)) - 1)));
    return true;
}

bool Document::chain(std::uint32_t start, std::uint64_t max_sectors, std::vector<std::uint32_t>& out,
                     bool whole) const {
    out.clear();
    std::vector<bool> seen(sectors_);
    const std::uint64_t need = whole ? std::uint64_t(1) << shift_ : 1;
    std::uint32_t id = start;
    std::uint64_t offset = 0;
    while (out.size() < max_sectors && sector(id, need, offset)) {
        if (seen[id]) return false;
        seen[id] = true;
        out.push_back(id);
        if (!next(id, id)) break;
    }
    return true;
}

bool Document::open(std::string_view bytes, Failure& failure) noexcept {
    try {
        return open_unguarded(bytes, failure);
    } catch (const std::bad_alloc&) {
        failure = {.error = OpenError::TooLarge, .detail = "out of memory", .reason = Reason::OutOfMemory};
    } catch (...) {
        failure = damaged("unexpected exception");
    }
    entries_.clear();
    return false;
}

bool Document::open_unguarded(std::string_view bytes, Failure& failure) {
    static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    bytes_ = bytes;
    entries_.clear();
    fat_.clear();
    minifat_.clear();
    mini_stream_.clear();
    mini_stream_broken_.clear();
    minifat_loops_ = false;
    mini_stream_size_ = 0;
    if (bytes.size() < 512) return fail(failure, "shorter than its header");
    if (std::memcmp(bytes.data(), kSignature, 8) != 0) return fail(failure, "no signature");
    // 512-byte sectors (version 3) and 4096-byte ones (version 4); other powers of two up to
    // 64 KiB are read alike. A sector must hold whole directory entries and the header.
    shift_ = le16(bytes.data() + 0x1E);
    mini_shift_ = le16(bytes.data() + 0x20);
    if (shift_ < 9 || shift_ > 16) return fail(failure, "sector shift " + std::to_string(shift_));
    if (mini_shift_ > shift_) return fail(failure, "mini sector shift " + std::to_string(mini_shift_));
    threshold_ = u32(0x38);
    const std::uint64_t ssize = std::uint64_t(1) << shift_;
    const std::size_t per = std::size_t(ssize / 4);
    sectors_ = bytes.size() > ssize ? (bytes.size() - ssize + ssize - 1) >> shift_ : 0;
    // Sector ids are 32 bits: a larger file holds sectors no id reaches.
    sectors_ = std::min<std::uint64_t>(sectors_, kMaxRegular);

    // The FAT's own sectors, from the header and then the DIFAT chain.
    const std::uint32_t nfat = u32(0x2C);
    if (nfat > sectors_)
        return fail(failure,
                    "FAT of " + std::to_string(nfat) + " sectors in a file of " + std::to_string(sectors_));
    fat_.reserve(nfat);
    for (std::size_t i = 0; i < kHeaderFat && fat_.size() < nfat; ++i) fat_.push_back(u32(0x4C + 4 * i));
    {
        std::vector<bool> seen(sectors_);
        std::uint32_t difat = u32(0x44);
        while (fat_.size() < nfat) {
            std::uint64_t off = 0;
            if (!sector(difat, ssize, off)) return fail(failure, "DIFAT ends before the FAT is listed");
            if (seen[difat]) return fail(failure, "DIFAT chain loops");
            seen[difat] = true;
            for (std::size_t i = 0; i + 1 < per && fat_.size() < nfat; ++i) fat_.push_back(u32(off + 4 * i));
            difat = u32(off + ssize - 4);
        }
    }
    // Every FAT sector in the file, and every id in it a sector of the table or a marker.
    const std::uint64_t table = std::uint64_t(nfat) * per;
    for (const std::uint32_t id : fat_) {
        if (id == kFree) continue;
        std::uint64_t off = 0;
        if (!sector(id, ssize, off)) return fail(failure, "FAT sector beyond the end of the file");
        for (std::size_t i = 0; i < per; ++i) {
            const std::uint32_t v = u32(off + 4 * i);
            if (v >= table && v < kDifatSector)
                return fail(failure, "FAT names sector " + std::to_string(v) + " beyond the table");
        }
    }

    // The directory's sectors, then its entries from the root's tree.
    std::vector<std::uint32_t> dir;
    if (!chain(u32(0x30), sectors_, dir)) return fail(failure, "directory chain loops");
    if (dir.empty()) return fail(failure, "no directory");
    const std::size_t per_sector = std::size_t(ssize / kEntrySize);
    const std::uint64_t count = std::uint64_t(dir.size()) * per_sector;
    auto entry_at = [&](std::uint64_t i) {
        return bytes.data() + ((std::uint64_t(dir[i / per_sector]) + 1) << shift_) +
               (i % per_sector) * kEntrySize;
    };
    const unsigned root_type = static_cast<unsigned char>(entry_at(0)[0x42]);
    if (root_type != 1 && root_type != 2 && root_type != 5) return fail(failure, "no root entry");

    struct Found {
        std::uint32_t id;
        std::uint32_t parent;  // directory id of the storage
    };
    std::vector<Found> found;
    {
        std::vector<bool> seen(count);
        std::vector<Found> todo{{0, kFree}};
        while (!todo.empty()) {
            const Found f = todo.back();
            todo.pop_back();
            if (f.id >= count || seen[f.id]) continue;  // no entry, or one met before (a loop)
            seen[f.id] = true;
            const char* e = entry_at(f.id);
            const unsigned type = static_cast<unsigned char>(e[0x42]);
            if (f.id != 0 && type != 1 && type != 2 && type != 5) continue;  // unused: ends its branch
            found.push_back(f);
            if (f.id != 0) {
                todo.push_back({le32(e + 0x44), f.parent});
                todo.push_back({le32(e + 0x48), f.parent});
            }
            if (f.id == 0 || type != 2) todo.push_back({le32(e + 0x4C), f.id});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.id < b.id; });
    entries_.reserve(found.size());
    for (const Found& f : found) {
        const char* e = entry_at(f.id);
        Entry out;
        out.name = entry_name(e);
        const unsigned type = static_cast<unsigned char>(e[0x42]);
        out.type = f.id == 0 ? EntryType::Root : type == 2 ? EntryType::Stream : EntryType::Storage;
        out.start = le32(e + 0x74);
        // Version 3 files may hold anything in the size's upper half.
        out.size = le32(e + 0x78);
        if (shift_ != 9) out.size |= std::uint64_t(le32(e + 0x7C)) << 32;
        out.id = f.id;
        out.left = le32(e + 0x44);
        out.right = le32(e + 0x48);
        out.child = le32(e + 0x4C);
        if (f.id != 0) {
            const auto at = std::lower_bound(found.begin(), found.end(), f.parent,
                                             [](const Found& x, std::uint32_t id) { return x.id < id; });
            out.parent = int(at - found.begin());
        }
        entries_.push_back(std::move(out));
    }

    // What small streams need: the mini FAT's chain and the root's chain (the mini stream).
    // Broken, they fail only the reading of a small stream. Some writers leave the file's last
    // sector short of its full size: the bytes it does hold count.
    if (!chain(u32(0x3C), sectors_, minifat_, false)) minifat_loops_ = true;
    // The root's stated size bounds the mini stream; its chain, ending with the file, says
    // what of it is there.
    const std::uint64_t mini_size = entries_[0].size;
    if (!chain(entries_[0].start, (mini_size + ssize - 1) >> shift_, mini_stream_, false))
        mini_stream_broken_ = "mini stream's chain loops";
    else mini_stream_size_ = std::min<std::uint64_t>(mini_size, std::uint64_t(mini_stream_.size()) << shift_);
    return true;
}

int Document::find(int storage, std::string_view name) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].parent == storage && same_name(entries_[i].name, name)) return int(i);
    return -1;
}

bool Document::read(int index, std::string& copy, std::string_view& view, Failure& failure,
                    bool prefix) const noexcept {
    try {
        return read_unguarded(index, copy, view, failure, prefix);
    } catch (const std::bad_alloc&) {
        failure = {.error = OpenError::TooLarge, .detail = "out of memory", .reason = Reason::OutOfMemory};
    } catch (...) {
        failure = damaged("unexpected exception");
    }
    copy.clear();
    view = {};
    return false;
}

bool Document::read_unguarded(int index, std::string& copy, std::string_view& view, Failure& failure,
                              bool prefix) const {
    copy.clear();
    view = {};
    if (index < 0 || std::size_t(index) >= entries_.size() ||
        entries_[std::size_t(index)].type != EntryType::Stream)
        return fail(failure, "no such stream");
    const Entry& e = entries_[std::size_t(index)];
    // A stream is made of the file's own sectors: it cannot honestly be larger than the file.
    if (e.size > bytes_.size()) return fail(failure, "stream '" + e.name + "' larger than the file");
    if (e.size == 0) return true;
    if (e.size < threshold_) return read_mini(e, copy, view, failure, prefix);

    const std::uint64_t ssize = std::uint64_t(1) << shift_;
    const std::uint64_t need = (e.size + ssize - 1) >> shift_;
    std::vector<bool> seen(sectors_);
    std::uint64_t got = 0, begin = 0;
    bool in_place = true;
    std::uint32_t id = e.start;
    for (std::uint64_t i = 0; i < need; ++i) {
        const std::uint64_t want = std::min(ssize, e.size - got);
        std::uint64_t off = 0;
        if (!sector(id, want, off)) break;  // the chain ends, or leaves the file
        if (seen[id]) return fail(failure, "chain of stream '" + e.name + "' loops");
        seen[id] = true;
        if (in_place && i > 0 && off != begin + got) {
            in_place = false;
            copy.reserve(std::size_t(e.size));
            copy.assign(bytes_.data() + begin, std::size_t(got));
        }
        if (i == 0) begin = off;
        if (!in_place) copy.append(bytes_.data() + off, std::size_t(want));
        got += want;
        if (i + 1 < need && !next(id, id)) break;
    }
    if (got < e.size && (!prefix || got == 0))
        return fail(failure, "chain of stream '" + e.name + "' ends before the stream does");
    view = in_place ? bytes_.substr(std::size_t(begin), std::size_t(got)) : std::string_view(copy);
    return true;
}

bool Document::read_mini(const Entry& e, std::string& copy, std::string_view& view, Failure& failure,
                         bool prefix) const {
    if (!mini_stream_broken_.empty()) return fail(failure, mini_stream_broken_);
    if (minifat_loops_) return fail(failure, "mini FAT's chain loops");
    const std::uint64_t msize = std::uint64_t(1) << mini_shift_;
    const std::uint64_t need = (e.size + msize - 1) >> mini_shift_;
    const std::uint64_t mini_sectors = (mini_stream_size_ + msize - 1) >> mini_shift_;
    const std::uint64_t sector_mask = (std::uint64_t(1) << shift_) - 1;
    const std::uint32_t per_mask = (1u << (shift_ - 2)) - 1;
    std::vector<bool> seen(mini_sectors);
    copy.reserve(std::size_t(e.size));
    std::uint32_t id = e.start;
    for (std::uint64_t i = 0; i < need && id < mini_sectors; ++i) {
        if (seen[id]) return fail(failure, "mini chain of stream '" + e.name + "' loops");
        seen[id] = true;
        const std::uint64_t pos = std::uint64_t(id) << mini_shift_;
        const std::uint64_t want = std::min(msize, e.size - copy.size());
        if (pos + want > mini_stream_size_) break;
        const std::uint64_t off =
            ((std::uint64_t(mini_stream_[pos >> shift_]) + 1) << shift_) + (pos & sector_mask);
        if (off + want > bytes_.size()) break;
        copy.append(bytes_.data() + off, std::size_t(want));
        if (i + 1 == need) break;
        // The mini FAT's successor of this mini sector.
        const std::uint64_t k = id >> (shift_ - 2);
        std::uint64_t at = 0;
        if (k >= minifat_.size() || !sector(minifat_[k], 4 * ((id & per_mask) + 1), at)) break;
        id = u32(at + 4 * (id & per_mask));
    }
    if (copy.size() < e.size && (!prefix || copy.empty())) {
        copy.clear();
        return fail(failure, "mini chain of stream '" + e.name + "' ends before the stream does");
    }
    view = copy;
    return true;
}

}  // namespace sheet::cfb
