// The window's swapchain: an sRGB format picked from what the surface offers, the present mode
// asked for (FIFO when it is not offered), a render-finished semaphore per image and the depth
// buffer of the same size.
#pragma once

#include <memory>

#include "diagnostics_env.h"
#include "present_target.h"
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
};

// The sRGB surface format: B8G8R8A8_SRGB, else R8G8B8A8_SRGB, else any sRGB-encoded 8-bit one.
// kNoSurfaceFormat when the surface offers none (a 16-bit X screen offers nothing).
Status ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                           VkSurfaceFormatKHR* format);

// The asked mode where the surface offers it; else fifo, which every surface offers, with
// notOffered set (its step the asked mode's name) for the start-up to write.
VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                   PresentModeRequest request, Status* notOffered);
const char* PresentModeName(VkPresentModeKHR mode);

// The size a swapchain for the surface gets now: the surface's own, or windowExtent clamped to
// what it allows where it leaves the size to the swapchain. 0 x 0 for a zero-size surface.
VkExtent2D SwapchainExtent(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent);

// Creates the swapchain at extent, or recreates it (with the device idle) over the one in
// *swapchain, keeping its format and present mode. A zero extent is no failure: it sets
// zeroExtent and leaves the old swapchain (if any) in place.
Status BuildSwapchain(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D extent,
                      Swapchain* swapchain);
void DestroySwapchain(VkDevice device, Swapchain* swapchain);

// The swapchain backend on the device's surface (gpu outlives it): picks the surface format
// (gpu.colorFormat is set to it) and the present mode, and builds the swapchain at the
// surface's size (windowExtent where the surface leaves it open). On failure nothing is left.
// An asked mode the surface does not offer is no failure: fifo stands in (modeNotOffered).
Status MakeSwapchainTarget(GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent,
                           PresentModeRequest mode, std::unique_ptr<PresentTarget>* target,
                           Status* modeNotOffered);

}  // namespace game::detail
