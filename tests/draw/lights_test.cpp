/*
 * Checks a store of lights from two sides: what its calls return and what WriteShaderLights puts
 * into the records for the shaders. The first test reads defaults and converted arguments back
 * from the records. The next two show that refused directions and handles leave the store as it
 * was, using Version() to detect a change. The last one replays scripted histories and compares
 * the order of the enabled lights. Each test, and each scripted case, starts with an empty store.
 */
#include "lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace game::detail {
namespace {

// Taking the array by reference makes the compiler insist on exactly four floats; a plain pointer
// would lose that length.
void ExpectColor(const float (&actual)[4], Color expected) {
  EXPECT_FLOAT_EQ(actual[0], expected.r);
  EXPECT_FLOAT_EQ(actual[1], expected.g);
  EXPECT_FLOAT_EQ(actual[2], expected.b);
  EXPECT_FLOAT_EQ(actual[3], expected.a);
}

// The parameter type ties the buffer to kMaxShaderLights entries, so a shorter array does not
// compile. The result is the number of lights written.
std::uint32_t Records(const LightStore& store, LightRecord (&records)[kMaxShaderLights]) {
  return store.WriteShaderLights(records);
}

TEST(Lights, EachCreationStartsFromTheDefaults) {
  LightStore store;
  Handle directional = kInvalidHandle;
  Handle point = kInvalidHandle;
  Handle spot = kInvalidHandle;
  EXPECT_EQ(store.CreateDirectional({-1.0F, -1.0F, 0.0F}, directional).reason, Reason::kNone);
  EXPECT_TRUE(store.CreatePoint({1.0F, 2.0F, 3.0F}, 1000.0F, 0.86F, 0.0F, 0.0F, point).Ok());
  // The outer cone angle comes before the inner one: 0.7 is outer and 0.6 inner, as the cosines
  // checked below confirm.
  EXPECT_TRUE(store
                  .CreateSpot({0.0F, 0.0F, 0.0F}, {0.0F, -2.0F, 0.0F}, 0.7F, 0.6F, 1000.0F,
                              0.391586F, 0.001662F, 0.0F, spot)
                  .Ok());
  ASSERT_GE(directional, 1);
  ASSERT_GE(point, 1);
  ASSERT_GE(spot, 1);

  LightRecord records[kMaxShaderLights];
  // The lights were created as directional, point, spot but come back as directional, spot, point,
  // so the indices below do not follow the creation order.
  ASSERT_EQ(Records(store, records), 3u);
  const Color white{1.0F, 1.0F, 1.0F, 1.0F};
  const Color defaultAmbient{0.33F, 0.33F, 0.33F, 0.33F};
  for (int i = 0; i < 3; ++i) {
    const LightRecord& record = records[i];
    ExpectColor(record.diffuse, white);
    ExpectColor(record.specular, white);
    ExpectColor(record.ambient, defaultAmbient);
    EXPECT_FLOAT_EQ(record.spot[2], 1.0F);  // falloff
  }
  const LightRecord& d = records[0];
  EXPECT_EQ(d.type[0], kLightTypeDirectional);
  // Directions are stored with unit length: (-1, -1, 0) has length sqrt(2), so both components
  // become about -0.707.
  EXPECT_FLOAT_EQ(d.direction[0], -1.0F / std::sqrt(2.0F));
  EXPECT_FLOAT_EQ(d.direction[1], -1.0F / std::sqrt(2.0F));
  EXPECT_FLOAT_EQ(d.direction[2], 0.0F);
  // CreateDirectional takes no attenuation or range, so these four numbers are the store's own
  // defaults, with the range in the last place.
  EXPECT_FLOAT_EQ(d.attenuation[0], 0.1F);
  EXPECT_FLOAT_EQ(d.attenuation[1], 0.0F);
  EXPECT_FLOAT_EQ(d.attenuation[2], 0.0F);
  EXPECT_FLOAT_EQ(d.attenuation[3], 2000.0F);
  EXPECT_FLOAT_EQ(d.spot[0], std::cos(1.0F));  // both cone angles 2.0 by default
  EXPECT_FLOAT_EQ(d.spot[1], std::cos(1.0F));

  const LightRecord& s = records[1];  // spot before point
  EXPECT_EQ(s.type[0], kLightTypeSpot);
  EXPECT_FLOAT_EQ(s.direction[1], -1.0F);
  EXPECT_FLOAT_EQ(s.spot[0], std::cos(0.3F));   // inner 0.6 / 2
  EXPECT_FLOAT_EQ(s.spot[1], std::cos(0.35F));  // outer 0.7 / 2
  EXPECT_FLOAT_EQ(s.attenuation[0], 0.391586F);
  EXPECT_FLOAT_EQ(s.attenuation[1], 0.001662F);
  EXPECT_FLOAT_EQ(s.attenuation[3], 1000.0F);

  const LightRecord& p = records[2];
  EXPECT_EQ(p.type[0], kLightTypePoint);
  EXPECT_FLOAT_EQ(p.position[0], 1.0F);
  EXPECT_FLOAT_EQ(p.position[1], 2.0F);
  EXPECT_FLOAT_EQ(p.position[2], 3.0F);
  EXPECT_FLOAT_EQ(p.position[3], 1.0F);
  EXPECT_FLOAT_EQ(p.attenuation[0], 0.86F);
  EXPECT_FLOAT_EQ(p.attenuation[3], 1000.0F);
  // A point light is given no cone, yet its record carries the default one: cos(2.0 / 2).
  EXPECT_FLOAT_EQ(p.spot[0], std::cos(1.0F));
}

TEST(Lights, ZeroDirectionsAreRefusedAndChangeNothing) {
  LightStore store;
  // Set to 1 before each refused call, so that finding kInvalidHandle afterwards proves the call
  // overwrote it.
  Handle refused = 1;
  EXPECT_EQ(store.CreateDirectional({0.0F, 0.0F, 0.0F}, refused).reason, Reason::kBadArgument);
  EXPECT_EQ(refused, kInvalidHandle);
  refused = 1;
  EXPECT_FALSE(
      store.CreateSpot({}, {0.0F, 0.0F, 0.0F}, 1.0F, 1.0F, 1.0F, 1.0F, 0.0F, 0.0F, refused).Ok());
  EXPECT_EQ(refused, kInvalidHandle);
  refused = 1;
  // NaN compares unequal to zero, so a bare test for zero length would let this direction through.
  EXPECT_FALSE(store.CreateDirectional({NAN, 0.0F, 1.0F}, refused).Ok());
  EXPECT_EQ(refused, kInvalidHandle);

  Handle light = kInvalidHandle;
  ASSERT_TRUE(store.CreateDirectional({0.0F, 0.0F, 5.0F}, light).Ok());
  // The version must stay put for the refused change and rise for the accepted one.
  const std::uint64_t version = store.Version();
  EXPECT_EQ(store.SetDirection(light, {0.0F, 0.0F, 0.0F}).reason, Reason::kBadArgument);
  EXPECT_EQ(store.Version(), version);
  // The direction (0, 0, 5) was normalised to z = 1 at creation, and the refused zero vector has
  // not replaced it.
  EXPECT_FLOAT_EQ(store.Find(light)->direction.z, 1.0F);
  EXPECT_TRUE(store.SetDirection(light, {0.0F, -700.0F, 0.0F}).Ok());
  EXPECT_FLOAT_EQ(store.Find(light)->direction.y, -1.0F);
  EXPECT_GT(store.Version(), version);
}

TEST(Lights, RefusedHandlesChangeNothing) {
  LightStore store;
  Handle light = kInvalidHandle;
  Handle deleted = kInvalidHandle;
  ASSERT_TRUE(store.CreatePoint({}, 10.0F, 1.0F, 0.0F, 0.0F, light).Ok());
  // The second light exists only to be deleted, which gives a stale handle while the first light
  // is still live.
  ASSERT_TRUE(store.CreatePoint({}, 10.0F, 1.0F, 0.0F, 0.0F, deleted).Ok());
  ASSERT_TRUE(store.Delete(deleted).Ok());
  const std::uint64_t version = store.Version();
  const Color red{1.0F, 0.0F, 0.0F, 1.0F};
  for (Handle bad : {kInvalidHandle, Handle{0}, deleted, light + 7}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(store.Enable(bad, false).reason, Reason::kBadHandle);
    EXPECT_FALSE(store.SetPosition(bad, {1.0F, 1.0F, 1.0F}).Ok());
    EXPECT_FALSE(store.SetDirection(bad, {1.0F, 0.0F, 0.0F}).Ok());
    EXPECT_FALSE(store.SetDiffuse(bad, red).Ok());
    EXPECT_FALSE(store.SetSpecular(bad, red).Ok());
    EXPECT_FALSE(store.SetAmbient(bad, red).Ok());
    EXPECT_FALSE(store.Delete(bad).Ok());
  }
  EXPECT_EQ(store.Version(), version);
  // Enable(bad, false) ran for each bad handle, so a call that reached the wrong light would show
  // here.
  EXPECT_TRUE(store.Find(light)->enabled);
}

// A scripted history of lights; each light is named by its position x, which the records carry.
enum class Action { kDirectional, kPoint, kSpot, kDisable, kEnable, kDelete };

struct LightStep {
  Action action;
  int name;  // position x of a created light, or the name of the light acted on
};

struct OrderCase {
  const char* title;
  std::vector<LightStep> steps;
  std::vector<int> expectedNames;  // as the shaders see them
};

// The expected order is directional, spot, point, and creation order within each type. The limit
// applies after that ordering: with nine points, then a directional and a spot, the late two come
// first and points 7 to 9 drop out.
TEST(Lights, ShadersSeeEnabledLightsByTypeThenCreationOrder) {
  const std::vector<OrderCase> cases = {
      {"the demo's rig with the default light disabled",
       {{Action::kDirectional, 1},
        {Action::kDisable, 1},
        {Action::kDirectional, 2},
        {Action::kPoint, 3},
        {Action::kSpot, 4}},
       {2, 4, 3}},
      {"groups regardless of creation interleaving",
       {{Action::kPoint, 1},
        {Action::kSpot, 2},
        {Action::kDirectional, 3},
        {Action::kPoint, 4},
        {Action::kDirectional, 5},
        {Action::kSpot, 6}},
       {3, 5, 2, 6, 1, 4}},
      {"a re-created light goes last in its group even in a reused slot",
       {{Action::kDirectional, 1},
        {Action::kDirectional, 2},
        {Action::kDirectional, 3},
        {Action::kDelete, 1},
        {Action::kDirectional, 4}},
       {2, 3, 4}},
      {"re-enabling keeps the creation place",
       {{Action::kSpot, 1},
        {Action::kSpot, 2},
        {Action::kDisable, 1},
        {Action::kSpot, 3},
        {Action::kEnable, 1}},
       {1, 2, 3}},
      {"beyond the shader limit the first ones in order are kept",
       {{Action::kPoint, 1},
        {Action::kPoint, 2},
        {Action::kPoint, 3},
        {Action::kPoint, 4},
        {Action::kPoint, 5},
        {Action::kPoint, 6},
        {Action::kPoint, 7},
        {Action::kPoint, 8},
        {Action::kPoint, 9},
        {Action::kDirectional, 10},
        {Action::kSpot, 11}},
       {10, 11, 1, 2, 3, 4, 5, 6}},
      {"everything disabled or deleted",
       {{Action::kPoint, 1}, {Action::kSpot, 2}, {Action::kDisable, 1}, {Action::kDelete, 2}},
       {}},
  };
  for (const OrderCase& test : cases) {
    SCOPED_TRACE(test.title);
    LightStore store;
    std::vector<std::pair<int, Handle>> named;
    // An unknown name gives kInvalidHandle, so a mistake in a script fails the ASSERT on the call
    // that uses it. Names must be unique within a case, since the first match wins.
    auto handleOf = [&](int name) {
      for (const auto& [n, h] : named) {
        if (n == name) return h;
      }
      return kInvalidHandle;
    };
    for (const LightStep& step : test.steps) {
      const Vector at{static_cast<float>(step.name), 0.0F, 0.0F};
      Handle h = kInvalidHandle;
      switch (step.action) {
        case Action::kDirectional: {
          ASSERT_TRUE(store.CreateDirectional({0.0F, -1.0F, 0.0F}, h).Ok());
          // A directional light is created without a position, so its name has to be set as x
          // afterwards.
          ASSERT_TRUE(store.SetPosition(h, at).Ok());
          named.emplace_back(step.name, h);
          break;
        }
        case Action::kPoint:
          ASSERT_TRUE(store.CreatePoint(at, 100.0F, 1.0F, 0.0F, 0.0F, h).Ok());
          named.emplace_back(step.name, h);
          break;
        case Action::kSpot:
          ASSERT_TRUE(
              store.CreateSpot(at, {0.0F, 0.0F, 1.0F}, 1.0F, 0.5F, 100.0F, 1.0F, 0.0F, 0.0F, h)
                  .Ok());
          named.emplace_back(step.name, h);
          break;
        case Action::kDisable:
          ASSERT_TRUE(store.Enable(handleOf(step.name), false).Ok());
          break;
        case Action::kEnable:
          // Enabling again must not count as a new creation: spot 1 goes back ahead of spots 2 and
          // 3.
          ASSERT_TRUE(store.Enable(handleOf(step.name), true).Ok());
          break;
        case Action::kDelete:
          ASSERT_TRUE(store.Delete(handleOf(step.name)).Ok());
          break;
      }
    }
    // Declared per case, after the whole script has run, so only the final state of the store is
    // compared.
    LightRecord records[kMaxShaderLights];
    const std::uint32_t count = Records(store, records);
    std::vector<int> seen;
    for (std::uint32_t i = 0; i < count; ++i)
      seen.push_back(static_cast<int>(records[i].position[0]));
    EXPECT_EQ(seen, test.expectedNames);
    // Entries past the count must have type 0. When no light is left, this covers the whole array.
    for (std::uint32_t i = count; i < kMaxShaderLights; ++i) EXPECT_EQ(records[i].type[0], 0);
  }
}

}  // namespace
}  // namespace game::detail
