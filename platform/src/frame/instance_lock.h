// The single-instance lock: one running copy per window class, display and user. An abstract
// UNIX socket, so the kernel frees it when its holder dies (a killed copy never blocks the next
// one), opened close-on-exec so that children do not inherit it.
#pragma once

namespace game::detail {

enum class LockResult { kAcquired, kHeldByAnother, kFailed };

// Takes the lock for windowClass on the display named by $DISPLAY (or $WAYLAND_DISPLAY).
LockResult AcquireInstanceLock(const char* windowClass);
void ReleaseInstanceLock();  // no-op when not held

}  // namespace game::detail
