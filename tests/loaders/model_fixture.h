// Small glTF files written by the tests: a textured quad in its own temporary folder, which a
// test edits (JSON or binary) before loading it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace game::detail::testing_models {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed afterwards. Models go into
// Folder()/model; Folder() itself is "outside" the model's folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "loaders-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    fs::create_directories(ModelFolder());
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fs::path Root() const { return root_; }
  fs::path ModelFolder() const { return root_ / "model"; }

 private:
  fs::path root_;
};

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

template <typename T>
void Append(std::vector<std::uint8_t>& bytes, const T& value) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// A 1 x 1 quad in the plane z = 0.5 of glTF's space, facing +z, u along +x, v along -y (glTF's
// texture coordinates start at the image's top-left). Buffer layout: positions (48 bytes),
// normals (48), texcoords (32), indices (12 bytes of uint16), tangents (64).
struct Quad {
  static constexpr std::size_t kPositions = 0;
  static constexpr std::size_t kNormals = 48;
  static constexpr std::size_t kTexcoords = 96;
  static constexpr std::size_t kIndices = 128;
  static constexpr std::size_t kTangents = 140;
  static constexpr std::size_t kBytes = 204;

  nlohmann::json json;
  std::vector<std::uint8_t> bin;

  Quad() {
    const float positions[4][3] = {{0, 0, 0.5F}, {1, 0, 0.5F}, {1, 1, 0.5F}, {0, 1, 0.5F}};
    const float texcoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const auto& p : positions) Append(bin, p);
    for (int i = 0; i < 4; ++i) Append(bin, std::array<float, 3>{0, 0, 1});
    for (const auto& t : texcoords) Append(bin, t);
    for (std::uint16_t index : std::array<std::uint16_t, 6>{0, 1, 2, 0, 2, 3}) Append(bin, index);
    // cross(normal, tangent) = +y, and up the image (-v) runs along +y too: handedness +1.
    for (int i = 0; i < 4; ++i) Append(bin, std::array<float, 4>{1, 0, 0, 1});
    json = nlohmann::json::parse(R"({
      "asset": {"version": "2.0"},
      "scene": 0,
      "scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                  "indices": 3, "material": 0}]}],
      "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1.0, 1.0]}}],
      "buffers": [{"uri": "quad.bin", "byteLength": 204}],
      "bufferViews": [
        {"buffer": 0, "byteOffset": 0, "byteLength": 48, "byteStride": 12},
        {"buffer": 0, "byteOffset": 48, "byteLength": 48},
        {"buffer": 0, "byteOffset": 96, "byteLength": 32},
        {"buffer": 0, "byteOffset": 128, "byteLength": 12},
        {"buffer": 0, "byteOffset": 140, "byteLength": 64}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
        {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
        {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
        {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
        {"bufferView": 4, "componentType": 5126, "count": 4, "type": "VEC4"}]
    })");
  }

  void UseSuppliedTangents() { json["meshes"][0]["primitives"][0]["attributes"]["TANGENT"] = 4; }

  // Writes quad.gltf and quad.bin into folder; returns the .gltf path.
  std::string Write(const fs::path& folder) const {
    WriteBytes(folder / "quad.bin", bin);
    WriteText(folder / "quad.gltf", json.dump());
    return (folder / "quad.gltf").string();
  }
};

// A valid 2 x 2 RGBA PNG, stored without compression (zlib "stored" blocks), so the test needs no
// encoder. Pixels: red, green / blue, white.
inline std::vector<std::uint8_t> TinyPng() {
  static const std::uint8_t kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
      0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x1D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x12,
      0x00, 0xED, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x49, 0xC8, 0x09, 0xF7, 0xAD, 0xAB, 0x56, 0x1B, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return {std::begin(kPng), std::end(kPng)};
}

// The PNG signature and an IHDR chunk claiming width x height; no pixel data follows.
inline std::vector<std::uint8_t> PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                   0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  png.insert(png.end(),
             {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth, colour type, methods, CRC (unchecked)
  return png;
}

}  // namespace game::detail::testing_models
