// One check for Vulkan calls that should never fail. It logs the call, the result's name and
// file:line (in every build type) and yields whether the call succeeded. Positive results such as
// VK_SUBOPTIMAL_KHR, VK_TIMEOUT and VK_INCOMPLETE are not failures; callers that care test them.
#pragma once

#include <vulkan/vulkan.h>

namespace game::detail {

const char* VkResultName(VkResult result);

// Logs "<call>: a Vulkan call failed (VK_ERROR_... at file:line)" when result is negative.
bool CheckVkResult(VkResult result, const char* call, const char* file, int line);

// As CheckVkResult, for calls made every frame: each call site logs its first failure only, so a
// lost device cannot fill the log with a line per frame. call must be a string literal.
bool CheckVkResultOnce(VkResult result, const char* call);

}  // namespace game::detail

#define GAME_VK_CHECK(call) (::game::detail::CheckVkResult((call), #call, __FILE__, __LINE__))
#define GAME_VK_CHECK_PER_FRAME(call) (::game::detail::CheckVkResultOnce((call), #call))
