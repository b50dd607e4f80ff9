// The drawing layer linked without the frame layer: a minimal device and offscreen image of the
// test's own stand behind the seam (FrameSource), the drawing layer's hooks are started on them
// and a model is drawn through the public functions, with the validation layer on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "barriers.h"
#include "buffers.h"
#include "drawing_layer.h"
#include "game/game.h"
#include "images.h"
#include "log.h"
#include "rendering.h"

namespace {

using game::detail::FrameRecording;
using game::detail::GpuContext;

// Colour image, depth image, readback buffer and the pixel arithmetic in Pixel share this one
// size, so they agree whatever it is set to.
constexpr VkExtent2D kExtent{64, 64};

// The messenger calls this for each warning or error. It raises the int behind the user pointer,
// which is validationMessages_, and also fails the running test with the message text.
VKAPI_ATTR VkBool32 VKAPI_CALL CountMessage(VkDebugUtilsMessageSeverityFlagBitsEXT /*severity*/,
                                            VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void* count) {
  ++*static_cast<int*>(count);
  ADD_FAILURE() << "validation: " << data->pMessage;
  // VK_FALSE lets the Vulkan call that caused the message carry on; VK_TRUE would abort it.
  return VK_FALSE;
}

// One device, one queue, one colour and one depth image, one command buffer: what the frame
// layer would hand the drawing layer, made here with plain Vulkan calls.
class TestFrame final : public game::detail::FrameSource {
 public:
  // Builds everything in dependency order and returns false at the first step that fails, leaving
  // what was already made for Stop to release.
  bool Start() {
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_3;
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
    // No layer is named here, so the validation layer has to be switched on from outside the
    // program, for example through the Vulkan loader's environment.
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &application;
    instanceInfo.enabledExtensionCount = 1;
    instanceInfo.ppEnabledExtensionNames = extensions;
    if (vkCreateInstance(&instanceInfo, nullptr, &gpu_.instance) != VK_SUCCESS) return false;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    messengerInfo.pfnUserCallback = CountMessage;
    messengerInfo.pUserData = &validationMessages_;
    // The debug utils functions belong to an extension, so their addresses have to be asked of the
    // instance, and only once it exists.
    const auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(gpu_.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (createMessenger == nullptr ||
        createMessenger(gpu_.instance, &messengerInfo, nullptr, &messenger_) != VK_SUCCESS) {
      return false;
    }
    // The count goes in as the room for one handle and comes back as the number written: the first
    // device is taken, and 0 means there is none.
    std::uint32_t count = 1;
    vkEnumeratePhysicalDevices(gpu_.instance, &count, &gpu_.physicalDevice);
    if (count == 0) return false;
    vkGetPhysicalDeviceProperties(gpu_.physicalDevice, &gpu_.properties);
    vkGetPhysicalDeviceMemoryProperties(gpu_.physicalDevice, &gpu_.memoryProperties);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = 0;  // lavapipe's one family does everything
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // Dynamic rendering allows drawing without render pass objects, and synchronization2 allows
    // the stage-2 masks used by the barriers in FinishFrame. Both must be enabled when the device
    // is created.
    VkPhysicalDeviceVulkan13Features features13{};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.pNext = &features13;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    if (vkCreateDevice(gpu_.physicalDevice, &deviceInfo, nullptr, &gpu_.device) != VK_SUCCESS) {
      return false;
    }
    vkGetDeviceQueue(gpu_.device, 0, 0, &gpu_.queue);
    // This format stores bytes in the order B, G, R, A, so red is byte 2 of a pixel. The stored
    // colour values are sRGB-encoded, and the test's thresholds apply to those encoded bytes.
    gpu_.colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
    gpu_.depthFormat = VK_FORMAT_D32_SFLOAT;

    game::detail::ImageRequest request;
    request.extent = kExtent;
    request.format = gpu_.colorFormat;
    // TRANSFER_SRC is needed because FinishFrame copies the image out after drawing.
    request.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (!game::detail::CreateImage(gpu_, request, &color_.image, &color_.memory).Ok() ||
        !game::detail::CreateImageView(gpu_.device, color_.image, gpu_.colorFormat,
                                       VK_IMAGE_ASPECT_COLOR_BIT, &color_.view)
             .Ok()) {
      return false;
    }
    // The same request serves the depth image with only format and usage replaced, so its extent
    // stays equal to the colour image's.
    request.format = gpu_.depthFormat;
    request.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (!game::detail::CreateImage(gpu_, request, &depth_.image, &depth_.memory).Ok() ||
        !game::detail::CreateImageView(gpu_.device, depth_.image, gpu_.depthFormat,
                                       VK_IMAGE_ASPECT_DEPTH_BIT, &depth_.view)
             .Ok()) {
      return false;
    }
    // Four bytes per pixel, 64 * 64 * 4 = 16384 in all. Host-coherent memory lets Pixel read the
    // copy without invalidating the mapped range first.
    if (!game::detail::CreateBuffer(
             gpu_, VkDeviceSize{kExtent.width} * kExtent.height * 4,
             VK_BUFFER_USAGE_TRANSFER_DST_BIT,
             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0,
             readback_)
             .Ok()) {
      return false;
    }
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // With this flag, vkBeginCommandBuffer resets the single command buffer implicitly, so it can
    // be recorded again for a later frame.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (vkCreateCommandPool(gpu_.device, &poolInfo, nullptr, &pool_) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = pool_;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    return vkAllocateCommandBuffers(gpu_.device, &allocation, &recording_.commandBuffer) ==
           VK_SUCCESS;
  }

  // Releases in reverse dependency order: objects of the device, the device, the messenger, then
  // the instance. The messenger outlives the device so that messages raised while the device is
  // destroyed are still counted.
  void Stop() {
    if (gpu_.device != VK_NULL_HANDLE) {
      // Vulkan forbids destroying objects that submitted work still uses.
      vkDeviceWaitIdle(gpu_.device);
      game::detail::DestroyBuffer(gpu_.device, readback_);
      game::detail::DestroyImage(gpu_.device, color_);
      game::detail::DestroyImage(gpu_.device, depth_);
      // Destroying the pool also frees the command buffer allocated from it.
      if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(gpu_.device, pool_, nullptr);
      vkDestroyDevice(gpu_.device, nullptr);
    }
    if (messenger_ != VK_NULL_HANDLE) {
      const auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(gpu_.instance, "vkDestroyDebugUtilsMessengerEXT"));
      destroyMessenger(gpu_.instance, messenger_, nullptr);
    }
    if (gpu_.instance != VK_NULL_HANDLE) vkDestroyInstance(gpu_.instance, nullptr);
    gpu_ = GpuContext{};
  }

  VkExtent2D DrawTargetExtent() const override { return kExtent; }

  // The first call of a frame opens the command buffer and starts rendering; further calls return
  // the same recording until FinishFrame ends the frame. Null means the command buffer could not
  // be begun.
  const FrameRecording* BeginRecording() override {
    if (begun_) return &recording_;
    VkCommandBuffer commands = recording_.commandBuffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(commands, &begin) != VK_SUCCESS) return nullptr;
    // The hook runs once per frame, with the command buffer open but rendering not yet begun.
    game::detail::DrawingLayer().OnFrameBegin(0);
    // Clearing to black gives the corner checks their expected colour sum of 0.
    game::detail::BeginClearedRendering(commands, color_.image, color_.view, depth_, kExtent,
                                        VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}});
    recording_.extent = kExtent;
    begun_ = true;
    return &recording_;
  }

  // Ends the frame, copies the image into the readback buffer and waits for the device.
  bool FinishFrame() {
    // False also when nothing asked for a recording since the last frame, so a true result shows
    // that a draw did reach BeginRecording.
    if (!begun_) return false;
    begun_ = false;
    VkCommandBuffer commands = recording_.commandBuffer;
    // Copies and this layout change are not allowed inside a rendering instance, so rendering ends
    // first.
    vkCmdEndRendering(commands);
    // Makes the copy wait for the colour writes and moves the image to the layout the copy reads
    // from.
    game::detail::ImageBarrier(
        commands, color_.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
        VK_ACCESS_2_TRANSFER_READ_BIT);
    // Row length and image height stay 0, which means tightly packed rows; Pixel counts on that.
    VkBufferImageCopy region{};
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {kExtent.width, kExtent.height, 1};
    vkCmdCopyImageToBuffer(commands, color_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback_.buffer, 1, &region);
    // Makes the copied bytes visible to reads by the host once the queue has finished.
    game::detail::BufferBarrier(commands, readback_.buffer, VK_PIPELINE_STAGE_2_COPY_BIT,
                                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                                VK_ACCESS_2_HOST_READ_BIT);
    if (vkEndCommandBuffer(commands) != VK_SUCCESS) return false;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // No fence is used: waiting for the queue to go idle means the readback buffer holds the
    // finished frame when this returns true.
    return vkQueueSubmit(gpu_.queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
           vkQueueWaitIdle(gpu_.queue) == VK_SUCCESS;
  }

  // B, G, R, A bytes of the pixel at (x, y) of the last finished frame.
  const unsigned char* Pixel(std::uint32_t x, std::uint32_t y) const {
    // Pixel (32, 32) starts at byte (32 * 64 + 32) * 4 = 8320. Row 0 is the top of the image.
    return static_cast<const unsigned char*>(readback_.mapped) +
           (std::size_t{y} * kExtent.width + x) * 4;
  }

  const GpuContext& Gpu() const { return gpu_; }
  int ValidationMessages() const { return validationMessages_; }

 private:
  GpuContext gpu_{};
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  game::detail::GpuImage color_;
  game::detail::GpuImage depth_;
  game::detail::GpuBuffer readback_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  FrameRecording recording_{};
  bool begun_ = false;
  // The messenger holds this member's address, so the object must not move while the messenger
  // exists.
  int validationMessages_ = 0;
};

// Gives each test its own temporary working directory and its own device.
class DrawAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    game::detail::LogFlushAndClose();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/draw-alone-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(frame_.Start()) << "no Vulkan 1.3 device with dynamic rendering";
  }
  // GoogleTest runs this even when an assertion in SetUp failed. The scene stops before the device
  // it was started on is destroyed, and the message count is read last so that it includes
  // teardown.
  void TearDown() override {
    game::detail::DrawingLayer().StopScene();
    frame_.Stop();
    EXPECT_EQ(frame_.ValidationMessages(), 0);
    game::detail::LogFlushAndClose();
    // After a failure the directory is kept for inspection.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }

  TestFrame frame_;
  std::string dir_;
};

// The model covers the image's centre in its material's colour; the corners keep the clear
// colour. Nothing of the frame layer is linked: the seam alone carries the frame.
TEST_F(DrawAlone, ModelIsDrawnIntoTheFrameTheSeamHandsOver) {
  // The scene gets the device and, as its FrameSource, frame_; the draw below obtains its command
  // buffer through that interface.
  const game::detail::Status status = game::detail::DrawingLayer().StartScene(frame_.Gpu(), frame_);
  ASSERT_TRUE(status.Ok()) << status.detail;
  const game::Handle model = game::LoadModel(GAME_TEST_CORPUS_DIR "/models/Box/glTF/Box.gltf");
  ASSERT_GE(model, 1);
  game::Vector centre{};
  float radius = 0.0f;
  ASSERT_EQ(game::GetModelBoundingSphere(model, &centre, &radius), 0);
  // The eye sits 3 radii in front of the centre, so the bounding sphere spans distances of 2 to 4
  // radii, well within the planes at 0.1 and 10 radii.
  ASSERT_EQ(game::PlaceCamera({centre.x, centre.y, centre.z - 3.0f * radius}, centre), 0);
  ASSERT_EQ(game::SetCameraNearFar(radius * 0.1f, radius * 10.0f), 0);
  ASSERT_EQ(game::DrawModel(model), 0);
  ASSERT_TRUE(frame_.FinishFrame());
  const unsigned char* middle = frame_.Pixel(kExtent.width / 2, kExtent.height / 2);
  // The braces turn the byte into an int so that the message prints a number instead of a
  // character.
  EXPECT_GT(middle[2], 40) << "red of the box's material at the centre, not " << int{middle[2]};
  EXPECT_GT(middle[2], middle[1] + 20) << "red above green at the centre";
  const std::uint32_t corners[][2] = {{0, 0},
                                      {kExtent.width - 1, 0},
                                      {0, kExtent.height - 1},
                                      {kExtent.width - 1, kExtent.height - 1}};
  for (const auto& corner : corners) {
    const unsigned char* pixel = frame_.Pixel(corner[0], corner[1]);
    // The bytes are unsigned, so a sum of 0 means all three are 0. Alpha is left out because the
    // clear sets it to 1.
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0) << "corner " << corner[0] << "," << corner[1];
  }
  // FinishFrame has already waited for the queue, so no submitted work still uses the model.
  EXPECT_EQ(game::DeleteModel(model), 0);
}

}  // namespace
