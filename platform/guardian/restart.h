// When the guardian starts its saver again after the saver ended without
// unlocking.  A saver that crashes now and then comes back at once; one
// that crashes over and over is not allowed to spin, but never waits so
// long that the face stays away for more than a few seconds.
#pragma once
#include <cstdint>
#include <deque>

namespace guardian {

class RestartPolicy {
public:
    static constexpr uint64_t kWindowMs = 60000;  // the sliding minute
    static constexpr unsigned kFree = 3;          // restarts in it that come at once
    static constexpr uint64_t kFirstPauseMs = 500;
    static constexpr uint64_t kLongestPauseMs = 5000;

    // The pause before the n-th restart of a minute: none for the first
    // three, then 0.5 s doubling each time, at most 5 s.
    static uint64_t pause_ms(unsigned n);

    // Records a restart decided at `now_ms` (a monotonic clock) and returns
    // how long to wait before it.
    uint64_t next(uint64_t now_ms);

    // Restarts recorded in the minute up to `now_ms`.
    unsigned recent(uint64_t now_ms);

private:
    void forget_before(uint64_t now_ms);
    std::deque<uint64_t> times_;
};

}  // namespace guardian
