// The public operations on a model file's own lights and cameras (KHR_lights_punctual and glTF
// cameras): library lights and the library camera made from them, placed by the model.
#include <cmath>
#include <limits>
#include <string>

#include "game/game.h"
#include "refusal.h"
#include "scene_state.h"

namespace game {
namespace {

using detail::Reason;
using detail::Refuse;
using detail::Status;

// M * (x, y, z, w) of a column-major 4 x 4 matrix.
Vector Transform(const float (&m)[16], float x, float y, float z, float w) {
  // Pass w = 1 for a point, and w = 0 for a direction, which leaves out the translation in m[12]
  // to m[14].
  return {m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
          m[2] * x + m[6] * y + m[10] * z + m[14] * w};
}

// out = a * b, so b is applied first. out is written while a and b are still being read, so it
// must not be either of them.
void Multiply(const float (&a)[16], const float (&b)[16], float (&out)[16]) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0F;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      out[column * 4 + row] = sum;
    }
  }
}

// How far one unit of the model's own space reaches in the world: the cube root of its scales.
float PlacementScale(const detail::ModelObject& model) {
  const Vector s = model.placement.scale;
  // Scales of 2, 2, 2 give 2, and 1, 1, 8 also give 2: uneven scaling is evened out to one factor
  // of equal volume.
  return std::cbrt(s.x * s.y * s.z);
}

// Reports the refusal itself under the caller's name, so callers only turn nullptr into their own
// failure value.
const detail::ModelObject* FindModel(const char* operation, Handle model) {
  if (!detail::Scene().started) {
    Refuse(operation, Reason::kNotInitialized);
    return nullptr;
  }
  const detail::ModelObject* object = detail::Scene().models.Find(model);
  if (object == nullptr) Refuse(operation, Reason::kBadHandle);
  return object;
}

// Intensity multiplies the colour channels only; alpha stays 1.
Color Scaled(const float (&color)[3], float intensity) {
  return {color[0] * intensity, color[1] * intensity, color[2] * intensity, 1.0F};
}

// The light made and coloured, or kInvalidHandle with the failure.
Status MakeLight(const detail::ModelLight& source, const detail::ModelObject& model,
                 Handle& light) {
  detail::LightStore& lights = detail::Scene().lights;
  float world[16];
  // source.world takes the light into the model's space, then model.world takes it into the world.
  Multiply(model.world, source.world, world);
  const Vector position = Transform(world, 0, 0, 0, 1);
  // The local +z axis is the facing direction. Its length carries any scaling, which the light
  // store normalizes away.
  const Vector direction = Transform(world, 0, 0, 1, 0);
  const float scale = PlacementScale(model);
  // A range of 0 or less means no limit, written as the largest float so that it stays finite.
  const float range =
      source.range > 0.0F ? source.range * scale : std::numeric_limits<float>::max();
  // Makes the fade follow the model's own units. At scale 2 this is 0.25, so a world distance of 4
  // gives 0.25 * 16 = 4, the square of the 2 model units it spans.
  const float inverseSquare = 1.0F / (scale * scale);
  Status status;
  switch (source.type) {
    case detail::ModelLightType::kDirectional:
      status = lights.CreateDirectional(direction, light);
      break;
    case detail::ModelLightType::kPoint:
      status = lights.CreatePoint(position, range, 0.0F, 0.0F, inverseSquare, light);
      break;
    case detail::ModelLightType::kSpot:
      // The model's cones are measured from the axis, while CreateSpot takes full angles: 0.5
      // becomes 1.0.
      status =
          lights.CreateSpot(position, direction, 2.0F * source.outerConeAngle,
                            2.0F * source.innerConeAngle, range, 0.0F, 0.0F, inverseSquare, light);
      // The extension's smooth cone: the linear ramp between the cones' cosines, squared.
      if (status.Ok()) status = lights.SetFalloff(light, 2.0F);
      break;
  }
  // After a failed creation light is invalid, but a failure in a setter, here or below, leaves it
  // live and the caller has to delete it.
  if (!status.Ok()) return status;
  const Color color = Scaled(source.color, source.intensity);
  GAME_RETURN_IF_FAILED(lights.SetDiffuse(light, color));
  GAME_RETURN_IF_FAILED(lights.SetSpecular(light, color));
  // Replaces the default ambient of 0.33, which the model's light does not ask for.
  return lights.SetAmbient(light, {0.0F, 0.0F, 0.0F, 0.0F});
}

}  // namespace

// Returns -1 for a refused call, which keeps it distinct from 0, a model without lights.
int GetModelLightCount(Handle model) {
  const detail::ModelObject* object = FindModel("GetModelLightCount", model);
  return object == nullptr ? -1 : static_cast<int>(object->lights.size());
}

// The new light holds values computed from the model's placement at this moment and keeps no link
// to the model.
Handle CreateLightFromModel(Handle model, int index) {
  const detail::ModelObject* object = FindModel("CreateLightFromModel", model);
  if (object == nullptr) return kInvalidHandle;
  if (index < 0 || static_cast<std::size_t>(index) >= object->lights.size()) {
    return Refuse("CreateLightFromModel", Reason::kBadArgument,
                  ("the model has no light " + std::to_string(index)).c_str());
  }
  Handle light = kInvalidHandle;
  const Status status = MakeLight(object->lights[static_cast<std::size_t>(index)], *object, light);
  if (!status.Ok()) {
    // The handle is valid here when the light was created but a later setter failed; without this
    // the light would keep its slot with no one holding its handle.
    if (light != kInvalidHandle) detail::Scene().lights.Delete(light);
    return Refuse("CreateLightFromModel", status);
  }
  return light;
}

int GetModelCameraCount(Handle model) {
  const detail::ModelObject* object = FindModel("GetModelCameraCount", model);
  return object == nullptr ? -1 : static_cast<int>(object->cameras.size());
}

int PlaceCameraFromModel(Handle model, int index) {
  const detail::ModelObject* object = FindModel("PlaceCameraFromModel", model);
  if (object == nullptr) return -1;
  if (index < 0 || static_cast<std::size_t>(index) >= object->cameras.size()) {
    return Refuse("PlaceCameraFromModel", Reason::kBadArgument,
                  ("the model has no camera " + std::to_string(index)).c_str());
  }
  const detail::ModelCamera& source = object->cameras[static_cast<std::size_t>(index)];
  float world[16];
  Multiply(object->world, source.world, world);
  Vector forward{};
  Vector up{};
  // The order matters: the dot product is the cosine between the axes only once both are unit
  // vectors. A limit of 0.999 refuses axes within about 2.6 degrees of parallel, which leave no
  // clear sideways direction.
  const bool frameGood = detail::NormalizeDirection(Transform(world, 0, 0, 1, 0), forward) &&
                         detail::NormalizeDirection(Transform(world, 0, 1, 0, 0), up) &&
                         std::fabs(forward.x * up.x + forward.y * up.y + forward.z * up.z) < 0.999F;
  if (!frameGood) {
    return Refuse("PlaceCameraFromModel", Reason::kBadArgument,
                  "the camera's node squashes its view to nothing");
  }
  const float scale = PlacementScale(*object);
  // A far plane of 0 or less stands for none and becomes infinity.
  const float far =
      source.zfar > 0.0F ? source.zfar * scale : std::numeric_limits<float>::infinity();
  // Lengths are scaled and the angle yfov is not: at scale 2 a near plane of 0.1 becomes 0.2,
  // while the field of view stays the same.
  const Status status = detail::Scene().camera.PlaceAsModelCamera(
      Transform(world, 0, 0, 0, 1), forward, up, source.orthographic, source.yfov,
      source.ymag * scale, source.znear * scale, far);
  if (!status.Ok()) {
    // Passes on only the status's reason and supplies its own detail text.
    return Refuse("PlaceCameraFromModel", status.reason,
                  "the camera's planes or field of view cannot be drawn with");
  }
  return 0;
}

}  // namespace game
