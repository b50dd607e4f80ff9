// A model as the loader hands it to the drawing layer: CPU memory, checked, in the library's
// left-handed world (glTF's right-handed coordinates are converted by negating z and reversing
// the triangle winding, so nothing is mirrored). Node transforms are already applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shader_interface.h"

namespace game::detail {

struct ImageData {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct MaterialData {
  float baseColor[4] = {1, 1, 1, 1};  // glTF baseColorFactor
  float diffuse[4] = {1, 1, 1, 1};    // extras "diffuse", default white
  float ambient[4] = {1, 1, 1, 1};    // extras "ambient", default white
  float specular[4] = {0, 0, 0, 0};   // extras "specular", default none
  float emissive[4] = {0, 0, 0, 0};   // glTF emissiveFactor
  float power = 0.0F;                 // extras "power"
  std::int32_t baseColorImage = -1;   // index into ModelData::images; -1: white
  std::int32_t normalImage = -1;      // index into ModelData::images; -1: flat normal
};

struct PrimitiveData {
  std::uint32_t firstIndex = 0;  // into ModelData::indices
  std::uint32_t indexCount = 0;  // a multiple of 3
  // Into ModelData::materials (a default material is added when needed).
  std::uint32_t material = 0;
};

struct ModelData {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // absolute, every value < vertices.size()
  std::vector<PrimitiveData> primitives;
  std::vector<MaterialData> materials;
  std::vector<ImageData> images;  // decoded RGBA8
};

}  // namespace game::detail
