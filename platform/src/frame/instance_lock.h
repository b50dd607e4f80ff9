// The single-instance lock: one running copy per window class, program (its file name), display
// and user. An abstract UNIX socket, so the kernel frees it when its holder dies (a killed copy
// never blocks the next one), opened close-on-exec so that children do not inherit it. On a
// local X display the lock also names the server now answering there, so a lock held for a
// server that has gone never refuses a copy on a new server that took its number.
#pragma once

#include <cstddef>

#include "status.h"

namespace game::detail {

// The X display named by text ("[protocol/][host]:number[.screen]") as "host:number", so that
// every spelling of one display gives one lock: the screen is dropped, the protocol too, and a
// host that is this machine (empty, "unix", "localhost", a loopback address or localHostName,
// letter case ignored) is written "local". Text that is not an X display name is kept as it is
// (a Wayland socket name, say). false when out is too small.
bool CanonicalDisplayName(const char* text, const char* localHostName, char* out, std::size_t size);

// Takes the lock for windowClass and this program on the display named by $DISPLAY (or
// $WAYLAND_DISPLAY), in its canonical form, into *lockSocket (-1 while not held; success at once
// when it already holds the lock, or, with no socket, when no display is named).
// kAlreadyRunning when another copy holds it; kBadArgument (a name too long) or kWindowFailed
// (the system's text) when it cannot be taken.
Status AcquireInstanceLock(const char* windowClass, int* lockSocket);
void ReleaseInstanceLock(int* lockSocket);  // no-op when not held

}  // namespace game::detail
