#include "instance_lock.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "log.h"

namespace game::detail {
namespace {

bool SameHostName(const char* begin, std::size_t length, const char* name) {
  return name != nullptr && std::strlen(name) == length && strncasecmp(begin, name, length) == 0;
}

bool IsLocalHost(const char* begin, std::size_t length, const char* localHostName) {
  if (length == 0) return true;
  static constexpr const char* kLocalNames[] = {"unix", "localhost", "127.0.0.1", "::1"};
  for (const char* local : kLocalNames) {
    if (SameHostName(begin, length, local)) return true;
  }
  return localHostName != nullptr && localHostName[0] != '\0' &&
         SameHostName(begin, length, localHostName);
}

// The running program's file name (the last part of /proc/self/exe), so that different programs
// on the library hold different locks.
void ProgramName(char* out, std::size_t size) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const char* name = program_invocation_short_name;
  if (length > 0) {
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    name = slash != nullptr ? slash + 1 : path;
  }
  const std::size_t kept = strnlen(name, size - 1);  // cut: the lock's name has a limit
  std::memcpy(out, name, kept);
  out[kept] = '\0';
}

// Which X server answers on a local display now: its socket file's inode and change time. A
// server started later on the same number (the old one gone) makes a new socket, so a copy still
// holding the lock for the old server (winding down after losing it, or stuck) never refuses a
// copy on the new one. 0 when there is no such file (a remote or abstract-only display).
std::uint64_t LocalServerIdentity(const char* canonical) {
  unsigned long number = 0;
  if (std::sscanf(canonical, "local:%lu", &number) != 1) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%lu", number);
  struct stat info {};
  if (stat(path, &info) != 0) return 0;
  // FNV-1a over the three numbers.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const auto value :
       {static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_ctim.tv_sec),
        static_cast<std::uint64_t>(info.st_ctim.tv_nsec)}) {
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (value >> (byte * 8)) & 0xffU;
      hash *= 1099511628211ULL;
    }
  }
  return hash;
}

bool CopyText(const char* text, char* out, std::size_t size) {
  const std::size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

}  // namespace

bool CanonicalDisplayName(const char* text, const char* localHostName, char* out,
                          std::size_t size) {
  if (size == 0) return false;
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return CopyText(text, out, size);
  // The display number: digits, then at most ".screen" (digits).
  const char* cursor = colon + 1;
  unsigned long number = 0;
  std::size_t digits = 0;
  for (; *cursor >= '0' && *cursor <= '9' && digits < 9; ++cursor, ++digits) {
    number = number * 10 + static_cast<unsigned long>(*cursor - '0');
  }
  if (digits == 0) return CopyText(text, out, size);
  if (*cursor == '.') {
    ++cursor;
    if (*cursor < '0' || *cursor > '9') return CopyText(text, out, size);
    while (*cursor >= '0' && *cursor <= '9') ++cursor;
  }
  if (*cursor != '\0') return CopyText(text, out, size);

  const char* host = text;
  // "tcp/host" or "unix/host": the protocol only says how to reach the same display. A host that
  // starts with '/' is a socket path and is kept whole.
  const char* slash = std::strchr(text, '/');
  if (slash != nullptr && slash < colon && text[0] != '/') host = slash + 1;
  std::size_t hostLength = static_cast<std::size_t>(colon - host);
  if (hostLength >= 2 && host[0] == '[' && host[hostLength - 1] == ']') {
    ++host;  // a bracketed IPv6 address
    hostLength -= 2;
  }
  int written = 0;
  if (IsLocalHost(host, hostLength, localHostName)) {
    written = std::snprintf(out, size, "local:%lu", number);
  } else {
    if (hostLength >= size) return false;
    for (std::size_t i = 0; i < hostLength; ++i) {
      const char c = host[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    written = std::snprintf(out + hostLength, size - hostLength, ":%lu", number);
    if (written >= 0) written += static_cast<int>(hostLength);
  }
  return written >= 0 && static_cast<std::size_t>(written) < size;
}

LockResult AcquireInstanceLock(const char* windowClass, int* lockSocket) {
  if (*lockSocket >= 0) return LockResult::kAcquired;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') display = std::getenv("WAYLAND_DISPLAY");
  // No display named: there is none to share, and start-up fails for want of one.
  if (display == nullptr || display[0] == '\0') return LockResult::kAcquired;
  char hostName[256] = {};
  if (gethostname(hostName, sizeof hostName - 1) != 0) hostName[0] = '\0';
  char canonical[96];
  if (!CanonicalDisplayName(display, hostName, canonical, sizeof canonical)) {
    LogFailure("single-instance lock", Reason::kBadArgument, "display name too long");
    return LockResult::kFailed;
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: the name starts with a NUL byte and lives only as long as the socket.
  char program[41];
  ProgramName(program, sizeof program);
  int length =
      std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                    "game-%s-%s-display-%s-server-%016llx-uid-%u", windowClass, program, canonical,
                    static_cast<unsigned long long>(LocalServerIdentity(canonical)),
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
