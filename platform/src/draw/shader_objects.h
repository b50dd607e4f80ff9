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
// A shader's name as its pair's log lines give it, with the terminating nul: the file name as it
// was loaded, or its last characters after "..." when longer.
inline constexpr std::size_t kShaderNameBytes = 128;
// "graphics pipeline (<vertex name> + <pixel name>)" with its nul.
inline constexpr std::size_t kPairSubjectBytes = 2 * kShaderNameBytes + 24;

struct ShaderObject {
  ShaderStage stage = ShaderStage::kVertex;
  char name[kShaderNameBytes] = {};  // kept at load, so that a pair's line needs no allocation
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

// Keeps name (a file name, or what the library calls one of its own stages) in shader.name.
void SetShaderName(ShaderObject& shader, const char* name);

// The subject of every log line about a pair: "graphics pipeline (<vertex> + <pixel>)" into out
// (size bytes). Allocates nothing: pairs are checked at their first draw.
void PairSubject(const ShaderObject& vertex, const ShaderObject& pixel, char* out,
                 std::size_t size);

// Creates a module from words already known to be good (the library's own shaders).
Status CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                          VkShaderModule& out);

}  // namespace game::detail
