#include "sheet/parallel.h"

#include <condition_variable>
#include <deque>

namespace sheet {

struct KeptThreads::Burst {
    std::size_t n = 0;
    void (*work)(void*, std::size_t) = nullptr;
    void* state = nullptr;
    std::atomic<std::size_t> next{0};
    unsigned helpers_wanted = 0;  // kept threads that may join
    unsigned joined = 0;          // kept threads that did join (under the lock)
    unsigned inside = 0;          // kept threads working on it now (under the lock)

    // Takes items until none is left.
    void drain() {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            work(state, i);
        }
    }
};

struct KeptThreads::State {
    std::mutex lock;
    std::condition_variable wake;  // a burst waits for helpers
    std::condition_variable left;  // a helper left a burst
    std::deque<Burst*> bursts;     // those helpers may still join, oldest first
    std::size_t threads = 0;
};

KeptThreads& KeptThreads::shared() {
    // Never destroyed: the threads sleep on its lock until the program ends.
    static KeptThreads* const kept = new KeptThreads;
    return *kept;
}

KeptThreads::KeptThreads() : state_(new State) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    State* st = state_;
    for (unsigned t = 1; t < cores; ++t) {
        try {
            std::thread([st] {
                std::unique_lock<std::mutex> hold(st->lock);
                for (;;) {
                    st->wake.wait(hold, [st] { return !st->bursts.empty(); });
                    Burst* b = st->bursts.front();
                    if (++b->joined >= b->helpers_wanted) st->bursts.pop_front();  // full
                    ++b->inside;
                    hold.unlock();
                    b->drain();
                    hold.lock();
                    if (--b->inside == 0) st->left.notify_all();
                }
            }).detach();
            ++st->threads;
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones there are do the work
        }
    }
}

void KeptThreads::for_each(std::size_t n, void (*work)(void*, std::size_t), void* state,
                           unsigned max_threads) {
    Burst b;
    b.n = n;
    b.work = work;
    b.state = state;
    State* st = state_;
    const std::size_t helpers =
        std::min<std::size_t>({st->threads, n ? n - 1 : 0, max_threads ? max_threads - 1 : 0});
    if (helpers > 0) {
        b.helpers_wanted = unsigned(helpers);
        {
            std::lock_guard<std::mutex> hold(st->lock);
            st->bursts.push_back(&b);
        }
        st->wake.notify_all();
    }
    b.drain();
    if (helpers == 0) return;
    // Every item is taken: no helper may join any more, and those inside finish theirs.
    std::unique_lock<std::mutex> hold(st->lock);
    for (auto it = st->bursts.begin(); it != st->bursts.end(); ++it)
        if (*it == &b) {
            st->bursts.erase(it);
            break;
        }
    st->left.wait(hold, [&] { return b.inside == 0; });
}

}  // namespace sheet
