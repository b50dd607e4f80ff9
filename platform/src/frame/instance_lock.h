// The single-instance lock: one running copy per window class, display and user. An abstract
// UNIX socket, so the kernel frees it when its holder dies (a killed copy never blocks the next
// one), opened close-on-exec so that children do not inherit it.
#pragma once

namespace game::detail {

enum class LockResult { kAcquired, kHeldByAnother, kFailed };

// Takes the lock for windowClass on the display named by $DISPLAY (or $WAYLAND_DISPLAY) into
// *lockSocket (-1 while not held; kAcquired at once when it already holds the lock).
LockResult AcquireInstanceLock(const char* windowClass, int* lockSocket);
void ReleaseInstanceLock(int* lockSocket);  // no-op when not held

}  // namespace game::detail
