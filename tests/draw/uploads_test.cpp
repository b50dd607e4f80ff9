// The uploads of a load on the device the run has: on lavapipe as it reports itself, buffers and
// textures written in place; under LIGHTING_DEMO_DEVICE_PROFILE=discrete, as on a discrete GPU,
// device-local memory the host never maps, filled through the batch's staging copies.
#include <cstdint>
#include <vector>

#include "gpu_buffers.h"
#include "gpu_context.h"
#include "memory.h"
#include "running_library.h"
#include "scene_fixture.h"

namespace game::test {
namespace {

class SceneUploads : public SceneTest {};

TEST_F(SceneUploads, TakeThePathsOfTheDeviceProfile) {
  const detail::GpuContext& gpu = detail::Gpu();
  const bool discrete = detail::CurrentMemoryProfile() == detail::MemoryProfile::kDiscrete;
  detail::Uploader uploader;
  ASSERT_TRUE(uploader.Start(gpu).Ok());
  ASSERT_TRUE(uploader.Begin().Ok());
  const std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  detail::GpuBuffer buffer;
  ASSERT_TRUE(
      uploader
          .CreateBufferWithData(indices, sizeof indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, buffer)
          .Ok());
  const std::vector<std::uint8_t> rgba(std::size_t{8} * 4 * 4, 200);
  detail::GpuImage texture;
  ASSERT_TRUE(uploader.CreateTexture(rgba.data(), 8, 4, VK_FORMAT_R8G8B8A8_SRGB, texture).Ok());
  EXPECT_EQ(texture.mipLevels, 4u);
  ASSERT_TRUE(uploader.Finish().Ok());

  EXPECT_NE(buffer.memoryFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0u);
  if (discrete) {
    EXPECT_EQ(buffer.mapped, nullptr);
    EXPECT_EQ(buffer.memoryFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0u);
    EXPECT_FALSE(uploader.WritesTexturesInPlace());
  } else if (gpu.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
    EXPECT_NE(buffer.mapped, nullptr);
    EXPECT_TRUE(uploader.WritesTexturesInPlace());
  }
  detail::DestroyBuffer(gpu.device, buffer);
  detail::DestroyImage(gpu.device, texture);
  uploader.Stop();
}

}  // namespace
}  // namespace game::test
