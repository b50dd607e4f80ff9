// Vulkan calls below the public functions: a failed call (a negative result) becomes a Status that
// names the call and its result, returned up to the public call that writes the line. Positive
// results such as VK_SUBOPTIMAL_KHR, VK_TIMEOUT and VK_INCOMPLETE are not failures; callers that
// care test them.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>

#include "status.h"

namespace game::detail {

const char* VkResultName(VkResult result);

// A failed Vulkan call: reason kVulkanFailed, the result and its name, and step = call, which must
// be a string literal (or have static storage). Allocates nothing.
inline Status VulkanCallFailure(VkResult result, const char* call) {
  Status status = VulkanFailure(result);
  status.step = call;
  status.vkResultName = VkResultName(result);
  return status;
}

// The name of the function a call expression calls ("vkCreateBuffer" of
// "vkCreateBuffer(device, &info, nullptr, &buffer)"), cut at compile time, so that a Status can
// point at it.
template <std::size_t N>
struct VulkanCallName {
  char text[N] = {};
  consteval VulkanCallName(const char (&call)[N]) {
    for (std::size_t i = 0; i + 1 < N && call[i] != '(' && call[i] != ' '; ++i) text[i] = call[i];
  }
};

}  // namespace game::detail

// Makes a Vulkan call; when it fails, returns VulkanCallFailure(result, "<the called function>")
// from the enclosing function (which returns Status).
#define GAME_VK_RETURN_IF_FAILED(call)                                           \
  do {                                                                           \
    const VkResult gameVkResult_ = (call);                                       \
    if (gameVkResult_ < 0) {                                                     \
      static constexpr ::game::detail::VulkanCallName gameVkCall_{#call};        \
      return ::game::detail::VulkanCallFailure(gameVkResult_, gameVkCall_.text); \
    }                                                                            \
  } while (false)

// As GAME_VK_RETURN_IF_FAILED for a creating call, which leaves its output undefined when it
// fails: handle is set back to VK_NULL_HANDLE first, so that the owner's destruction skips it.
#define GAME_VK_CREATE_OR_RETURN(call, handle)                                   \
  do {                                                                           \
    const VkResult gameVkResult_ = (call);                                       \
    if (gameVkResult_ < 0) {                                                     \
      static constexpr ::game::detail::VulkanCallName gameVkCall_{#call};        \
      (handle) = VK_NULL_HANDLE;                                                 \
      return ::game::detail::VulkanCallFailure(gameVkResult_, gameVkCall_.text); \
    }                                                                            \
  } while (false)
