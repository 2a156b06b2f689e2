// Work on many independent workbooks at once: the machine's cores each take the next item
// until none is left. Results go wherever work(i) puts them (index i), so the caller keeps
// its own order whatever order the items finish in.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace sheet {

// How many threads for_each_index uses for n items.
inline std::size_t worker_count(std::size_t n, unsigned max_threads = 8) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>({n, cores, std::max(1u, max_threads)});
}

// Calls work(i) for every i in [0, n), on up to max_threads threads (the calling thread is one
// of them); work(i, worker) also gets the number of the thread, below worker_count(n), for
// state a thread keeps from item to item. If a call throws, no new item is started and the
// first exception is rethrown here once every thread has stopped.
template <class Work>
void for_each_index(std::size_t n, Work&& work, unsigned max_threads = 8) {
    if (n == 0) return;
    const std::size_t threads = worker_count(n, max_threads);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](std::size_t worker) {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                if constexpr (std::is_invocable_v<Work&, std::size_t, std::size_t>)
                    work(i, worker);
                else
                    work(i);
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
    if (failure) std::rethrow_exception(failure);
}

}  // namespace sheet
