// Checks a compiled shader before any of it reaches Vulkan: size, magic, SPIR-V validity for
// Vulkan 1.3, then the entry point (exactly one, "main", of the asked stage), the capabilities and
// stage interface against the device (shader_stage_interface.h) and the resources against the
// library's descriptor layout (shader_resources.h, shader_interface.h). The driver and the
// validation layer both crash on some invalid modules, so this is the guard.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shader_stage_interface.h"
#include "status.h"

namespace game::detail {

// Success when the bytes are a shader of this stage that fits the library's interface and this
// device; otherwise the first fault found, with a short explanation in its detail. On success
// *summary (when not null) holds the stage interface for the pair check.
Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
                         const ShaderDeviceLimits& device, ShaderInterfaceSummary* summary);

// The same against a device with Vulkan's minimum limits and no optional feature.
Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage);

}  // namespace game::detail
