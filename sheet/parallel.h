// Work on many independent workbooks at once: the machine's cores each take the next item
// until none is left. Results go wherever work(i) puts them (index i), so the caller keeps
// its own order whatever order the items finish in.
//
// Long work may also run while another thread watches it: a WorkControl tells the watcher how
// many items are done of how many, and lets it ask the work to stop.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace sheet {

// Thrown by work that was asked to stop before it was done. Deliberately no std::exception:
// code that reports failures to the user lets it pass, as a stop is nobody's failure.
struct WorkStopped {};

// Shared between the thread doing a long piece of work and the one watching it. Every member
// may be used from any thread.
class WorkControl {
public:
    void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    void throw_if_stopped() const {
        if (stop_requested()) throw WorkStopped{};
    }
    // Items of the work (0 while unknown) and items done so far.
    void set_total(std::size_t n) noexcept { total_.store(n, std::memory_order_relaxed); }
    void add_done(std::size_t k = 1) noexcept { done_.fetch_add(k, std::memory_order_relaxed); }
    void set_done(std::size_t k) noexcept { done_.store(k, std::memory_order_relaxed); }
    std::size_t total() const noexcept { return total_.load(std::memory_order_relaxed); }
    std::size_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
    // A fresh start: no stop asked for, nothing counted.
    void reset() noexcept {
        stop_.store(false, std::memory_order_relaxed);
        total_.store(0, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> total_{0};
    std::atomic<std::size_t> done_{0};
};

// How many threads for_each_index uses for n items.
inline std::size_t worker_count(std::size_t n, unsigned max_threads = 8) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>({n, cores, std::max(1u, max_threads)});
}

// Calls work(i) for every i in [0, n), on up to max_threads threads (the calling thread is one
// of them); work(i, worker) also gets the number of the thread, below worker_count(n), for
// state a thread keeps from item to item. If a call throws, no new item is started and the
// first exception is rethrown here once every thread has stopped.
//
// With a control, every finished item is counted in it (add_done), and once a stop is asked
// for no new item is started: the call then throws WorkStopped when the threads have stopped
// (rather than any failure of an item, as the caller no longer waits for an answer).
template <class Work>
void for_each_index(std::size_t n, Work&& work, WorkControl* control, unsigned max_threads = 8) {
    if (n == 0) {
        if (control) control->throw_if_stopped();
        return;
    }
    const std::size_t threads = worker_count(n, max_threads);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](std::size_t worker) {
        for (;;) {
            if (control && control->stop_requested()) return;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t>) work(i, worker);
                else work(i);
                if (control) control->add_done();
            } catch (...) {
                std::lock_guard<std::mutex> hold(failure_lock);
                if (!failure) failure = std::current_exception();
                next.store(n, std::memory_order_relaxed);
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones there are do the work
        }
    }
    run(0);
    for (std::thread& h : helpers) h.join();
    if (control) control->throw_if_stopped();
    if (failure) std::rethrow_exception(failure);
}

template <class Work>
void for_each_index(std::size_t n, Work&& work, unsigned max_threads = 8) {
    for_each_index(n, std::forward<Work>(work), static_cast<WorkControl*>(nullptr), max_threads);
}

}  // namespace sheet

namespace sheet {

// Threads kept for short bursts of work that must start at once: decrypting a workbook
// stream is a few milliseconds spread over a dozen threads, and starting a dozen threads
// takes a good part of that. The threads are started on first use and kept, asleep, until the
// program ends; they are never stopped, as one may be inside a burst when the program quits.
//
// A burst is a KeptBurst: its items i in [0, n) are taken in order, each once, by the kept
// threads that are free and by the thread that owns the burst whenever it helps (run_one,
// finish). The owner's own thread thus always moves its burst on, however busy the kept
// threads are with other bursts. Items may wait for items taken before them, never after.
class KeptBurst {
public:
    // Starts the burst: up to max_helpers kept threads may join it. work must not throw.
    KeptBurst(std::size_t n, void (*work)(void* state, std::size_t i), void* state, unsigned max_helpers);
    ~KeptBurst() { finish(); }
    KeptBurst(const KeptBurst&) = delete;
    KeptBurst& operator=(const KeptBurst&) = delete;

    // Runs the next item here; false when every item is taken.
    bool run_one();
    // Runs what is left here, then waits until every item has returned.
    void finish();

private:
    struct Shared;  // the kept threads' side (a member: it reaches the state below)
    void drain() {
        while (run_one()) {}
    }
    std::size_t n_;
    void (*work_)(void*, std::size_t);
    void* state_;
    std::atomic<std::size_t> next_{0};
    unsigned helpers_wanted_;  // kept threads that may join
    unsigned joined_ = 0;      // kept threads that did join (under the kept threads' lock)
    unsigned inside_ = 0;      // kept threads working on it now (under the lock)
    bool queued_ = false;      // helpers may still join (under the lock)
    bool finished_ = false;
};

// Calls work(i) for every i in [0, n) on the calling thread and up to max_threads - 1 kept
// threads; returns when every call has returned. work must not throw.
template <class Work>
void for_each_on_kept_threads(std::size_t n, Work& work, unsigned max_threads) {
    KeptBurst burst(
        n, [](void* w, std::size_t i) { (*static_cast<Work*>(w))(i); }, &work,
        max_threads > 1 ? max_threads - 1 : 0);
    burst.finish();
}

}  // namespace sheet

namespace sheet {

// A budget of bytes for work that holds big buffers side by side (workbooks read into memory
// whole on several threads): each piece of work is granted the bytes it will hold before it
// takes them, and waits while the grants held leave too little of the budget for it. Requests
// are served in the order they come, so that a big one is never passed over for ever by small
// ones; and one is always served when no grant is held, however big, so that a request never
// waits for ever and nothing is refused for the budget alone. A thread that holds a grant must
// not ask the same budget for another (it could wait for itself).
class ByteBudget {
public:
    explicit ByteBudget(std::uint64_t total) noexcept : total_(total) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Bytes granted, given back when the grant ends.
    class Grant {
    public:
        Grant() = default;
        Grant(Grant&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
        Grant& operator=(Grant&& o) noexcept;
        ~Grant() { release(); }
        void release() noexcept;
        std::uint64_t bytes() const noexcept { return budget_ ? bytes_ : 0; }

    private:
        friend class ByteBudget;
        Grant(ByteBudget* b, std::uint64_t bytes) noexcept : budget_(b), bytes_(bytes) {}
        ByteBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits for the turn of this request and for room for it, then grants it.
    Grant acquire(std::uint64_t bytes);

    std::uint64_t total() const noexcept { return total_; }
    std::uint64_t held() const;   // bytes granted and not given back
    std::size_t waiting() const;  // requests waiting for their turn or for room

private:
    void give_back(std::uint64_t bytes) noexcept;
    const std::uint64_t total_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::size_t grants_ = 0;
    std::uint64_t next_ticket_ = 0;  // the number the next request draws
    std::uint64_t serving_ = 0;      // the number whose turn it is
    std::size_t waiting_ = 0;
};

}  // namespace sheet
