// The library's log, "Log.txt" in the working directory: plain text, one line per event, flushed
// at once. Never write a line per frame: per-frame refusals go through LogFailureOnce.
#pragma once

#include "reasons.h"

namespace game::detail {

// Writes one line, printf-style. The file is created (truncated) by the first line of the process.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "<subject>: <reason text>" or "<subject>: <reason text> (<detail>)" and records the
// reason as the last failure. subject names the file or the operation.
void LogFailure(const char* subject, Reason reason, const char* detail = nullptr);

// As LogFailure, but writes the line only the first time this (subject, reason) pair fails since
// the library last started. subject must be a string literal (compared by address).
void LogFailureOnce(const char* subject, Reason reason);

// Writes the line to standard error as well (validation messages).
void LogLineAndStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

Reason LastFailure();     // the reason of the latest LogFailure / LogFailureOnce call
void ClearLastFailure();  // sets LastFailure to kNone
void ForgetLoggedOnce();  // start-up: every LogFailureOnce pair may log again
void LogFlushAndClose();  // end of process; a later line reopens the file for appending

}  // namespace game::detail
