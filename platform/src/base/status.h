// The library's one failure type: why an operation failed, the Vulkan result where a Vulkan call
// was the cause, and a short detail. Internal functions return it; the public functions of game.h
// turn a failed one into -1 and one log line (LogStatus), in one place each.
#pragma once

#include <cstdint>

#include "reasons.h"

namespace game::detail {

struct Status {
  Reason reason = Reason::kNone;
  std::int32_t vkResult = 0;     // the VkResult of the failed call; 0 (VK_SUCCESS) when none
  const char* detail = nullptr;  // static text, or nullptr

  bool Ok() const { return reason == Reason::kNone; }
};

inline constexpr Status kOk{};

inline Status Failure(Reason reason, const char* detail = nullptr) {
  return Status{reason, 0, detail};
}

inline Status VulkanFailure(std::int32_t vkResult, const char* detail = nullptr) {
  return Status{Reason::kVulkanFailed, vkResult, detail};
}

}  // namespace game::detail
