#include "gltf_materials.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "gltf_accessors.h"
#include "image_decode.h"
#include "log.h"
#include "status.h"

namespace game::detail {

Status GltfMaterials::Slot(int index, std::uint32_t& material) {
  if (index < 0) {
    if (defaultMaterial_ < 0) {
      defaultMaterial_ = static_cast<int>(out_.materials.size());
      out_.materials.push_back(MaterialData{});
    }
    material = static_cast<std::uint32_t>(defaultMaterial_);
    return Success();
  }
  if (static_cast<std::size_t>(index) >= model_.materials.size()) {
    return Failure(Reason::kModelBadMaterial,
                   "material " + std::to_string(index) + " does not exist");
  }
  int& slot = materialSlots_[static_cast<std::size_t>(index)];
  if (slot < 0) {
    MaterialData converted;
    GAME_RETURN_IF_FAILED(ConvertMaterial(static_cast<std::size_t>(index), converted));
    slot = static_cast<int>(out_.materials.size());
    out_.materials.push_back(converted);
  }
  material = static_cast<std::uint32_t>(slot);
  return Success();
}

void GltfMaterials::Note(const std::string& text) {
  LogLine("%s: %s", name_.c_str(), text.c_str());
}

void GltfMaterials::FactorArray(const std::vector<double>& values, std::size_t wanted, float* out,
                                const std::string& what) {
  if (values.size() != wanted) {
    Note(what + " does not have " + std::to_string(wanted) + " numbers; using the default");
    return;
  }
  for (double value : values) {
    if (!std::isfinite(value)) {
      Note(what + " is not finite; using the default");
      return;
    }
  }
  for (std::size_t i = 0; i < wanted; ++i) out[i] = static_cast<float>(values[i]);
}

// Classic colours from the material's extras: three or four numbers (alpha 1 when three).
void GltfMaterials::ColorExtra(const tinygltf::Value& extras, const char* key, float* out,
                               const std::string& material) {
  if (!extras.IsObject() || !extras.Has(key)) return;
  const tinygltf::Value& value = extras.Get(key);
  const std::size_t length = value.IsArray() ? value.ArrayLen() : 0;
  float color[4] = {0, 0, 0, 1};
  bool good = length == 3 || length == 4;
  for (std::size_t i = 0; good && i < length; ++i) {
    const tinygltf::Value& item = value.Get(static_cast<int>(i));
    good = item.IsNumber() && std::isfinite(item.GetNumberAsDouble());
    if (good) color[i] = static_cast<float>(item.GetNumberAsDouble());
  }
  if (!good) {
    Note(material + " extras \"" + key + "\" is not 3 or 4 numbers; using the default");
    return;
  }
  std::memcpy(out, color, sizeof(color));
}

Status GltfMaterials::ConvertMaterial(std::size_t index, MaterialData& material) {
  const tinygltf::Material& source = model_.materials[index];
  const std::string name = "material " + std::to_string(index);
  material = MaterialData{};
  FactorArray(source.pbrMetallicRoughness.baseColorFactor, 4, material.baseColor,
              name + " baseColorFactor");
  FactorArray(source.emissiveFactor, 3, material.emissive, name + " emissiveFactor");
  ColorExtra(source.extras, "diffuse", material.diffuse, name);
  ColorExtra(source.extras, "ambient", material.ambient, name);
  ColorExtra(source.extras, "specular", material.specular, name);
  if (source.extras.IsObject() && source.extras.Has("power")) {
    const tinygltf::Value& power = source.extras.Get("power");
    if (power.IsNumber() && std::isfinite(power.GetNumberAsDouble()) &&
        power.GetNumberAsDouble() >= 0.0) {
      material.power = static_cast<float>(power.GetNumberAsDouble());
    } else {
      Note(name + " extras \"power\" is not a number of at least 0; using the default");
    }
  }
  const tinygltf::TextureInfo& base = source.pbrMetallicRoughness.baseColorTexture;
  GAME_RETURN_IF_FAILED(
      TextureImage(base.index, base.texCoord, name + " baseColorTexture", material.baseColorImage));
  return TextureImage(source.normalTexture.index, source.normalTexture.texCoord,
                      name + " normalTexture", material.normalImage);
}

void GltfMaterials::Missing(const std::string& what) {
  LogFailure(name_.c_str(), Reason::kModelMissingTexture, what.c_str());
}

// The ModelData image of a texture reference, or -1 (logged) when it cannot be found. A texture
// that is there but broken is a failure of the whole model.
Status GltfMaterials::TextureImage(int texture, int texCoord, const std::string& what,
                                   std::int32_t& image) {
  image = -1;
  if (texture < 0) return Success();
  if (static_cast<std::size_t>(texture) >= model_.textures.size()) {
    Missing(what + ": texture " + std::to_string(texture) + " does not exist");
    return Success();
  }
  if (texCoord != 0) {
    Missing(what + ": uses TEXCOORD_" + std::to_string(texCoord) + "; only TEXCOORD_0 is read");
    return Success();
  }
  const int source = model_.textures[static_cast<std::size_t>(texture)].source;
  if (source < 0 || static_cast<std::size_t>(source) >= model_.images.size()) {
    Missing(what + ": texture " + std::to_string(texture) + " has no image");
    return Success();
  }
  int& slot = imageSlots_[static_cast<std::size_t>(source)];
  if (slot == kNotDecoded) {
    GAME_RETURN_IF_FAILED(DecodeSource(static_cast<std::size_t>(source), what, slot));
  }
  image = slot;
  return Success();
}

Status GltfMaterials::DecodeSource(std::size_t index, const std::string& what, int& slot) {
  slot = -1;
  const tinygltf::Image& image = model_.images[index];
  const std::string name =
      "image " + std::to_string(index) + (image.uri.empty() ? "" : " " + image.uri);
  ImageData decoded;
  std::string detail;
  Reason reason = Reason::kNone;
  if (image.bufferView >= 0) {
    ViewSpan view;
    GAME_RETURN_IF_FAILED(CheckedView(model_, image.bufferView, name, view));
    reason = DecodeImage(view.data, view.length, decoded, &detail);
  } else if (const auto found = imageBytes_.find(static_cast<int>(index));
             found != imageBytes_.end()) {
    reason = DecodeImage(found->second.data(), found->second.size(), decoded, &detail);
  } else {
    const std::string relative = PercentDecoded(image.uri);
    const bool refused =
        files_.WasRefused(relative) || CheckRelativePath(relative) != Reason::kNone;
    Missing(what + ": " + (image.uri.empty() ? name : image.uri) + ": " +
            (refused ? ReasonText(Reason::kPathRefused) : ReasonText(Reason::kFileNotFound)));
    return Success();
  }
  if (reason != Reason::kNone) return Failure(reason, name + ": " + detail);
  out_.images.push_back(std::move(decoded));
  slot = static_cast<int>(out_.images.size() - 1);
  return Success();
}

}  // namespace game::detail
