// A small compound-document writer for tests and benchmarks: streams (in the root or in
// storages one level down) laid out as the desktop suites lay them out, with 512- or
// 4096-byte sectors, small streams in the mini stream, DIFAT sectors once the FAT needs more
// than the header's 109 sectors. What was written comes back with where each structure lies,
// so that a test can damage exactly one of them (a FAT entry, a DIFAT link, a directory
// entry's sibling) and see what the reader makes of it.
//
// Header only, no library: tests/support/encrypt_package.h and tests/support/hostile.cpp
// wrap their streams with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::cfb {

inline constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD,
                               kDifatSector = 0xFFFFFFFC, kNoEntry = 0xFFFFFFFF;

struct Stream {
    std::string path;  // "Workbook", or "Storage/Name" for a stream inside a storage
    std::string data;
};

struct Options {
    unsigned shift = 9;           // 9: 512-byte sectors (version 3); 12: 4096-byte ones (version 4)
    std::uint32_t cutoff = 4096;  // streams below it go to the mini stream (0: none does)
    bool interleave = false;      // the large streams' sectors taken in turns: their chains jump
};

struct Written {
    std::string bytes;
    unsigned shift = 9;
    std::vector<std::uint32_t> fat, difat, dir, minifat, mini_stream;  // the sectors of each
    struct Placed {
        std::string path;
        std::uint32_t entry = 0;             // directory entry
        bool mini = false;                   // in the mini stream: sectors are mini sectors
        std::vector<std::uint32_t> sectors;  // its chain, in order
    };
    std::vector<Placed> streams;  // in the order given

    std::uint64_t sector_size() const { return std::uint64_t(1) << shift; }
    std::uint64_t offset(std::uint32_t sector) const { return (std::uint64_t(sector) + 1) << shift; }
    std::uint64_t entry_offset(std::uint32_t entry) const {
        const std::uint64_t per = sector_size() / 128;
        return offset(dir.at(entry / per)) + (entry % per) * 128;
    }
    const Placed& stream(const std::string& path) const {
        for (const Placed& p : streams)
            if (p.path == path) return p;
        return streams.at(streams.size());  // throws: a test asked for a stream it did not write
    }
    std::uint32_t get32(std::uint64_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
        return v;
    }
    void put32(std::uint64_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = char((v >> (8 * i)) & 0xFF);
    }
    void put64(std::uint64_t at, std::uint64_t v) {
        put32(at, std::uint32_t(v));
        put32(at + 4, std::uint32_t(v >> 32));
    }
    // The FAT's (or the mini FAT's) entry for a sector rewritten.
    void set_next(std::uint32_t sector, std::uint32_t next) {
        const std::uint64_t per = sector_size() / 4;
        put32(offset(fat.at(sector / per)) + 4 * (sector % per), next);
    }
    void set_mini_next(std::uint32_t mini_sector, std::uint32_t next) {
        const std::uint64_t per = sector_size() / 4;
        put32(offset(minifat.at(mini_sector / per)) + 4 * (mini_sector % per), next);
    }
    // Directory entry fields: left sibling 0x44, right sibling 0x48, child 0x4C, start 0x74,
    // size 0x78 (64 bits).
    void set_entry32(std::uint32_t entry, std::uint64_t field, std::uint32_t v) {
        put32(entry_offset(entry) + field, v);
    }
};

namespace detail {

inline void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// UTF-8 to UTF-16LE code units (the names tests use: ASCII and Chinese).
inline std::vector<std::uint32_t> utf16(const std::string& s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0) cp = c & 0x07, n = 4;
        else if (c >= 0xE0) cp = c & 0x0F, n = 3;
        else if (c >= 0xC0) cp = c & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(0xD800 + (cp >> 10));
            out.push_back(0xDC00 + (cp & 0x3FF));
        } else {
            out.push_back(cp);
        }
    }
    return out;
}

// The order of siblings in a storage: shorter names first, then by the upper-case names.
inline bool before(const std::string& a, const std::string& b) {
    const auto ua = utf16(a), ub = utf16(b);
    if (ua.size() != ub.size()) return ua.size() < ub.size();
    auto up = [](std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (std::size_t i = 0; i < ua.size(); ++i)
        if (up(ua[i]) != up(ub[i])) return up(ua[i]) < up(ub[i]);
    return false;
}

}  // namespace detail

inline Written write(const std::vector<Stream>& given, const Options& opt = {}) {
    using detail::put16;
    using detail::put32;
    Written w;
    w.shift = opt.shift;
    const std::uint64_t ssize = std::uint64_t(1) << opt.shift, per = ssize / 4;
    constexpr std::uint64_t kMini = 64;

    // The directory: root, storages, streams; each storage's children a balanced tree.
    struct Node {
        Node(std::string n, int t) : name(std::move(n)), type(t) {}
        std::string name;
        int type;  // 1 storage, 2 stream, 5 root
        std::uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry, start = kEnd;
        std::uint64_t size = 0;
        std::vector<std::uint32_t> children;
    };
    std::vector<Node> nodes{Node("Root Entry", 5)};
    std::vector<std::uint32_t> stream_entry;
    for (const Stream& s : given) {
        std::uint32_t parent = 0;
        std::string name = s.path;
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos) {
            const std::string storage = name.substr(0, slash);
            name = name.substr(slash + 1);
            parent = kNoEntry;
            for (std::uint32_t c : nodes[0].children)
                if (nodes[c].type == 1 && nodes[c].name == storage) parent = c;
            if (parent == kNoEntry) {
                parent = std::uint32_t(nodes.size());
                nodes.emplace_back(storage, 1);
                nodes[0].children.push_back(parent);
            }
        }
        stream_entry.push_back(std::uint32_t(nodes.size()));
        nodes[parent].children.push_back(std::uint32_t(nodes.size()));
        nodes.emplace_back(name, 2);
        nodes.back().size = s.data.size();
    }
    std::function<std::uint32_t(std::vector<std::uint32_t>&, std::size_t, std::size_t)> tree =
        [&](std::vector<std::uint32_t>& v, std::size_t lo, std::size_t hi) -> std::uint32_t {
        if (lo >= hi) return kNoEntry;
        const std::size_t mid = (lo + hi) / 2;
        nodes[v[mid]].left = tree(v, lo, mid);
        nodes[v[mid]].right = tree(v, mid + 1, hi);
        return v[mid];
    };
    for (Node& n : nodes) {
        if (n.type == 2) continue;
        std::vector<std::uint32_t> kids = n.children;
        std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return detail::before(nodes[a].name, nodes[b].name);
        });
        n.child = tree(kids, 0, kids.size());
    }

    // Small streams in the mini stream, one mini sector after another.
    std::vector<bool> mini(given.size());
    std::uint64_t mini_sectors = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        mini[i] = !given[i].data.empty() && given[i].data.size() < opt.cutoff;
        if (mini[i]) mini_sectors += (given[i].data.size() + kMini - 1) / kMini;
    }
    auto count = [&](std::uint64_t bytes) { return (bytes + ssize - 1) / ssize; };
    const std::uint64_t ndir = count(nodes.size() * 128), nminifat = count(mini_sectors * 4),
                        nministream = count(mini_sectors * kMini);
    std::uint64_t ndata = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!mini[i]) ndata += count(given[i].data.size());
    std::uint64_t nfat = 1, ndifat = 0;
    for (;;) {
        const std::uint64_t total = nfat + ndifat + ndir + nminifat + nministream + ndata;
        const std::uint64_t f = count(total * 4);
        const std::uint64_t d = f > 109 ? (f - 109 + per - 2) / (per - 1) : 0;
        if (f == nfat && d == ndifat) break;
        nfat = f;
        ndifat = d;
    }

    // Sectors in order: FAT, DIFAT, directory, mini FAT, mini stream, the streams.
    std::vector<std::uint32_t> fat(nfat * per, kFree);
    std::uint32_t next = 0;
    auto take = [&](std::uint64_t n, std::vector<std::uint32_t>& out, std::uint32_t mark) {
        for (std::uint64_t i = 0; i < n; ++i) {
            out.push_back(next);
            fat[next] = mark ? mark : (i + 1 < n ? next + 1 : kEnd);
            ++next;
        }
    };
    take(nfat, w.fat, kFatSector);
    take(ndifat, w.difat, kDifatSector);
    take(ndir, w.dir, 0);
    take(nminifat, w.minifat, 0);
    take(nministream, w.mini_stream, 0);
    w.streams.resize(given.size());
    std::uint32_t next_mini = 0;
    std::vector<std::uint64_t> left(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        w.streams[i].path = given[i].path;
        w.streams[i].entry = stream_entry[i];
        w.streams[i].mini = mini[i];
        if (mini[i]) {
            for (std::uint64_t k = 0; k < (given[i].data.size() + kMini - 1) / kMini; ++k)
                w.streams[i].sectors.push_back(next_mini++);
        } else {
            left[i] = count(given[i].data.size());
        }
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < given.size(); ++i) {
            const std::uint64_t n = opt.interleave ? std::min<std::uint64_t>(left[i], 1) : left[i];
            for (std::uint64_t k = 0; k < n; ++k) w.streams[i].sectors.push_back(next++);
            left[i] -= n;
            more = more || left[i] > 0;
        }
    }
    std::vector<std::uint32_t> minifat(nminifat * per, kFree);
    for (std::size_t i = 0; i < given.size(); ++i) {
        auto& chain = mini[i] ? minifat : fat;
        const auto& s = w.streams[i].sectors;
        for (std::size_t k = 0; k < s.size(); ++k) chain[s[k]] = k + 1 < s.size() ? s[k + 1] : kEnd;
        Node& n = nodes[stream_entry[i]];
        n.start = s.empty() ? kEnd : s[0];
    }
    nodes[0].start = w.mini_stream.empty() ? kEnd : w.mini_stream[0];
    nodes[0].size = mini_sectors * kMini;

    // The header.
    std::string& out = w.bytes;
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(16, '\0');
    put16(out, 0x003E);
    put16(out, opt.shift == 12 ? 4 : 3);
    put16(out, 0xFFFE);
    put16(out, opt.shift);
    put16(out, 6);
    out.append(6, '\0');
    put32(out, opt.shift == 9 ? 0 : std::uint32_t(ndir));
    put32(out, std::uint32_t(nfat));
    put32(out, w.dir.at(0));
    put32(out, 0);
    put32(out, opt.cutoff);
    put32(out, w.minifat.empty() ? kEnd : w.minifat[0]);
    put32(out, std::uint32_t(nminifat));
    put32(out, w.difat.empty() ? kEnd : w.difat[0]);
    put32(out, std::uint32_t(ndifat));
    for (std::size_t i = 0; i < 109; ++i) put32(out, i < nfat ? w.fat[i] : kFree);
    out.resize(ssize, '\0');

    // FAT, DIFAT, directory, mini FAT, mini stream, streams.
    for (std::uint32_t v : fat) put32(out, v);
    for (std::uint64_t d = 0; d < ndifat; ++d) {
        for (std::uint64_t k = 0; k + 1 < per; ++k) {
            const std::uint64_t i = 109 + d * (per - 1) + k;
            put32(out, i < nfat ? w.fat[i] : kFree);
        }
        put32(out, d + 1 < ndifat ? w.difat[d + 1] : kEnd);
    }
    const std::size_t dir_at = out.size();
    for (const Node& n : nodes) {
        std::string e;
        const auto units = detail::utf16(n.name);
        for (std::uint32_t u : units) put16(e, u);
        e.resize(64, '\0');
        put16(e, std::uint32_t(2 * (units.size() + 1)));
        e += char(n.type);
        e += char(1);  // black
        put32(e, n.left);
        put32(e, n.right);
        put32(e, n.child);
        e.append(16 + 4 + 16, '\0');  // class id, state bits, times
        put32(e, n.type == 1 ? 0 : n.start);
        put32(e, std::uint32_t(n.size));
        put32(e, std::uint32_t(n.size >> 32));
        out += e;
    }
    while (out.size() < dir_at + ndir * ssize) {
        std::string e(128, '\0');
        std::fill(e.begin() + 0x44, e.begin() + 0x50, '\xFF');
        out += e;
    }
    for (std::uint32_t v : minifat) put32(out, v);
    const std::size_t mini_at = out.size();
    for (std::size_t i = 0; i < given.size(); ++i)
        if (mini[i]) {
            out += given[i].data;
            out.resize(mini_at + (w.streams[i].sectors.back() + 1) * kMini, '\0');
        }
    out.resize(mini_at + nministream * ssize, '\0');
    out.resize(w.offset(next), '\0');
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (mini[i]) continue;
        const auto& s = w.streams[i].sectors;
        for (std::size_t k = 0; k < s.size(); ++k)
            out.replace(w.offset(s[k]), std::min<std::size_t>(ssize, given[i].data.size() - k * ssize),
                        given[i].data, k * ssize, ssize);
    }
    return w;
}

}  // namespace testsupport::cfb
