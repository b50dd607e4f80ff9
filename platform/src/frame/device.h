// The Vulkan instance, the physical and logical device and the one queue, with or without a
// surface. Knows nothing of windows: a windowed start hands over the surface's instance
// extensions and a function that makes the surface.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "gpu_context.h"
#include "status.h"

namespace game::detail {

// Makes the window's surface; the failure's status goes into the start-up's line.
using SurfaceMaker = Status (*)(VkInstance instance, VkSurfaceKHR* surface);

// What the instance needs to know of the Vulkan loader before it is made. The first query of a
// process makes the loader load every driver it lists (for lavapipe, LLVM's relocation) and
// needs no window, so a windowed start asks it on a worker while SDL starts.
struct LoaderSupport {
  bool queried = false;
  std::uint32_t version = VK_API_VERSION_1_0;  // vkEnumerateInstanceVersion's answer
  bool debugUtils = false;                     // VK_EXT_debug_utils offered
};

// Asks the loader; touches nothing but the loader, so any thread may call it.
LoaderSupport QueryLoaderSupport();

struct DeviceRequest {
  const char* const* surfaceExtensions = nullptr;  // instance extensions the surface needs
  std::uint32_t surfaceExtensionCount = 0;
  SurfaceMaker makeSurface = nullptr;  // nullptr: headless, no surface and no swapchain
  LoaderSupport loader;                // asked by CreateDevice itself when not queried yet
  bool discreteProfile = false;        // LIGHTING_DEMO_DEVICE_PROFILE=discrete (diagnostics_env.h)
};

// The most extensions the start-up reads of the instance or of one device.
inline constexpr std::uint32_t kMaxListedExtensions = 512;

struct Device {
  GpuContext gpu;  // colorFormat and depthFormat are filled in by the draw target
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;  // resettable command buffers, the one queue
  bool hostPointerImport = false;  // VK_EXT_external_memory_host enabled (windowed runs only)
  // Where the start-up reads the extension lists it searches: too large for the stack.
  VkExtensionProperties extensionList[kMaxListedExtensions] = {};
};

// Creates everything above; on failure destroys what it made (the detail names the step).
Status CreateDevice(const DeviceRequest& request, Device* device);
void DestroyDevice(Device* device);  // safe on a partial or empty Device

// The first of the candidates that supports the features (optimal tiling); UNDEFINED if none.
VkFormat FirstSupportedFormat(VkPhysicalDevice physicalDevice, const VkFormat* candidates,
                              std::uint32_t count, VkFormatFeatureFlags features);

}  // namespace game::detail
