// The saver as a guardian's child.  The guardian holds the cover and the
// grabs; the saver draws into the guardian's window on the primary monitor
// and takes its input from the guardian over an inherited socket, with the
// raw X fields that the x11 driver translates as if the server had sent
// them.  It maps nothing and grabs nothing.
//
// When the program closes its saver window after the password check (and
// no quit of the platform is pending), the saver tells the guardian that
// it ended unlocked; any other end leaves the screen locked.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "guardian/protocol.h"

namespace display::x11 {
struct Mode;
}

namespace display::guarded {

// Called first thing by main: takes the guardian's variable out of the
// environment, so that nothing the program or its libraries start sees it.
// True when this process is a guardian's saver.  A variable that names no
// socket is reported on stderr and leaves the process unguarded.
bool take_descriptor();
bool active();
int descriptor();

// Waits for the settings the lock was started with, the guardian's first
// message; false, with `why` set, when they do not come.
bool wait_settings(guardian::Settings& settings, std::string& why);
// Waits for the guardian to name the window to draw in (its next message);
// false, with `why` set, when it does not.
bool wait_host(guardian::Message& host, std::string& why);
// Reads every message that waits and hands each to `on`.  False once the
// guardian has gone: there is no lock left to draw for.
bool pump(const std::function<void(const guardian::Message&)>& on);

// Sets the x11 driver up for the guardian: the window it names to draw
// in, the input it passes on.  False, with one line on stderr, when the
// guardian names no window.
bool configure(x11::Mode& mode);

// The first frame is on the screen: from now on the lock stands.
void shown();
// The saver ends unlocked: the guardian may release the screen.
void ended_unlocked();

}  // namespace display::guarded
