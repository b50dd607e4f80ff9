#include "instance_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace game::detail {

LockResult AcquireInstanceLock(const char* windowClass, int* lockSocket) {
  if (*lockSocket >= 0) return LockResult::kAcquired;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') display = std::getenv("WAYLAND_DISPLAY");
  if (display == nullptr) display = "";

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: the name starts with a NUL byte and lives only as long as the socket.
  int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                             "game-window-class-%s-display-%s-uid-%u", windowClass, display,
                             static_cast<unsigned>(getuid()));
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path - 1) {
    LogFailure("single-instance lock", Reason::kBadArgument, "name too long");
    return LockResult::kFailed;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LogFailure("single-instance lock", Reason::kWindowFailed, std::strerror(errno));
    return LockResult::kFailed;
  }
  auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                     static_cast<std::size_t>(length));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    int error = errno;
    close(fd);
    if (error == EADDRINUSE) return LockResult::kHeldByAnother;
    LogFailure("single-instance lock", Reason::kWindowFailed, std::strerror(error));
    return LockResult::kFailed;
  }
  *lockSocket = fd;
  return LockResult::kAcquired;
}

void ReleaseInstanceLock(int* lockSocket) {
  if (*lockSocket < 0) return;
  close(*lockSocket);
  *lockSocket = -1;
}

}  // namespace game::detail
