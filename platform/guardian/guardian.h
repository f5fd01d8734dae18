// The guardian: what `quendrik /s` becomes when the screen is to be
// covered on an X display, or locked on a Wayland session.  It holds the
// cover and the grabs (or the compositor's session lock and its surfaces)
// and the instance lock, and runs the saver as its child, which draws into
// the cover (or the guardian's buffers) and takes its input from the
// guardian.  The lock ends only when the saver says it
// was unlocked, or when the guardian is told to end it (SIGTERM, SIGINT);
// a saver that dies any other way is started again under the same cover.
#pragma once
#include <functional>
#include <string>

#include "guardian/protocol.h"

namespace guardian {

// What run() returns when there is nothing it can guard here (no display
// to connect to, or an unprotected saver on a Wayland session without X):
// the caller starts the saver as it would without a guardian, and that run
// says what is wrong.
constexpr int kNotGuarding = -1;

struct Options {
    // The saver's command line, given to the child unchanged.
    int argc = 0;
    char** argv = nullptr;
    // Claims the instance lock for the display, once connected (the lock
    // is the guardian's for the whole lock).  False when a saver runs on
    // it already; it has said so, and the guardian ends with 0.
    std::function<bool()> claim_instance;
    // Called once every output is covered (and for a lock, held).
    std::function<void()> on_covered;
    // The protection flag and the stored password, read when the lock
    // starts; every saver child is handed them, and answers with them
    // whenever its settings file cannot be read.
    Settings settings;
};

// Holds the screen until the lock ends, and returns the exit status.  With
// QUENDRIK_DETACH=1 the guardian runs on in a process of its own and this
// returns 0 as soon as the screen is covered (and locked), or the
// guardian's status when it ends before that.
//
// The lock's exit status.  An end that a signal asked for (SIGTERM,
// SIGINT), or a saver's end by a signal without protection, is noted in
// base/end_signal.h, and the caller dies of that signal once it has
// cleaned up.
int run(const Options& opts);

// The descriptor XSS_SLEEP_LOCK_FD names (a host's hold on suspend until
// the screen is covered), or -1 when it is unset or names none.
int sleep_lock_descriptor();

// Makes this process one that no other process of the user can read (not
// dumpable) and that writes no core: the guardian and its saver both hold
// what is typed at the prompt.
void keep_secrets();

// How a child's wait status reads in the guardian's messages, e.g.
// "killed by signal 11 (Segmentation fault)" or "ended with status 3".
std::string describe_status(int wait_status);
// The exit status that passes a child's wait status on: its exit status,
// or 128 plus the number of the signal that killed it.
int exit_status_of(int wait_status);

}  // namespace guardian
