// A mesh several nodes of a model draw, kept once and drawn under each node's transform: where
// each node's copy lands, how it is lit under a stretching node and a mirroring one, through the
// library's own pair and the demo's, and the bounds the model reports. Headless, read back from
// captured frames.
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "model_loader.h"
#include "model_objects.h"
#include "pbr_reference.h"
#include "scene_fixture.h"

namespace game::test {
namespace {

using nlohmann::json;

// glTF's quad, tilted: it spans x and (0, 1, -1), so its normal is (0, 1, 1) / sqrt 2 (towards
// the camera, which looks along glTF's -z, and up). Counter-clockwise seen from its front.
constexpr float kCorners[4][3] = {{-1, -1, 1}, {1, -1, 1}, {1, 1, -1}, {-1, 1, -1}};

// The nodes: uniformly scaled, stretched three times along y, and mirrored in x, side by side.
struct Node {
  float x;
  float scale[3];
};
constexpr Node kNodes[] = {{170, {30, 30, 30}}, {320, {30, 90, 30}}, {470, {-30, 30, 30}}};
constexpr float kNodeY = 300;

enum class Variant {
  kShared,       // as above: the mesh kept once
  kMeshPerNode,  // each node its own copy of the mesh: baked per node, as the loader used to
  // node 0's scale animated, STEP, from (30, 30, 30) to (-30, 30, 30) at 1 s: posable, and
  // mirrored at the end; the quad red on its -x side, white on its +x side
  kMirroredByAnimation,
  // as kMirroredByAnimation with each node its own mesh: node 0 alone draws the animated one
  kOwnMeshMirroredByAnimation,
};

bool Animated(Variant variant) {
  return variant == Variant::kMirroredByAnimation ||
         variant == Variant::kOwnMeshMirroredByAnimation;
}

// Writes the model into folder and returns its path.
std::string WriteModel(const std::string& folder, Variant variant) {
  std::vector<std::uint8_t> bin;
  const auto append = [&bin](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bin.insert(bin.end(), bytes, bytes + size);
  };
  append(kCorners, sizeof(kCorners));
  const float normal[3] = {0, 1 / std::sqrt(2.0F), 1 / std::sqrt(2.0F)};
  for (int i = 0; i < 4; ++i) append(normal, sizeof(normal));
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  append(indices, sizeof(indices));
  const float times[2] = {0, 1};
  const float scales[6] = {30, 30, 30, -30, 30, 30};
  append(times, sizeof(times));
  append(scales, sizeof(scales));
  // Red on the quad's -x side, white on its +x side, so a mirror shows.
  const float colors[4][3] = {{1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 0, 0}};
  append(colors, sizeof(colors));
  json nodes = json::array();
  json meshes = json::array();
  const json mesh = {
      {"primitives",
       {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}, {"material", 0}}}}};
  for (const Node& node : kNodes) {
    const bool own = variant == Variant::kMeshPerNode ||
                     variant == Variant::kOwnMeshMirroredByAnimation || meshes.empty();
    if (own) meshes.push_back(mesh);
    nodes.push_back({{"mesh", meshes.size() - 1},
                     {"translation", {node.x, kNodeY, 0}},
                     {"scale", {node.scale[0], node.scale[1], node.scale[2]}}});
  }
  json model = {{"asset", {{"version", "2.0"}}},
                {"scenes", {{{"nodes", {0, 1, 2}}}}},
                {"nodes", nodes},
                {"meshes", meshes},
                {"materials", {{{"pbrMetallicRoughness", {{"metallicFactor", 0.0}}}}}},
                {"buffers", {{{"uri", "instances.bin"}, {"byteLength", bin.size()}}}},
                {"bufferViews",
                 {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
                  {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 48}},
                  {{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 12}},
                  {{"buffer", 0}, {"byteOffset", 108}, {"byteLength", 8}},
                  {{"buffer", 0}, {"byteOffset", 116}, {"byteLength", 24}},
                  {{"buffer", 0}, {"byteOffset", 140}, {"byteLength", 48}}}},
                {"accessors",
                 {{{"bufferView", 0},
                   {"componentType", 5126},
                   {"count", 4},
                   {"type", "VEC3"},
                   {"min", {-1, -1, -1}},
                   {"max", {1, 1, 1}}},
                  {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
                  {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}},
                  {{"bufferView", 3},
                   {"componentType", 5126},
                   {"count", 2},
                   {"type", "SCALAR"},
                   {"min", {0}},
                   {"max", {1}}},
                  {{"bufferView", 4}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}},
                  {{"bufferView", 5}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}}}}};
  if (Animated(variant)) {
    model["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = 5;
    model["animations"] = {
        {{"samplers", {{{"input", 3}, {"output", 4}, {"interpolation", "STEP"}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}}}}};
  }
  std::ofstream(folder + "/instances.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  std::string path = folder + "/instances-" + std::to_string(static_cast<int>(variant)) + ".gltf";
  std::ofstream(path) << model.dump();
  return path;
}

struct Pixel {
  int x;
  int y;
};

// Where the library's reset camera shows a library-space point.
Pixel OnScreen(float x, float y, float z) {
  const float distance = ResetCameraDistance();
  const float perspective = distance / (z + distance);
  return {static_cast<int>(std::lround(320.0F + (x - 320.0F) * perspective)),
          static_cast<int>(std::lround(240.0F - (y - 240.0F) * perspective))};
}

// A glTF point of the quad under node n, in the library's space (z negated), worked out here.
std::array<float, 3> Placed(const Node& node, float x, float y, float z) {
  return {node.x + node.scale[0] * x, kNodeY + node.scale[1] * y, -(node.scale[2] * z)};
}

class ModelInstances : public SceneTest {
 protected:
  // One directional light along (0, -1, 3) / sqrt 10, head-on to the stretched node's true
  // normal (0, 1, -3) / sqrt 10; the other two nodes' normal (0, 1, -1) / sqrt 2 sees it at
  // 4 / sqrt 20. A normal carried by the stretch itself would be (0, 3, -1) / sqrt 10: lit at 0.6.
  // A copy drawn inside out or culled shows black (no ambient).
  void Light() {
    ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
    const float root10 = std::sqrt(10.0F);
    const Handle light = CreateDirectionalLight({0, -1.0F / root10, 3.0F / root10});
    ASSERT_GE(light, 1);
    ASSERT_EQ(SetLightAmbient(light, {0, 0, 0, 0}), 0);
  }
};

TEST_F(ModelInstances, EachNodesCopyLandsWhereTheNodePutsItAndIsLitAlongItsOwnNormal) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  Light();
  const Handle model = LoadModel(WriteModel(dir_, Variant::kShared).c_str());
  ASSERT_GE(model, 1) << LogText();
  DrawFrame(model);  // the library's own pair
  ASSERT_NO_FATAL_FAILURE(
      UseShaderFiles(std::string(GAME_DEMO_SHADER_DIR) + "/normal_mesh_lights_vs.spv",
                     std::string(GAME_DEMO_SHADER_DIR) + "/normal_mesh_lights_ps.spv"));
  DrawFrame(model);  // the demo's pair

  const double root2 = std::sqrt(2.0), root10 = std::sqrt(10.0);
  detail::RefLight light;
  light.direction = {0, -1 / root10, 3 / root10};
  light.ambient = {0, 0, 0};
  detail::RefPbrMaterial material;
  material.metallic = 0.0;
  for (int frame = 1; frame <= 2; ++frame) {
    const Picture picture = Captured(frame);
    for (std::size_t n = 0; n < std::size(kNodes); ++n) {
      const Node& node = kNodes[n];
      const bool stretched = n == 1;
      const detail::Vec3d normal = stretched ? detail::Vec3d{0, 1 / root10, -3 / root10}
                                             : detail::Vec3d{0, 1 / root2, -1 / root2};
      // The library's pair shades glTF's metallic-roughness; the demo's, n . l times white.
      const double lit = stretched ? 1.0 : 4 / std::sqrt(20.0);
      const std::array<double, 3> pbr =
          detail::ShadePbrReference(material, {light}, {node.x, kNodeY, 0}, normal, {0, 0, -1});
      const Color expected =
          frame == 1
              ? Color{static_cast<float>(pbr[0]), static_cast<float>(pbr[1]),
                      static_cast<float>(pbr[2]), 1}
              : Color{static_cast<float>(lit), static_cast<float>(lit), static_cast<float>(lit), 1};
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", node " << n);
      const std::array<float, 3> centre = Placed(node, 0, 0, 0);
      const Pixel at = OnScreen(centre[0], centre[1], centre[2]);
      ExpectPixel(picture, at.x, at.y, expected, 3);
      // The copy's edges: just inside its top and right edges it shows, just outside it does not.
      for (const float inside : {0.85F, 1.15F}) {
        const Color colour = inside < 1 ? expected : kBlack;
        const int tolerance = inside < 1 ? 3 : 2;
        const std::array<float, 3> top = Placed(node, 0, inside, -inside);
        const Pixel topAt = OnScreen(top[0], top[1], top[2]);
        ExpectPixel(picture, topAt.x, topAt.y, colour, tolerance);
        const std::array<float, 3> side = Placed(node, inside, 0, 0);
        const Pixel sideAt = OnScreen(side[0], side[1], side[2]);
        ExpectPixel(picture, sideAt.x, sideAt.y, colour, tolerance);
      }
    }
  }
}

// The bounds describe every node's copy where it is drawn: the same as the bounds of a copy baked
// per node, and the same through the public calls.
TEST_F(ModelInstances, BoundsAreThoseOfEveryNodesPlacedCopy) {
  detail::ModelData shared, perNode;
  ASSERT_EQ(detail::LoadModelData(WriteModel(dir_, Variant::kShared).c_str(), shared).reason,
            detail::Reason::kNone);
  ASSERT_EQ(detail::LoadModelData(WriteModel(dir_, Variant::kMeshPerNode).c_str(), perNode).reason,
            detail::Reason::kNone);
  ASSERT_EQ(shared.instances.size(), 3u);
  ASSERT_TRUE(perNode.instances.empty());
  const detail::ModelBounds expected = detail::ComputeBounds(perNode);
  const detail::ModelBounds bounds = detail::ComputeBounds(shared);
  // From x = 140 to 500, y = 210 to 390, z = -30 to 30.
  EXPECT_NEAR(expected.min.x, 140.0F, 1e-3F);
  EXPECT_NEAR(expected.max.y, 390.0F, 1e-3F);
  const auto expectNear = [](Vector a, Vector b) {
    EXPECT_NEAR(a.x, b.x, 1e-3F);
    EXPECT_NEAR(a.y, b.y, 1e-3F);
    EXPECT_NEAR(a.z, b.z, 1e-3F);
  };
  expectNear(bounds.min, expected.min);
  expectNear(bounds.max, expected.max);
  expectNear(bounds.centre, expected.centre);
  EXPECT_NEAR(bounds.radius, expected.radius, 1e-3F);
  const Handle model = LoadModel(WriteModel(dir_, Variant::kShared).c_str());
  ASSERT_GE(model, 1) << LogText();
  Vector min{}, max{}, centre{};
  float radius = 0;
  ASSERT_EQ(GetModelBounds(model, &min, &max), 0);
  ASSERT_EQ(GetModelBoundingSphere(model, &centre, &radius), 0);
  expectNear(min, bounds.min);
  expectNear(max, bounds.max);
  expectNear(centre, bounds.centre);
  EXPECT_EQ(radius, bounds.radius);
}

// A node an animation mirrors draws the mirrored copy while it is mirrored: its faces stay the
// right way out (not culled, lit), and its red side lands where the mirror puts it, at rest, at
// the animation's end and back at rest. So too for a mesh that node alone draws: it is posed by
// the node's matrix alone, with no posed copy of its vertices; it keeps the two copies a still
// model keeps of a mesh several nodes draw.
TEST_F(ModelInstances, ANodeAnAnimationMirrorsKeepsItsFacesTheRightWayOut) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  Light();
  detail::ModelData still;
  ASSERT_EQ(detail::LoadModelData(WriteModel(dir_, Variant::kShared).c_str(), still).reason,
            detail::Reason::kNone);
  ASSERT_EQ(still.vertices.size(), 8u);
  int frames = 0;
  for (const Variant variant :
       {Variant::kMirroredByAnimation, Variant::kOwnMeshMirroredByAnimation}) {
    SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(variant));
    const std::string path = WriteModel(dir_, variant);
    detail::ModelData data;
    ASSERT_EQ(detail::LoadModelData(path.c_str(), data).reason, detail::Reason::kNone);
    EXPECT_TRUE(data.rig.drawn.empty());  // nothing posed per vertex
    EXPECT_EQ(data.rig.instanceNodes, (std::vector<std::uint32_t>{0, 1, 2}));
    // Each mesh's two copies, as it is and mirrored: the still model's, attribute for attribute.
    const std::size_t meshes = variant == Variant::kMirroredByAnimation ? 1 : 3;
    ASSERT_EQ(data.vertices.size(), meshes * still.vertices.size());
    for (std::size_t v = 0; v < data.vertices.size(); ++v) {
      const detail::Vertex& a = data.vertices[v];
      const detail::Vertex& b = still.vertices[v % still.vertices.size()];
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.position[k], b.position[k]) << "vertex " << v;
        EXPECT_EQ(a.normal[k], b.normal[k]) << "vertex " << v;
        EXPECT_EQ(a.tangent[k], b.tangent[k]) << "vertex " << v;
        EXPECT_EQ(a.binormal[k], b.binormal[k]) << "vertex " << v;
      }
    }
    const Handle model = LoadModel(path.c_str());
    ASSERT_GE(model, 1) << LogText();
    const float times[3] = {0.0F, 1.0F, -1.0F};  // -1: the rest pose
    for (const float time : times) {
      ASSERT_EQ(SetModelAnimationTime(model, time < 0 ? -1 : 0, time < 0 ? 0.0F : time), 0);
      DrawFrame(model);
    }
    ASSERT_EQ(DeleteModel(model), 0);
    for (int frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      const Picture picture = Captured(frames + frame);
      Node node = kNodes[0];
      if (frame == 2) node.scale[0] = -node.scale[0];
      for (const float x : {-0.9F, 0.9F}) {
        const std::array<float, 3> at = Placed(node, x, 0, 0);
        const Pixel pixel = OnScreen(at[0], at[1], at[2]);
        const unsigned char* p = picture.At(pixel.x, pixel.y);
        SCOPED_TRACE(testing::Message()
                     << "glTF x " << x << " at " << pixel.x << ", " << pixel.y << ": " << int{p[0]}
                     << " " << int{p[1]} << " " << int{p[2]});
        EXPECT_GT(p[0], 180);  // lit, not culled or inside out
        if (x < 0) {
          EXPECT_LT(p[1], p[0] / 2);  // red
        } else {
          EXPECT_GT(p[1], p[0] * 3 / 4);  // white
        }
      }
    }
    frames += 3;
  }
}

}  // namespace
}  // namespace game::test
