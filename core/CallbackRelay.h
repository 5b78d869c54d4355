// A plane rendered beside others, off the host's thread, must not call the
// host: its stop checks read a flag that the host's thread sets, and its
// progress is kept for the host's thread to report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

struct CallbackRelay {
    std::atomic<bool> stop{false};
    std::atomic<int32_t> done{-1};  // the plane's latest progress value, -1 before the first
    // Woken when the progress moves, so that the host's thread reports it
    // as soon as a render on its own thread would.
    std::condition_variable* moved = nullptr;
};

// The relay of the calling thread; null on the host's thread and on the
// helpers of a render that has the host's thread beside it.
CallbackRelay* CurrentCallbackRelay();
void SetCurrentCallbackRelay(CallbackRelay* relay);

// Keeps the largest value: a plane's progress never goes back.
inline void RelayProgress(CallbackRelay* relay, int32_t done) {
    int32_t seen = relay->done.load();
    while (done > seen) {
        if (relay->done.compare_exchange_weak(seen, done)) {
            if (relay->moved != nullptr) relay->moved->notify_all();
            return;
        }
    }
}
