// A ring of N slots passed in turn from one thread that fills them to another that takes
// them: the filler works at most N slots ahead of the taker. The slots themselves (buffers,
// batches) belong to the user, indexed 0, 1, ..., N-1, 0, ...; this class only tells each
// side when its next slot is ready. Either side may stop the exchange: the other side's
// waits then return false at once, so neither ever waits for a thread that has given up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sheet::xlsx {

template <std::size_t N>
class Handoff {
public:
    static constexpr std::size_t slots = N;

    // Filler: waits until its next slot is free. False once the exchange has stopped.
    bool wait_free() {
        std::unique_lock<std::mutex> lock(m_);
        freed_.wait(lock, [&] { return stopped_ || used_ < N; });
        return !stopped_;
    }
    // Filler: the slot is filled; the taker may have it.
    void fill() {
        {
            std::lock_guard<std::mutex> lock(m_);
            ++used_;
        }
        filled_.notify_one();
    }
    // Taker: waits until its next slot is filled. False once the exchange has stopped.
    bool wait_filled() {
        std::unique_lock<std::mutex> lock(m_);
        filled_.wait(lock, [&] { return stopped_ || used_ > 0; });
        return !stopped_;
    }
    // Taker: done with the slot; the filler may use it again.
    void take() {
        {
            std::lock_guard<std::mutex> lock(m_);
            --used_;
        }
        freed_.notify_one();
    }
    // Either side: no more slots change hands.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopped_ = true;
        }
        freed_.notify_all();
        filled_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable filled_, freed_;
    std::size_t used_ = 0;  // slots filled and not yet given back (the one being worked on included)
    bool stopped_ = false;
};

}  // namespace sheet::xlsx
