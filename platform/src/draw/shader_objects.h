// Shader objects: a compiled SPIR-V file, guarded before Vulkan sees it, as a shader module.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "reasons.h"
#include "shader_guard.h"
#include "status.h"

namespace game::detail {

inline constexpr std::size_t kMaxShaderFileBytes = 16u << 20;

struct ShaderObject {
  ShaderStage stage = ShaderStage::kVertex;
  VkShaderModule module = VK_NULL_HANDLE;
  std::uint32_t inputs = 0;   // bit i set when the stage reads input location i
  std::uint32_t outputs = 0;  // bit i set when the stage writes output location i
};

// Fills in the stage's input and output location masks. Only for words that have passed
// CheckShaderBinary (or the library's own): the scan trusts the instruction lengths.
void ReadInterfaceLocations(const std::uint32_t* words, std::size_t wordCount,
                            ShaderObject& shader);

// Reads the whole file (regular files only, at most kMaxShaderFileBytes), runs CheckShaderBinary
// and only then creates the module. The failure carries the reason and, for a refused binary, what
// the check found; the caller writes the line naming the file.
Status LoadShaderFile(VkDevice device, const char* fileName, ShaderStage stage, ShaderObject& out);

// Creates a module from words already known to be good (the library's own shaders).
bool CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                        VkShaderModule& out);

}  // namespace game::detail
