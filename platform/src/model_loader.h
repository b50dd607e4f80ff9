// Reads a glTF 2.0 model (.gltf with its buffers and images beside it, or .glb) into ModelData.
// Everything is checked before use; files are opened only inside the model's own folder.
#pragma once

#include <string>

#include "model_data.h"
#include "reasons.h"

namespace game::detail {

inline constexpr std::size_t kMaxModelFileBytes = 256u << 20;  // any single file the loader reads
inline constexpr std::uint32_t kMaxImageDimension = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16u << 20;

// Reason::kNone on success. Missing textures are not failures: they fall back (-1 image index)
// and are logged. On failure *detail says what was wrong (when detail is not null) and out is
// left empty. Does not log the failure itself; the caller does, naming the file.
Reason LoadModelData(const char* path, ModelData& out, std::string* detail);

}  // namespace game::detail
