#include "instance_lock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "single_instance.h"

namespace game::detail {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameHostName(const char* begin, std::size_t length, const char* name) {
  if (name == nullptr || std::strlen(name) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (Lower(begin[i]) != Lower(name[i])) return false;
  }
  return true;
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

// Which X server answers on a local display now: its socket file (its identity and change
// time). A server started later on the same number (the old one gone) makes a new socket, so a
// copy still holding the lock for the old server (winding down after losing it, or stuck) never
// refuses a copy on the new one. 0 when there is no such file (a remote or abstract-only display).
std::uint64_t LocalServerIdentity(const char* canonical) {
  unsigned long number = 0;
  if (std::sscanf(canonical, "local:%lu", &number) != 1) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%lu", number);
  return os::FileIdentity(path);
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
      out[i] = Lower(c);
    }
    written = std::snprintf(out + hostLength, size - hostLength, ":%lu", number);
    if (written >= 0) written += static_cast<int>(hostLength);
  }
  return written >= 0 && static_cast<std::size_t>(written) < size;
}

Status AcquireInstanceLock(const char* windowClass, int* lockSocket) {
  if (*lockSocket >= 0) return Success();
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') display = std::getenv("WAYLAND_DISPLAY");
  // No display named: there is none to share, and start-up fails for want of one.
  if (display == nullptr || display[0] == '\0') return Success();
  char hostName[256];
  os::HostName(hostName, sizeof hostName);
  char canonical[96];
  if (!CanonicalDisplayName(display, hostName, canonical, sizeof canonical)) {
    return Failure(Reason::kBadArgument, "display name too long");
  }
  // The program's file name, so that different programs on the library hold different locks.
  char program[41];
  os::ProgramName(program, sizeof program);
  char name[256];
  const int length = std::snprintf(
      name, sizeof name, "game-%s-%s-display-%s-server-%016llx-uid-%u", windowClass, program,
      canonical, static_cast<unsigned long long>(LocalServerIdentity(canonical)), os::UserNumber());
  const char* cause = "";
  const os::NameHold hold = length < 0 || static_cast<std::size_t>(length) >= sizeof name
                                ? os::NameHold::kNameTooLong
                                : os::HoldProcessName(name, lockSocket, &cause);
  switch (hold) {
    case os::NameHold::kHeld:
      return Success();
    case os::NameHold::kHeldByAnother:
      return Failure(Reason::kAlreadyRunning);
    case os::NameHold::kNameTooLong:
      return Failure(Reason::kBadArgument, "name too long");
    case os::NameHold::kFailed:
      break;
  }
  return Failure(Reason::kWindowFailed, cause);
}

void ReleaseInstanceLock(int* lockSocket) { os::ReleaseProcessName(lockSocket); }

}  // namespace game::detail
