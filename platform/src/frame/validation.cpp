#include "validation.h"

#include <atomic>
#include <cstring>

#include "log.h"

namespace game::detail {
namespace {

std::atomic<std::uint32_t> g_validationMessages{0};
std::atomic<std::uint32_t> g_performanceWarnings{0};

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void*) {
  if ((severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                   VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) == 0) {
    return VK_FALSE;
  }
  // The loader warns that the environment enabled the layer: that is how tests turn it on, not a
  // fault of the program.
  const bool loaderNotice = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0 &&
                            types == VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT &&
                            data != nullptr && data->pMessageIdName != nullptr &&
                            std::strcmp(data->pMessageIdName, "Loader Message") == 0;
  if (loaderNotice) return VK_FALSE;
  const char* message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "(none)";
  // A performance warning (for example a vertex output the pixel shader does not read) is about
  // speed on some hardware, not about correctness: logged, not counted as a fault. Errors of any
  // type, and warnings of any other type, are faults.
  const bool performanceWarning = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0 &&
                                  types == VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  if (performanceWarning) {
    g_performanceWarnings.fetch_add(1, std::memory_order_relaxed);
    LogLine("validation layer, performance warning (not a fault): %s", message);
    return VK_FALSE;
  }
  g_validationMessages.fetch_add(1, std::memory_order_relaxed);
  LogLineAndStderr("validation: %s", message);
  return VK_FALSE;  // the call that triggered the message goes on as it would without the layer
}

}  // namespace

std::uint32_t ValidationMessageCount() {
  return g_validationMessages.load(std::memory_order_relaxed);
}

std::uint32_t PerformanceWarningCount() {
  return g_performanceWarnings.load(std::memory_order_relaxed);
}

VkDebugUtilsMessengerCreateInfoEXT ValidationMessengerInfo() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = OnValidationMessage;
  return info;
}

VkDebugUtilsMessengerEXT CreateValidationMessenger(VkInstance instance) {
  // Extension entry points are looked up per instance; the result is null when the instance was
  // made without the extension.
  auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
  if (create == nullptr) return VK_NULL_HANDLE;
  VkDebugUtilsMessengerCreateInfoEXT info = ValidationMessengerInfo();
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  if (create(instance, &info, nullptr, &messenger) != VK_SUCCESS) return VK_NULL_HANDLE;
  return messenger;
}

// Call before the instance is destroyed, since both the lookup and the destroy call use it. A null
// messenger is accepted, so the result of a failed creation can be passed straight in.
void DestroyValidationMessenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger) {
  if (messenger == VK_NULL_HANDLE) return;
  auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
  if (destroy != nullptr) destroy(instance, messenger, nullptr);
}

}  // namespace game::detail
