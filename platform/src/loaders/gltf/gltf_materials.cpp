/*
 * Converts a glTF model's materials, samplers and images into the output model, on demand and once
 * each. Slot is the way in: the first use of a material runs ConvertMaterial, which reads the
 * factors and follows each texture through Texture, TextureImage, ImageSlot and DecodeSource.
 * DecodeReferencedImages is an optional head start that has to run before the first Slot to be of
 * use; Decode later picks up its results. Bad values and unusable images leave a note and a
 * default, while a material index that does not exist, a bad buffer view or lack of memory fails
 * the load.
 */
#include "gltf_materials.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gltf_accessors.h"
#include "image_decode.h"
#include "status.h"

namespace game::detail {
namespace {

// A number as the file wrote it: whole numbers without a fraction.
std::string NumberText(double value) {
  // Below 1e15 a whole double converts to long long exactly, so 2.0 gives "2". The rest, NaN and
  // infinity included, goes to std::to_string, which writes 1.5 as "1.500000".
  if (std::fabs(value) < 1e15 && value == std::floor(value)) {
    return std::to_string(static_cast<long long>(value));
  }
  return std::to_string(value);
}

}  // namespace

// Maps a glTF material index to a place in out_.materials, in order of first use. Starting from an
// empty list, the indices 2, -1, 0, 2 give 0, 1, 2, 0. A negative index means no material, and all
// such uses share one default entry.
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
  // A negative entry means not converted yet. The place is taken only after ConvertMaterial
  // succeeds, so a failure leaves neither a half-filled material nor a slot that points to one.
  if (slot < 0) {
    MaterialData converted;
    GAME_RETURN_IF_FAILED(ConvertMaterial(static_cast<std::size_t>(index), converted));
    slot = static_cast<int>(out_.materials.size());
    out_.materials.push_back(converted);
  }
  material = static_cast<std::uint32_t>(slot);
  return Success();
}

void GltfMaterials::Note(std::string text) { AddNote(out_.notes, std::move(text)); }

// Writes all the numbers or none: out keeps what it held unless the count is right and every value
// is finite. The caller must therefore have put the defaults there first.
void GltfMaterials::FactorArray(const std::vector<double>& values, std::size_t wanted, float* out,
                                const std::string& what) {
  if (values.size() != wanted) {
    Note(what + " does not have " + std::to_string(wanted) + " numbers; using the default");
    return;
  }
  // A pass of its own before the copy, so that a bad last number cannot leave the first ones
  // already written.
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
  // A value that is not an array counts as length 0 and is reported below like an array of the
  // wrong length.
  const std::size_t length = value.IsArray() ? value.ArrayLen() : 0;
  // Collected here first, so a bad item leaves out untouched. [0.2, 0.4, 0.6] becomes (0.2, 0.4,
  // 0.6, 1).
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
  // Copies four floats even when the file gave three, so out must have room for four.
  std::memcpy(out, color, sizeof(color));
}

// Fills material from the defaults up. The order matters in two places: the reset comes before any
// factor, because the helpers leave the default in place on bad input, and the emissive factor is
// read before its strength multiplies it.
Status GltfMaterials::ConvertMaterial(std::size_t index, MaterialData& material) {
  const tinygltf::Material& source = model_.materials[index];
  const std::string name = "material " + std::to_string(index);
  material = MaterialData{};
  FactorArray(source.pbrMetallicRoughness.baseColorFactor, 4, material.baseColor,
              name + " baseColorFactor");
  FactorArray(source.emissiveFactor, 3, material.emissive, name + " emissiveFactor");
  if (const auto found = source.extensions.find("KHR_materials_emissive_strength");
      found != source.extensions.end()) {
    const double strength = NumberMember(found->second, "emissiveStrength", 1.0,
                                         name + " KHR_materials_emissive_strength");
    if (strength >= 0.0) {
      // The strength goes into the colour and is also kept by itself: a factor of (1, 0.5, 0) with
      // strength 4 gives emissive (4, 2, 0) and emissiveStrength 4. Code that reads both must not
      // multiply again.
      for (int i = 0; i < 3; ++i) material.emissive[i] *= static_cast<float>(strength);
      material.emissiveStrength = static_cast<float>(strength);
    } else {
      // Nothing is changed here, so the plain emissive factor stands, as if the strength were 1.
      Note(name + " emissiveStrength is negative; using 1");
    }
  }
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

  // The comparison is case-sensitive. An empty mode and "OPAQUE" keep the default silently; an
  // unknown mode keeps it with a note.
  if (source.alphaMode == "MASK") {
    material.alphaMode = AlphaMode::kMask;
  } else if (source.alphaMode == "BLEND") {
    material.alphaMode = AlphaMode::kBlend;
  } else if (!source.alphaMode.empty() && source.alphaMode != "OPAQUE") {
    Note(name + " alphaMode \"" + source.alphaMode +
         "\" is not OPAQUE, MASK or BLEND; drawn opaque");
  }
  // Read whatever the alpha mode is. Values above 1 are accepted as written.
  if (std::isfinite(source.alphaCutoff) && source.alphaCutoff >= 0.0) {
    material.alphaCutoff = static_cast<float>(source.alphaCutoff);
  } else {
    Note(name + " alphaCutoff is not a number of at least 0; using 0.5");
  }
  material.doubleSided = source.doubleSided;

  const tinygltf::TextureInfo& base = source.pbrMetallicRoughness.baseColorTexture;
  // Texture returns success for a texture that merely cannot be used, so an early return here
  // means a fault that ends the whole load.
  GAME_RETURN_IF_FAILED(Texture(base.index, base.texCoord, base.extensions,
                                name + " baseColorTexture", material.baseColorTexture));
  const tinygltf::NormalTextureInfo& normal = source.normalTexture;
  GAME_RETURN_IF_FAILED(Texture(normal.index, normal.texCoord, normal.extensions,
                                name + " normalTexture", material.normalTexture));
  // Any finite scale is taken, negative ones too, and it is read even when the material has no
  // normal texture.
  if (std::isfinite(normal.scale)) {
    material.normalScale = static_cast<float>(normal.scale);
  } else {
    Note(name + " normalTexture scale is not finite; using 1");
  }
  const tinygltf::TextureInfo& emissive = source.emissiveTexture;
  GAME_RETURN_IF_FAILED(Texture(emissive.index, emissive.texCoord, emissive.extensions,
                                name + " emissiveTexture", material.emissiveTexture));
  return MetallicRoughness(source, name, material);
}

// An absent member gives the fallback silently, a malformed one gives it with a note. The result
// is finite as long as the fallback is, so callers need to check only the range.
double GltfMaterials::NumberMember(const tinygltf::Value& object, const char* key, double fallback,
                                   const std::string& what) {
  if (!object.IsObject() || !object.Has(key)) return fallback;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber() || !std::isfinite(value.GetNumberAsDouble())) {
    Note(what + " \"" + key + "\" is not a finite number; using the default");
    return fallback;
  }
  return value.GetNumberAsDouble();
}

// Two numbers of an extension object, or the fallback (logged when present but malformed).
void GltfMaterials::PairMember(const tinygltf::Value& object, const char* key, double (&out)[2],
                               const std::string& what) {
  if (!object.IsObject() || !object.Has(key)) return;
  const tinygltf::Value& value = object.Get(key);
  // Gathered apart from out, so a pair with one bad number keeps both defaults rather than mixing
  // the two.
  double pair[2] = {0, 0};
  bool good = value.IsArray() && value.ArrayLen() == 2;
  for (int i = 0; good && i < 2; ++i) {
    const tinygltf::Value& item = value.Get(i);
    good = item.IsNumber() && std::isfinite(item.GetNumberAsDouble());
    if (good) pair[i] = item.GetNumberAsDouble();
  }
  if (!good) {
    Note(what + " \"" + key + "\" is not two finite numbers; using the default");
    return;
  }
  out[0] = pair[0];
  out[1] = pair[1];
}

// Starts from the SamplerData defaults and changes only what the file asks for. A texture without
// a sampler gets those defaults silently, an index that does not exist gets them with a note.
SamplerData GltfMaterials::Sampler(int index, const std::string& what) {
  SamplerData sampler;
  if (index < 0) return sampler;
  if (static_cast<std::size_t>(index) >= model_.samplers.size()) {
    Note(what + ": sampler " + std::to_string(index) + " does not exist; using the default");
    return sampler;
  }
  const tinygltf::Sampler& source = model_.samplers[static_cast<std::size_t>(index)];
  // Each axis is judged by itself, so a bad wrapS does not disturb a valid wrapT.
  const auto wrap = [&](int mode, const char* axis) {
    switch (mode) {
      case TINYGLTF_TEXTURE_WRAP_REPEAT:
        return TextureWrap::kRepeat;
      case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
        return TextureWrap::kClampToEdge;
      case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
        return TextureWrap::kMirroredRepeat;
      default:
        Note(what + ": sampler " + std::to_string(index) + " " + axis + " " + std::to_string(mode) +
             " is not a wrap mode; repeating");
        return TextureWrap::kRepeat;
    }
  };
  sampler.wrapS = wrap(source.wrapS, "wrapS");
  sampler.wrapT = wrap(source.wrapT, "wrapT");
  // Every other value, including none at all, keeps the default magnification filter.
  if (source.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) {
    sampler.magFilter = TextureFilter::kNearest;
  }
  // Without a minFilter the choice is ours: trilinear, as for a texture without a sampler.
  switch (source.minFilter) {
    // The cases set only what differs from the trilinear default. The two filters without a mipmap
    // part turn mipmaps off.
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
      sampler.minFilter = TextureFilter::kNearest;
      sampler.mipmaps = MipmapMode::kNone;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR:
      sampler.mipmaps = MipmapMode::kNone;
      break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
      sampler.minFilter = TextureFilter::kNearest;
      sampler.mipmaps = MipmapMode::kNearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
      sampler.mipmaps = MipmapMode::kNearest;
      break;
    // Only the filter within a level changes; blending between levels is already the default.
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
      sampler.minFilter = TextureFilter::kNearest;
      break;
    // Takes in LINEAR_MIPMAP_LINEAR, a missing filter and unknown values alike, without a note.
    default:
      break;
  }
  return sampler;
}

// Fills ref for one texture use of a material. It is reset first, so on each early return the
// caller has a plain default reference. Only TextureImage at the end can fail; bad transform
// members and unreadable uv sets just leave a note.
Status GltfMaterials::Texture(int texture, int texCoord, const tinygltf::ExtensionMap& extensions,
                              const std::string& what, TextureRef& ref) {
  ref = TextureRef{};
  if (texture < 0) return Success();
  // Kept as a double because the extension's texCoord, a JSON number, may replace it. With
  // texCoord 0 on the texture and 1 in the transform, set 1 is used.
  double set = texCoord;
  double offset[2] = {0, 0};
  double scale[2] = {1, 1};
  double rotation = 0.0;
  if (const auto found = extensions.find("KHR_texture_transform"); found != extensions.end()) {
    const tinygltf::Value& transform = found->second;
    const std::string name = what + " KHR_texture_transform";
    PairMember(transform, "offset", offset, name);
    PairMember(transform, "scale", scale, name);
    rotation = NumberMember(transform, "rotation", 0.0, name);
    set = NumberMember(transform, "texCoord", set, name);
  }
  // A set is a count from 0: a negative one names no set at all.
  if (set != 0.0 && set != 1.0) {
    Missing(what + ": uses TEXCOORD_" + NumberText(set) + "; only sets 0 and 1 are read");
    return Success();
  }
  ref.texCoord = set == 1.0 ? 1u : 0u;
  // offset * rotation * scale as 2 x 3 rows. The rotation turns the uvs counter-clockwise as
  // the image shows them (v down): rows (cos, sin), (-sin, cos).
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  // With rotation pi/2, scale (2, 1) and offset (0.5, 0), the rows are (0, 1, 0.5) and (-2, 0, 0),
  // so uv (0.25, 0.5) lands on (1, -0.5). Scale acts first, then rotation, then offset.
  const double m[6] = {c * scale[0],  s * scale[1], offset[0],
                       -s * scale[0], c * scale[1], offset[1]};
  for (int i = 0; i < 6; ++i) ref.transform[i] = static_cast<float>(m[i]);
  // An index past the end is only skipped here; TextureImage reports it, so there is one line and
  // not two.
  if (static_cast<std::size_t>(texture) < model_.textures.size()) {
    ref.sampler = Sampler(model_.textures[static_cast<std::size_t>(texture)].sampler, what);
  }
  return TextureImage(texture, what, ref.image);
}

// Unlike Note, this attaches kModelMissingTexture to the line, which marks it as a texture that
// fell back. It does not stop the load.
void GltfMaterials::Missing(std::string what) {
  AddNote(out_.notes, Reason::kModelMissingTexture, std::move(what));
}

// The ModelData image of a texture reference, or -1 when it cannot be used. Whatever the cause
// (no such texture or image, a file that is missing or refused, bytes that do not decode or a
// source over the caps) the texture falls back with one line saying why; an image over the
// limits is scaled down, also with a line. Neither refuses the model.
Status GltfMaterials::TextureImage(int texture, const std::string& what, std::int32_t& image) {
  image = -1;
  if (texture < 0) return Success();
  if (static_cast<std::size_t>(texture) >= model_.textures.size()) {
    Missing(what + ": texture " + std::to_string(texture) + " does not exist");
    return Success();
  }
  const tinygltf::Texture& entry = model_.textures[static_cast<std::size_t>(texture)];
  const std::string subject = what + ": texture " + std::to_string(texture);
  // EXT_texture_webp names a WebP image that takes the place of the texture's source; the source,
  // when the file has one, is the fallback for readers without WebP, and here also for a WebP
  // image that cannot be used.
  const int webp = WebpSource(entry, subject);
  const int source = entry.source;
  // Worked out before the WebP attempt, because ImageSlot words its line by whether there is
  // another image to try.
  const bool hasSource = source >= 0 && static_cast<std::size_t>(source) < model_.images.size();
  if (webp >= 0) {
    int slot = -1;
    GAME_RETURN_IF_FAILED(ImageSlot(static_cast<std::size_t>(webp), subject + " (EXT_texture_webp)",
                                    hasSource, slot));
    // Without a source the WebP result is final, even at -1: ImageSlot has already said why, and
    // going on would add a second line about having no image.
    if (slot >= 0 || !hasSource) {
      image = slot;
      return Success();
    }
  }
  if (!hasSource) {
    Missing(subject + " has no image");
    return Success();
  }
  // There is nothing left to try after this, hence false.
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
  // A missing or non-integer source has become -1 and is reported together with an index past the
  // end.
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
  // A failed decode stores -1, so later users of the image skip this block and no line is
  // repeated. That works only while kNotDecoded is a different value from -1.
  if (cached == kNotDecoded) {
    std::string why;
    GAME_RETURN_IF_FAILED(DecodeSource(index, cached, why));
    if (cached < 0) Missing(subject + ": " + why + (orElse ? "; trying the texture's source" : ""));
  }
  slot = cached;
  return Success();
}

// Decodes in parallel the images that the materials will ask for first and keeps the results for
// Decode. It writes no notes and reports no failure: whatever is skipped here meets the same
// checks again in DecodeSource, which does report.
void GltfMaterials::DecodeReferencedImages() {
  std::vector<std::size_t> sources;
  // A texture that later turns out unusable (its uv set, say) only costs a decode here.
  auto add = [&](int texture) {
    if (texture < 0 || static_cast<std::size_t>(texture) >= model_.textures.size()) return;
    const tinygltf::Texture& entry = model_.textures[static_cast<std::size_t>(texture)];
    // The image TextureImage tries first: EXT_texture_webp's when it names one, else the source
    // (a fallback needed after a WebP that cannot be used is decoded in turn, when it is needed).
    int image = entry.source;
    // Repeats the choice made by WebpSource without its note, which comes when the material is
    // converted. The two must agree, or the image decoded here is not the one asked for.
    const auto webp = entry.extensions.find("EXT_texture_webp");
    if (webp != entry.extensions.end() && webp->second.IsObject() && webp->second.Has("source") &&
        webp->second.Get("source").IsInt()) {
      const int index = webp->second.Get("source").GetNumberAsInt();
      if (index >= 0 && static_cast<std::size_t>(index) < model_.images.size()) image = index;
    }
    if (image < 0 || static_cast<std::size_t>(image) >= model_.images.size()) return;
    const auto index = static_cast<std::size_t>(image);
    // Keeps one entry for each image, so two jobs never decode the same one.
    if (std::find(sources.begin(), sources.end(), index) == sources.end()) sources.push_back(index);
  };
  for (const tinygltf::Material& material : model_.materials) {
    add(material.pbrMetallicRoughness.baseColorTexture.index);
    add(material.normalTexture.index);
    add(material.emissiveTexture.index);
    add(material.pbrMetallicRoughness.metallicRoughnessTexture.index);
    add(material.occlusionTexture.index);
  }
  std::vector<DecodeJob> jobs;
  // Kept beside jobs because images without usable bytes are skipped: sources 3, 0, 5 with nothing
  // for 0 leave jobs for 3 and 5, and positions in sources no longer match.
  std::vector<std::size_t> jobSources;
  for (std::size_t index : sources) {
    const tinygltf::Image& image = model_.images[index];
    DecodeJob job;
    // The buffer view is preferred to separately kept bytes, in the same order as in DecodeSource.
    if (image.bufferView >= 0) {
      // A view that fails its checks is left to DecodeSource, which reports it in turn.
      ViewSpan view;
      if (!CheckedView(model_, image.bufferView, "image", view).Ok()) continue;
      // Only a pointer into the model's data or, below, into imageBytes_; neither may change while
      // the jobs run.
      job.bytes = view.data;
      job.size = view.length;
    } else if (const auto found = imageBytes_.find(static_cast<int>(index));
               found != imageBytes_.end()) {
      job.bytes = found->second.data();
      job.size = found->second.size();
    } else {
      continue;
    }
    jobs.push_back(std::move(job));
    jobSources.push_back(index);
  }
  if (jobs.size() < 2) return;  // nothing to overlap: decoded in turn, as they are needed
  DecodeInParallel(jobs, imageLimits_);
  // The two lists go together: predecoded_[i] is the result for image predecodedSources_[i].
  predecoded_ = std::move(jobs);
  predecodedSources_ = std::move(jobSources);
}

// Returns the result prepared by DecodeReferencedImages when there is one, ignoring bytes and
// size, and otherwise decodes now. A failed job comes back with its own reason, so callers see no
// difference between the two ways. source must not be null.
Status GltfMaterials::Decode(std::size_t index, const std::uint8_t* bytes, std::size_t size,
                             ImageData& out, SourceImage* source) {
  for (std::size_t i = 0; i < predecodedSources_.size(); ++i) {
    if (predecodedSources_[i] != index) continue;
    DecodeJob& job = predecoded_[i];
    // The job is emptied by the move, so a second call for the same image would get nothing
    // useful. ImageSlot's cache keeps it to one call per image.
    out = std::move(job.image);
    *source = std::move(job.source);
    return Status{job.reason, 0, std::move(job.detail)};
  }
  return DecodeImage(bytes, size, imageLimits_, out, source);
}

// The decoded image in slot, or -1 with why set. A buffer view out of range (a structural fault
// of the file) and running out of memory still fail the model.
Status GltfMaterials::DecodeSource(std::size_t index, int& slot, std::string& why) {
  // Set first, so each return before the last leaves the image marked as unusable.
  slot = -1;
  const tinygltf::Image& image = model_.images[index];
  const std::string name =
      "image " + std::to_string(index) + (image.uri.empty() ? "" : " " + image.uri);
  ImageData decoded;
  SourceImage source;
  Status status;
  if (image.bufferView >= 0) {
    ViewSpan view;
    // The failure passes straight up and ends the load. DecodeReferencedImages skips such a view,
    // so this is where it is reported.
    GAME_RETURN_IF_FAILED(CheckedView(model_, image.bufferView, name, view));
    status = Decode(index, view.data, view.length, decoded, &source);
  } else if (const auto found = imageBytes_.find(static_cast<int>(index));
             found != imageBytes_.end()) {
    status = Decode(index, found->second.data(), found->second.size(), decoded, &source);
  } else {
    // ModelFolderFiles records names in decoded form, so the URI has to be decoded before it is
    // looked up there.
    const std::string relative = PercentDecoded(image.uri);
    const bool refused =
        files_.WasRefused(relative) || CheckRelativePath(relative) != Reason::kNone;
    why = (image.uri.empty() ? name : image.uri) + ": ";
    // A recorded failure gives the exact cause. A name turned down in ModelFolderFiles::Relative
    // has no such record, only its place among the refused names, which is why refused is asked
    // separately.
    if (const ModelFolderFiles::ReadFailure* failure = files_.FailureOf(relative);
        failure != nullptr) {
      why += ReasonText(failure->reason);
      if (!failure->detail.empty()) why += " (" + failure->detail + ")";
    } else {
      why += refused ? ReasonText(Reason::kPathRefused) : ReasonText(Reason::kFileNotFound);
    }
    return Success();
  }
  // Checked before the general case below, which would turn lack of memory into a mere missing
  // texture.
  if (status.reason == Reason::kOutOfMemory)
    return Failure(status.reason, name + ": " + status.detail);
  if (!status.Ok()) {
    why = name + ": " + ReasonText(status.reason) + ": " + status.detail;
    return Success();
  }
  if (!source.warning.empty()) Note(name + ": decoded despite a warning: " + source.warning);
  // source holds the size in the file and decoded the size kept, so a difference means that the
  // decoder scaled the image to the limits.
  if (decoded.width != source.width || decoded.height != source.height) {
    Note(name + ": " + source.format + " of " + std::to_string(source.width) + "x" +
         std::to_string(source.height) + " scaled down to " + std::to_string(decoded.width) + "x" +
         std::to_string(decoded.height) + " to fit " + std::to_string(imageLimits_.maxDimension) +
         " pixels a side and " + std::to_string(imageLimits_.maxPixels) + " in all");
  }
  // Only usable images are appended, so indices in out_.images follow the order of successful
  // decoding and not the file's image order.
  out_.images.push_back(std::move(decoded));
  slot = static_cast<int>(out_.images.size() - 1);
  return Success();
}

}  // namespace game::detail

namespace game::detail {

// Gives the uv set, 0 or 1, that the normal map of a material reads. It has to follow the same
// precedence as GltfMaterials::Texture, or the set named here would differ from the one the
// material samples. No material, no such material and no normal texture all give 0.
int NormalTextureSet(const tinygltf::Model& model, int material) {
  if (material < 0 || static_cast<std::size_t>(material) >= model.materials.size()) return 0;
  const tinygltf::NormalTextureInfo& normal =
      model.materials[static_cast<std::size_t>(material)].normalTexture;
  if (normal.index < 0) return 0;
  int set = normal.texCoord;
  if (const auto found = normal.extensions.find("KHR_texture_transform");
      found != normal.extensions.end() && found->second.IsObject() &&
      found->second.Has("texCoord") && found->second.Get("texCoord").IsNumber()) {
    // The transform's texCoord overrides the texture's own: 1 in the extension wins over 0 on the
    // texture, and any other number gives 0.
    set = found->second.Get("texCoord").GetNumberAsDouble() == 1.0 ? 1 : 0;
  }
  // A set such as 2 becomes 0. Texture drops a normal map that asks for it, so no material reads
  // that set.
  return set == 1 ? 1 : 0;
}

}  // namespace game::detail
