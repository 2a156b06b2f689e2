/*
 * Compresses the parts of a zip package on several threads and joins the pieces into one raw
 * deflate stream per part. The producer opens a part, hands over filled buffers and closes it;
 * workers deflate the chunks out of order, and whichever finds the front of the queue finished
 * writes it to the package or to a spool file. One mutex guards the queue, the running CRC and
 * size and the failure flag, and one condition variable announces each change. The free functions
 * work without threads: they set a head and a tail around bytes already deflated, or fit a head
 * into reserved space.
 */
#include "sheet/writer_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "sheet/writer.h"

namespace sheet::package {

namespace {

// The farthest back a deflate match can reach, so a longer dictionary would gain nothing.
constexpr std::size_t kWindow = 32768;

// An empty last block (fixed codes, end of block at once): ends a stream whose pieces each
// ended on a byte boundary.
constexpr unsigned char kLastBlock[2] = {0x03, 0x00};

// ready is set once deflateInit2 has succeeded, so the destructor never ends a stream that was not
// set up.
struct Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
        if (ready) deflateEnd(&z);
    }
};

}  // namespace

PartDeflater::PartDeflater(ZipPackage& zip, unsigned threads) : zip_(zip) {
    // hardware_concurrency() may return 0 when it cannot tell; the outer max turns that into one
    // thread.
    if (threads == 0) threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
    max_threads_ = threads;
}

// Chunks not yet taken are dropped, but a worker in the middle of one finishes it and may still
// write it, so the package and an open spool must outlive the join.
PartDeflater::~PartDeflater() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// Called with lock_ held. The first failure decides the reason, even an empty one, and the failure
// is never cleared here: later calls return false and the workers leave.
bool PartDeflater::fail_locked(const std::string& why) {
    if (!failed_ && failure_.empty()) failure_ = why;
    failed_ = true;
    changed_.notify_all();
    return false;
}

// Resets the running CRC, size and dictionary but not the queue, so the part before must have been
// ended first.
bool PartDeflater::begin(const char* name, bool zip64) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return false;
    tail_.clear();
    part_size_ = 0;
    crc_ = crc32(0L, Z_NULL, 0);
    spool_ = nullptr;
    transform_ = {};
    if (!zip_.begin_deflated(name, zip64)) return fail_locked({});
    return true;
}

bool PartDeflater::begin_spool(std::FILE* spool, Transform transform) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return false;
    tail_.clear();
    part_size_ = 0;
    crc_ = crc32(0L, Z_NULL, 0);
    spool_ = spool;
    transform_ = std::move(transform);
    return true;
}

// Writes no last block: the spool holds pieces that end on byte boundaries, ready to be followed
// by others. The size and CRC given back are those of the uncompressed content.
bool PartDeflater::end_spool(unsigned long long& size, unsigned long& crc) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return (jobs_.empty() && !writing_) || failed_; });
    if (failed_) return false;
    spool_ = nullptr;
    size = part_size_;
    crc = crc_;
    return true;
}

// Deflates the bytes as a piece of a longer stream: negative window bits leave out the zlib header
// and trailer, and the sync flush ends on a byte boundary without marking the stream's end, so
// pieces can simply be concatenated.
bool PartDeflater::deflate_piece(std::string_view in, std::string& out, unsigned long& crc) {
    Stream s;
    if (deflateInit2(&s.z, kSavedCompressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    s.ready = true;
    crc = crc32(0L, reinterpret_cast<const Bytef*>(in.data()), uInt(in.size()));
    out.resize(deflateBound(&s.z, uLong(in.size())) + 64);
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.z.avail_in = uInt(in.size());
    std::size_t produced = 0;
    for (;;) {
        s.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        s.z.avail_out = uInt(out.size() - produced);
        const int r = deflate(&s.z, Z_SYNC_FLUSH);
        produced = out.size() - s.z.avail_out;
        if (r != Z_OK && r != Z_BUF_ERROR) return false;
        // A completely filled output may mean that flushed bytes are still pending, so the loop
        // ends only when room is left over.
        if (s.z.avail_in == 0 && s.z.avail_out != 0) break;
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    return true;
}

bool copy_spooled(ZipPackage& zip, const char* name, bool zip64, std::string_view head, std::FILE* spool,
                  unsigned long long size, unsigned long crc, std::string_view tail, int* spool_errno) {
    return copy_spooled(zip, name, zip64, head, spool, 0, ~0ull, size, crc, tail, spool_errno);
}

// offset and length count compressed bytes in the spool, while size and crc describe what those
// bytes inflate to. The spooled bytes are copied as they are, without being deflated again.
bool copy_spooled(ZipPackage& zip, const char* name, bool zip64, std::string_view head, std::FILE* spool,
                  unsigned long long offset, unsigned long long length, unsigned long long size, unsigned long crc,
                  std::string_view tail, int* spool_errno) {
    std::string piece;
    unsigned long headCrc = 0;
    if (!zip.begin_deflated(name, zip64)) return false;
    if (!PartDeflater::deflate_piece(head, piece, headCrc) || !zip.write(piece)) return false;
    errno = 0;
    // The flush brings buffered writes into the file, and the seek is what C requires between
    // writing a stream and reading it.
    if (std::fflush(spool) != 0 || std::fseek(spool, long(offset), SEEK_SET) != 0) {
        if (spool_errno) *spool_errno = errno ? errno : EIO;
        return false;
    }
    std::vector<char> buf(std::size_t(1) << 20);
    unsigned long long left = length;
    while (left > 0) {
        const std::size_t want = std::size_t(std::min<unsigned long long>(buf.size(), left));
        const std::size_t got = std::fread(buf.data(), 1, want, spool);
        if (got > 0 && !zip.write(buf.data(), got)) return false;
        // With a length of ~0 this never reaches zero in practice, and the short read at the end
        // of the file ends the loop.
        left -= got;
        if (got < want) {
            // The end of a spool read to its end; anything else is a short read.
            if (std::ferror(spool) || length != ~0ull) {
                if (spool_errno) *spool_errno = errno ? errno : EIO;
                return false;
            }
            break;
        }
    }
    return end_part(zip, head.size(), headCrc, size, crc, tail);
}

bool end_part(ZipPackage& zip, unsigned long long head_size, unsigned long head_crc, unsigned long long size,
              unsigned long crc, std::string_view tail) {
    std::string piece;
    unsigned long tailCrc = 0;
    if (!PartDeflater::deflate_piece(tail, piece, tailCrc) || !zip.write(piece) ||
        !zip.write(reinterpret_cast<const char*>(kLastBlock), sizeof kLastBlock))
        return false;
    // crc32_combine gives the CRC of two joined runs from their CRCs and the length of the second,
    // so the order must be head, body, tail.
    unsigned long all = crc32_combine(head_crc, crc, z_off_t(size));
    all = crc32_combine(all, tailCrc, z_off_t(tail.size()));
    return zip.end_deflated(head_size + size + tail.size(), all);
}

// On success out is exactly room bytes long, so what already follows the reserved space stays
// where it is. A head that is too big, or a gap the blocks cannot fill, gives false.
bool head_in_room(std::string_view head, std::size_t room, std::string& out, unsigned long& crc) {
    if (!PartDeflater::deflate_piece(head, out, crc) || out.size() > room) return false;
    // Empty blocks, each ending on a byte boundary: a stored one (5 bytes), or an empty block
    // of fixed codes followed by a stored one (6 bytes). Any padding of 20 bytes or more is
    // made of them, and so are some shorter ones.
    static constexpr unsigned char kStored[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
    static constexpr unsigned char kFixedStored[6] = {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    const std::size_t pad = room - out.size();
    // Six leaves 1 when divided by 5, so the number of sixes needed is pad % 5. A pad of 23 takes
    // three sixes and one five; a pad of 7 would need two sixes, which is 12, and fails.
    for (std::size_t sixes = 0; sixes < 5 && sixes * 6 <= pad; ++sixes) {
        if ((pad - sixes * 6) % 5 != 0) continue;
        for (std::size_t i = 0; i < sixes; ++i) out.append(reinterpret_cast<const char*>(kFixedStored), 6);
        for (std::size_t i = 0; i < (pad - sixes * 6) / 5; ++i) out.append(reinterpret_cast<const char*>(kStored), 5);
        return true;
    }
    return false;
}

// Queues the filled buffer and gives back another to fill, blocking while the allowed number are
// in use, which bounds the memory. If it fails after queueing, buf is left empty.
bool PartDeflater::hand_over(std::unique_ptr<char[]>& buf, std::size_t& cap, std::size_t len) {
    std::unique_lock<std::mutex> hold(lock_);
    if (failed_) return false;
    // One chunk in flight per thread and one more, besides the one being filled.
    const std::size_t limit = std::size_t(max_threads_) + 1;
    auto job = std::make_unique<Job>();
    job->in = std::move(buf);
    job->cap = cap;
    job->len = len;
    // Each chunk gets the 32 KiB before it as dictionary, so matches reach across the border
    // although chunks are deflated separately. With a transform, the raw bytes are not what a
    // reader will have inflated, so they cannot serve.
    if (!transform_) {
        job->dictionary = tail_;
        if (len >= kWindow) {
            tail_.assign(job->in.get() + len - kWindow, kWindow);
        } else {
            tail_.append(job->in.get(), len);
            if (tail_.size() > kWindow) tail_.erase(0, tail_.size() - kWindow);
        }
    }
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::exception& e) {  // no more threads: the ones there are do the work
            if (threads_.empty())
                return fail_locked(std::string("starting a thread to deflate: ") + e.what());
            max_threads_ = unsigned(threads_.size());
        }
    }
    changed_.notify_all();
    changed_.wait(hold, [&] { return !spare_.empty() || buffers_ < limit || failed_; });
    if (failed_) return false;
    if (!spare_.empty()) {
        std::unique_ptr<Job> spare = std::move(spare_.back());
        spare_.pop_back();
        buf = std::move(spare->in);
        cap = spare->cap;
        return true;
    }
    ++buffers_;
    hold.unlock();
    buf.reset(new char[kChunk]);
    cap = kChunk;
    return true;
}

bool PartDeflater::end() {
    std::unique_lock<std::mutex> hold(lock_);
    // A chunk leaves the queue before it is written, so an empty queue alone would not mean that
    // the last one is out.
    changed_.wait(hold, [&] { return (jobs_.empty() && !writing_) || failed_; });
    if (failed_) return false;
    if (!zip_.write(reinterpret_cast<const char*>(kLastBlock), sizeof kLastBlock) ||
        !zip_.end_deflated(part_size_, crc_))
        return fail_locked({});
    return true;
}

// Runs without the lock, on a job its worker has taken. The worker's stream is set up once and
// reset for each later job.
bool PartDeflater::deflate_job(Job& job, void* opaque) {
    Stream& s = *static_cast<Stream*>(opaque);
    if (!s.ready) {
        if (deflateInit2(&s.z, kSavedCompressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        s.ready = true;
    } else if (deflateReset(&s.z) != Z_OK) {
        return false;
    }
    if (!job.dictionary.empty() &&
        deflateSetDictionary(&s.z, reinterpret_cast<const Bytef*>(job.dictionary.data()),
                             uInt(job.dictionary.size())) != Z_OK)
        return false;
    const char* in = job.in.get();
    std::size_t len = job.len;
    if (transform_) {
        len = transform_(in, len, job.content, job.content_cap);
        in = job.content.get();
    }
    // Size and CRC are taken after the transform, since they must match what a reader inflates.
    job.inflated = len;
    job.crc = crc32(0L, reinterpret_cast<const Bytef*>(in), uInt(len));
    job.out.resize(deflateBound(&s.z, uLong(len)) + 64);
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    s.z.avail_in = uInt(len);
    std::size_t produced = 0;
    for (;;) {
        s.z.next_out = job.out.data() + produced;
        s.z.avail_out = uInt(job.out.size() - produced);
        const int r = deflate(&s.z, Z_SYNC_FLUSH);
        produced = job.out.size() - s.z.avail_out;
        if (r != Z_OK && r != Z_BUF_ERROR) return false;
        if (s.z.avail_in == 0 && s.z.avail_out != 0) break;  // all in, flushed to a byte boundary
        job.out.resize(job.out.size() * 2);
    }
    job.out.resize(produced);
    return true;
}

// Writes the finished chunks at the front, in order, one writer at a time.
void PartDeflater::write_ready(std::unique_lock<std::mutex>& hold) {
    // If chunk 2 is done before chunk 1, nothing is written yet; the worker that finishes chunk 1
    // then writes both. A worker that finds writing_ set can leave, because the current writer
    // checks the front again after each chunk.
    while (!writing_ && !failed_ && !jobs_.empty() && jobs_.front()->done) {
        std::unique_ptr<Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        writing_ = true;
        hold.unlock();
        bool ok;
        int err = 0;
        if (spool_) {
            errno = 0;
            ok = std::fwrite(job->out.data(), 1, job->out.size(), spool_) == job->out.size();
            err = ok ? 0 : (errno ? errno : EIO);
        } else {
            ok = zip_.write(reinterpret_cast<const char*>(job->out.data()), job->out.size());
        }
        hold.lock();
        writing_ = false;
        if (!ok) {
            errno_ = err;
            fail_locked(err ? std::string("writing the spooled part: ") + std::strerror(err) : std::string());
            return;
        }
        crc_ = crc32_combine(crc_, job->crc, z_off_t(job->inflated));
        part_size_ += job->inflated;
        job->dictionary.clear();
        // The job is kept for its input buffer, which a waiting hand_over() takes back.
        spare_.push_back(std::move(job));
        changed_.notify_all();
    }
}

void PartDeflater::work() {
    Stream stream;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        Job* job = nullptr;
        ++idle_;
        changed_.wait(hold, [&] {
            if (ending_ || failed_) return true;
            for (auto& j : jobs_)
                if (!j->taken) return true;
            return false;
        });
        --idle_;
        if (ending_ || failed_) return;
        for (auto& j : jobs_)
            if (!j->taken) {
                // The pointer stays valid without the lock, because a job is removed from the
                // queue only once it is done.
                job = j.get();
                break;
            }
        job->taken = true;
        hold.unlock();
        bool ok = false;
        // An exception leaving a thread's function would end the program, so running out of memory
        // becomes an ordinary failure.
        try {
            ok = deflate_job(*job, &stream);
        } catch (const std::bad_alloc&) {}
        hold.lock();
        if (!ok) {
            fail_locked("deflating a part: out of memory");
            return;
        }
        job->done = true;
        write_ready(hold);
        changed_.notify_all();
    }
}

}  // namespace sheet::package
