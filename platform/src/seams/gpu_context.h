// The seam between the device-and-frame layer (window, device, present target, frame slots,
// present) and the drawing layer (shaders, models, lights, camera, pipelines): what the drawing
// layer may ask of the frame layer. The frame layer implements FrameSource and hands it to
// StartScene (library_hooks.h); the drawing layer calls it and links nothing of the frame layer.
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
  // How the drawing layer creates its graphics pipelines: the loader's entry point, or what a
  // test puts in its place behind the seam (to count the creations, or to make one fail).
  PFN_vkCreateGraphicsPipelines createGraphicsPipelines = vkCreateGraphicsPipelines;
};

// The frame being recorded: inside vkCmdBeginRendering of the draw target's colour and depth
// attachments, viewport and scissor not yet set.
struct FrameRecording {
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  std::uint32_t slot = 0;  // 0 .. kFramesInFlight-1; per-frame resources are indexed by it
  VkExtent2D extent{};     // the draw target's size in pixels
};

// Valid from StartScene to StopScene.
class FrameSource {
 public:
  // The back buffer's size (640 x 480 unless the window or the asked size changed).
  virtual VkExtent2D DrawTargetExtent() const = 0;
  // Begins the frame if it has not begun since the last Present (waits for the slot's fence,
  // acquires an image, begins rendering with the background colour; calls OnFrameBegin).
  // Returns the frame, or nullptr when no frame can be recorded now (a zero-size surface, say).
  virtual const FrameRecording* BeginRecording() = 0;

 protected:
  FrameSource() = default;
  FrameSource(const FrameSource&) = default;
  FrameSource& operator=(const FrameSource&) = default;
  ~FrameSource() = default;
};

}  // namespace game::detail
