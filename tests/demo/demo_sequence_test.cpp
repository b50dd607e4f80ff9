// The demo's calls into the library, recorded by the stand-in and compared whole, with every
// argument; floats are compared to the bit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "lighting_demo.h"
#include "stand_in.h"

namespace {

using game::Handle;
using game::Key;
using game::stand_in::Call;
using game::stand_in::PassAnswer;
using game::stand_in::Script;
namespace expect = game::stand_in::expect;

// Keeps the compiler from folding sin and cos at build time, so the expected values come from the
// same run-time functions as the demo's.
float AtRunTime(float value) {
  // The read back from a volatile object is a value the optimiser must treat as unknown, even when
  // the argument was the constant 0.02f.
  volatile float kept = value;
  return kept;
}

float Sin(float angle) { return std::sin(AtRunTime(angle)); }
float Cos(float angle) { return std::cos(AtRunTime(angle)); }

struct Handles {
  Handle vertexShader;
  Handle pixelShader;
  Handle model;
  Handle defaultLight;
  Handle directionalLight;
  Handle pointLight;
  Handle spotLight;
};

// Distinct values, so that a handle passed to the wrong call shows.
constexpr Handles kIssuedHandles{11, 12, 21, 31, 32, 33, 34};
// Shader and model files missing: their loads report -1.
constexpr Handles kDataFilesMissing{-1, -1, -1, 31, 32, 33, 34};

Script ScriptFor(const Handles& handles, std::vector<PassAnswer> passes) {
  Script script;
  script.vertexShader = handles.vertexShader;
  script.pixelShader = handles.pixelShader;
  script.model = handles.model;
  script.defaultLight = handles.defaultLight;
  script.directionalLight = handles.directionalLight;
  script.pointLight = handles.pointLight;
  script.spotLight = handles.spotLight;
  script.passes = std::move(passes);
  return script;
}

// Each answer pairs a message result with whether Escape is down. FramesThenEscape(2) gives {0,
// false}, {0, false}, {0, true}: three loop tests for two drawn frames, so the list is one longer
// than the number of frames.
std::vector<PassAnswer> FramesThenEscape(int frames) {
  std::vector<PassAnswer> passes(static_cast<std::size_t>(frames), PassAnswer{0, false});
  passes.push_back(PassAnswer{0, true});
  return passes;
}

std::vector<Call> Recorded() {
  const auto calls = game::stand_in::Calls();
  return {calls.begin(), calls.end()};
}

// Concatenates in the order given, which is the order the calls must be made in.
std::vector<Call> Join(std::initializer_list<std::vector<Call>> parts) {
  std::vector<Call> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The calls up to the first loop test. Handles come from h, so a failed load shows here as
// SelectVertexShader(-1): the demo is expected to go on and not to stop.
std::vector<Call> StartUp(const Handles& h) {
  return {
      expect::SetWindowedMode(true),
      expect::InitializeLibrary(),
      expect::LoadVertexShader("normal_mesh_lights_vs.spv"),
      expect::LoadPixelShader("normal_mesh_lights_ps.spv"),
      expect::LoadModel("normal_box.gltf"),
      expect::SetUserShaderMode(true),
      expect::SelectVertexShader(h.vertexShader),
      expect::SelectPixelShader(h.pixelShader),
      expect::GetDefaultLight(),
      expect::EnableLight(h.defaultLight, false),
      expect::CreateDirectionalLight({-1.0f, -1.0f, 0.0f}),
      expect::CreatePointLight({0.0f, 0.0f, 0.0f}, 1000.0f, 0.86f, 0.0f, 0.0f),
      expect::CreateSpotLight({0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 0.7f, 0.6f, 1000.0f,
                              0.391586f, 0.001662f, 0.0f),
      expect::SetLightAmbient(h.spotLight, {0.0f, 0.0f, 0.0f, 0.0f}),
      expect::SetLightDiffuse(h.spotLight, {0.0f, 1.0f, 0.0f, 0.0f}),
      expect::SelectDrawTarget(game::kBackBuffer),
      expect::PlaceCamera({400.0f, 200.0f, -400.0f}, {0.0f, 0.0f, 0.0f}),
  };
}

// The lights go in the order directional, spot, point, which differs from their creation order.
// The lists are compared in order, so swapping two deletions in the demo fails the tests. The
// default light is not deleted, and the library is shut down last.
std::vector<Call> ShutDown(const Handles& h) {
  return {
      expect::DeleteLight(h.directionalLight),
      expect::DeleteLight(h.spotLight),
      expect::DeleteLight(h.pointLight),
      expect::DeleteShader(h.vertexShader),
      expect::DeleteShader(h.pixelShader),
      expect::DeleteModel(h.model),
      expect::ShutdownLibrary(),
  };
}

// One evaluation of the loop's condition when the message result is 0. When it is not 0 the second
// call is missing, and the cases below list ProcessMessages alone.
std::vector<Call> LoopTest() {
  return {expect::ProcessMessages(), expect::IsKeyDown(Key::kEscape)};
}

std::vector<Call> FirstFrame(const Handles& h) {
  const float a = 0.02f;
  return {
      expect::ClearDrawTarget(),
      expect::SetLightPosition(h.pointLight, {600.0f * Sin(a), 0.0f, 600.0f * Cos(a)}),
      expect::SetLightPosition(h.spotLight, {0.0f, 700.0f * Cos(a), 700.0f * Sin(a)}),
      expect::SetLightDirection(h.spotLight, {0.0f, -700.0f * Cos(a), -700.0f * Sin(a)}),
      expect::SetModelRotation(h.model, 0.0f, 0.002f, 0.0f),
      expect::DrawModel(h.model),
      expect::Present(),
  };
}

std::vector<Call> SecondFrame(const Handles& h) {
  // Written as a float sum, the way a running angle reaches it, because the arguments are compared
  // to the bit.
  const float a = 0.02f + 0.02f;
  return {
      expect::ClearDrawTarget(),
      expect::SetLightPosition(h.pointLight, {600.0f * Sin(a), 0.0f, 600.0f * Cos(a)}),
      expect::SetLightPosition(h.spotLight, {0.0f, 700.0f * Cos(a), 700.0f * Sin(a)}),
      expect::SetLightDirection(h.spotLight, {0.0f, -700.0f * Cos(a), -700.0f * Sin(a)}),
      expect::SetModelRotation(h.model, 0.0f, 0.002f + 0.002f, 0.0f),
      expect::DrawModel(h.model),
      expect::Present(),
  };
}

// Where two call lists part, for a readable failure on lists too long to print whole.
std::string FirstDifference(const std::vector<Call>& recorded, const std::vector<Call>& expected) {
  std::ostringstream text;
  for (std::size_t i = 0; i < recorded.size() && i < expected.size(); ++i) {
    if (!(recorded[i] == expected[i])) {
      text << "call " << i << ": recorded " << recorded[i] << ", expected " << expected[i];
      return text.str();
    }
  }
  // Reached when the lists agree as far as the shorter one goes, so only their lengths can differ.
  text << recorded.size() << " calls recorded, " << expected.size() << " expected";
  return text.str();
}

// Serves as the name generator of a parameterised suite for any row type with a name member.
// GoogleTest builds the test's name from it, so row names must be unique within a suite and hold
// only letters, digits and underscores.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

// --- A short run: two frames, then Escape ----------------------------------------------------

struct ShortRunCase {
  const char* name;
  Handles handles;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ShortRunCase& row, std::ostream* stream) { *stream << row.name; }

class DemoShortRun : public testing::TestWithParam<ShortRunCase> {};

// Two frames are the fewest that show the angles accumulating from one frame to the next.
TEST_P(DemoShortRun, MakesEveryCallInOrderWithEveryArgument) {
  const Handles& h = GetParam().handles;
  game::stand_in::Start(ScriptFor(h, FramesThenEscape(2)));

  EXPECT_EQ(lighting_demo::RunLightingDemo(), 0);

  // 17 start-up calls, three loop tests of 2, two frames of 7 and 7 shut-down calls make 44. The
  // third loop test finds Escape down, so no frame follows it.
  const std::vector<Call> expected = Join(
      {StartUp(h), LoopTest(), FirstFrame(h), LoopTest(), SecondFrame(h), LoopTest(), ShutDown(h)});
  EXPECT_FALSE(game::stand_in::Overflowed());
  EXPECT_EQ(Recorded(), expected) << FirstDifference(Recorded(), expected);
}

// With the data files missing the -1 handles travel on unchanged and the loop still runs.
INSTANTIATE_TEST_SUITE_P(Handles, DemoShortRun,
                         testing::Values(ShortRunCase{"IssuedHandles", kIssuedHandles},
                                         ShortRunCase{"DataFilesMissing", kDataFilesMissing}),
                         CaseName<ShortRunCase>);

// --- How the loop ends -----------------------------------------------------------------------

struct LoopEndCase {
  const char* name;
  // One answer for each loop test the demo should make.
  std::vector<PassAnswer> passes;
  std::vector<Call> loop;  // the calls between start-up and shut-down
};

void PrintTo(const LoopEndCase& row, std::ostream* stream) { *stream << row.name; }

class DemoLoopEnd : public testing::TestWithParam<LoopEndCase> {};

// However the loop ends, the result is 0 and every shut-down call follows.
TEST_P(DemoLoopEnd, LeavesTheLoopThenShutsDownInFull) {
  const LoopEndCase& row = GetParam();
  game::stand_in::Start(ScriptFor(kIssuedHandles, row.passes));

  EXPECT_EQ(lighting_demo::RunLightingDemo(), 0);

  const std::vector<Call> expected =
      Join({StartUp(kIssuedHandles), row.loop, ShutDown(kIssuedHandles)});
  EXPECT_EQ(Recorded(), expected) << FirstDifference(Recorded(), expected);
}

// In WindowClosedWhileEscapeDown no IsKeyDown is expected although the key is down, so the message
// result is tested first. The result 1 fails a loop that stops on negative results only.
INSTANTIATE_TEST_SUITE_P(
    Endings, DemoLoopEnd,
    testing::Values(
        // Escape is tested only after messages were processed; nothing is cleared or drawn.
        LoopEndCase{"EscapeDownAtFirstPass", {{0, true}}, LoopTest()},
        // A closed window ends the loop without asking for Escape.
        LoopEndCase{"WindowClosedAtFirstPass", {{-1, false}}, {expect::ProcessMessages()}},
        LoopEndCase{"WindowClosedWhileEscapeDown", {{-1, true}}, {expect::ProcessMessages()}},
        LoopEndCase{"AnyNonZeroMessageResultStops", {{1, false}}, {expect::ProcessMessages()}},
        LoopEndCase{"WindowClosedAfterOneFrame",
                    {{0, false}, {-1, false}},
                    Join({LoopTest(), FirstFrame(kIssuedHandles), {expect::ProcessMessages()}})}),
    CaseName<LoopEndCase>);

// --- Initialisation fails ----------------------------------------------------------------------

class DemoInitialisationFails : public testing::TestWithParam<int> {};

TEST_P(DemoInitialisationFails, ReturnsMinusOneAndCallsNothingElse) {
  // The script still offers a frame, so a demo that ignored the failed initialisation would record
  // more than the two calls expected below.
  Script script = ScriptFor(kIssuedHandles, FramesThenEscape(1));
  script.initializeResult = GetParam();
  game::stand_in::Start(script);

  EXPECT_EQ(lighting_demo::RunLightingDemo(), -1);

  // No data file is opened and the library is not shut down.
  const std::vector<Call> expected{expect::SetWindowedMode(true), expect::InitializeLibrary()};
  EXPECT_EQ(Recorded(), expected);
}

// The demo must return -1 for each of these, so passing the library's own result through would
// fail on -2 and INT_MIN.
INSTANTIATE_TEST_SUITE_P(NegativeResults, DemoInitialisationFails,
                         testing::Values(-1, -2, INT_MIN));

// --- The angles over a long run ----------------------------------------------------------------

TEST(DemoLongRun, LightAngleIsPastTwoPiAfter315FramesAndNeverWrapped) {
  // The log needs 17 + 401 * 2 + 400 * 7 + 7 = 3626 entries, which fit in the 8192 asked for.
  constexpr int kFrames = 400;
  game::stand_in::Start(ScriptFor(kIssuedHandles, FramesThenEscape(kFrames)), 8192);
  ASSERT_EQ(lighting_demo::RunLightingDemo(), 0);
  ASSERT_FALSE(game::stand_in::Overflowed());

  std::vector<game::Vector> pointPositions;
  std::vector<float> modelAngles;
  for (const Call& call : game::stand_in::Calls()) {
    // The spot light is moved by the same operation, so the handle tells the two apart.
    if (call.operation == game::stand_in::Operation::kSetLightPosition &&
        call.integers[0] == kIssuedHandles.pointLight) {
      pointPositions.push_back({call.floats[0], call.floats[1], call.floats[2]});
    }
    if (call.operation == game::stand_in::Operation::kSetModelRotation) {
      modelAngles.push_back(call.floats[1]);
    }
  }
  // The fixed indices 313 and 314 and the paired loop further down rely on these sizes.
  ASSERT_EQ(pointPositions.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(modelAngles.size(), static_cast<std::size_t>(kFrames));

  // Follow the light round its circle: the angle seen from the positions, unwrapped frame by frame.
  double unwrapped = 0.0;
  double previous = 0.0;
  std::vector<double> travelled;
  for (const game::Vector& p : pointPositions) {
    // x is 600 sin(a) and z is 600 cos(a), so x goes first to get a back, reduced to the range
    // from -pi to pi.
    const double seen = std::atan2(static_cast<double>(p.x), static_cast<double>(p.z));
    double step = seen - previous;
    // Between frames 157 and 158 the angle goes from 3.14 to 3.16, which atan2 reports as about
    // -3.123. The raw step is about -6.263, and adding 2 pi restores 0.02.
    if (step < -std::numbers::pi) step += 2.0 * std::numbers::pi;
    if (step > std::numbers::pi) step -= 2.0 * std::numbers::pi;
    unwrapped += step;
    previous = seen;
    travelled.push_back(unwrapped);
  }
  // Index 313 is frame 314, at 314 * 0.02 = 6.28, just short of 2 pi (6.2832). One more step gives
  // 6.30.
  EXPECT_LT(travelled[313], 2.0 * std::numbers::pi);
  EXPECT_GT(travelled[314], 2.0 * std::numbers::pi);  // frame 315
  EXPECT_NEAR(travelled[314], 315 * 0.02, 1e-3);

  // Every frame matches an angle accumulated in float and never reduced modulo 2 pi.
  const float twoPi = 2.0f * std::numbers::pi_v<float>;
  // These stay float and are stepped before use, as in the demo: a double sum would round
  // differently and break the exact comparisons.
  float lightAngle = 0.0f;
  float modelAngle = 0.0f;
  int framesWhereWrappingWouldShow = 0;
  for (std::size_t frame = 0; frame < pointPositions.size(); ++frame) {
    lightAngle += 0.02f;
    modelAngle += 0.002f;
    const game::Vector& p = pointPositions[frame];
    ASSERT_EQ(p.x, 600.0f * Sin(lightAngle)) << "frame " << frame + 1;
    ASSERT_EQ(p.z, 600.0f * Cos(lightAngle)) << "frame " << frame + 1;
    ASSERT_EQ(modelAngles[frame], modelAngle) << "frame " << frame + 1;
    // Counts the frames where subtracting 2 pi would change the bits of x. If there were none, the
    // test could not tell whether the demo wraps its angle.
    if (lightAngle > twoPi && 600.0f * Sin(lightAngle - twoPi) != p.x) {
      ++framesWhereWrappingWouldShow;
    }
  }
  // The bit-exact comparison above tells a wrapped angle from an unwrapped one.
  EXPECT_GT(framesWhereWrappingWouldShow, 0);
}

}  // namespace
