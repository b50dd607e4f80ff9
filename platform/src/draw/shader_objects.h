// Shader objects: a compiled SPIR-V file, guarded before Vulkan sees it, as a shader module.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "gpu_context.h"
#include "reasons.h"
#include "shader_guard.h"
#include "status.h"

namespace game::detail {

inline constexpr std::size_t kMaxShaderFileBytes = 16u << 20;

struct ShaderObject {
  ShaderStage stage = ShaderStage::kVertex;
  VkShaderModule module = VK_NULL_HANDLE;
  ShaderInterfaceSummary interface;  // every location and component the stage reads and writes
};

// The limits and enabled features of the device the shaders are for.
ShaderDeviceLimits ShaderLimitsOf(const GpuContext& gpu);

// Reads the whole file (regular files only, at most kMaxShaderFileBytes), runs CheckShaderBinary
// against the device and only then creates the module. The failure carries the reason and, for a
// refused binary, what the check found; the caller writes the line naming the file.
Status LoadShaderFile(const GpuContext& gpu, const char* fileName, ShaderStage stage,
                      ShaderObject& out);

// Creates a module from words already known to be good (the library's own shaders).
bool CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                        VkShaderModule& out);

}  // namespace game::detail
