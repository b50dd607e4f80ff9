// Any bytes, as either stage: the guard must answer without crashing, and its answer must not
// depend on anything but the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shader_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using game::detail::CheckShaderBinary;
  using game::detail::ShaderStage;
  for (ShaderStage stage : {ShaderStage::kVertex, ShaderStage::kFragment}) {
    // The guard's answer depends on the bytes alone: a second look gives the same reason and
    // detail.
    const auto first = CheckShaderBinary(data, size, stage);
    const auto second = CheckShaderBinary(data, size, stage);
    if (second.reason != first.reason || second.detail != first.detail) std::abort();
  }
  return 0;
}
