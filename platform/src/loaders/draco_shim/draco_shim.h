// The C interface of libgame_draco.so, the project's own small library over Debian's libdraco (a
// C++ library, whose classes cannot be reached through dlsym). The loader opens it on the first
// Draco primitive it meets; a program that meets none never maps libdraco. One exported function
// hands out the table; nothing else of the shim or of libdraco is visible to the loader.
#pragma once

#include <cstddef>
#include <cstdint>

// C linkage and C types only: the loader and the shim may be built by different compilers.
extern "C" {

struct GameDracoMesh;  // a decoded mesh, owned by the shim

// Raised when a function's meaning changes; the loader refuses a table of another version.
inline constexpr int kGameDracoShimVersion = 1;

struct GameDracoShim {
  int version;  // kGameDracoShimVersion
  // Decodes size bytes of a Draco mesh stream: the mesh, or null with a NUL-terminated reason in
  // error (at most errorSize bytes) when the stream does not decode or memory runs out.
  GameDracoMesh* (*decode)(const void* bytes, std::size_t size, char* error, std::size_t errorSize);
  std::uint32_t (*points)(const GameDracoMesh* mesh);
  std::uint32_t (*faces)(const GameDracoMesh* mesh);
  // The faces' corners as point indices, faces * 3 of them.
  void (*indices)(const GameDracoMesh* mesh, std::uint32_t* out);
  // The attribute with the stream's unique id as components floats for each of the points
  // (points * components values): 1 when written, 0 when the stream has no such attribute, -1
  // when a value does not convert to components floats.
  int (*attribute)(const GameDracoMesh* mesh, std::uint32_t uniqueId, int components, float* out);
  void (*release)(GameDracoMesh* mesh);
};

// The one exported function, by the name the loader looks it up under.
inline constexpr const char* kGameDracoShimEntry = "game_draco_shim";
const GameDracoShim* game_draco_shim();

}  // extern "C"
