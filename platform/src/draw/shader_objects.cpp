/*
 * Turns a shader file into a VkShaderModule in fixed steps: read the bytes, check them against the
 * device's limits and features, copy them into words, create the module. The check also fills the
 * interface summary kept in the ShaderObject. A failure at one step returns before the next, so
 * module stays null unless the last one succeeds. The name is stored first, and PairSubject later
 * builds log subjects from two such names.
 */
#include "shader_objects.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "regular_file.h"
#include "vulkan_check.h"

namespace game::detail {

// Reads the features enabled on the device, not those the hardware supports. CreateDevice enables
// samplerAnisotropy alone among the core features, so for its context each flag set here is false;
// a shader feature has to be enabled there before it can show up here.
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

void SetShaderName(ShaderObject& shader, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < kShaderNameBytes) {
    std::memcpy(shader.name, name, length + 1);
    return;
  }
  // The end of a long path says more than its start: "..." and the last characters.
  constexpr std::size_t kKept = kShaderNameBytes - 4;
  std::memcpy(shader.name, "...", 3);
  std::memcpy(shader.name + 3, name + length - kKept, kKept + 1);
}

void PairSubject(const ShaderObject& vertex, const ShaderObject& pixel, char* out,
                 std::size_t size) {
  // snprintf cuts the text to size and still ends it with a nul; kPairSubjectBytes holds two names
  // of full length.
  std::snprintf(out, size, "graphics pipeline (%s + %s)", vertex.name, pixel.name);
}

Status CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                          VkShaderModule& out) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan takes codeSize in bytes, although pCode points to words.
  info.codeSize = byteCount;
  info.pCode = words;
  out = VK_NULL_HANDLE;
  GAME_VK_RETURN_IF_FAILED(vkCreateShaderModule(device, &info, nullptr, &out));
  return Success();
}

Status LoadShaderFile(const GpuContext& gpu, const char* fileName, ShaderStage stage,
                      ShaderObject& out) {
  out = ShaderObject{};
  out.stage = stage;
  SetShaderName(out, fileName);
  std::vector<std::uint8_t> bytes;
  std::string detail;
  const Reason reason = ReadRegularFile(fileName, kMaxShaderFileBytes, bytes, &detail);
  if (reason != Reason::kNone) return Failure(reason, std::move(detail));
  GAME_RETURN_IF_FAILED(
      CheckShaderBinary(bytes.data(), bytes.size(), stage, ShaderLimitsOf(gpu), &out.interface));
  // The module's code is read as words: copied into word-aligned storage.
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return CreateShaderModule(gpu.device, words.data(), bytes.size(), out.module);
}

}  // namespace game::detail
