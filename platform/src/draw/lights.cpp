/*
 * Keeps the program's lights in a fixed pool and turns the enabled ones into the records that
 * shaders read. The creation functions fill a LightState and hand it to Create, which gives it a
 * handle and a serial. The setters find the state again by handle, and a change raises version_,
 * so a reader can compare versions instead of lights. WriteShaderLights then walks the pool, keeps
 * the first kMaxShaderLights in group and serial order, and packs them into records.
 */
#include "lights.h"

#include <cmath>

namespace game::detail {
namespace {

// The first sort key of WriteShaderLights, kept apart from the enum's own values because those are
// the numbers written for shaders. A value outside the enum ranks 3 and sorts last.
int GroupRank(LightType type) {
  switch (type) {
    case LightType::kDirectional:
      return 0;
    case LightType::kSpot:
      return 1;
    case LightType::kPoint:
      return 2;
  }
  return 3;
}

void CopyColor(Color color, float (&out)[4]) {
  out[0] = color.r;
  out[1] = color.g;
  out[2] = color.b;
  out[3] = color.a;
}

}  // namespace

// Works in double because float squares overflow: a component of 1e30 squares to 1e60, past
// float's limit of about 3.4e38. On failure unit is left as it was.
bool NormalizeDirection(Vector v, Vector& unit) {
  const double length = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                                  static_cast<double>(v.z) * v.z);
  // A NaN or infinite component makes the length non-finite, and a zero vector would divide 0 by
  // 0.
  if (!std::isfinite(length) || length < 1e-20) return false;
  unit = {static_cast<float>(v.x / length), static_cast<float>(v.y / length),
          static_cast<float>(v.z / length)};
  return true;
}

Status LightStore::Create(LightState& state, Handle& light) {
  light = pool_.Allocate();
  if (light == kInvalidHandle) return Failure(Reason::kNoRoom);
  // The serial is taken only once a slot is secured, so a full pool uses up no number. It must be
  // set before the copy into the pool.
  state.serial = nextSerial_++;
  *pool_.Find(light) = state;
  ++version_;
  return Success();
}

Status LightStore::CreateDirectional(Vector direction, Handle& light) {
  // Create sets the handle itself, but a bad direction returns before reaching it, so the handle
  // is made invalid here first.
  light = kInvalidHandle;
  LightState state;
  if (!NormalizeDirection(direction, state.direction)) return Failure(Reason::kBadArgument);
  state.type = LightType::kDirectional;
  return Create(state, light);
}

Status LightStore::CreatePoint(Vector position, float range, float a0, float a1, float a2,
                               Handle& light) {
  // Colours and whatever else is not set below keep LightState's defaults.
  LightState state;
  state.type = LightType::kPoint;
  state.position = position;
  state.range = range;
  state.attenuation[0] = a0;
  state.attenuation[1] = a1;
  state.attenuation[2] = a2;
  return Create(state, light);
}

Status LightStore::CreateSpot(Vector position, Vector direction, float outerConeAngle,
                              float innerConeAngle, float range, float a0, float a1, float a2,
                              Handle& light) {
  light = kInvalidHandle;
  LightState state;
  if (!NormalizeDirection(direction, state.direction)) return Failure(Reason::kBadArgument);
  state.type = LightType::kSpot;
  state.position = position;
  // Both cones are stored as full angles; WriteShaderLights halves them.
  state.outerConeAngle = outerConeAngle;
  state.innerConeAngle = innerConeAngle;
  state.range = range;
  state.falloff = 1.0F;
  state.attenuation[0] = a0;
  state.attenuation[1] = a1;
  state.attenuation[2] = a2;
  return Create(state, light);
}

// Does not touch version_, so whoever writes through the pointer must raise it.
LightState* LightStore::Edit(Handle light) { return pool_.Find(light); }

Status LightStore::Enable(Handle light, bool enabled) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  // Compared before the assignment, so setting the same value again leaves the version alone. The
  // other setters raise it without comparing.
  if (state->enabled != enabled) ++version_;
  state->enabled = enabled;
  return Success();
}

Status LightStore::SetPosition(Handle light, Vector position) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  state->position = position;
  ++version_;
  return Success();
}

Status LightStore::SetDirection(Handle light, Vector direction) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  // Normalized into a local, so a refused direction leaves the light's old one in place.
  Vector unit{};
  if (!NormalizeDirection(direction, unit)) return Failure(Reason::kBadArgument);
  state->direction = unit;
  ++version_;
  return Success();
}

Status LightStore::SetDiffuse(Handle light, Color color) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  state->diffuse = color;
  ++version_;
  return Success();
}

Status LightStore::SetSpecular(Handle light, Color color) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  state->specular = color;
  ++version_;
  return Success();
}

Status LightStore::SetAmbient(Handle light, Color color) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  state->ambient = color;
  ++version_;
  return Success();
}

Status LightStore::SetFalloff(Handle light, float falloff) {
  LightState* state = Edit(light);
  if (state == nullptr) return Failure(Reason::kBadHandle);
  // NaN compares false with 0, so the sign test alone would let it through.
  if (!std::isfinite(falloff) || falloff < 0.0F) return Failure(Reason::kBadArgument);
  state->falloff = falloff;
  ++version_;
  return Success();
}

Status LightStore::Delete(Handle light) {
  if (!pool_.Release(light)) return Failure(Reason::kBadHandle);
  ++version_;
  return Success();
}

// nextSerial_ keeps counting, so lights made later still get fresh serials.
void LightStore::Clear() {
  pool_.Clear();
  ++version_;
}

std::uint32_t LightStore::WriteShaderLights(LightRecord (&records)[kMaxShaderLights]) const {
  // Insertion into a fixed array of the best kMaxShaderLights, sorted by (group, serial): no
  // allocation, and the pool is small enough that a linear pass per light is cheap.
  const LightState* chosen[kMaxShaderLights] = {};
  std::uint32_t count = 0;
  auto before = [](const LightState& a, const LightState& b) {
    const int rankA = GroupRank(a.type);
    const int rankB = GroupRank(b.type);
    // Serials are unique, so no two lights tie and the result does not depend on the pool's
    // walking order.
    return rankA != rankB ? rankA < rankB : a.serial < b.serial;
  };
  pool_.ForEach([&](Handle, const LightState& light) {
    if (!light.enabled) return;
    // Searches upwards from the end for the light's place. With room left and spots 2, 5 and 7
    // chosen, spot 4 moves at from 3 to 1; 7 and 5 shift down and 4 lands between 2 and 5.
    std::uint32_t at = count;
    while (at > 0 && before(light, *chosen[at - 1])) --at;
    // The array is full and this light sorts after everything in it.
    if (at >= kMaxShaderLights) return;
    // When the array is full, the shift starts at the final slot, so its light drops out.
    const std::uint32_t last = count < kMaxShaderLights ? count : kMaxShaderLights - 1;
    for (std::uint32_t i = last; i > at; --i) chosen[i] = chosen[i - 1];
    chosen[at] = &light;
    if (count < kMaxShaderLights) ++count;
  });

  for (std::uint32_t i = 0; i < count; ++i) {
    const LightState& light = *chosen[i];
    LightRecord& record = records[i];
    record = LightRecord{};
    record.position[0] = light.position.x;
    record.position[1] = light.position.y;
    record.position[2] = light.position.z;
    // A w of 1 marks a point and, below, a w of 0 marks a direction, which translation does not
    // move.
    record.position[3] = 1.0F;
    record.direction[0] = light.direction.x;
    record.direction[1] = light.direction.y;
    record.direction[2] = light.direction.z;
    record.direction[3] = 0.0F;
    CopyColor(light.diffuse, record.diffuse);
    CopyColor(light.specular, record.specular);
    CopyColor(light.ambient, record.ambient);
    record.attenuation[0] = light.attenuation[0];
    record.attenuation[1] = light.attenuation[1];
    record.attenuation[2] = light.attenuation[2];
    // The range travels in the fourth slot, beside the three coefficients.
    record.attenuation[3] = light.range;
    // Half of the full angle is the angle from the axis, so the default 2.0 gives cos(1.0), about
    // 0.54. A narrower cone has the larger cosine.
    record.spot[0] = std::cos(light.innerConeAngle * 0.5F);
    record.spot[1] = std::cos(light.outerConeAngle * 0.5F);
    record.spot[2] = light.falloff;
    record.spot[3] = 0.0F;
    record.type[0] = static_cast<std::int32_t>(light.type);
  }
  // Blanks the tail so that records from an earlier call do not linger in the caller's array.
  for (std::uint32_t i = count; i < kMaxShaderLights; ++i) records[i] = LightRecord{};
  return count;
}

}  // namespace game::detail
