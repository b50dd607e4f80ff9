// Where a public function turns a failure into its result: one log line and -1 (which is also
// kInvalidHandle); and where a failure that does not fail its call is written (Warn, WarnOnce).
// Functions below the public ones return a Status and log nothing, so each failure is written
// once, here.
#pragma once

#include "log.h"
#include "reasons.h"
#include "status.h"

namespace game::detail {

// The step a line names after its subject: none when the subject is the step itself (the frame
// cycle's lines, whose subject is their step).
inline const char* StepAfter(const char* subject, const Status& status) {
  return status.step == subject ? nullptr : status.step;
}

// For what fails without failing its call (the call goes on without it: a default stands in, a
// frame is skipped): "<subject>: <reason text>" with " (<detail>)" when the status has one; a
// failed step (a Vulkan call, say) and its result read "<subject>: <step>: <reason text>
// (<result>; <detail>)". subject names the file or the operation.
inline void Warn(const char* subject, const Status& status) {
  LogStepFailure(subject, StepAfter(subject, status), status.reason, status.vkResultName,
                 status.detail.c_str());
}

inline void Warn(const char* subject, Reason reason, const char* detail = nullptr) {
  LogFailure(subject, reason, detail);
}

// As Warn, for what a frame loop would meet again and again: the line is written once per
// (subject, reason), without detail (subject must be a string literal).
inline void WarnOnce(const char* subject, const Status& status) {
  LogFailureOnce(subject, status.reason, StepAfter(subject, status), status.vkResultName);
}

inline void WarnOnce(const char* subject, Reason reason) { LogFailureOnce(subject, reason); }

// For calls made once or rarely: every failure gets its line, Warn's, and the call returns -1.
inline int Refuse(const char* subject, const Status& status) {
  Warn(subject, status);
  return -1;
}

inline int Refuse(const char* subject, Reason reason, const char* detail = nullptr) {
  Warn(subject, reason, detail);
  return -1;
}

// For calls a frame loop makes: WarnOnce's line, and -1.
inline int RefuseOnce(const char* subject, const Status& status) {
  WarnOnce(subject, status);
  return -1;
}

inline int RefuseOnce(const char* subject, Reason reason) {
  WarnOnce(subject, reason);
  return -1;
}

}  // namespace game::detail
