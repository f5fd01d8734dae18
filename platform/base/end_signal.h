// The signal that asked the process to end, and the end it comes to.
//
// A process that catches SIGTERM, SIGINT or SIGHUP to clean up ends, once
// it has, as the signal's default action would have ended it: reset to
// the default action, unblocked and raised again.  Its parent (a shell,
// a screen-saver host, a session manager) then learns that the signal
// ended it, not that it ended of itself or failed.  The drivers and the
// guardian note the signal when they take it; the executable's entry point
// raises it at the very end, after exit's other handlers (the instance
// lock's file) have run.
#pragma once
#include <csignal>
#include <cstdio>

namespace base {

inline volatile std::sig_atomic_t g_ending_signal = 0;

// Safe in a signal handler.  The first signal noted is the one the
// process dies of.
inline void note_ending_signal(int sig)
{
    if (g_ending_signal == 0)
        g_ending_signal = sig;
}

// The process ends for another reason after all (its display is gone):
// its exit status says so, not the signal.
inline void forget_ending_signal()
{
    g_ending_signal = 0;
}

inline int ending_signal()
{
    return g_ending_signal;
}

// The signals a task takes as a quit.
inline sigset_t quit_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// A signal ignored when the process started stays ignored (nohup, or a
// shell's background job without job control, which ignores SIGINT).
inline bool ignored_from_start(int sig)
{
    struct sigaction old { };
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Ends the process by the noted signal, if one was noted; returns otherwise.
inline void die_of_ending_signal()
{
    int sig = g_ending_signal;
    if (sig == 0)
        return;
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

}  // namespace base
