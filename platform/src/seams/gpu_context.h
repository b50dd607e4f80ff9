// The seam between the device-and-frame layer (window, device, swapchain or offscreen target,
// frame slots, present) and the drawing layer (shaders, models, lights, camera, pipelines).
// The frame layer implements these functions; the drawing layer calls them.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace game::detail {

inline constexpr std::uint32_t kFramesInFlight = 2;

// What the drawing layer needs of the device. Valid from StartScene to StopScene.
struct GpuContext {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;  // graphics (and present) queue; the only queue
  std::uint32_t queueFamily = 0;
  VkFormat colorFormat = VK_FORMAT_UNDEFINED;  // the draw target's colour format (an sRGB one)
  VkFormat depthFormat = VK_FORMAT_UNDEFINED;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceFeatures enabledFeatures{};  // what the device was created with
  VkPhysicalDeviceMemoryProperties memoryProperties{};
};

// The frame being recorded: inside vkCmdBeginRendering of the draw target's colour and depth
// attachments, viewport and scissor not yet set.
struct FrameRecording {
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  std::uint32_t slot = 0;  // 0 .. kFramesInFlight-1; per-frame resources are indexed by it
  VkExtent2D extent{};     // the draw target's size in pixels
};

bool IsLibraryUp();             // between a successful InitializeLibrary and ShutdownLibrary
const GpuContext& Gpu();        // only while the library is up
VkExtent2D DrawTargetExtent();  // the back buffer's size (640 x 480 unless the window changed)

// Begins the frame if it has not begun since the last Present (waits for the slot's fence,
// acquires an image, begins rendering with the background colour; calls OnFrameBegin). Returns
// the frame, or nullptr when no frame can be recorded now (for example a zero-size surface).
const FrameRecording* BeginRecording();

}  // namespace game::detail
