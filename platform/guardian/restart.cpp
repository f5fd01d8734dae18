/*
 * Keeps the times of recent restarts, oldest first, and derives each pause from how many remain,
 * the new one included.
 */
#include "guardian/restart.h"

namespace guardian {

uint64_t RestartPolicy::pause_ms(unsigned n)
{
    if (n <= kFree)
        return 0;
    // The 4th restart waits 500 ms, the 7th 4000, the 8th the cap.
    unsigned doublings = n - kFree - 1;
    // 0.5 s * 2^4 is past the cap already; no shift can overflow.
    if (doublings >= 4)
        return kLongestPauseMs;
    uint64_t pause = kFirstPauseMs << doublings;
    return pause < kLongestPauseMs ? pause : kLongestPauseMs;
}

void RestartPolicy::forget_before(uint64_t now_ms)
{
    // Times must not run backwards: the unsigned difference would wrap and drop a fresh entry.
    while (!times_.empty() && now_ms - times_.front() >= kWindowMs)
        times_.pop_front();
}

uint64_t RestartPolicy::next(uint64_t now_ms)
{
    forget_before(now_ms);
    times_.push_back(now_ms);
    return pause_ms(static_cast<unsigned>(times_.size()));
}

unsigned RestartPolicy::recent(uint64_t now_ms)
{
    forget_before(now_ms);
    return static_cast<unsigned>(times_.size());
}

}  // namespace guardian
