// A minimal zip writer (entries stored, not compressed) for building packages in memory:
// tests and fuzz targets use it to wrap XML parts into a workbook package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// The CRC-32 that zip headers carry. The register starts as all ones and is inverted at the end,
// so empty data gives 0.
inline std::uint32_t crc32_of(std::string_view data) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight single-bit steps give the entry of one byte value, so that the loop over the
            // data needs one lookup per byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Entries: (name, content). Returns the bytes of the zip archive.
inline std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The local headers and data go straight to out; central gathers the directory records, which
    // must come after all the entries.
    std::string out, central;
    // Low byte first, as zip wants it: 0x0201 becomes 01 02.
    auto u16 = [](std::string& s, std::uint32_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = crc32_of(data);
        // Taken before the local header is added, as the directory record must point at that
        // header. After one entry "a" holding "hi" the next offset is 33: 30 header bytes, 1 of
        // name, 2 of data.
        const std::uint32_t offset = std::uint32_t(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0x21);
        u32(out, crc);
        u32(out, std::uint32_t(data.size()));
        u32(out, std::uint32_t(data.size()));
        u16(out, std::uint32_t(name.size()));
        u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, std::uint32_t(data.size()));
        u32(central, std::uint32_t(data.size()));
        u16(central, std::uint32_t(name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        central += name;
    }
    // Taken before central is appended, so it is where the directory starts.
    const std::uint32_t cd_offset = std::uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // The count is written twice, for this disk and for the whole archive, in 16 bits each: at
    // most 65535 entries.
    u16(out, std::uint32_t(entries.size()));
    u16(out, std::uint32_t(entries.size()));
    u32(out, std::uint32_t(central.size()));
    u32(out, cd_offset);
    u16(out, 0);
    return out;
}

}  // namespace testsupport
