// KHR_lights_punctual: the file's light table, and the nodes that place its lights.
#include <cmath>
#include <string>

#include "gltf_lights_cameras.h"
#include "notes.h"

namespace game::detail {
namespace {

// The outer cone angle of a spot that gives none, in radians.
constexpr double kQuarterPi = 0.78539816339744831;
// The widest outer cone angle accepted. A file that rounds it up to 1.5708 is already above it,
// and its light is left out.
constexpr double kHalfPi = 1.5707963267948966;

// A number member, or fallback when absent; false (logged) when present but not a finite number.
bool Number(const tinygltf::Value& object, const char* key, double fallback, double& out) {
  // Set before any check, so out holds the fallback even when the result is false.
  out = fallback;
  if (!object.Has(key)) return true;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber() || !std::isfinite(value.GetNumberAsDouble())) return false;
  out = value.GetNumberAsDouble();
  return true;
}

// The light table's entry, or false with why.
bool ReadLight(const tinygltf::Value& entry, ModelLight& light, std::string& why) {
  if (!entry.IsObject()) {
    why = "is not an object";
    return false;
  }
  // A missing type, or one that is not a string, becomes "" and ends in the last branch below with
  // the unknown types.
  const std::string type =
      entry.Has("type") && entry.Get("type").IsString() ? entry.Get("type").Get<std::string>() : "";
  if (type == "directional") {
    light.type = ModelLightType::kDirectional;
  } else if (type == "point") {
    light.type = ModelLightType::kPoint;
  } else if (type == "spot") {
    light.type = ModelLightType::kSpot;
  } else {
    why = "has no type directional, point or spot";
    return false;
  }
  if (entry.Has("color")) {
    const tinygltf::Value& color = entry.Get("color");
    bool good = color.IsArray() && color.ArrayLen() == 3;
    // Stops at the first bad item. Components already stored do no harm, because ReadLights drops
    // the whole light when this function returns false.
    for (int i = 0; good && i < 3; ++i) {
      const tinygltf::Value& item = color.Get(i);
      good = item.IsNumber() && std::isfinite(item.GetNumberAsDouble()) &&
             item.GetNumberAsDouble() >= 0.0;
      if (good) light.color[i] = static_cast<float>(item.GetNumberAsDouble());
    }
    if (!good) {
      why = "color is not three numbers of at least 0";
      return false;
    }
  }
  double intensity = 1.0;
  double range = 0.0;
  if (!Number(entry, "intensity", 1.0, intensity) || intensity < 0.0) {
    why = "intensity is not a number of at least 0";
    return false;
  }
  // An absent range passes as 0, but a written 0 is refused, so a range of 0 in the result means
  // that the file gave none.
  if (!Number(entry, "range", 0.0, range) || (entry.Has("range") && range <= 0.0)) {
    why = "range is not a number above 0";
    return false;
  }
  light.intensity = static_cast<float>(intensity);
  light.range = static_cast<float>(range);
  if (light.type == ModelLightType::kSpot) {
    // A spot that is missing or not an object keeps the defaults, 0 and pi/4, without a note.
    const tinygltf::Value spot = entry.Has("spot") ? entry.Get("spot") : tinygltf::Value();
    double inner = 0.0;
    double outer = kQuarterPi;
    if (spot.IsObject() && (!Number(spot, "innerConeAngle", 0.0, inner) ||
                            !Number(spot, "outerConeAngle", kQuarterPi, outer))) {
      why = "spot cone angles are not numbers";
      return false;
    }
    // Checked after the defaults are filled in: an innerConeAngle of 0.8 with no outerConeAngle
    // fails, since 0.8 is above 0.785.
    if (inner < 0.0 || outer <= inner || outer > kHalfPi) {
      why = "spot cone angles are not 0 <= inner < outer <= pi/2";
      return false;
    }
    light.innerConeAngle = static_cast<float>(inner);
    light.outerConeAngle = static_cast<float>(outer);
  }
  return true;
}

}  // namespace

// Expects worlds to have an entry for every node of the model. Lights are appended per node, so a
// table entry that two nodes name gives two lights, each with its own transform.
void ReadLights(const tinygltf::Model& model, const NodeWorlds& worlds,
                std::vector<ModelLight>& lights, Notes& notes) {
  const auto table = model.extensions.find("KHR_lights_punctual");
  // Has to outlive entries, which refers to it when the file has no table; count is then 0 and
  // every reference is reported.
  const tinygltf::Value none;
  const tinygltf::Value& entries = table != model.extensions.end() && table->second.Has("lights")
                                       ? table->second.Get("lights")
                                       : none;
  const std::size_t count = entries.IsArray() ? entries.ArrayLen() : 0;
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    const auto found = model.nodes[n].extensions.find("KHR_lights_punctual");
    if (found == model.nodes[n].extensions.end()) continue;
    const std::string subject = "node " + std::to_string(n) + " KHR_lights_punctual";
    const tinygltf::Value& reference = found->second;
    const int index = reference.Has("light") && reference.Get("light").IsInt()
                          ? reference.Get("light").GetNumberAsInt()
                          : -1;
    // Comes before the scene test, so a bad index is noted even on a node that is not drawn. A bad
    // table entry is noted only when a drawn node uses it.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
      AddNote(notes, subject + " names no light that exists; left out");
      continue;
    }
    if (!worlds.reached[n]) continue;  // not in the scene that is drawn
    // Made anew for each node, so nothing from a rejected light carries over.
    ModelLight light;
    std::string why;
    if (!ReadLight(entries.Get(index), light, why)) {
      AddNote(notes,
              "KHR_lights_punctual light " + std::to_string(index) + " " + why + "; left out");
      continue;
    }
    light.node = static_cast<std::int32_t>(n);
    ToLibraryFrame(worlds.world[n], light.world);
    lights.push_back(light);
  }
}

}  // namespace game::detail
