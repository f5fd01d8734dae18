// What holds the screen while the guardian's lock lasts: the covers and
// grabs of an X display (x_screen.cpp), or a Wayland compositor's session
// lock and its surfaces (wayland_lock.cpp).  The lock's policy
// (guardian.cpp: the saver child, its restarts and their pauses, the
// watchdog, the settings it is handed, the verdict, the signals) is the
// same over both; a screen speaks to the saver only through the Keeper the
// policy gives it.
#pragma once
#include <cstdint>
#include <memory>

#include "guardian/protocol.h"

namespace guardian {

// What a screen asks of the lock's policy.
class Keeper {
public:
    virtual ~Keeper() = default;
    // Tells the saver that runs, if one runs (a descriptor may ride along:
    // it stays the caller's).
    virtual void tell(const Message& m, int fd = -1) = 0;
    virtual bool saver_runs() const = 0;
    // Ends the saver at once: the screen it drew on is gone.
    virtual void end_saver() = 0;
    // The saver's screen was made anew under it: its end that follows is
    // no crash, and the next saver fits the new one.
    virtual void screen_changed() = 0;
    // Starts a saver when none runs or waits to (the screen is back).
    virtual void start_saver(const char* cause) = 0;
    // Every output is covered, and locked where the lock is asked for: a
    // host that waits for that may go on.
    virtual void covered() = 0;
};

class Screen {
public:
    virtual ~Screen() = default;
    enum class Found : uint8_t {
        Here,       // connected: the lock is held here
        Elsewhere,  // nothing to hold here: the saver runs as it would alone
        Refused,    // no lock can be had here; it has said why in one line
    };
    virtual Found open(bool protecting) = 0;
    // Covers (and for a lock, holds) the screen once the first saver has
    // been started; false when it cannot, having said why.
    virtual bool take(bool protecting) = 0;
    // What a new saver is told after the settings: where to draw.
    virtual void greet() = 0;
    // The saver has ended: nothing of it may stay shown.
    virtual void saver_gone() = 0;
    // A message of the saver's that is the screen's (what it drew).
    virtual void heard(const Message& m) = 0;

    virtual int fd() const = 0;
    // Events wait that need no poll.
    virtual bool pending() const = 0;
    // When due() next has something to do (monotonic ms).
    virtual uint64_t wake() const = 0;
    // False when the display has gone for good (it has said so).
    virtual bool due(uint64_t now) = 0;
    virtual bool take_events() = 0;
    // Asked when something ends that the display's loss would also end.
    virtual bool lives() = 0;
    // The connection is lost and being tried again: no saver runs.
    virtual bool offline() const = 0;
    // Gives the screen back: the lock is over (or never began).
    virtual void release() = 0;
};

std::unique_ptr<Screen> make_x_screen(Keeper& keeper);
// The Wayland session's lock, for a protected saver on a compositor;
// null when the session is none (WAYLAND_DISPLAY unset, or another
// display driver asked for).
std::unique_ptr<Screen> make_wayland_lock(Keeper& keeper);

}  // namespace guardian
