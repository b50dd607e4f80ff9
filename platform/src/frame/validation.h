// The debug messenger that routes validation-layer warnings and errors into the log (prefixed
// "validation: ") and to standard error, and counts them so that tests can demand none. The one
// exception is a warning of the performance type alone: valid use the layer thinks may be slow
// somewhere (a vertex output no pixel shader reads); it goes to the log only (prefixed
// "validation layer, performance warning (not a fault): ") and has its own count.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace game::detail {

// Warnings and errors reported since the process started (never reset, so a test that starts
// and stops the library several times still sees every message).
std::uint32_t ValidationMessageCount();
// Performance warnings reported since the process started; not in ValidationMessageCount.
std::uint32_t PerformanceWarningCount();

// The messenger description, for chaining into VkInstanceCreateInfo::pNext (catches messages
// from instance creation and destruction) and for the messenger itself.
VkDebugUtilsMessengerCreateInfoEXT ValidationMessengerInfo();

// Creates the messenger on an instance made with VK_EXT_debug_utils. VK_NULL_HANDLE on failure.
VkDebugUtilsMessengerEXT CreateValidationMessenger(VkInstance instance);
void DestroyValidationMessenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger);

}  // namespace game::detail
