// The stage interface fuzzer's input: a vertex module followed by a pixel module, the second
// starting at the first word-aligned SPIR-V magic number past the first word (so `cat a.spv
// b.spv` makes a seed). Shared with the regression test that replays the fuzzer's findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace game::fuzz {

struct StagePair {
  const std::uint8_t* vertex = nullptr;
  std::size_t vertexSize = 0;
  const std::uint8_t* pixel = nullptr;
  std::size_t pixelSize = 0;
};

// False when there is no second module.
inline bool SplitStagePair(const std::uint8_t* data, std::size_t size, StagePair& pair) {
  constexpr std::uint32_t kMagic = 0x07230203u;
  for (std::size_t at = 4; at + 4 <= size; at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, data + at, 4);
    if (word != kMagic) continue;
    pair.vertex = data;
    pair.vertexSize = at;
    pair.pixel = data + at;
    pair.pixelSize = size - at;
    return true;
  }
  return false;
}

}  // namespace game::fuzz
