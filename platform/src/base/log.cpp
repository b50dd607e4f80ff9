#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace game::detail {
namespace {

constexpr const char* kLogFileName = "Log.txt";
constexpr int kOnceCapacity = 64;

struct OnceEntry {
  const char* subject;
  Reason reason;
};

// The validation layer may call back from driver threads, so every write takes the lock.
std::mutex g_mutex;
std::FILE* g_file = nullptr;
bool g_openedOnce = false;
Reason g_lastFailure = Reason::kNone;
OnceEntry g_once[kOnceCapacity];
int g_onceCount = 0;

std::FILE* File() {
  if (g_file == nullptr) {
    g_file = std::fopen(kLogFileName, g_openedOnce ? "a" : "w");
    g_openedOnce = true;
  }
  return g_file;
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
  g_lastFailure = reason;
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
  std::lock_guard<std::mutex> lock(g_mutex);
  va_list args;
  va_start(args, format);
  WriteLine(nullptr, format, args);
  va_end(args);
}

void LogLineAndStderr(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_mutex);
  va_list args;
  va_start(args, format);
  WriteLine(stderr, format, args);
  va_end(args);
}

void LogFailure(const char* subject, Reason reason, const char* detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  WriteFailure(subject != nullptr ? subject : "(null)", reason, detail);
}

void LogFailureOnce(const char* subject, Reason reason) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lastFailure = reason;
  for (int i = 0; i < g_onceCount; ++i) {
    if (g_once[i].subject == subject && g_once[i].reason == reason) return;
  }
  if (g_onceCount < kOnceCapacity) g_once[g_onceCount++] = {subject, reason};
  WriteFailure(subject, reason, nullptr);
}

Reason LastFailure() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lastFailure;
}

void ClearLastFailure() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lastFailure = Reason::kNone;
}

void ForgetLoggedOnce() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_onceCount = 0;
}

void LogFlushAndClose() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file != nullptr) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

}  // namespace game::detail
