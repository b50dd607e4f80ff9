// Animated models on the device: the posed vertices are what the vertex stage reads, with the
// library's own pair and with the demo's user pair, frame after frame; and the animation calls'
// refusals.
#include <cmath>
#include <string>

#include "fixture_values.h"
#include "model_data.h"
#include "scene_fixture.h"

namespace game::test {
namespace {

constexpr Color kBackground = kBlack;

// A square of half-size 10 at the model's origin, posable: node 0 draws it, and animation 0 moves
// node 0 from (0, 0, 0) at 0 s to (200, 100, 0) at 2 s.
detail::ModelData SlidingSquare() {
  detail::ModelData data;
  AddSquare(data, 0, 0, 0, 10, {1, 1, 1, 1});
  detail::ModelRig& rig = data.rig;
  rig.posable = true;
  rig.nodes.resize(1);
  detail::PoseSource source;
  for (const detail::Vertex& v : data.vertices) {
    // The rig is in glTF's frame: z negated back.
    source.positions.emplace_back(v.position[0], v.position[1], -v.position[2]);
    source.normals.emplace_back(v.normal[0], v.normal[1], -v.normal[2]);
    source.tangents.emplace_back(v.tangent[0], v.tangent[1], -v.tangent[2], 1.0F);
  }
  rig.sources.push_back(source);
  rig.drawn.push_back({0, 0, 0, true});
  detail::AnimationData animation;
  detail::AnimationSampler sampler;
  sampler.times = {0, 2};
  sampler.values = {0, 0, 0, 200, 100, 0};
  sampler.width = 3;
  animation.samplers.push_back(sampler);
  animation.channels.push_back({0, 0, detail::AnimationPath::kTranslation});
  animation.length = 2;
  rig.animations.push_back(animation);
  return data;
}

bool Lit(const Picture& picture, int x, int y) {
  const unsigned char* p = picture.At(x, y);
  return p[0] + p[1] + p[2] > 30;
}

struct PairCase {
  const char* name;
  const char* vertexShader;  // in the loader tests' shader folder; null: the library's own pair
  const char* pixelShader;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class AnimatedModelDraw : public SceneTest, public testing::WithParamInterface<PairCase> {};

// At 1 s the square is half-way, (100, 50) from its rest place; -1 puts it back; 3 s wraps to
// 1 s. The reset camera shows the plane z = 0 one unit a pixel around (320, 240).
TEST_P(AnimatedModelDraw, LandsWhereTheCpuPoseSaysFrameAfterFrame) {
  if (GetParam().vertexShader != nullptr) {
    const std::string folder = GAME_LOADER_TEST_SHADER_DIR;
    ASSERT_NO_FATAL_FAILURE(UseShaderFiles(folder + "/" + GetParam().vertexShader,
                                           folder + "/" + GetParam().pixelShader));
  }
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(SetBackgroundColor(kBackground), 0);
  const Handle model = Upload(SlidingSquare());
  ASSERT_EQ(SetModelPosition(model, {320, 240, 0}), 0);
  EXPECT_EQ(GetModelAnimationCount(model), 1);
  EXPECT_EQ(GetModelAnimationLength(model, 0), 2.0F);
  struct Step {
    int animation;
    float seconds;
    int x, y;  // where the square's centre is drawn
  };
  const Step steps[] = {{0, 1.0F, 420, 190},
                        {-1, 0.0F, 320, 240},
                        {0, 3.0F, 420, 190},
                        {0, 0.0F, 320, 240},
                        {0, 2.0F, 520, 140}};
  for (const Step& step : steps) {
    ASSERT_EQ(SetModelAnimationTime(model, step.animation, step.seconds), 0);
    DrawFrame(model);
  }
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const Step& step = steps[frame - 1];
    const Picture picture = Captured(frame);
    EXPECT_TRUE(Lit(picture, step.x, step.y));
    EXPECT_TRUE(Lit(picture, step.x + 8, step.y - 8));
    EXPECT_FALSE(Lit(picture, step.x + 12, step.y));  // just past the square's edge
    for (const Step& other : steps) {
      if (other.x != step.x) {
        EXPECT_FALSE(Lit(picture, other.x, other.y)) << other.x;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Animation, AnimatedModelDraw,
                         testing::Values(PairCase{"LibraryPair", nullptr, nullptr},
                                         PairCase{"DemoPair", "demo.vert.spv", "demo.frag.spv"}),
                         [](const testing::TestParamInfo<PairCase>& param) {
                           return std::string(param.param.name);
                         });

class AnimationCalls : public SceneTest {};

TEST_F(AnimationCalls, RefuseBadHandlesIndicesAndTimes) {
  const Handle animated = Upload(SlidingSquare());
  detail::ModelData still;
  AddSquare(still, 0, 0, 0, 10, {1, 1, 1, 1});
  const Handle fixed = Upload(still);
  const float kNaN = std::nanf("");
  struct Case {
    const char* what;
    Handle model;
    int animation;
    float seconds;
    int expected;
  };
  const Case cases[] = {
      {"playing", animated, 0, 0.5F, 0},
      {"a running clock", animated, 0, 1e6F, 0},
      {"a negative time", animated, 0, -0.5F, 0},
      {"the rest pose", animated, -1, 0.0F, 0},
      {"a model without animations at rest", fixed, -1, 0.0F, 0},
      {"an index past the animations", animated, 1, 0.0F, -1},
      {"an index below -1", animated, -2, 0.0F, -1},
      {"a model without animations", fixed, 0, 0.0F, -1},
      {"a time that is not a number", animated, 0, kNaN, -1},
      {"an infinite time", animated, 0, HUGE_VALF, -1},
      {"a bad handle", 12345, 0, 0.0F, -1},
      {"no handle", kInvalidHandle, -1, 0.0F, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetModelAnimationTime(c.model, c.animation, c.seconds), c.expected) << c.what;
  }
  EXPECT_EQ(GetModelAnimationCount(fixed), 0);
  EXPECT_EQ(GetModelAnimationCount(12345), -1);
  EXPECT_EQ(GetModelAnimationLength(animated, 1), -1.0F);
  EXPECT_EQ(GetModelAnimationLength(animated, -1), -1.0F);
  EXPECT_EQ(GetModelAnimationLength(fixed, 0), -1.0F);
  EXPECT_EQ(GetModelAnimationLength(12345, 0), -1.0F);
  ASSERT_EQ(DeleteModel(animated), 0);
  EXPECT_EQ(SetModelAnimationTime(animated, 0, 0.0F), -1) << "a deleted model";
}

}  // namespace
}  // namespace game::test
