// The library's one failure type: why an operation failed, the Vulkan result where a Vulkan call
// was the cause, and a detail. Internal functions return it; the caller that owns the operation
// writes its one log line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "reasons.h"

namespace game::detail {

struct Status {
  Reason reason = Reason::kNone;
  std::int32_t vkResult = 0;  // the VkResult of the failed call; 0 (VK_SUCCESS) when none
  // What exactly was wrong, for the log line; empty when the reason says it all. Frame-path
  // callers leave it empty, so that a failure there allocates nothing.
  std::string detail;
  // The failed step, a string literal, where the line is written by a caller whose own name would
  // not say what failed: the Vulkan call that failed below a public call ("vkCreateBuffer",
  // GAME_VK_RETURN_IF_FAILED), the frame cycle's failures that do not fail their call
  // ("vkAcquireNextImageKHR", "swapchain rebuild"), written once by the public call that ran the
  // cycle (WarnOnce). The line reads "<subject>: <step>: <reason text> ...". nullptr elsewhere.
  const char* step = nullptr;
  // The name of vkResult (VkResultName, a string literal) where a failed call set it, written
  // before the detail: "(VK_ERROR_OUT_OF_DEVICE_MEMORY)". nullptr elsewhere.
  const char* vkResultName = nullptr;

  bool Ok() const { return reason == Reason::kNone; }
};

inline Status Success() { return Status{}; }

inline Status Failure(Reason reason, std::string detail = {}) {
  return Status{reason, 0, std::move(detail)};
}

inline Status VulkanFailure(std::int32_t vkResult) {
  return Status{Reason::kVulkanFailed, vkResult, {}};
}

// A failure named by its step (a string literal), without detail: allocates nothing.
inline Status StepFailure(const char* step, Reason reason) { return Status{reason, 0, {}, step}; }

}  // namespace game::detail

// Returns the status of expr from the enclosing function when it is a failure.
#define GAME_RETURN_IF_FAILED(expr)              \
  do {                                           \
    ::game::detail::Status gameStatus_ = (expr); \
    if (!gameStatus_.Ok()) return gameStatus_;   \
  } while (false)
