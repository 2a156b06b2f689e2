#include "sheet/parallel.h"

#include <condition_variable>
#include <deque>

namespace sheet {

struct KeptBurst::Shared {
    std::mutex lock;
    std::condition_variable wake;   // a burst waits for helpers
    std::condition_variable left;   // a helper left a burst
    std::deque<KeptBurst*> bursts;  // those helpers may still join, oldest first
    std::size_t threads = 0;

    // The one set of the program, never destroyed: the threads sleep on its lock until the
    // program ends. As many threads as the machine has cores, less one for the owner.
    static Shared& get() {
        static Shared* const kept = start();
        return *kept;
    }

    static Shared* start() {
        Shared* st = new Shared;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 1; t < cores; ++t) {
            try {
                std::thread([st] { st->serve(); }).detach();
                ++st->threads;
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones there are do the work
            }
        }
        return st;
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return !bursts.empty(); });
            KeptBurst* b = bursts.front();
            if (++b->joined_ >= b->helpers_wanted_) unqueue(b);  // full
            ++b->inside_;
            hold.unlock();
            b->drain();
            hold.lock();
            if (--b->inside_ == 0) left.notify_all();
        }
    }

    // Under the lock.
    void unqueue(KeptBurst* b) {
        if (!b->queued_) return;
        b->queued_ = false;
        for (auto it = bursts.begin(); it != bursts.end(); ++it)
            if (*it == b) {
                bursts.erase(it);
                break;
            }
    }
};

KeptBurst::KeptBurst(std::size_t n, void (*work)(void*, std::size_t), void* state, unsigned max_helpers)
    : n_(n), work_(work), state_(state), helpers_wanted_(0) {
    if (n < 2 || max_helpers == 0) return;
    Shared& st = Shared::get();
    helpers_wanted_ = unsigned(std::min<std::size_t>({st.threads, n - 1, max_helpers}));
    if (helpers_wanted_ == 0) return;
    {
        std::lock_guard<std::mutex> hold(st.lock);
        st.bursts.push_back(this);
        queued_ = true;
    }
    st.wake.notify_all();
}

bool KeptBurst::run_one() {
    if (next_.load(std::memory_order_relaxed) >= n_) return false;
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= n_) return false;
    work_(state_, i);
    return true;
}

void KeptBurst::finish() {
    if (finished_) return;
    drain();
    finished_ = true;
    if (helpers_wanted_ == 0) return;
    // Every item is taken: no helper may join any more, and those inside finish theirs.
    Shared& st = Shared::get();
    std::unique_lock<std::mutex> hold(st.lock);
    st.unqueue(this);
    st.left.wait(hold, [this] { return inside_ == 0; });
}

}  // namespace sheet

namespace sheet {

ByteBudget::Grant& ByteBudget::Grant::operator=(Grant&& o) noexcept {
    if (this != &o) {
        release();
        budget_ = o.budget_;
        bytes_ = o.bytes_;
        o.budget_ = nullptr;
    }
    return *this;
}

void ByteBudget::Grant::release() noexcept {
    if (!budget_) return;
    budget_->give_back(bytes_);
    budget_ = nullptr;
}

ByteBudget::Grant ByteBudget::acquire(std::uint64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    changed_.wait(hold, [&] {
        return serving_ == ticket && (grants_ == 0 || (held_ <= total_ && bytes <= total_ - held_));
    });
    --waiting_;
    ++serving_;
    ++grants_;
    held_ += bytes;
    hold.unlock();
    changed_.notify_all();  // the next in line may fit beside this one
    return Grant(this, bytes);
}

void ByteBudget::give_back(std::uint64_t bytes) noexcept {
    {
        std::lock_guard<std::mutex> hold(lock_);
        held_ -= bytes;
        --grants_;
    }
    changed_.notify_all();
}

std::uint64_t ByteBudget::held() const {
    std::lock_guard<std::mutex> hold(lock_);
    return held_;
}

std::size_t ByteBudget::waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
}

}  // namespace sheet
