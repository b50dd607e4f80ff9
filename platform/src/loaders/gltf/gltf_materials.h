// glTF materials, textures and images: each material converted once, each image decoded once,
// in the order the primitives first use them. A texture whose image cannot be used (missing,
// undecodable, over the source caps) falls back with one note (ModelData::notes); an image over
// the limits is scaled down with a note. EXT_texture_webp's image takes the place of the texture's
// source.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gltf_container.h"
#include "gltf_files.h"
#include "image_decode.h"
#include "model_data.h"
#include "parallel_decode.h"
#include "status.h"

namespace game::detail {

// The texture coordinate set (0 or 1) the normal texture of material reads; 0 without one.
// Tangents are generated from it.
int NormalTextureSet(const tinygltf::Model& model, int material);

class GltfMaterials {
 public:
  GltfMaterials(const tinygltf::Model& model, ModelFolderFiles& files, const ImageBytes& imageBytes,
                const ImageLimits& imageLimits, ModelData& out)
      : model_(model),
        files_(files),
        imageBytes_(imageBytes),
        out_(out),
        imageLimits_(imageLimits),
        materialSlots_(model.materials.size(), -1),
        imageSlots_(model.images.size(), kNotDecoded) {}

  // The ModelData material of a glTF material index (-1: the default material), converted at its
  // first use. A failure for an index that does not exist or an image buffer view out of range.
  Status Slot(int index, std::uint32_t& material);

  // Decodes, side by side, every image that a material's base colour, normal or emissive texture
  // names and whose bytes are sound (parallel_decode.h). The images are still reported (failures
  // too) when and in the order the primitives first use them, as if decoded one by one then.
  void DecodeReferencedImages();

 private:
  static constexpr int kNotDecoded = -2;

  void Note(std::string text);  // a note in ModelData::notes
  void FactorArray(const std::vector<double>& values, std::size_t wanted, float* out,
                   const std::string& what);
  void ColorExtra(const tinygltf::Value& extras, const char* key, float* out,
                  const std::string& material);
  Status ConvertMaterial(std::size_t index, MaterialData& material);
  // The metallic-roughness factors and texture, the occlusion texture and KHR_materials_unlit
  // (gltf_material_pbr.cpp).
  Status MetallicRoughness(const tinygltf::Material& source, const std::string& name,
                           MaterialData& material);
  float UnitFactor(double value, float fallback, const std::string& what);
  void Missing(std::string what);  // a texture left out: a kModelMissingTexture note
  double NumberMember(const tinygltf::Value& object, const char* key, double fallback,
                      const std::string& what);
  void PairMember(const tinygltf::Value& object, const char* key, double (&out)[2],
                  const std::string& what);
  SamplerData Sampler(int index, const std::string& what);
  // A texture reference with its sampler, set and transform; its image -1 (noted) when it
  // cannot be used.
  Status Texture(int texture, int texCoord, const tinygltf::ExtensionMap& extensions,
                 const std::string& what, TextureRef& ref);
  // The ModelData image of a texture reference, -1 (noted) when it cannot be used.
  Status TextureImage(int texture, const std::string& what, std::int32_t& image);
  int WebpSource(const tinygltf::Texture& texture, const std::string& subject);
  Status ImageSlot(std::size_t index, const std::string& subject, bool orElse, int& slot);
  Status DecodeSource(std::size_t index, int& slot, std::string& why);
  // DecodeImage's result for image index: the side-by-side pass's when it decoded that image.
  Status Decode(std::size_t index, const std::uint8_t* bytes, std::size_t size, ImageData& out,
                SourceImage* source);

  const tinygltf::Model& model_;
  ModelFolderFiles& files_;
  const ImageBytes& imageBytes_;
  ModelData& out_;
  ImageLimits imageLimits_;
  std::vector<int> materialSlots_;
  std::vector<int> imageSlots_;
  std::vector<DecodeJob> predecoded_;           // the side-by-side pass's results
  std::vector<std::size_t> predecodedSources_;  // the image index of each
  int defaultMaterial_ = -1;
};

}  // namespace game::detail
