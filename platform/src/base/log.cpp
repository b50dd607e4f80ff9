#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "files.h"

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
  os::File file;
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

// Opens Log.txt for the process. A symbolic link in its place could make the run overwrite a
// file elsewhere, and a FIFO would block the open or every line, so only a regular file (made
// here, or already there) is written; anything else is refused with one message on stderr.
// Close-on-exec, so a child the program starts does not inherit the log. Another run writing the
// same Log.txt holds a shared lock on it: the log is then appended to, never truncated under it.
os::File OpenLogFile(bool reopen) {
  os::File file;
  os::FileFailure failure;
  if (!os::OpenRegularFileToAppend(kLogFileName, file, failure)) {
    std::fprintf(stderr, "%s: the log is not written (%s)\n", kLogFileName,
                 failure.problem == os::FileProblem::kSymbolicLink ? "it is a symbolic link"
                                                                   : failure.cause);
    return file;
  }
  os::ShareAppendedFile(file, !reopen);
  return file;
}

// The log's file, opened at the first line; not open when refused.
os::File File() {
  if (g_log.file.handle < 0 && !g_log.refused && !g_log.standardErrorOnly) {
    g_log.file = OpenLogFile(g_log.openedOnce);
    g_log.openedOnce = true;
    g_log.refused = g_log.file.handle < 0;
  }
  return g_log.file;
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
  const os::File file = File();
  if (whole) {
    g_log.line[kept] = '\n';
    // One write for the whole line, so that lines of runs sharing the file never mix. A full
    // disk or a size limit loses the line; the run goes on.
    if (file.handle >= 0) os::WriteAll(file, g_log.line, kept + 1);
    if (console != nullptr) std::fwrite(g_log.line, 1, kept + 1, console);
    return;
  }
  if (file.handle >= 0) {
    va_copy(copy, args);
    os::WriteFormatted(file, format, copy);
    va_end(copy);
    os::WriteAll(file, "\n", 1);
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

void WriteFailure(const char* subject, Reason reason, const char* detail,
                  const char* step = nullptr, const char* result = nullptr) {
  g_log.lastFailure = reason;
  const bool hasDetail = detail != nullptr && detail[0] != '\0';
  const char* stepText = step != nullptr ? step : "";
  const char* stepEnd = step != nullptr ? ": " : "";
  if (!hasDetail && result == nullptr) {
    FormatLine(nullptr, "%s: %s%s%s", subject, stepText, stepEnd, ReasonText(reason));
    return;
  }
  FormatLine(nullptr, "%s: %s%s%s (%s%s%s)", subject, stepText, stepEnd, ReasonText(reason),
             result != nullptr ? result : "", result != nullptr && hasDetail ? "; " : "",
             hasDetail ? detail : "");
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

void LogStepFailure(const char* subject, const char* step, Reason reason, const char* result,
                    const char* detail) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  WriteFailure(subject != nullptr ? subject : "(null)", reason, detail, step, result);
}

void LogFailureOnce(const char* subject, Reason reason, const char* step, const char* result) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  g_log.lastFailure = reason;
  for (int i = 0; i < g_log.onceCount; ++i) {
    if (g_log.once[i].subject == subject && g_log.once[i].reason == reason) return;
  }
  if (g_log.onceCount < kOnceCapacity) g_log.once[g_log.onceCount++] = {subject, reason};
  WriteFailure(subject, reason, nullptr, step, result);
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
  // Writes are unbuffered; closing also gives up the shared lock.
  os::CloseFile(g_log.file);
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
