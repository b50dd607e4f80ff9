// The library's log, "Log.txt" in the working directory: plain text, one line per event, flushed
// at once. Never write a line per frame: per-frame refusals go through LogFailureOnce.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reasons.h"

namespace game::detail {

// Writes one line, printf-style. The first line of the process opens the file: afresh
// (truncated) when no other process is writing it, else appended to, so that overlapping runs in
// one folder keep each other's lines.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "<subject>: <reason text>" or "<subject>: <reason text> (<detail>)" and records the
// reason as the last failure. subject names the file or the operation.
void LogFailure(const char* subject, Reason reason, const char* detail = nullptr);

// As LogFailure, with the failed step after the subject and the failed call's result before the
// detail: "<subject>: <step>: <reason text> (<result>; <detail>)"; step, result and detail may
// each be nullptr (or empty), and are then left out with their separators.
void LogStepFailure(const char* subject, const char* step, Reason reason, const char* result,
                    const char* detail);

// As LogFailure, but writes the line only the first time this (subject, reason) pair fails since
// the library last started. subject must be a string literal (compared by address); step and
// result, as LogStepFailure's, are written on that line (string literals too, or nullptr).
void LogFailureOnce(const char* subject, Reason reason, const char* step = nullptr,
                    const char* result = nullptr);

// Writes the line to standard error as well (validation messages).
void LogLineAndStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A copy refused at start-up must leave the running copy's Log.txt alone: while on, lines go to
// standard error instead of the file (and are still counted and held).
void LogToStandardErrorOnly(bool on);

// Every line of the process is counted, and the latest kHeldLogLines are held in memory (cut to
// kHeldLogLineLength), whether or not Log.txt can be written.
inline constexpr int kHeldLogLines = 32;
inline constexpr std::size_t kHeldLogLineLength = 480;
std::uint64_t LogLinesWritten();
// Copies the held lines numbered first (0-based, as counted by LogLinesWritten) onwards into
// text, each ending in '\n', NUL-terminated, as many whole lines as fit. The bytes copied.
std::size_t CopyHeldLogLines(std::uint64_t first, char* text, std::size_t capacity);

Reason LastFailure();     // the reason of the latest LogFailure / LogFailureOnce call
void ClearLastFailure();  // sets LastFailure to kNone
void ForgetLoggedOnce();  // start-up: every LogFailureOnce pair may log again
void LogFlushAndClose();  // end of process; a later line reopens the file for appending

}  // namespace game::detail
