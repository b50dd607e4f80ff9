// The demo's normal-mapped box, made from code: geometry, the stone-tile textures and the glTF
// text. Everything is a pure function of the constants below, so every build writes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace game::detail {

inline constexpr float kBoxEdge = 250.0F;    // model units, centred on the origin
inline constexpr int kBoxTextureSize = 512;  // both textures, square
inline constexpr int kBoxTilesPerSide = 4;   // stone tiles along each side of a face
inline constexpr int kBoxTileTexels = kBoxTextureSize / kBoxTilesPerSide;
inline constexpr float kBoxHalfJointTexels = 4.0F;  // mortar on each side of a joint line
inline constexpr float kBoxBevelTexels = 12.0F;     // the rise from mortar to tile top
inline constexpr float kBoxTileTopHeight = 12.0F;   // texels above the mortar
inline constexpr float kBoxAmbient = 0.3F;          // material ambient, grey
inline constexpr float kBoxSpecular = 0.3F;         // material specular, grey
inline constexpr float kBoxPower = 20.0F;

inline constexpr const char* kBoxGltfName = "normal_box.gltf";
inline constexpr const char* kBoxBufferName = "normal_box.bin";
inline constexpr const char* kBoxBaseColorName = "normal_box_basecolor.png";
inline constexpr const char* kBoxNormalName = "normal_box_normal.png";

// Height of the relief at a point of the texture, in texels (x right, y down, continuous:
// the centre of texel (i, j) is (i + 0.5, j + 0.5)). Joints 0, tile tops around
// kBoxTileTopHeight, each tile top a plane with its own gentle tilt.
float BoxHeightAt(float x, float y);

// True when the texel lies on the flat (constant-gradient) middle of a tile, at least margin
// texels away from where the bevel starts.
bool BoxIsTileMiddle(float x, float y, float margin);

// Images, rows top to bottom. Base colour: sRGB RGB8. Normal map: RGB8, tangent-space normal
// n * 0.5 + 0.5 with red along +u and green along +v (the binormal), blue out of the surface.
std::vector<std::uint8_t> MakeBoxBaseColorImage();
std::vector<std::uint8_t> MakeBoxNormalImage();

struct BoxFiles {
  std::string gltf;
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> baseColorPng;
  std::vector<std::uint8_t> normalPng;
};

BoxFiles MakeBoxFiles();

// Writes the four files into folder; false (with the reason in *error) when one cannot be written.
bool WriteBoxFiles(const std::string& folder, std::string* error);

}  // namespace game::detail
