#include "log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace game::detail {
namespace {

constexpr const char* kLogFileName = "Log.txt";
constexpr int kOnceCapacity = 64;
constexpr std::size_t kLineCapacity = 2048;  // longer lines (validation messages) go unbuffered

struct OnceEntry {
  const char* subject;
  Reason reason;
};

struct HeldLine {
  char text[kHeldLogLineLength + 1];
};

// The log's whole state. The validation layer may call back from driver threads, so every write
// takes the lock.
struct LogState {
  std::mutex mutex;
  int fd = -1;
  bool openedOnce = false;
  bool refused = false;                // Log.txt was refused once: say so once, then write nothing
  bool standardErrorOnly = false;      // LogToStandardErrorOnly
  Reason lastFailure = Reason::kNone;  // what LastFailure() reports
  OnceEntry once[kOnceCapacity] = {};
  int onceCount = 0;
  char line[kLineCapacity] = {};  // the line being written
  std::uint64_t linesWritten = 0;
  HeldLine held[kHeldLogLines] = {};  // line n is held[n % kHeldLogLines]
};

LogState g_log;

// Another run writing the same Log.txt holds a shared lock on it: the log is then appended to,
// never truncated under it. The exclusive lock is held only from the open to the truncation, so
// the shared one is waited for a little at most (and never for ever: a stranger's lock is not
// waited out).
void ShareLogFile(int fd, bool reopen) {
  if (!reopen && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (ftruncate(fd, 0) != 0) {
      // Appending is what is left.
    }
  }
  constexpr int kTries = 50;
  for (int i = 0; i < kTries; ++i) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    const timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
}

// Opens Log.txt for the process. A symbolic link in its place could make the run overwrite a
// file elsewhere, and a FIFO would block the open or every line, so only a regular file (made
// here, or already there) is written; anything else is refused with one message on stderr.
// Close-on-exec, so a child the program starts does not inherit the log.
int OpenLogFile(bool reopen) {
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = open(kLogFileName, flags, 0644);
  if (fd < 0) {
    const int error = errno;
    std::fprintf(stderr, "%s: the log is not written (%s)\n", kLogFileName,
                 error == ELOOP ? "it is a symbolic link" : std::strerror(error));
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    std::fprintf(stderr, "%s: the log is not written (not a regular file)\n", kLogFileName);
    return -1;
  }
  // Regular files never block; the flag only kept the open of a FIFO from waiting for a reader.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ShareLogFile(fd, reopen);
  return fd;
}

int File() {
  if (g_log.fd < 0 && !g_log.refused && !g_log.standardErrorOnly) {
    g_log.fd = OpenLogFile(g_log.openedOnce);
    g_log.openedOnce = true;
    g_log.refused = g_log.fd < 0;
  }
  return g_log.fd;
}

// One write for the whole line, so that lines of runs sharing the file never mix.
void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a full disk or a size limit: the line is lost, the run goes on
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void Hold(const char* text, std::size_t length) {
  HeldLine& held = g_log.held[g_log.linesWritten % kHeldLogLines];
  if (length > kHeldLogLineLength) length = kHeldLogLineLength;
  std::memcpy(held.text, text, length);
  held.text[length] = '\0';
  ++g_log.linesWritten;
}

// Formats the line once; writes it to the log (or, refused by LogToStandardErrorOnly, to
// standard error) and to also, and holds it.
void WriteLine(std::FILE* also, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(g_log.line, kLineCapacity - 1, format, copy);
  va_end(copy);
  if (length < 0) return;
  const bool whole = static_cast<std::size_t>(length) < kLineCapacity - 1;
  const std::size_t kept = whole ? static_cast<std::size_t>(length) : kLineCapacity - 2;
  Hold(g_log.line, kept);
  std::FILE* console = g_log.standardErrorOnly ? stderr : also;
  const int fd = File();
  if (whole) {
    g_log.line[kept] = '\n';
    if (fd >= 0) WriteAll(fd, g_log.line, kept + 1);
    if (console != nullptr) std::fwrite(g_log.line, 1, kept + 1, console);
    return;
  }
  if (fd >= 0) {
    va_copy(copy, args);
    vdprintf(fd, format, copy);
    va_end(copy);
    WriteAll(fd, "\n", 1);
  }
  if (console != nullptr) {
    std::vfprintf(console, format, args);
    std::fputc('\n', console);
  }
}

void FormatLine(std::FILE* also, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatLine(std::FILE* also, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(also, format, args);
  va_end(args);
}

void WriteFailure(const char* subject, Reason reason, const char* detail) {
  g_log.lastFailure = reason;
  if (detail != nullptr && detail[0] != '\0') {
    FormatLine(nullptr, "%s: %s (%s)", subject, ReasonText(reason), detail);
  } else {
    FormatLine(nullptr, "%s: %s", subject, ReasonText(reason));
  }
}

}  // namespace

const char* ReasonText(Reason reason) {
  switch (reason) {
#define GAME_REASON_TEXT(name, text) \
  case Reason::name:                 \
    return text;
    GAME_FAILURE_REASONS(GAME_REASON_TEXT)
#undef GAME_REASON_TEXT
  }
  return "unknown reason";
}

const char* ReasonName(Reason reason) {
  switch (reason) {
#define GAME_REASON_NAME(name, text) \
  case Reason::name:                 \
    return #name;
    GAME_FAILURE_REASONS(GAME_REASON_NAME)
#undef GAME_REASON_NAME
  }
  return "unknown";
}

void LogLine(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  va_list args;
  va_start(args, format);
  WriteLine(nullptr, format, args);
  va_end(args);
}

void LogLineAndStderr(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  va_list args;
  va_start(args, format);
  WriteLine(stderr, format, args);
  va_end(args);
}

void LogFailure(const char* subject, Reason reason, const char* detail) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  WriteFailure(subject != nullptr ? subject : "(null)", reason, detail);
}

void LogFailureOnce(const char* subject, Reason reason) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.lastFailure = reason;
  for (int i = 0; i < g_log.onceCount; ++i) {
    if (g_log.once[i].subject == subject && g_log.once[i].reason == reason) return;
  }
  if (g_log.onceCount < kOnceCapacity) g_log.once[g_log.onceCount++] = {subject, reason};
  WriteFailure(subject, reason, nullptr);
}

Reason LastFailure() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  return g_log.lastFailure;
}

void ClearLastFailure() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.lastFailure = Reason::kNone;
}

void ForgetLoggedOnce() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.onceCount = 0;
}

void LogFlushAndClose() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  if (g_log.fd >= 0) {
    close(g_log.fd);  // writes are unbuffered; closing also gives up the shared lock
    g_log.fd = -1;
  }
  g_log.refused = false;  // a later line looks at Log.txt afresh
}

void LogToStandardErrorOnly(bool on) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.standardErrorOnly = on;
}

std::uint64_t LogLinesWritten() {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  return g_log.linesWritten;
}

std::size_t CopyHeldLogLines(std::uint64_t first, char* text, std::size_t capacity) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  if (text == nullptr || capacity == 0) return 0;
  text[0] = '\0';
  const std::uint64_t oldest =
      g_log.linesWritten > kHeldLogLines ? g_log.linesWritten - kHeldLogLines : 0;
  std::size_t copied = 0;
  for (std::uint64_t n = first > oldest ? first : oldest; n < g_log.linesWritten; ++n) {
    const char* line = g_log.held[n % kHeldLogLines].text;
    const std::size_t length = std::strlen(line);
    if (copied + length + 1 >= capacity) break;
    std::memcpy(text + copied, line, length);
    text[copied + length] = '\n';
    copied += length + 1;
    text[copied] = '\0';
  }
  return copied;
}

}  // namespace game::detail
