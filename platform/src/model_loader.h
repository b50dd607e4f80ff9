// Reads a glTF 2.0 model (.gltf with its buffers and images beside it, or .glb) into ModelData.
// Everything is checked before use; files are opened only inside the model's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model_data.h"
#include "reasons.h"

namespace game::detail {

inline constexpr std::size_t kMaxModelFileBytes = 256u << 20;  // any single file the loader reads
inline constexpr std::uint32_t kMaxImageDimension = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16u << 20;
inline constexpr std::size_t kMaxModelJsonBytes = 32u << 20;  // the JSON text or GLB JSON chunk
inline constexpr int kMaxModelJsonDepth = 64;  // nesting of arrays and objects; tinygltf recurses
inline constexpr int kMaxNodeDepth = 64;       // node hierarchy below a scene root
inline constexpr std::size_t kMaxModelVertices = 1u << 21;  // after node instancing
inline constexpr std::size_t kMaxModelIndices = 1u << 23;

// Reason::kNone on success. Missing textures are not failures: they fall back (-1 image index)
// and are logged. On failure *detail says what was wrong (when detail is not null) and out is
// left empty. Does not log the failure itself; the caller does, naming the file.
Reason LoadModelData(const char* path, ModelData& out, std::string* detail);

// As LoadModelData for a model already in memory (.gltf text or .glb, told apart by the GLB
// magic), whose other files are read from folder ("" for the working directory). name is only
// the subject of the fallback log lines.
Reason LoadModelDataFromMemory(const std::uint8_t* bytes, std::size_t size, const char* folder,
                               const char* name, ModelData& out, std::string* detail);

}  // namespace game::detail
