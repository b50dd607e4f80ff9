// Light objects on the CPU side and the order in which shaders see them.
#pragma once

#include <cstdint>

#include "game/game.h"
#include "handle_pool.h"
#include "reasons.h"
#include "shader_interface.h"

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

  // Each returns the handle, or kInvalidHandle with *reason set (kBadArgument, kNoRoom).
  Handle CreateDirectional(Vector direction, Reason* reason);
  Handle CreatePoint(Vector position, float range, float a0, float a1, float a2, Reason* reason);
  Handle CreateSpot(Vector position, Vector direction, float outerConeAngle, float innerConeAngle,
                    float range, float a0, float a1, float a2, Reason* reason);

  // 0, or -1 with *reason set (kBadHandle, kBadArgument); a refusal changes nothing.
  int Enable(Handle light, bool enabled, Reason* reason);
  int SetPosition(Handle light, Vector position, Reason* reason);
  int SetDirection(Handle light, Vector direction, Reason* reason);
  int SetDiffuse(Handle light, Color color, Reason* reason);
  int SetSpecular(Handle light, Color color, Reason* reason);
  int SetAmbient(Handle light, Color color, Reason* reason);
  int Delete(Handle light, Reason* reason);

  const LightState* Find(Handle light) const { return pool_.Find(light); }
  void Clear();

  // The enabled lights as shaders see them: directional, then spot, then point, each group in
  // creation order, at most kMaxShaderLights. Returns the number of records written.
  std::uint32_t WriteShaderLights(LightRecord (&records)[kMaxShaderLights]) const;

  std::uint64_t Version() const { return version_; }

 private:
  Handle Create(LightState& state, Reason* reason);
  LightState* Edit(Handle light, Reason* reason);

  HandlePool<LightState, kMaxLights> pool_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t version_ = 1;
};

}  // namespace game::detail
