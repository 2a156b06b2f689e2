// A big part of a saved workbook (the sheet's XML, the shared strings) deflated on several
// threads at once, while the next rows are being put together: the part's content comes in
// chunks, each chunk is deflated on its own (primed with the 32 KB before it, so the file is
// hardly bigger than one stream would make it) and ends on a byte boundary without ending the
// stream; the pieces are written into the package in order, and the part is closed with the
// empty last block, its size and its CRC. Readers see one ordinary deflated part.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sheet/writer_package.h"

namespace sheet::package {

class PartDeflater {
public:
    // The size of the buffers handed out.
    static constexpr std::size_t kChunk = std::size_t(1) << 20;

    // threads: how many chunks may be deflated at once (0: as many as the machine has cores,
    // at most kMaxThreads). The threads start with the first chunks that need them.
    explicit PartDeflater(ZipPackage& zip, unsigned threads = 0);
    ~PartDeflater();
    PartDeflater(const PartDeflater&) = delete;
    PartDeflater& operator=(const PartDeflater&) = delete;

    static constexpr unsigned kMaxThreads = 4;

    // A new part of the package, its content to come in chunks.
    bool begin(const char* name, bool zip64);
    // Hands the chunk in buf (len bytes) over and gives back an empty buffer in its place
    // (cap: its size). A buffer bigger than kChunk may be handed over; it comes back later.
    bool hand_over(std::unique_ptr<char[]>& buf, std::size_t& cap, std::size_t len);
    // Waits for the part's last chunk to be written and closes the part.
    bool end();

    // The same for a piece of a part whose beginning is known only once its rest is written
    // (the sheet's extent, the column widths, the count of shared strings): the chunks are
    // deflated into the file spool (opened for writing and reading) instead of the package,
    // without a last block; end_spool() waits for them and gives the size and CRC-32 of what
    // they hold inflated. The piece is then put into its part with copy_spooled().
    // transform, when given, turns each chunk into the part's content on the deflating thread
    // (the chunks are then deflated without the 32 KB before them, which is not known yet): it
    // writes the content of in into out (of cap bytes, made bigger when it needs more) and
    // returns its size.
    using Transform = std::function<std::size_t(const char* in, std::size_t len, std::unique_ptr<char[]>& out,
                                                std::size_t& cap)>;
    bool begin_spool(std::FILE* spool, Transform transform = {});
    bool end_spool(unsigned long long& size, unsigned long& crc);
    // The system's error number of a failed write to the spool (0 when none).
    int error_number() const { return errno_; }

    // A small piece deflated on its own (no dictionary), ended on a byte boundary without
    // ending the stream, as the chunks are; crc gets its CRC-32.
    static bool deflate_piece(std::string_view in, std::string& out, unsigned long& crc);

    // After a failure: what failed when the package did not say (the package's failure()
    // says it otherwise).
    const std::string& failure() const { return failure_; }

private:
    struct Job {
        std::unique_ptr<char[]> in;
        std::size_t cap = 0, len = 0;
        std::string dictionary;  // the (up to) 32 KB of the part before this chunk
        std::vector<unsigned char> out;
        std::unique_ptr<char[]> content;  // the chunk transformed, for a part with a transform
        std::size_t content_cap = 0;
        std::size_t inflated = 0;  // bytes of content the chunk stands for
        unsigned long crc = 0;
        bool taken = false, done = false;
    };

    void work();
    bool deflate_job(Job& job, void* stream);
    void write_ready(std::unique_lock<std::mutex>& hold);
    bool fail_locked(const std::string& why);

    ZipPackage& zip_;
    unsigned max_threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Job>> jobs_;    // in the part's order, written from the front
    std::vector<std::unique_ptr<Job>> spare_;  // buffers to hand out again
    std::size_t buffers_ = 0;                  // handed out or in jobs
    unsigned idle_ = 0;
    bool writing_ = false;
    bool failed_ = false;
    bool ending_ = false;
    std::vector<std::thread> threads_;
    std::FILE* spool_ = nullptr;  // where the chunks go, when not into the package
    Transform transform_;
    int errno_ = 0;
    std::string tail_;  // the last 32 KB handed over
    unsigned long long part_size_ = 0;
    unsigned long crc_ = 0;
    std::string failure_;
};

// A part put together from a piece deflated before and pieces around it: begins the part in
// the package, writes head (deflated here), the spooled piece (size and crc as end_spool gave
// them), then tail, ends the stream and closes the part. *spool_errno gets the system's error
// number when reading the spool failed.
bool copy_spooled(ZipPackage& zip, const char* name, bool zip64, std::string_view head, std::FILE* spool,
                  unsigned long long size, unsigned long crc, std::string_view tail, int* spool_errno);
// The same with the piece read from bytes [offset, offset + length) of a file (the part of
// another package it was first written into).
bool copy_spooled(ZipPackage& zip, const char* name, bool zip64, std::string_view head, std::FILE* spool,
                  unsigned long long offset, unsigned long long length, unsigned long long size, unsigned long crc,
                  std::string_view tail, int* spool_errno);

// A part whose head is written last, into room it was given at its start: the room is
// reserve_room() bytes, written as anything (they are replaced); head_in_room() gives the
// bytes that take their place, head deflated and then padded out with empty blocks to exactly
// room bytes (which inflate to nothing), ending on a byte boundary without ending the stream.
// False when head does not fit.
inline constexpr std::size_t kHeadRoom = 4096;
bool head_in_room(std::string_view head, std::size_t room, std::string& out, unsigned long& crc);
// Ends a part begun deflated whose content so far (pieces ended on byte boundaries) is head
// (head_size bytes inflated, CRC-32 head_crc), then size bytes of CRC-32 crc: writes tail and
// the stream's end and closes the part with the size and CRC-32 of the whole.
bool end_part(ZipPackage& zip, unsigned long long head_size, unsigned long head_crc, unsigned long long size,
              unsigned long crc, std::string_view tail);

}  // namespace sheet::package
