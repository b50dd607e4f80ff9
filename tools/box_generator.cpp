/*
 * Builds a stone-tiled box entirely in memory, then writes it out as glTF text, a binary buffer
 * and two PNG images. Both images find their tile through Locate, and the colour image repeats the
 * mortar-to-top ramp of BoxHeightAt, so painted joints line up with the grooves in the normals.
 * Random variation comes from hashing tile numbers, so it needs no seed or stored state.
 * MakeBoxFiles lays out the vertex arrays, describes them in the text and encodes the images;
 * WriteBoxFiles saves the four results in turn.
 */
#include "box_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace game::detail {
namespace {

constexpr float kTau = 6.28318530718F;

// glTF's right-handed frame, y up. Each face lists its outward normal and the directions of +u
// (right) and +v (down) as seen from outside, so the stones stand upright on the side faces.
struct FaceFrame {
  float normal[3];
  float right[3];
  float down[3];
};

// In each row cross(right, down) is the opposite of the normal. MakeBoxFiles derives the tangent
// sign and the winding from these vectors, so a changed row must keep its three directions
// perpendicular and of unit length.
constexpr std::array<FaceFrame, 6> kFaces = {{
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
}};

// Six faces with four corners each. Corners are not shared between faces, because normal, tangent
// and texture coordinates differ there. The 36 indices are two triangles per face.
constexpr int kVertexCount = 24;
constexpr int kIndexCount = 36;

// Each step can be undone, so two different keys never give the same result.
std::uint32_t Mix(std::uint32_t value) {
  // A fixed integer hash (the finaliser of MurmurHash3): the same tile gets the same stone.
  value ^= value >> 16;
  value *= 0x85ebca6bU;
  value ^= value >> 13;
  value *= 0xc2b2ae35U;
  value ^= value >> 16;
  return value;
}

// A number in [0, 1) that depends only on the tile and the channel.
float TileRandom(int tileX, int tileY, std::uint32_t channel) {
  // Unsigned arithmetic wraps instead of overflowing. Adding 1 keeps channel 0 from dropping out
  // of the key. Channels in use: 0 and 1 for tilt size, 10 and 11 for tilt sign, 2 for brightness,
  // 3 for warmth; a new property needs an unused one.
  const std::uint32_t key = static_cast<std::uint32_t>(tileX) * 73856093U ^
                            static_cast<std::uint32_t>(tileY) * 19349663U ^
                            (channel + 1U) * 83492791U ^ 0x5eedU;
  // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and rounding
  // can't reach 1.
  return static_cast<float>(Mix(key) >> 8) / 16777216.0F;
}

// Rises from 0 to 1 with zero slope at both ends. The edges must differ, or the division is by
// zero. With edges 4 and 16, x = 7 gives t = 0.25 and a result of 0.15625.
float SmoothStep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0F, 1.0F);
  return t * t * (3.0F - 2.0F * t);
}

struct TilePoint {
  int tileX, tileY;
  float localX, localY;  // texels from the tile's top-left corner
  float jointDistance;   // texels to the nearest joint line
};

// Maps any texture position to its tile, repeating the pattern beyond the borders. x = -0.5 gives
// cell -1, localX 127.5 and tile 3; x = 512 gives cell 4, which wraps to tile 0.
TilePoint Locate(float x, float y) {
  const auto tile = static_cast<float>(kBoxTileTexels);
  TilePoint point{};
  const float cellX = std::floor(x / tile);
  const float cellY = std::floor(y / tile);
  point.localX = x - cellX * tile;
  point.localY = y - cellY * tile;
  // The remainder of a negative number is negative or zero in C++, so the side count is added
  // before the second remainder to land in 0 to 3.
  point.tileX =
      ((static_cast<int>(cellX) % kBoxTilesPerSide) + kBoxTilesPerSide) % kBoxTilesPerSide;
  point.tileY =
      ((static_cast<int>(cellY) % kBoxTilesPerSide) + kBoxTilesPerSide) % kBoxTilesPerSide;
  point.jointDistance = std::min(std::min(point.localX, tile - point.localX),
                                 std::min(point.localY, tile - point.localY));
  return point;
}

// Tilt of a tile top, texels of height per texel: a magnitude between 0.08 and 0.15 with either
// sign, large enough that a mirrored tangent or binormal changes the lighting at tile centres.
float TileSlope(int tileX, int tileY, std::uint32_t axis) {
  // Size and sign use separate channels, so a steep tilt is no likelier to go one way than the
  // other.
  const float magnitude = 0.08F + 0.07F * TileRandom(tileX, tileY, axis);
  return TileRandom(tileX, tileY, axis + 10U) < 0.5F ? -magnitude : magnitude;
}

// Clamping comes first so the cast can't wrap. Halves round up here: 0.5 becomes 127.5 and is
// stored as 128, the value of a zero normal component.
void Encode(float value, std::uint8_t* out) {
  *out = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
}

// --- glTF text, built by hand so that its bytes are fixed ---

void AppendFloat(std::string& out, float value) {
  char text[32];
  // Seven significant digits hide float noise: 0.3F prints as 0.3, not 0.300000012.
  std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
  out += text;
}

void AppendFloats(std::string& out, const float* values, int count) {
  out += '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    AppendFloat(out, values[i]);
  }
  out += ']';
}

template <typename T>
void AppendBytes(std::vector<std::uint8_t>& out, const T* values, std::size_t count) {
  // Copies the values' memory as it stands, so T must be a plain number type and the host
  // little-endian, the order glTF buffers use. The count is in elements, not bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> png;
  // The lambda captures nothing so that it can convert to the C callback the library takes; the
  // target vector travels through the context pointer instead. It appends, since output may arrive
  // in several pieces.
  auto append = [](void* context, void* data, int size) {
    auto* target = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    target->insert(target->end(), bytes, bytes + size);
  };
  // A fixed level: the bytes must not change with a library default.
  stbi_write_png_compression_level = 8;
  stbi_write_png_to_func(append, &png, kBoxTextureSize, kBoxTextureSize, 3, rgb.data(),
                         kBoxTextureSize * 3);
  return png;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open and a failed write both leave the stream false, so one check covers them. error
  // may be null.
  if (!file) {
    if (error != nullptr) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

float BoxHeightAt(float x, float y) {
  const TilePoint point = Locate(x, y);
  const float rise =
      SmoothStep(kBoxHalfJointTexels, kBoxHalfJointTexels + kBoxBevelTexels, point.jointDistance);
  const float half = 0.5F * static_cast<float>(kBoxTileTexels);
  // The plane passes through the nominal height at the tile's centre. With slopes 0.1 and -0.1,
  // local point (84, 44) gives 12 + 2 + 2 = 16.
  const float top = kBoxTileTopHeight +
                    TileSlope(point.tileX, point.tileY, 0U) * (point.localX - half) +
                    TileSlope(point.tileX, point.tileY, 1U) * (point.localY - half);
  // Scaling the whole plane brings every tile down to 0 at its joints, so neighbours with
  // different tilts meet without a step.
  return rise * top;
}

bool BoxIsTileMiddle(float x, float y, float margin) {
  // The bevel ends 16 texels from a joint. MakeBoxNormalImage samples half a texel to either side,
  // so a margin of 0.5 keeps those samples on the plane too.
  return Locate(x, y).jointDistance >= kBoxHalfJointTexels + kBoxBevelTexels + margin;
}

std::vector<std::uint8_t> MakeBoxBaseColorImage() {
  // Colours are on the 0 to 255 scale of the stored bytes and are divided by 255 only when
  // encoded.
  constexpr float kStone[3] = {168.0F, 156.0F, 138.0F};
  constexpr float kMortar[3] = {92.0F, 88.0F, 82.0F};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kBoxTextureSize) * kBoxTextureSize * 3);
  for (int row = 0; row < kBoxTextureSize; ++row) {
    for (int column = 0; column < kBoxTextureSize; ++column) {
      const float x = static_cast<float>(column) + 0.5F;
      const float y = static_cast<float>(row) + 0.5F;
      const TilePoint point = Locate(x, y);
      const float rise = SmoothStep(kBoxHalfJointTexels, kBoxHalfJointTexels + kBoxBevelTexels,
                                    point.jointDistance);
      const float brightness = 0.86F + 0.22F * TileRandom(point.tileX, point.tileY, 2U);
      const float warmth = 0.06F * (TileRandom(point.tileX, point.tileY, 3U) - 0.5F);
      // Slow mottling only: the tile middles must survive mipmapping unchanged.
      const float mottle =
          1.0F + 0.05F * std::sin(kTau * x / 97.0F + 1.3F) * std::sin(kTau * y / 71.0F + 0.4F);
      const float edgeShade = 0.85F + 0.15F * rise;
      for (int channel = 0; channel < 3; ++channel) {
        // Shifts red and blue in opposite directions and leaves green alone: warmth 0.02 gives
        // factors 1.02, 1 and 0.98.
        const float tint = 1.0F + warmth * static_cast<float>(1 - channel);
        const float stone = kStone[channel] * brightness * tint * mottle * edgeShade;
        // At rise 0 the stone term cancels and pure mortar remains. The texture's border is such a
        // joint, which hides that the mottling doesn't repeat after 512 texels.
        const float value = kMortar[channel] + (stone - kMortar[channel]) * rise;
        Encode(value / 255.0F,
               &rgb[(static_cast<std::size_t>(row) * kBoxTextureSize + column) * 3 + channel]);
      }
    }
  }
  return rgb;
}

std::vector<std::uint8_t> MakeBoxNormalImage() {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kBoxTextureSize) * kBoxTextureSize * 3);
  for (int row = 0; row < kBoxTextureSize; ++row) {
    for (int column = 0; column < kBoxTextureSize; ++column) {
      const float x = static_cast<float>(column) + 0.5F;
      const float y = static_cast<float>(row) + 0.5F;
      // Heights are in texels, so the surface (x, y, h) gives the normal (-dh/dx, -dh/dy, 1).
      const float slopeX = BoxHeightAt(x + 0.5F, y) - BoxHeightAt(x - 0.5F, y);
      const float slopeY = BoxHeightAt(x, y + 0.5F) - BoxHeightAt(x, y - 0.5F);
      const float length = std::sqrt(slopeX * slopeX + slopeY * slopeY + 1.0F);
      // A slope of 0.1 along x alone gives about (-0.0995, 0, 0.995), stored as 115, 128, 254.
      const float normal[3] = {-slopeX / length, -slopeY / length, 1.0F / length};
      for (int channel = 0; channel < 3; ++channel) {
        Encode(normal[channel] * 0.5F + 0.5F,
               &rgb[(static_cast<std::size_t>(row) * kBoxTextureSize + column) * 3 + channel]);
      }
    }
  }
  return rgb;
}

BoxFiles MakeBoxFiles() {
  float positions[kVertexCount][3];
  float normals[kVertexCount][3];
  float tangents[kVertexCount][4];
  float texcoords[kVertexCount][2];
  std::uint16_t indices[kIndexCount];
  constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float half = 0.5F * kBoxEdge;

  for (int face = 0; face < 6; ++face) {
    const FaceFrame& frame = kFaces[static_cast<std::size_t>(face)];
    const float* n = frame.normal;
    const float* t = frame.right;
    const float* b = frame.down;
    const float nCrossT[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2],
                              n[0] * t[1] - n[1] * t[0]};
    // glTF's binormal is cross(normal, tangent) * w; pick w so that it runs along +v.
    const float handedness =
        nCrossT[0] * b[0] + nCrossT[1] * b[1] + nCrossT[2] * b[2] > 0.0F ? 1.0F : -1.0F;
    for (int corner = 0; corner < 4; ++corner) {
      const int vertex = face * 4 + corner;
      const float u = kCorners[corner][0];
      const float v = kCorners[corner][1];
      for (int axis = 0; axis < 3; ++axis) {
        // Starts at the face's centre and steps half an edge along each direction. Corner 0 of the
        // +z face lands at (-125, 125, 125), its top left seen from outside.
        positions[vertex][axis] =
            half * n[axis] + (u - 0.5F) * kBoxEdge * t[axis] + (v - 0.5F) * kBoxEdge * b[axis];
        normals[vertex][axis] = n[axis];
        tangents[vertex][axis] = t[axis];
      }
      // All six frames yield -1. On the +z face cross(normal, tangent) is (0, 1, 0) while down is
      // (0, -1, 0).
      tangents[vertex][3] = handedness;
      texcoords[vertex][0] = u;
      texcoords[vertex][1] = v;
    }
    // Counter-clockwise seen from outside: the corner order turns about cross(+u, +v), which
    // points inwards when the texture is not mirrored, so walk the corners backwards then.
    const float tCrossB[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2],
                              t[0] * b[1] - t[1] * b[0]};
    const bool forward = tCrossB[0] * n[0] + tCrossB[1] * n[1] + tCrossB[2] * n[2] > 0.0F;
    const int order[6] = {0, 1, 2, 0, 2, 3};
    // Swaps the last two corners of each triangle, which flips the winding but keeps the same
    // diagonal. The +z face, starting at vertex 8, becomes 8, 10, 9 and 8, 11, 10.
    const int reversed[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i) {
      indices[face * 6 + i] =
          static_cast<std::uint16_t>(face * 4 + (forward ? order[i] : reversed[i]));
    }
  }

  BoxFiles files;
  // The append order must match the offsets below, which are computed separately.
  AppendBytes(files.buffer, &positions[0][0], sizeof(positions) / sizeof(float));
  AppendBytes(files.buffer, &normals[0][0], sizeof(normals) / sizeof(float));
  AppendBytes(files.buffer, &tangents[0][0], sizeof(tangents) / sizeof(float));
  AppendBytes(files.buffer, &texcoords[0][0], sizeof(texcoords) / sizeof(float));
  AppendBytes(files.buffer, indices, kIndexCount);
  // Offsets come to 0, 288, 576, 960 and 1152, with 1224 bytes in total. Each is a multiple of 4,
  // so no padding is needed between the arrays.
  constexpr int kPositionsOffset = 0;
  constexpr int kNormalsOffset = kPositionsOffset + kVertexCount * 12;
  constexpr int kTangentsOffset = kNormalsOffset + kVertexCount * 12;
  constexpr int kTexcoordsOffset = kTangentsOffset + kVertexCount * 16;
  constexpr int kIndicesOffset = kTexcoordsOffset + kVertexCount * 8;
  constexpr int kBufferBytes = kIndicesOffset + kIndexCount * 2;
  static_assert(kBufferBytes % 4 == 0);

  const float minimum[3] = {-half, -half, -half};
  const float maximum[3] = {half, half, half};
  const float ambient[4] = {kBoxAmbient, kBoxAmbient, kBoxAmbient, 1.0F};
  const float specular[4] = {kBoxSpecular, kBoxSpecular, kBoxSpecular, 1.0F};

  std::string& g = files.gltf;
  auto view = [&g](int offset, int length, int target, bool last) {
    g += "    {\"buffer\": 0, \"byteOffset\": " + std::to_string(offset) +
         ", \"byteLength\": " + std::to_string(length) + ", \"target\": " + std::to_string(target) +
         (last ? "}\n" : "},\n");
  };
  // Index data is the only SCALAR accessor, so the type also decides the count. The last flag
  // drops the comma, which JSON forbids after a final element.
  auto accessor = [&g](int bufferView, int componentType, const char* type, bool last) {
    g += "    {\"bufferView\": " + std::to_string(bufferView) +
         ", \"componentType\": " + std::to_string(componentType) + ", \"count\": " +
         std::to_string(std::strcmp(type, "SCALAR") == 0 ? kIndexCount : kVertexCount) +
         ", \"type\": \"" + type + "\"";
    g += last ? "}\n" : "},\n";
  };
  g += "{\n  \"asset\": {\"version\": \"2.0\", \"generator\": \"make_box\"},\n";
  g += "  \"scene\": 0,\n  \"scenes\": [{\"nodes\": [0]}],\n";
  g += "  \"nodes\": [{\"name\": \"box\", \"mesh\": 0}],\n";
  // These numbers are positions in the accessors list, and each accessor uses the buffer view of
  // the same number. Reordering either list means changing all three places.
  g += "  \"meshes\": [{\"name\": \"box\", \"primitives\": [{\"attributes\": {\"POSITION\": 0, "
       "\"NORMAL\": 1, \"TANGENT\": 2, \"TEXCOORD_0\": 3}, \"indices\": 4, \"material\": 0, "
       "\"mode\": 4}]}],\n";
  g += "  \"materials\": [{\"name\": \"stone tiles\", \"pbrMetallicRoughness\": "
       "{\"baseColorFactor\": [1, 1, 1, 1], \"baseColorTexture\": {\"index\": 0}, "
       "\"metallicFactor\": 0, \"roughnessFactor\": 1}, \"normalTexture\": {\"index\": 1}, "
       "\"extras\": {\"diffuse\": [1, 1, 1, 1], \"ambient\": ";
  AppendFloats(g, ambient, 4);
  g += ", \"specular\": ";
  AppendFloats(g, specular, 4);
  g += ", \"power\": ";
  AppendFloat(g, kBoxPower);
  g += "}}],\n";
  g += "  \"textures\": [{\"sampler\": 0, \"source\": 0}, {\"sampler\": 0, \"source\": 1}],\n";
  g += "  \"samplers\": [{\"magFilter\": 9729, \"minFilter\": 9987, \"wrapS\": 10497, "
       "\"wrapT\": 10497}],\n";
  g += std::string("  \"images\": [{\"uri\": \"") + kBoxBaseColorName + "\"}, {\"uri\": \"" +
       kBoxNormalName + "\"}],\n";
  g += "  \"accessors\": [\n";
  // Written out by hand because glTF requires min and max on the position accessor, which the
  // helper doesn't emit.
  g += "    {\"bufferView\": 0, \"componentType\": 5126, \"count\": " +
       std::to_string(kVertexCount) + ", \"type\": \"VEC3\", \"min\": ";
  AppendFloats(g, minimum, 3);
  g += ", \"max\": ";
  AppendFloats(g, maximum, 3);
  g += "},\n";
  // Codes 5126 and 5123 are glTF's 32-bit float and unsigned 16-bit integer, matching the arrays'
  // element types.
  accessor(1, 5126, "VEC3", false);
  accessor(2, 5126, "VEC4", false);
  accessor(3, 5126, "VEC2", false);
  accessor(4, 5123, "SCALAR", true);
  g += "  ],\n  \"bufferViews\": [\n";
  view(kPositionsOffset, kVertexCount * 12, 34962, false);
  view(kNormalsOffset, kVertexCount * 12, 34962, false);
  view(kTangentsOffset, kVertexCount * 16, 34962, false);
  view(kTexcoordsOffset, kVertexCount * 8, 34962, false);
  view(kIndicesOffset, kIndexCount * 2, 34963, true);
  g += std::string("  ],\n  \"buffers\": [{\"uri\": \"") + kBoxBufferName +
       "\", \"byteLength\": " + std::to_string(kBufferBytes) + "}]\n}\n";

  files.baseColorPng = EncodePng(MakeBoxBaseColorImage());
  files.normalPng = EncodePng(MakeBoxNormalImage());
  return files;
}

bool WriteBoxFiles(const std::string& folder, std::string* error) {
  const BoxFiles files = MakeBoxFiles();
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  // Stops at the first failure, leaving files already written in place. The folder must exist,
  // since opening a file doesn't create it; an empty name means the working folder.
  return WriteFile(prefix + kBoxGltfName, files.gltf.data(), files.gltf.size(), error) &&
         WriteFile(prefix + kBoxBufferName, files.buffer.data(), files.buffer.size(), error) &&
         WriteFile(prefix + kBoxBaseColorName, files.baseColorPng.data(), files.baseColorPng.size(),
                   error) &&
         WriteFile(prefix + kBoxNormalName, files.normalPng.data(), files.normalPng.size(), error);
}

}  // namespace game::detail
