/*
 * Turns Vulkan result codes into names and reports failed calls to the log. CheckVkResult cuts the
 * function's name out of the call's text, adds the result's name and the place in the source, and
 * passes them to LogFailure with a reason. VkResultName also serves VulkanCallFailure, which
 * stores the pointer in a Status; that works because each name is a string literal.
 */
#include "vulkan_check.h"

#include <cstddef>
#include <cstdio>

#include "log.h"

namespace game::detail {

const char* VkResultName(VkResult result) {
  switch (result) {
#define GAME_VK_RESULT_NAME(name) \
  case name:                      \
    return #name;
    GAME_VK_RESULT_NAME(VK_SUCCESS)
    GAME_VK_RESULT_NAME(VK_NOT_READY)
    GAME_VK_RESULT_NAME(VK_TIMEOUT)
    GAME_VK_RESULT_NAME(VK_EVENT_SET)
    GAME_VK_RESULT_NAME(VK_EVENT_RESET)
    GAME_VK_RESULT_NAME(VK_INCOMPLETE)
    GAME_VK_RESULT_NAME(VK_SUBOPTIMAL_KHR)
    GAME_VK_RESULT_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
    GAME_VK_RESULT_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    GAME_VK_RESULT_NAME(VK_ERROR_INITIALIZATION_FAILED)
    GAME_VK_RESULT_NAME(VK_ERROR_DEVICE_LOST)
    GAME_VK_RESULT_NAME(VK_ERROR_MEMORY_MAP_FAILED)
    GAME_VK_RESULT_NAME(VK_ERROR_LAYER_NOT_PRESENT)
    GAME_VK_RESULT_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
    GAME_VK_RESULT_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
    GAME_VK_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
    GAME_VK_RESULT_NAME(VK_ERROR_TOO_MANY_OBJECTS)
    GAME_VK_RESULT_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
    GAME_VK_RESULT_NAME(VK_ERROR_FRAGMENTED_POOL)
    GAME_VK_RESULT_NAME(VK_ERROR_UNKNOWN)
    GAME_VK_RESULT_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
    GAME_VK_RESULT_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
    GAME_VK_RESULT_NAME(VK_ERROR_FRAGMENTATION)
    GAME_VK_RESULT_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
    GAME_VK_RESULT_NAME(VK_PIPELINE_COMPILE_REQUIRED)
    GAME_VK_RESULT_NAME(VK_ERROR_SURFACE_LOST_KHR)
    GAME_VK_RESULT_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    GAME_VK_RESULT_NAME(VK_ERROR_OUT_OF_DATE_KHR)
    GAME_VK_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
    GAME_VK_RESULT_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
#undef GAME_VK_RESULT_NAME
    default:
      // Codes newer than this list end here, so callers get a printable string for any value.
      return "VkResult (unnamed)";
  }
}

// Returns true without logging for zero and positive results, and false once a failure is logged.
bool CheckVkResult(VkResult result, const char* call, const char* file, int line) {
  if (result >= 0) return true;
  // The subject is the function's name only; the arguments would make the line unreadable.
  char subject[96];
  std::size_t length = 0;
  // Stops at the parenthesis, so "vkCreateBuffer(device, &info)" gives "vkCreateBuffer". The
  // length test keeps one byte for the terminator, which cuts a name at 95 characters.
  while (call[length] != '\0' && call[length] != '(' && length + 1 < sizeof subject) {
    subject[length] = call[length];
    ++length;
  }
  subject[length] = '\0';
  char detail[256];
  std::snprintf(detail, sizeof detail, "%s at %s:%d", VkResultName(result), file, line);
  // Only the host and device memory codes count as kOutOfMemory; an exhausted pool, for example,
  // is reported as kVulkanFailed.
  LogFailure(subject,
             result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY
                 ? Reason::kOutOfMemory
                 : Reason::kVulkanFailed,
             detail);
  return false;
}

}  // namespace game::detail
