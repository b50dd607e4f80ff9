/*
 * Brings up Vulkan in the order its objects depend on each other: instance, optional window
 * surface, physical device, logical device with its queue, command pool. CreateDevice runs these
 * steps on one Device record, and each step reads the handles the earlier ones stored there. The
 * surface comes before the choice of a device because a candidate must be able to present to it.
 * When a step after the instance fails, DestroyDevice takes down what exists, so handles that were
 * not created have to be null.
 */
#include "device.h"

#include <cstring>
#include <string>

#include "log.h"
#include "memory.h"
#include "status.h"
#include "validation.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

constexpr std::uint32_t kMaxExtensions = 16;
constexpr std::uint32_t kMaxListed = 64;
// Ties the capacity used in HasDeviceExtension to the size of the array in Device, so that one
// cannot change without the other.
static_assert(kMaxListed * 8 == kMaxListedExtensions);

bool HasInstanceExtension(const char* name, VkExtensionProperties* properties,
                          std::uint32_t capacity) {
  std::uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return false;
  // With the count capped, the second call may return VK_INCOMPLETE, which is positive. Testing
  // for a negative result accepts the shortened list and refuses only real errors.
  if (count > capacity) count = capacity;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, properties) < 0) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(properties[i].extensionName, name) == 0) return true;
  }
  return false;
}

// Uses the caller's array as scratch space: each call overwrites the list of the call before. At
// most 512 extensions are looked at, and a failed query counts as the extension being absent.
bool HasDeviceExtension(VkPhysicalDevice physicalDevice, const char* name,
                        VkExtensionProperties (&properties)[kMaxListedExtensions]) {
  std::uint32_t count = 0;
  if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr) !=
      VK_SUCCESS) {
    return false;
  }
  if (count > kMaxListed * 8) count = kMaxListed * 8;
  if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, properties) < 0) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(properties[i].extensionName, name) == 0) return true;
  }
  return false;
}

Status CreateInstance(const DeviceRequest& request, Device* device, bool* withMessenger) {
  // Uses the answer the caller already has, if there is one, and asks the loader only otherwise.
  const LoaderSupport loader = request.loader.queried ? request.loader : QueryLoaderSupport();
  if (loader.version < VK_API_VERSION_1_3) {
    return Failure(Reason::kNoVulkan, "Vulkan instance: the Vulkan loader is older than 1.3");
  }
  const char* extensions[kMaxExtensions];
  std::uint32_t extensionCount = 0;
  // Stops at 15 surface extensions, which leaves the last of the 16 slots for debug utils.
  for (std::uint32_t i = 0; i < request.surfaceExtensionCount && i + 1 < kMaxExtensions; ++i) {
    extensions[extensionCount++] = request.surfaceExtensions[i];
  }
  // The loader itself offers debug utils; the messenger catches the validation layer's messages
  // whenever the environment enables that layer, and stays silent otherwise.
  *withMessenger = loader.debugUtils;
  if (*withMessenger) extensions[extensionCount++] = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;

  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Lighting Demo";
  application.pEngineName = "game library";
  application.apiVersion = VK_API_VERSION_1_3;

  VkDebugUtilsMessengerCreateInfoEXT messengerInfo = ValidationMessengerInfo();
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // Chaining the messenger's settings here covers vkCreateInstance and vkDestroyInstance
  // themselves, during which no messenger object can exist.
  info.pNext = *withMessenger ? &messengerInfo : nullptr;
  info.pApplicationInfo = &application;
  info.enabledExtensionCount = extensionCount;
  info.ppEnabledExtensionNames = extensions;
  VkResult result = vkCreateInstance(&info, nullptr, &device->gpu.instance);
  if (result != VK_SUCCESS) {
    // Nulled so that later teardown does not take it for a live instance.
    device->gpu.instance = VK_NULL_HANDLE;
    Status failed =
        Failure(result == VK_ERROR_INCOMPATIBLE_DRIVER || result == VK_ERROR_INITIALIZATION_FAILED
                    ? Reason::kNoVulkan
                    : Reason::kVulkanFailed,
                std::string("vkCreateInstance: ") + VkResultName(result));
    failed.vkResult = result;
    return failed;
  }
  if (*withMessenger) device->messenger = CreateValidationMessenger(device->gpu.instance);
  return Success();
}

// Lower is better, and types not listed rank last.
int DeviceTypeRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 3;
    default:
      return 4;
  }
}

// The queue family that draws (and presents, with a surface); UINT32_MAX when none does.
std::uint32_t FindQueueFamily(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
  VkQueueFamilyProperties families[kMaxListed];
  if (count > kMaxListed) count = kMaxListed;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families);
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
    if (surface != VK_NULL_HANDLE) {
      VkBool32 presents = VK_FALSE;
      if (vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &presents) !=
              VK_SUCCESS ||
          presents != VK_TRUE) {
        continue;
      }
    }
    return i;
  }
  return UINT32_MAX;
}

// kOk with the queue family when the device can run the library; otherwise why it cannot.
Status Suitable(VkPhysicalDevice physicalDevice, Device* device, std::uint32_t* family) {
  const VkSurfaceKHR surface = device->surface;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  // Has to come before the feature query, whose Vulkan 1.3 structure an older device need not
  // understand.
  if (properties.apiVersion < VK_API_VERSION_1_3) {
    return Failure(Reason::kNoDevice, "offers Vulkan older than 1.3");
  }
  VkPhysicalDeviceVulkan13Features features13{};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &features13;
  vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
  if (features13.dynamicRendering != VK_TRUE) {
    return Failure(Reason::kNoDevice, "no dynamic rendering");
  }
  if (features13.synchronization2 != VK_TRUE) {
    return Failure(Reason::kNoDevice, "no synchronization2");
  }
  // The swapchain extension matters only with a window; without a surface the device is accepted
  // without it.
  if (surface != VK_NULL_HANDLE &&
      !HasDeviceExtension(physicalDevice, VK_KHR_SWAPCHAIN_EXTENSION_NAME, device->extensionList)) {
    return Failure(Reason::kNoDevice, "no swapchain extension");
  }
  *family = FindQueueFamily(physicalDevice, surface);
  if (*family == UINT32_MAX) {
    return Failure(Reason::kNoDevice, surface != VK_NULL_HANDLE
                                          ? "no queue family that draws and presents"
                                          : "no queue family that draws");
  }
  return Success();
}

Status PickPhysicalDevice(Device* device) {
  // Relies on physicalDevice being null on entry, as CreateDevice leaves it, because the test
  // after the loop uses it to tell whether a candidate was accepted.
  std::uint32_t count = 0;
  VkResult result = vkEnumeratePhysicalDevices(device->gpu.instance, &count, nullptr);
  if (result != VK_SUCCESS || count == 0) {
    return Failure(Reason::kNoVulkan, "Vulkan devices: no physical device");
  }
  VkPhysicalDevice candidates[kMaxListed];
  if (count > kMaxListed) count = kMaxListed;
  if (vkEnumeratePhysicalDevices(device->gpu.instance, &count, candidates) < 0) {
    return Failure(Reason::kNoVulkan, "Vulkan devices: enumeration failed");
  }
  // Larger than any rank, so the first suitable device is always taken.
  int bestRank = 1 << 30;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t family = 0;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(candidates[i], &properties);
    const Status suitable = Suitable(candidates[i], device, &family);
    if (!suitable.Ok()) {
      // Every rejected device says why, so a machine that offers the wrong one can be read from
      // the log. Not a failure of the start-up by itself: another device may serve.
      LogLine("Vulkan device %s rejected: %s (%s)", properties.deviceName,
              ReasonText(suitable.reason), suitable.detail.c_str());
      continue;
    }
    int rank = DeviceTypeRank(properties.deviceType);
    // Strictly less, so the earlier of two equal devices stays. For an integrated GPU (1) followed
    // by two discrete ones (0, 0), the choice moves to the first discrete GPU and remains there.
    if (rank < bestRank) {
      bestRank = rank;
      device->gpu.physicalDevice = candidates[i];
      device->gpu.queueFamily = family;
    }
  }
  if (device->gpu.physicalDevice == VK_NULL_HANDLE) {
    return Failure(Reason::kNoDevice,
                   "Vulkan devices: none offers Vulkan 1.3 with dynamic rendering and a drawing "
                   "queue that presents");
  }
  // Read once for the chosen device and kept in the context; ShaderLimitsOf takes its limits from
  // this copy.
  vkGetPhysicalDeviceProperties(device->gpu.physicalDevice, &device->gpu.properties);
  vkGetPhysicalDeviceMemoryProperties(device->gpu.physicalDevice, &device->gpu.memoryProperties);
  return Success();
}

Status CreateLogicalDevice(Device* device) {
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = device->gpu.queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(device->gpu.physicalDevice, &supported);
  VkPhysicalDeviceVulkan13Features features13{};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  // Suitable refused devices without these two features, so they can be requested without asking
  // again.
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  // The features travel in the pNext chain, so pEnabledFeatures must stay null.
  features.pNext = &features13;
  // Copies the device's own answer: requesting an unsupported feature would make vkCreateDevice
  // fail.
  features.features.samplerAnisotropy = supported.samplerAnisotropy;

  const char* extensions[2] = {};
  std::uint32_t extensionCount = 0;
  if (device->surface != VK_NULL_HANDLE) {
    extensions[extensionCount++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    // A window may be shown from host memory the device renders into (shared_memory_target.h).
    device->hostPointerImport =
        CurrentMemoryProfile() != MemoryProfile::kDiscrete &&
        HasDeviceExtension(device->gpu.physicalDevice, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME,
                           device->extensionList);
    if (device->hostPointerImport) {
      extensions[extensionCount++] = VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME;
    }
  }
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = extensionCount;
  info.ppEnabledExtensionNames = extensions;
  const VkResult created =
      vkCreateDevice(device->gpu.physicalDevice, &info, nullptr, &device->gpu.device);
  if (created < 0) {
    device->gpu.device = VK_NULL_HANDLE;
    // The extension is enabled only on a device that exists, so the flag goes back with the
    // handle.
    device->hostPointerImport = false;
    return VulkanCallFailure(created, "vkCreateDevice");
  }
  // Records what was enabled, not what is supported, for later code that must stay within it.
  device->gpu.enabledFeatures = features.features;
  vkGetDeviceQueue(device->gpu.device, device->gpu.queueFamily, 0, &device->gpu.queue);

  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets command buffers from this pool be reset one at a time instead of only with the whole
  // pool.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = device->gpu.queueFamily;
  // A failure here leaves the logical device alive; CreateDevice then destroys it through
  // DestroyDevice.
  GAME_VK_CREATE_OR_RETURN(
      vkCreateCommandPool(device->gpu.device, &poolInfo, nullptr, &device->commandPool),
      device->commandPool);
  return Success();
}

// The driver's name and details come from a structure chained to the properties query, as the
// plain properties in the context do not hold them.
void LogDevice(const Device& device) {
  VkPhysicalDeviceDriverProperties driver{};
  driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(device.gpu.physicalDevice, &properties);
  std::uint32_t version = device.gpu.properties.apiVersion;
  LogLine("device: %s; driver: %s %s; Vulkan %u.%u.%u", device.gpu.properties.deviceName,
          driver.driverName, driver.driverInfo, VK_API_VERSION_MAJOR(version),
          VK_API_VERSION_MINOR(version), VK_API_VERSION_PATCH(version));
}

}  // namespace

LoaderSupport QueryLoaderSupport() {
  LoaderSupport support;
  // Set before the queries, so a failed one also counts as asked and CreateInstance does not
  // repeat it. The version 1.0 stored on failure then makes CreateInstance refuse the loader.
  support.queried = true;
  if (vkEnumerateInstanceVersion(&support.version) != VK_SUCCESS) {
    support.version = VK_API_VERSION_1_0;
    return support;
  }
  // Off the Device record, which the caller's thread may be filling meanwhile.
  constexpr std::uint32_t kCapacity = kMaxListed * 4;
  // 256 entries of 260 bytes, about 65 KiB, on the stack of the calling thread.
  VkExtensionProperties properties[kCapacity];
  support.debugUtils =
      HasInstanceExtension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME, properties, kCapacity);
  return support;
}

// The candidates' order is the preference. A format must offer all the requested feature bits with
// optimal tiling; one that has only some of them is passed over. VK_FORMAT_UNDEFINED means that
// none fits or the list is empty.
VkFormat FirstSupportedFormat(VkPhysicalDevice physicalDevice, const VkFormat* candidates,
                              std::uint32_t count, VkFormatFeatureFlags features) {
  for (std::uint32_t i = 0; i < count; ++i) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(physicalDevice, candidates[i], &properties);
    if ((properties.optimalTilingFeatures & features) == features) return candidates[i];
  }
  return VK_FORMAT_UNDEFINED;
}

Status CreateDevice(const DeviceRequest& request, Device* device) {
  *device = Device{};
  bool withMessenger = false;
  GAME_RETURN_IF_FAILED(CreateInstance(request, device, &withMessenger));
  if (request.makeSurface != nullptr) {
    Status surface = request.makeSurface(device->gpu.instance, &device->surface);
    if (!surface.Ok()) {
      // Whatever the failed callback left in the handle is discarded, so that DestroyDevice does
      // not destroy it.
      device->surface = VK_NULL_HANDLE;
      DestroyDevice(device);
      surface.detail = "window surface: " + surface.detail;
      return surface;
    }
  }
  // Set before CreateLogicalDevice, which consults the profile when it decides on host pointer
  // import.
  SetMemoryProfile(request.discreteProfile ? MemoryProfile::kDiscrete
                                           : MemoryProfile::kDeviceOffered);
  Status status = PickPhysicalDevice(device);
  if (status.Ok()) status = CreateLogicalDevice(device);
  if (!status.Ok()) {
    DestroyDevice(device);
    return status;
  }
  LogDevice(*device);
  if (request.discreteProfile) {
    LogLine(
        "device profile: discrete (no host-visible device-local memory, optimal textures "
        "through staging, no VK_EXT_external_memory_host)");
  }
  return Success();
}

// Works on a record built only part of the way and, because it resets the record at the end, does
// nothing on a second call. It does not wait for the GPU: the device must be idle, and objects
// made from it, a swapchain on the surface included, must already be gone.
void DestroyDevice(Device* device) {
  if (device->gpu.device != VK_NULL_HANDLE) {
    if (device->commandPool != VK_NULL_HANDLE) {
      vkDestroyCommandPool(device->gpu.device, device->commandPool, nullptr);
    }
    vkDestroyDevice(device->gpu.device, nullptr);
  }
  if (device->gpu.instance != VK_NULL_HANDLE) {
    if (device->surface != VK_NULL_HANDLE) {
      vkDestroySurfaceKHR(device->gpu.instance, device->surface, nullptr);
    }
    // The messenger belongs to the instance and so goes before it, but after the device and
    // surface, whose destruction it can still report on.
    DestroyValidationMessenger(device->gpu.instance, device->messenger);
    vkDestroyInstance(device->gpu.instance, nullptr);
  }
  *device = Device{};
}

}  // namespace game::detail
