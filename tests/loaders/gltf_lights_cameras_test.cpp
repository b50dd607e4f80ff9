// KHR_lights_punctual lights and cameras as the loader keeps them: each malformed entry left out
// with a line naming it while the model still loads, and node transforms in the library's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// The quad with one light (or camera) edited in, on a node beside the mesh's.
struct EntryCase {
  const char* name;
  json light;          // null: no light
  json camera;         // null: no camera
  const char* logged;  // what the line says; empty: accepted
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class LightCameraEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(LightCameraEntries, AreKeptOrLeftOutWithALine) {
  const EntryCase& c = GetParam();
  TempFolder folder;
  Quad quad;
  json node = {{"translation", {1, 2, 3}}};
  if (!c.light.is_null()) {
    quad.json["extensionsUsed"] = {"KHR_lights_punctual"};
    quad.json["extensions"]["KHR_lights_punctual"]["lights"] = json::array({c.light});
    node["extensions"]["KHR_lights_punctual"] = {{"light", 0}};
  }
  if (!c.camera.is_null()) {
    quad.json["cameras"] = json::array({c.camera});
    node["camera"] = 0;
  }
  quad.json["nodes"].push_back(node);
  quad.json["scenes"][0]["nodes"].push_back(1);
  ModelData model;
  std::string detail;
  ReadLog();
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  const std::string log = ReadLog();
  const std::size_t kept = model.lights.size() + model.cameras.size();
  if (std::string(c.logged).empty()) {
    EXPECT_EQ(kept, 1u) << log;
    // glTF's (1, 2, 3) is the library's (1, 2, -3).
    const float* world = model.lights.empty() ? model.cameras[0].world : model.lights[0].world;
    EXPECT_FLOAT_EQ(world[12], 1.0F);
    EXPECT_FLOAT_EQ(world[13], 2.0F);
    EXPECT_FLOAT_EQ(world[14], -3.0F);
  } else {
    EXPECT_EQ(kept, 0u);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

const EntryCase kEntryCases[] = {
    {"SpotWithDefaultCones", {{"type", "spot"}, {"spot", json::object()}}, nullptr, ""},
    {"PointWithColourAndRange",
     {{"type", "point"}, {"color", {1, 0.5, 0}}, {"intensity", 10}, {"range", 4}},
     nullptr,
     ""},
    {"Perspective",
     nullptr,
     {{"type", "perspective"}, {"perspective", {{"yfov", 0.7}, {"znear", 0.1}}}},
     ""},
    {"Orthographic",
     nullptr,
     {{"type", "orthographic"},
      {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0}, {"zfar", 10}}}},
     ""},
    {"UnknownType", {{"type", "area"}}, nullptr, "has no type directional, point or spot"},
    {"NegativeIntensity", {{"type", "point"}, {"intensity", -1}}, nullptr, "intensity"},
    {"ZeroRange", {{"type", "point"}, {"range", 0}}, nullptr, "range is not a number above 0"},
    {"ShortColour", {{"type", "directional"}, {"color", {1, 1}}}, nullptr, "color"},
    {"InnerConeWiderThanOuter",
     {{"type", "spot"}, {"spot", {{"innerConeAngle", 0.5}, {"outerConeAngle", 0.4}}}},
     nullptr,
     "spot cone angles"},
    {"OuterConePastAQuarterTurn",
     {{"type", "spot"}, {"spot", {{"outerConeAngle", 2.0}}}},
     nullptr,
     "spot cone angles"},
    {"FarBeforeNear",
     nullptr,
     {{"type", "perspective"}, {"perspective", {{"yfov", 0.7}, {"znear", 2}, {"zfar", 1}}}},
     "perspective needs"},
    {"FlatOrthographic",
     nullptr,
     {{"type", "orthographic"},
      {"orthographic", {{"xmag", 0}, {"ymag", 1}, {"znear", 0}, {"zfar", 10}}}},
     "orthographic needs"},
};

INSTANTIATE_TEST_SUITE_P(Entries, LightCameraEntries, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<EntryCase>& param) {
                           return std::string(param.param.name);
                         });

// A node outside the drawn scene carries nothing into the model, and a light reference to no
// light is said once.
TEST(LightCameraNodes, OnlyTheScenesNodesCount) {
  TempFolder folder;
  Quad quad;
  quad.json["extensionsRequired"] = {"KHR_lights_punctual"};
  quad.json["extensionsUsed"] = {"KHR_lights_punctual"};
  quad.json["extensions"]["KHR_lights_punctual"]["lights"] = json::array({{{"type", "point"}}});
  quad.json["nodes"].push_back({{"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
  quad.json["nodes"].push_back({{"extensions", {{"KHR_lights_punctual", {{"light", 5}}}}}});
  quad.json["scenes"][0]["nodes"].push_back(2);  // node 1 is in no scene
  ModelData model;
  std::string detail;
  ReadLog();
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  EXPECT_TRUE(model.lights.empty());
  EXPECT_NE(ReadLog().find("node 2 KHR_lights_punctual names no light that exists"),
            std::string::npos);
}

}  // namespace
}  // namespace game::detail
