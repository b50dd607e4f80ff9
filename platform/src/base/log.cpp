#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace game::detail {
namespace {

constexpr const char* kLogFileName = "Log.txt";
constexpr int kOnceCapacity = 64;

struct OnceEntry {
  const char* subject;
  Reason reason;
};

// The log's whole state. The validation layer may call back from driver threads, so every write
// takes the lock.
struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool openedOnce = false;
  bool refused = false;                // Log.txt was refused once: say so once, then write nothing
  Reason lastFailure = Reason::kNone;  // what LastFailure() reports
  OnceEntry once[kOnceCapacity] = {};
  int onceCount = 0;
};

LogState g_log;

// Opens Log.txt for the process. A symbolic link in its place could make the run overwrite a
// file elsewhere, and a FIFO would block the open or every line, so only a regular file (made
// here, or already there) is written; anything else is refused with one message on stderr.
// Close-on-exec, so a child the program starts does not inherit the log.
std::FILE* OpenLogFile(bool append) {
  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  int fd = open(kLogFileName, flags, 0644);
  if (fd < 0) {
    const int error = errno;
    std::fprintf(stderr, "%s: the log is not written (%s)\n", kLogFileName,
                 error == ELOOP ? "it is a symbolic link" : std::strerror(error));
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    std::fprintf(stderr, "%s: the log is not written (not a regular file)\n", kLogFileName);
    return nullptr;
  }
  // Regular files never block; the flag only kept the open of a FIFO from waiting for a reader.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, append ? "a" : "w");
  if (file == nullptr) close(fd);
  return file;
}

std::FILE* File() {
  if (g_log.file == nullptr && !g_log.refused) {
    g_log.file = OpenLogFile(g_log.openedOnce);
    g_log.openedOnce = true;
    g_log.refused = g_log.file == nullptr;
  }
  return g_log.file;
}

void WriteLine(std::FILE* also, const char* format, va_list args) {
  std::FILE* file = File();
  if (file != nullptr) {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(file, format, copy);
    va_end(copy);
    std::fputc('\n', file);
    std::fflush(file);
  }
  if (also != nullptr) {
    std::vfprintf(also, format, args);
    std::fputc('\n', also);
  }
}

void WriteFailure(const char* subject, Reason reason, const char* detail) {
  std::FILE* file = File();
  g_log.lastFailure = reason;
  if (file == nullptr) return;
  if (detail != nullptr && detail[0] != '\0') {
    std::fprintf(file, "%s: %s (%s)\n", subject, ReasonText(reason), detail);
  } else {
    std::fprintf(file, "%s: %s\n", subject, ReasonText(reason));
  }
  std::fflush(file);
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
  if (g_log.file != nullptr) {
    std::fclose(g_log.file);
    g_log.file = nullptr;
  }
  g_log.refused = false;  // a later line looks at Log.txt afresh
}

}  // namespace game::detail
