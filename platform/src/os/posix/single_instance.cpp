/*
 * Supplies the facts an instance name is made from, and holds that name by binding an abstract
 * UNIX socket. The bind alone is the lock: nothing listens or connects, and closing the descriptor
 * frees the name.
 */
#include "single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace game::os {

// Zero-filling and passing size - 1 keep the text terminated even when gethostname cuts a long
// name.
void HostName(char* out, std::size_t size) {
  if (size == 0) return;
  std::memset(out, 0, size);
  if (gethostname(out, size - 1) != 0) out[0] = '\0';
}

void ProgramName(char* out, std::size_t size) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // The fallback when /proc cannot be read; otherwise the part of the link after the last slash is
  // used.
  const char* name = program_invocation_short_name;
  if (length > 0) {
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    name = slash != nullptr ? slash + 1 : path;
  }
  const std::size_t kept = strnlen(name, size - 1);
  std::memcpy(out, name, kept);
  out[kept] = '\0';
}

unsigned UserNumber() { return static_cast<unsigned>(getuid()); }

std::uint64_t FileIdentity(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return 0;
  // FNV-1a over the inode and the change time.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const auto value :
       {static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_ctim.tv_sec),
        static_cast<std::uint64_t>(info.st_ctim.tv_nsec)}) {
    // Feeds all eight bytes of each value, lowest first.
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (value >> (byte * 8)) & 0xffU;
      hash *= 1099511628211ULL;
    }
  }
  return hash;
}

// Sets *handle only on kHeld and *cause only on kFailed.
NameHold HoldProcessName(const char* name, int* handle, const char** cause) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: the name starts with a NUL byte and lives only as long as the socket.
  const std::size_t length = std::strlen(name);
  // One byte goes to the leading NUL. With Linux's 108-byte sun_path, the longest name accepted is
  // 106 bytes.
  if (length >= sizeof address.sun_path - 1) return NameHold::kNameTooLong;
  std::memcpy(address.sun_path + 1, name, length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *cause = std::strerror(errno);
    return NameHold::kFailed;
  }
  // The length is part of an abstract name, so trailing zero bytes must not be counted: "game"
  // gives 2 + 1 + 4 = 7.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    // Saved first because close may change errno.
    const int error = errno;
    close(fd);
    if (error == EADDRINUSE) return NameHold::kHeldByAnother;
    *cause = std::strerror(error);
    return NameHold::kFailed;
  }
  *handle = fd;
  return NameHold::kHeld;
}

void ReleaseProcessName(int* handle) {
  if (*handle < 0) return;
  close(*handle);
  *handle = -1;
}

}  // namespace game::os
