/*
 * Turns a SPIR-V file into a Vulkan shader module in three steps: read the file into memory, check
 * the bytes against the stage and the device's limits, create the module. The first step that
 * fails ends the load, and its reason goes back to the caller. The words are needed only until the
 * module exists, so they are local to the load, while the module belongs to the caller's
 * ShaderObject.
 */
#include "shader_objects.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vulkan_check.h"

namespace game::detail {
namespace {

// Reads the file into words (so the module's code pointer is aligned). kNone on success.
Reason ReadShaderFile(const char* fileName, std::vector<std::uint32_t>& words, std::size_t& size) {
  struct stat info {};
  if (::stat(fileName, &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Reason::kFileNotFound : Reason::kFileUnreadable;
  }
  // Checked before fopen, because opening a FIFO for reading can block until a writer appears.
  if (!S_ISREG(info.st_mode)) return Reason::kNotRegularFile;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxShaderFileBytes) return Reason::kFileTooLarge;
  std::FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr) return Reason::kFileUnreadable;
  // Read one byte past the expected size to notice a file that grew after stat.
  const auto expected = static_cast<std::size_t>(info.st_size);
  // Leaves room for the extra byte whatever the remainder: 7 expected bytes give 3 words, so 12
  // bytes for a read of at most 8.
  words.assign(expected / 4 + 2, 0u);
  size = std::fread(words.data(), 1, expected + 1, file);
  // The error flag must be read before fclose, which ends the stream's life.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Reason::kFileUnreadable;
  if (size > expected) return Reason::kFileUnreadable;
  return Reason::kNone;
}

}  // namespace

// Features come from what was enabled at device creation, not from what the hardware supports,
// because a module may use only enabled ones.
ShaderDeviceLimits ShaderLimitsOf(const GpuContext& gpu) {
  const VkPhysicalDeviceLimits& limits = gpu.properties.limits;
  const VkPhysicalDeviceFeatures& enabled = gpu.enabledFeatures;
  ShaderDeviceLimits device;
  device.maxVertexInputAttributes = limits.maxVertexInputAttributes;
  device.maxVertexOutputComponents = limits.maxVertexOutputComponents;
  device.maxFragmentInputComponents = limits.maxFragmentInputComponents;
  device.maxFragmentOutputAttachments = limits.maxFragmentOutputAttachments;
  ShaderFeatures& features = device.features;
  features.clipDistance = enabled.shaderClipDistance == VK_TRUE;
  features.cullDistance = enabled.shaderCullDistance == VK_TRUE;
  features.float64 = enabled.shaderFloat64 == VK_TRUE;
  features.int64 = enabled.shaderInt64 == VK_TRUE;
  features.int16 = enabled.shaderInt16 == VK_TRUE;
  features.sampleRateShading = enabled.sampleRateShading == VK_TRUE;
  features.geometryShader = enabled.geometryShader == VK_TRUE;
  features.tessellationShader = enabled.tessellationShader == VK_TRUE;
  features.imageCubeArray = enabled.imageCubeArray == VK_TRUE;
  features.imageGatherExtended = enabled.shaderImageGatherExtended == VK_TRUE;
  features.resourceMinLod = enabled.shaderResourceMinLod == VK_TRUE;
  features.resourceResidency = enabled.shaderResourceResidency == VK_TRUE;
  features.storageImageMultisample = enabled.shaderStorageImageMultisample == VK_TRUE;
  features.storageImageReadWithoutFormat = enabled.shaderStorageImageReadWithoutFormat == VK_TRUE;
  features.storageImageWriteWithoutFormat = enabled.shaderStorageImageWriteWithoutFormat == VK_TRUE;
  features.multiViewport = enabled.multiViewport == VK_TRUE;
  return device;
}

// byteCount is in bytes though the code is passed as words; Vulkan requires it to be a multiple of
// 4.
bool CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                        VkShaderModule& out) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = byteCount;
  info.pCode = words;
  // Set first, so that a failed call leaves a null handle for the caller.
  out = VK_NULL_HANDLE;
  return GAME_VK_CHECK(vkCreateShaderModule(device, &info, nullptr, &out));
}

Status LoadShaderFile(const GpuContext& gpu, const char* fileName, ShaderStage stage,
                      ShaderObject& out) {
  // Drops whatever out held without destroying its module, so the caller must not pass an object
  // that still owns one.
  out = ShaderObject{};
  out.stage = stage;
  std::vector<std::uint32_t> words;
  std::size_t size = 0;
  Reason reason = ReadShaderFile(fileName, words, size);
  if (reason != Reason::kNone) return Failure(reason);
  // An empty file arrives here with size 0 and a valid pointer, since the buffer has at least two
  // words.
  Status checked = CheckShaderBinary(reinterpret_cast<const std::uint8_t*>(words.data()), size,
                                     stage, ShaderLimitsOf(gpu), &out.interface);
  if (!checked.Ok()) return checked;
  if (!CreateShaderModule(gpu.device, words.data(), size, out.module)) {
    return Failure(Reason::kVulkanFailed, "vkCreateShaderModule");
  }
  return Success();
}

}  // namespace game::detail
