// Light objects on the CPU side and the order in which shaders see them.
#pragma once

#include <cstdint>

#include "game/game.h"
#include "handle_pool.h"
#include "reasons.h"
#include "shader_interface.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxLights = 64;

enum class LightType : std::int32_t {
  kDirectional = kLightTypeDirectional,
  kPoint = kLightTypePoint,
  kSpot = kLightTypeSpot,
};

struct LightState {
  LightType type = LightType::kDirectional;
  bool enabled = true;
  Vector position{0.0F, 0.0F, 0.0F};
  Vector direction{0.0F, 0.0F, 1.0F};  // unit
  Color diffuse{1.0F, 1.0F, 1.0F, 1.0F};
  Color specular{1.0F, 1.0F, 1.0F, 1.0F};
  Color ambient{0.33F, 0.33F, 0.33F, 0.33F};
  float range = 2000.0F;
  float falloff = 1.0F;
  float attenuation[3] = {0.1F, 0.0F, 0.0F};
  float outerConeAngle = 2.0F;  // full angles, radians
  float innerConeAngle = 2.0F;
  std::uint64_t serial = 0;  // creation order, kept across slot reuse
};

// The unit vector of v; false when v has no usable length (zero, denormal or not finite).
bool NormalizeDirection(Vector v, Vector& unit);

// All lights of the running library. Every change bumps Version(), which tells the renderer when
// the lights it wrote for the shaders are out of date.
class LightStore {
 public:
  LightStore() : pool_(HandleKind::kLight) {}

  // Each sets light to the new handle, or to kInvalidHandle with a failure (kBadArgument,
  // kNoRoom). The statuses carry no detail: the setters are called every frame.
  Status CreateDirectional(Vector direction, Handle& light);
  Status CreatePoint(Vector position, float range, float a0, float a1, float a2, Handle& light);
  Status CreateSpot(Vector position, Vector direction, float outerConeAngle, float innerConeAngle,
                    float range, float a0, float a1, float a2, Handle& light);

  // Success, or a failure (kBadHandle, kBadArgument) that changes nothing.
  Status Enable(Handle light, bool enabled);
  Status SetPosition(Handle light, Vector position);
  Status SetDirection(Handle light, Vector direction);
  Status SetDiffuse(Handle light, Color color);
  Status SetSpecular(Handle light, Color color);
  Status SetAmbient(Handle light, Color color);
  Status SetFalloff(Handle light, float falloff);  // finite and >= 0 (model lights)
  Status Delete(Handle light);

  const LightState* Find(Handle light) const { return pool_.Find(light); }
  void Clear();

  // The enabled lights as shaders see them: directional, then spot, then point, each group in
  // creation order, at most kMaxShaderLights. Returns the number of records written.
  std::uint32_t WriteShaderLights(LightRecord (&records)[kMaxShaderLights]) const;

  std::uint64_t Version() const { return version_; }

 private:
  Status Create(LightState& state, Handle& light);
  LightState* Edit(Handle light);

  HandlePool<LightState, kMaxLights> pool_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t version_ = 1;
};

}  // namespace game::detail
