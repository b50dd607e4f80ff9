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

// The ModelData image of a texture reference, or -1 when it cannot be used. Whatever the cause
// (no such texture or image, a file that is missing or refused, bytes that do not decode or a
// source over the caps) the texture falls back with one line saying why; an image over the
// limits is scaled down, also with a line. Neither refuses the model.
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
  const tinygltf::Texture& entry = model_.textures[static_cast<std::size_t>(texture)];
  const std::string subject = what + ": texture " + std::to_string(texture);
  // EXT_texture_webp names a WebP image that takes the place of the texture's source; the source,
  // when the file has one, is the fallback for readers without WebP, and here also for a WebP
  // image that cannot be used.
  const int webp = WebpSource(entry, subject);
  const int source = entry.source;
  const bool hasSource = source >= 0 && static_cast<std::size_t>(source) < model_.images.size();
  if (webp >= 0) {
    int slot = -1;
    GAME_RETURN_IF_FAILED(ImageSlot(static_cast<std::size_t>(webp), subject + " (EXT_texture_webp)",
                                    hasSource, slot));
    if (slot >= 0 || !hasSource) {
      image = slot;
      return Success();
    }
  }
  if (!hasSource) {
    Missing(subject + " has no image");
    return Success();
  }
  return ImageSlot(static_cast<std::size_t>(source), subject, false, image);
}

// The image index EXT_texture_webp names, or -1 when the texture has none that exists.
int GltfMaterials::WebpSource(const tinygltf::Texture& texture, const std::string& subject) {
  const auto found = texture.extensions.find("EXT_texture_webp");
  if (found == texture.extensions.end()) return -1;
  const tinygltf::Value& extension = found->second;
  const bool hasIndex =
      extension.IsObject() && extension.Has("source") && extension.Get("source").IsInt();
  const int index = hasIndex ? extension.Get("source").GetNumberAsInt() : -1;
  if (index < 0 || static_cast<std::size_t>(index) >= model_.images.size()) {
    Note(subject + ": EXT_texture_webp names no image that exists; using its source");
    return -1;
  }
  return index;
}

// Each image is decoded once however many textures use it, and an image that cannot be used is
// said once, naming its first user. orElse: the caller has another image to try, which the line
// says instead of the fallback texture.
Status GltfMaterials::ImageSlot(std::size_t index, const std::string& subject, bool orElse,
                                int& slot) {
  int& cached = imageSlots_[index];
  if (cached == kNotDecoded) {
    std::string why;
    GAME_RETURN_IF_FAILED(DecodeSource(index, cached, why));
    if (cached < 0) Missing(subject + ": " + why + (orElse ? "; trying the texture's source" : ""));
  }
  slot = cached;
  return Success();
}

// The decoded image in slot, or -1 with why set. A buffer view out of range (a structural fault
// of the file) and running out of memory still fail the model.
Status GltfMaterials::DecodeSource(std::size_t index, int& slot, std::string& why) {
  slot = -1;
  const tinygltf::Image& image = model_.images[index];
  const std::string name =
      "image " + std::to_string(index) + (image.uri.empty() ? "" : " " + image.uri);
  ImageData decoded;
  SourceImage source;
  std::string detail;
  Reason reason = Reason::kNone;
  if (image.bufferView >= 0) {
    ViewSpan view;
    GAME_RETURN_IF_FAILED(CheckedView(model_, image.bufferView, name, view));
    reason = DecodeImage(view.data, view.length, imageLimits_, decoded, &source, &detail);
  } else if (const auto found = imageBytes_.find(static_cast<int>(index));
             found != imageBytes_.end()) {
    reason = DecodeImage(found->second.data(), found->second.size(), imageLimits_, decoded, &source,
                         &detail);
  } else {
    const std::string relative = PercentDecoded(image.uri);
    const bool refused =
        files_.WasRefused(relative) || CheckRelativePath(relative) != Reason::kNone;
    why = (image.uri.empty() ? name : image.uri) + ": " +
          (refused ? ReasonText(Reason::kPathRefused) : ReasonText(Reason::kFileNotFound));
    return Success();
  }
  if (reason == Reason::kOutOfMemory) return Failure(reason, name + ": " + detail);
  if (reason != Reason::kNone) {
    why = name + ": " + ReasonText(reason) + ": " + detail;
    return Success();
  }
  if (!source.warning.empty()) Note(name + ": decoded despite a warning: " + source.warning);
  if (decoded.width != source.width || decoded.height != source.height) {
    Note(name + ": " + source.format + " of " + std::to_string(source.width) + "x" +
         std::to_string(source.height) + " scaled down to " + std::to_string(decoded.width) + "x" +
         std::to_string(decoded.height) + " to fit " + std::to_string(imageLimits_.maxDimension) +
         " pixels a side and " + std::to_string(imageLimits_.maxPixels) + " in all");
  }
  out_.images.push_back(std::move(decoded));
  slot = static_cast<int>(out_.images.size() - 1);
  return Success();
}

}  // namespace game::detail
