// Checks a compiled shader before any of it reaches Vulkan: size, magic, SPIR-V validity for
// Vulkan 1.3, then the entry point, stage and interface against the library's (shader_interface.h).
// The driver and the validation layer both crash on some invalid modules, so this is the guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reasons.h"

namespace game::detail {

enum class ShaderStage { kVertex, kFragment };

// Reason::kNone when the bytes are a shader of this stage that fits the library's interface;
// otherwise the first fault found, with a short explanation in *detail when detail is not null.
Reason CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
                         std::string* detail);

}  // namespace game::detail
