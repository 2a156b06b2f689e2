// A reader of compound documents (the container of xls and et workbooks, and of encrypted
// xlsx packages): a file of equal sectors after a header, chained by an allocation table (the
// FAT, whose own sectors the header and the DIFAT sectors list), small streams kept in 64-byte
// mini sectors of a mini stream, and a directory of 128-byte entries linked as a tree of
// siblings and children.
//
// The document is read from memory and the bytes must outlive it. Nothing here trusts the
// file: every chain is walked with a record of the sectors seen (a loop is a damaged file),
// every sector id is checked against the file's real length, no size the file states is
// allocated beyond what the file holds, and the directory's tree is walked without recursion,
// each entry once. Nothing throws: a failure is a value with its kind and a detail for the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/format.h"

namespace sheet::cfb {

enum class EntryType : std::uint8_t { Storage = 1, Stream = 2, Root = 5 };

struct Entry {
    std::string name;  // UTF-8
    EntryType type = EntryType::Stream;
    std::uint32_t start = 0;   // first sector (a mini sector for a small stream)
    std::uint64_t size = 0;    // as the directory states it
    std::uint32_t id = 0;      // position in the file's directory
    std::int32_t parent = -1;  // index in entries() of the storage holding it; -1 for the root
    // The tree's links as the file states them (directory ids; 0xFFFFFFFF for none): the left
    // and right siblings, and a storage's first child.
    std::uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
};

class Document {
public:
    // Reads the header, the allocation table and the directory. False with the failure
    // (Damaged, the detail saying what is broken) when the file is no sound compound document.
    bool open(std::string_view bytes, Failure& failure) noexcept;

    // The root first, then every entry reachable from it, each once, in the directory's order.
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // Index in entries() of the entry called `name` (letter case of A-Z ignored) held directly
    // by the storage at index `storage`, or -1. Of two such entries the first in the directory.
    int find(int storage, std::string_view name) const noexcept;

    // The bytes of the stream at index `index`. Where its sectors follow each other in the file,
    // `view` points into the document's bytes and `copy` stays empty; otherwise the stream is
    // gathered into `copy` and `view` points there. A stream whose chain holds fewer bytes
    // than its stated size is Damaged, unless `prefix`: then what the chain does hold is
    // given (at least one byte). Chains that loop or leave the file are Damaged.
    bool read(int index, std::string& copy, std::string_view& view, Failure& failure,
              bool prefix = false) const noexcept;

    unsigned sector_size() const noexcept { return 1u << shift_; }

private:
    bool open_unguarded(std::string_view bytes, Failure& failure);
    bool read_unguarded(int index, std::string& copy, std::string_view& view, Failure& failure,
                        bool prefix) const;
    bool read_mini(const Entry& e, std::string& copy, std::string_view& view, Failure& failure,
                   bool prefix) const;
    std::uint32_t u32(std::uint64_t at) const noexcept;
    // Where sector `id` begins in the file, when at least `need` of its bytes lie in the file.
    bool sector(std::uint32_t id, std::uint64_t need, std::uint64_t& offset) const noexcept;
    // The FAT's successor of a sector; false for an id beyond the table.
    bool next(std::uint32_t id, std::uint32_t& out) const noexcept;
    // The chain from `start` until it ends or leaves the file (with `whole`, at a sector the
    // file holds only part of), at most max_sectors long; false when it loops.
    bool chain(std::uint32_t start, std::uint64_t max_sectors, std::vector<std::uint32_t>& out,
               bool whole = true) const;

    std::string_view bytes_;
    unsigned shift_ = 9, mini_shift_ = 6;
    std::uint32_t threshold_ = 4096;
    std::uint64_t sectors_ = 0;           // sectors after the header, the last one possibly cut short
    std::vector<std::uint32_t> fat_;      // the FAT's own sectors (kFree: one of free entries)
    std::vector<std::uint32_t> minifat_;  // the mini FAT's sectors
    bool minifat_loops_ = false;
    std::vector<std::uint32_t> mini_stream_;  // the root entry's sectors, holding the mini sectors
    std::uint64_t mini_stream_size_ = 0;      // bytes of it that those sectors really hold
    std::string mini_stream_broken_;          // why small streams cannot be read, if so
    std::vector<Entry> entries_;
};

}  // namespace sheet::cfb
