// The window's swapchain: an sRGB format picked from what the surface offers, the present mode
// asked for (FIFO when it is not offered), a render-finished semaphore per image and the depth
// buffer of the same size.
#pragma once

#include "diagnostics_env.h"
#include "status.h"
#include "target_images.h"

namespace game::detail {

struct Swapchain {
  VkSwapchainKHR handle = VK_NULL_HANDLE;
  VkSurfaceFormatKHR format{};
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
  VkExtent2D extent{};
  std::uint32_t imageCount = 0;
  VkImage images[kMaxTargetImages] = {};
  VkImageView views[kMaxTargetImages] = {};
  VkSemaphore renderFinished[kMaxTargetImages] = {};
  DepthBuffer depth;
  bool zeroExtent = false;  // the surface is zero-sized (minimised): no frame can be made
  std::uint32_t injectedZeroQueries = 0;  // see InjectZeroSurfaceExtent
  bool injectedRebuild = false;
};

// The sRGB surface format: B8G8R8A8_SRGB, else R8G8B8A8_SRGB, else any sRGB-encoded 8-bit one.
// false, with a log line, when the surface offers none (a 16-bit X screen offers nothing).
bool ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                         VkSurfaceFormatKHR* format);

VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                   PresentModeRequest request);
const char* PresentModeName(VkPresentModeKHR mode);

// Creates the swapchain, or recreates it (with the device idle) over the one in *swapchain,
// keeping its format and present mode. A zero-size surface is no failure: it sets zeroExtent and
// leaves the old swapchain (if any) in place. windowExtent is used when the surface leaves the
// size to the swapchain. A failure is logged where it happens (the Vulkan check or one line).
Status BuildSwapchain(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent,
                      Swapchain* swapchain);
void DestroySwapchain(VkDevice device, Swapchain* swapchain);

// Diagnostics hook for tests: the next `queries` surface size queries report 0 x 0, as a
// minimised window does on some platforms (Xvfb never does), and the next frame rebuilds. The
// one-argument form acts on the running library's swapchain (library_core.cpp).
void InjectZeroSurfaceExtent(Swapchain* swapchain, std::uint32_t queries);
void InjectZeroSurfaceExtent(std::uint32_t queries);
bool TakeInjectedRebuildRequest(Swapchain* swapchain);  // true once after an injection
bool TakeInjectedZeroExtent(Swapchain* swapchain);  // true for each injected query (either path)

}  // namespace game::detail
