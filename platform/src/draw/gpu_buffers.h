// The drawing layer's batch uploader: the buffers and mipmapped textures that loading needs,
// copied in one submission. Everything here runs at load time, never per frame.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffers.h"
#include "gpu_context.h"
#include "images.h"
#include "status.h"

namespace game::detail {

// Records the copies of one load into a single command buffer, submits it once and waits for
// that submission's own fence (never for the whole queue or device).
class Uploader {
 public:
  Status Start(const GpuContext& gpu);  // creates the command pool, buffer and fence
  void Stop();                          // destroys them (device idle)

  Status Begin();  // starts a batch
  // A device-local buffer holding these bytes. On a device whose device-local memory is also
  // host-visible (lavapipe's only heap), the bytes are written in place; otherwise they go
  // through a staging copy in this batch.
  Status CreateBufferWithData(const void* bytes, VkDeviceSize size, VkBufferUsageFlags usage,
                              GpuBuffer& out);
  // A sampled 2D image from tightly packed RGBA8 rows, with a full mip chain made on the CPU
  // (mip_chain.h) and copied in with the base level; on a CPU device the chain is written into
  // a linear, host-visible image in place instead. Left in SHADER_READ_ONLY_OPTIMAL once the
  // batch finishes.
  Status CreateTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       VkFormat format, GpuImage& out);
  Status Finish();  // submits, waits, frees the staging buffers; the first step that failed
  // True when textures are linear images written in place: a CPU device, unless the device
  // profile is a discrete GPU's (vk/memory.h).
  bool WritesTexturesInPlace() const { return linearTextures_; }
  void Abandon();  // drops a batch that will not be submitted (staging freed)

 private:
  Status SubmitAndWait();  // ends the batch's commands, submits them and waits
  Status StagingCopy(const void* bytes, VkDeviceSize size, GpuBuffer& staging);

  GpuContext gpu_{};
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool recording_ = false;
  bool linearTextures_ = false;  // a CPU device: textures written in place (gpu_buffers.cpp)
  std::vector<GpuBuffer> staging_;
};

}  // namespace game::detail
