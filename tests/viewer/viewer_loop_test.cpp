// The viewer against the recording stand-in: what it asks of the library, how the keys turn the
// view, its exit statuses, and a frame loop that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framing.h"
#include "loop_allocations.h"
#include "model_viewer.h"
#include "orbit_controls.h"
#include "playback.h"
#include "stand_in.h"

namespace {

using game::Handle;
using game::Key;
using game::Vector;
using game::stand_in::Call;
using game::stand_in::Operation;
using game::stand_in::PassAnswer;
using game::stand_in::Script;

// The three coordinates differ and none is zero, so a swapped axis or a forgotten centre changes
// the numbers the tests compare.
constexpr Vector kCentre{1.0F, 2.0F, -3.0F};
constexpr float kRadius = 2.0F;

// Only the sphere is fixed here. Each test adds its passes or failing answers to the returned copy
// before handing it to Start.
Script SphereScript() {
  Script script;
  script.sphereCentre = kCentre;
  script.sphereRadius = kRadius;
  return script;
}

model_viewer::Options ModelOnly() {
  model_viewer::Options options;
  options.model = "model.gltf";
  return options;
}

// The matches keep the order in which they were recorded, so the first kPlaceCamera is the view
// before the loop and the next one the view after a key. The result is a newly allocated copy, so
// it must not be taken while allocations are being counted.
std::vector<Call> CallsOf(Operation operation) {
  std::vector<Call> found;
  for (const Call& call : game::stand_in::Calls()) {
    if (call.operation == operation) found.push_back(call);
  }
  return found;
}

// A placement records the eye in floats 0 to 2 and the target in floats 3 to 5.
Vector EyeOf(const Call& placeCamera) {
  return {placeCamera.floats[0], placeCamera.floats[1], placeCamera.floats[2]};
}

float Distance(Vector a, Vector b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

TEST(ViewerRun, FramesTheBoundingSphereAndReleasesEverything) {
  unsetenv("LIGHTING_DEMO_HEADLESS");
  Script script = SphereScript();
  script.passes = {PassAnswer{0, false}, PassAnswer{0, false}, PassAnswer{0, true}};
  game::stand_in::Start(script);
  ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);

  const auto calls = game::stand_in::Calls();
  ASSERT_GE(calls.size(), 8U);
  EXPECT_EQ(calls[0], game::stand_in::expect::SetWindowedMode(true));
  EXPECT_EQ(calls[1], game::stand_in::expect::SetSingleInstance(false)) << "viewers side by side";
  EXPECT_EQ(calls[2], game::stand_in::expect::SetWindowTitle("model-viewer: model.gltf"));
  EXPECT_EQ(calls[3], game::stand_in::expect::SetWindowSize(960, 720));
  EXPECT_EQ(calls[4], game::stand_in::expect::SetWindowResizable(true));
  EXPECT_EQ(calls[5], game::stand_in::expect::InitializeLibrary());
  EXPECT_EQ(calls[6], game::stand_in::expect::GetLogLineCount());
  EXPECT_EQ(calls[7], game::stand_in::expect::LoadModel("model.gltf"));
  EXPECT_EQ(calls.back(), game::stand_in::expect::ShutdownLibrary());

  // Placed once, before the loop (no key was held), after the draw target reset the camera.
  const std::vector<Call> placed = CallsOf(Operation::kPlaceCamera);
  ASSERT_EQ(placed.size(), 1U);
  const Vector eye = EyeOf(placed[0]);
  EXPECT_EQ(placed[0].floats[3], kCentre.x);
  EXPECT_EQ(placed[0].floats[4], kCentre.y);
  EXPECT_EQ(placed[0].floats[5], kCentre.z);
  // Yaw 0, pitch 0 looks from glTF's +z, which is this frame's -z.
  const float distance = model_viewer::FramingDistance(kRadius);
  EXPECT_NEAR(eye.x, kCentre.x, 1e-5F);
  EXPECT_NEAR(eye.y, kCentre.y, 1e-5F);
  EXPECT_NEAR(eye.z, kCentre.z - distance, 1e-4F);
  const std::vector<Call> planes = CallsOf(Operation::kSetCameraNearFar);
  ASSERT_EQ(planes.size(), 1U);
  EXPECT_GT(planes[0].floats[0], 0.0F);
  EXPECT_LT(planes[0].floats[0], distance - kRadius);
  EXPECT_GT(planes[0].floats[1], distance + kRadius);

  // The draw target is selected before the camera is placed (selecting resets the camera), and
  // one directional light replaces the default one.
  std::size_t select = calls.size(), place = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].operation == Operation::kSelectDrawTarget) select = std::min(select, i);
    if (calls[i].operation == Operation::kPlaceCamera) place = std::min(place, i);
  }
  EXPECT_LT(select, place);
  EXPECT_EQ(CallsOf(Operation::kEnableLight).size(), 1U);
  EXPECT_EQ(CallsOf(Operation::kCreateDirectionalLight).size(), 1U);
  EXPECT_EQ(CallsOf(Operation::kPresent).size(), 2U);
  EXPECT_EQ(CallsOf(Operation::kDeleteModel).size(), 1U);
  EXPECT_EQ(CallsOf(Operation::kDeleteLight).size(), 1U);
  EXPECT_TRUE(CallsOf(Operation::kSetUserShaderMode).empty()) << "no user pair was given";
}

TEST(ViewerRun, HeldKeysOrbitAndZoomTheRightWay) {
  struct Case {
    Key key;
    const char* what;
    // Signs of the eye's change along x, y and the change of its distance from the centre.
    int dx, dy, dDistance;
  };
  // From glTF's +z (this frame's -z), glTF's +x is on the right: Right moves the eye towards +x.
  const Case cases[] = {
      {Key::kRight, "right arrow", +1, 0, 0}, {Key::kLeft, "left arrow", -1, 0, 0},
      {Key::kUp, "up arrow", 0, +1, 0},       {Key::kDown, "down arrow", 0, -1, 0},
      {Key::kEquals, "+", 0, 0, -1},          {Key::kKeypadPlus, "keypad +", 0, 0, -1},
      {Key::kMinus, "-", 0, 0, +1},           {Key::kKeypadMinus, "keypad -", 0, 0, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script = SphereScript();
    script.passes = {PassAnswer{0, false, c.key, 0.1}, PassAnswer{0, true}};
    game::stand_in::Start(script);
    ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);
    const std::vector<Call> placed = CallsOf(Operation::kPlaceCamera);
    ASSERT_EQ(placed.size(), 2U);
    const Vector before = EyeOf(placed[0]);
    const Vector after = EyeOf(placed[1]);
    auto sign = [](float d) { return std::fabs(d) < 1e-6F ? 0 : (d > 0 ? 1 : -1); };
    EXPECT_EQ(sign(after.x - before.x), c.dx);
    EXPECT_EQ(sign(after.y - before.y), c.dy);
    EXPECT_EQ(sign(Distance(after, kCentre) - Distance(before, kCentre)), c.dDistance);
    // The light and the planes follow the camera.
    EXPECT_EQ(CallsOf(Operation::kSetLightDirection).size(), 2U);
    EXPECT_EQ(CallsOf(Operation::kSetCameraNearFar).size(), 2U);
  }
}

TEST(ViewerRun, ExitStatusesOfAFailedStartAndARefusedModel) {
  {
    SCOPED_TRACE("the library cannot start");
    Script script = SphereScript();
    script.initializeResult = -1;
    game::stand_in::Start(script);
    EXPECT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitNoLibrary);
    EXPECT_EQ(game::stand_in::Calls().size(), 6U) << "nothing after the failed start";
  }
  struct Refusal {
    const char* what;
    Script script;
    bool withShaders;
  };
  Script noModel = SphereScript();
  noModel.model = -1;
  Script noPixelShader = SphereScript();
  noPixelShader.pixelShader = -1;
  const Refusal refusals[] = {{"model refused", noModel, false},
                              {"pixel shader refused", noPixelShader, true}};
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    game::stand_in::Start(refusal.script);
    model_viewer::Options options = ModelOnly();
    if (refusal.withShaders) {
      options.vertexShader = "v.spv";
      options.pixelShader = "p.spv";
    }
    EXPECT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRefused);
    EXPECT_EQ(game::stand_in::Calls().back(), game::stand_in::expect::ShutdownLibrary());
    EXPECT_TRUE(CallsOf(Operation::kPresent).empty());
    EXPECT_TRUE(CallsOf(Operation::kProcessMessages).empty());
    // What was made is deleted, and only that.
    for (const Call& call : CallsOf(Operation::kDeleteShader)) EXPECT_GE(call.integers[0], 1);
    for (const Call& call : CallsOf(Operation::kDeleteModel)) EXPECT_GE(call.integers[0], 1);
  }
}

// The lines the library logged about what it refused reach standard error through the
// library (CopyLogLines from the mark taken before), never by reading Log.txt; a pair that does
// not fit (CheckShaderPair), or a refused first draw, ends the run the same way, before any frame
// is presented.
TEST(ViewerRun, RefusalsEchoTheLibrarysLinesAndExitWithOne) {
  struct Case {
    const char* what;
    Handle model;
    int shaderPairResult;
    int drawModelResult;
  };
  const Case cases[] = {{"model refused at load", -1, 0, 0},
                        {"pair refused by CheckShaderPair", 3, -1, 0},
                        {"refused at the first draw", 3, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script = SphereScript();
    script.model = c.model;
    script.shaderPairResult = c.shaderPairResult;
    script.drawModelResult = c.drawModelResult;
    script.logLineCount = 7;
    script.logLines = "graphics pipeline: the shader pair's stages do not fit together (x)\n";
    script.passes = {PassAnswer{0, false}, PassAnswer{0, false}};
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.vertexShader = "v.spv";
    options.pixelShader = "p.spv";
    testing::internal::CaptureStderr();
    const int status = model_viewer::RunModelViewer(options);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, model_viewer::kExitRefused);
    EXPECT_EQ(errors, script.logLines);
    const std::vector<Call> copies = CallsOf(Operation::kCopyLogLines);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies[0].integers[0], 7) << "the lines since the mark, not the whole log";
    EXPECT_GE(copies[0].integers[1], 4096) << "room for a few long lines";
    EXPECT_TRUE(CallsOf(Operation::kPresent).empty()) << "a frame of a refused run was shown";
    if (c.shaderPairResult != 0) {
      EXPECT_TRUE(CallsOf(Operation::kDrawModel).empty()) << "the refused pair was drawn with";
    }
    EXPECT_EQ(game::stand_in::Calls().back(), game::stand_in::expect::ShutdownLibrary());
  }
}

// Held past the pitch limit for many frames, the Up key leaves the pitch at the limit: the
// first frame of Down then moves the eye down at once.
TEST(ViewerRun, HeldUpKeyStopsAtThePitchLimit) {
  Script script = SphereScript();
  // 0.05 s a frame (each step shorter than the controls' longest): six seconds of Up.
  for (int frame = 1; frame <= 120; ++frame) {
    script.passes.push_back(PassAnswer{0, false, Key::kUp, 0.05 * frame});
  }
  script.passes.push_back(PassAnswer{0, false, Key::kDown, 0.05 * 121});
  script.passes.push_back(PassAnswer{0, true});
  game::stand_in::Start(script);
  ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);
  const std::vector<Call> placed = CallsOf(Operation::kPlaceCamera);
  ASSERT_GE(placed.size(), 3U);
  const Vector top = EyeOf(placed[placed.size() - 2]);
  const Vector afterDown = EyeOf(placed.back());
  const float highest =
      kCentre.y + model_viewer::FramingDistance(kRadius) * std::sin(model_viewer::kMaxPitch);
  EXPECT_NEAR(top.y, highest, 1e-3F) << "the eye stops at the limit";
  EXPECT_LT(afterDown.y, top.y - 1e-3F) << "the pitch wound up past its limit";
}

// A model whose vertices all coincide (radius 0) still gets a view from outside a small sphere.
TEST(ViewerRun, ZeroRadiusModelGetsAFallbackSphere) {
  for (const float radius : {0.0F, -1.0F, std::nanf("")}) {
    SCOPED_TRACE(radius);
    Script script = SphereScript();
    script.sphereRadius = radius;
    script.passes = {PassAnswer{0, true}};
    game::stand_in::Start(script);
    ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);
    const std::vector<Call> placed = CallsOf(Operation::kPlaceCamera);
    ASSERT_EQ(placed.size(), 1U);
    const Vector eye = EyeOf(placed[0]);
    const float distance = Distance(eye, kCentre);
    EXPECT_TRUE(std::isfinite(distance));
    EXPECT_GT(distance, 1e-4F) << "the eye sits on the point it looks at";
    const std::vector<Call> planes = CallsOf(Operation::kSetCameraNearFar);
    ASSERT_EQ(planes.size(), 1U);
    EXPECT_GT(planes[0].floats[0], 0.0F);
    EXPECT_GT(planes[0].floats[1], planes[0].floats[0]);
    EXPECT_LT(planes[0].floats[0], distance) << "the point lies beyond the near plane";
    EXPECT_GT(planes[0].floats[1], distance) << "the point lies before the far plane";
  }
}

// The file's lights take the place of the viewer's own (with an ambient-only light beside them),
// unless --viewer-light; --camera N starts from the file's camera N, a camera it does not have
// is refused.
TEST(ViewerRun, FileLightsAndCameraTakeThePlaceOfTheViewersOwn) {
  namespace expect = game::stand_in::expect;
  Script script = SphereScript();
  script.modelLightCount = 2;
  script.modelCameraCount = 1;
  // The second pass turns the view (a held key for a tenth of a second by the clock): the orbit
  // takes over with the library's own projection.
  script.passes = {PassAnswer{0, false}, PassAnswer{0, false, Key::kLeft, 0.1},
                   PassAnswer{0, true, Key::kUnknown, 0.2}};
  {
    SCOPED_TRACE("the file's lights and camera 0");
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.camera = 0;
    ASSERT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRun);
    const std::vector<Call> fromModel = CallsOf(Operation::kCreateLightFromModel);
    ASSERT_EQ(fromModel.size(), 2U);
    EXPECT_EQ(fromModel[0], expect::CreateLightFromModel(script.model, 0));
    EXPECT_EQ(fromModel[1], expect::CreateLightFromModel(script.model, 1));
    const std::vector<Call> directional = CallsOf(Operation::kCreateDirectionalLight);
    ASSERT_EQ(directional.size(), 1U);
    EXPECT_EQ(directional[0], expect::CreateDirectionalLight({0, -1, 0}));  // the ambient fill
    EXPECT_EQ(CallsOf(Operation::kSetLightDiffuse)[0],
              expect::SetLightDiffuse(script.directionalLight, {0, 0, 0, 1}));
    // The file's camera is placed after the viewer's framing and before the first frame.
    const auto calls = game::stand_in::Calls();
    std::size_t placed = 0, framed = 0, presented = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == expect::PlaceCameraFromModel(script.model, 0)) placed = i;
      if (calls[i].operation == Operation::kPlaceCamera && framed == 0) framed = i;
      if (calls[i].operation == Operation::kPresent && presented == 0) presented = i;
    }
    EXPECT_GT(placed, framed);
    EXPECT_LT(placed, presented);
    std::size_t reset = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].operation == Operation::kSelectDrawTarget) reset = i;
    }
    EXPECT_GT(reset, presented) << "the keys' orbit puts the library's projection back";
    EXPECT_EQ(CallsOf(Operation::kSelectDrawTarget).size(), 2U);
    EXPECT_EQ(CallsOf(Operation::kDeleteLight).size(), 3U);
  }
  {
    SCOPED_TRACE("--viewer-light");
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.viewerLight = true;
    ASSERT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRun);
    EXPECT_TRUE(CallsOf(Operation::kCreateLightFromModel).empty());
    EXPECT_TRUE(CallsOf(Operation::kPlaceCameraFromModel).empty());
    const std::vector<Call> directional = CallsOf(Operation::kCreateDirectionalLight);
    ASSERT_EQ(directional.size(), 1U);
    EXPECT_EQ(directional[0], expect::CreateDirectionalLight({0, 0, 1}));
  }
  {
    SCOPED_TRACE("a camera the file does not have");
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.camera = 1;
    EXPECT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRefused);
    EXPECT_TRUE(CallsOf(Operation::kPresent).empty());
    EXPECT_EQ(CallsOf(Operation::kDeleteLight).size(), 3U);
    EXPECT_EQ(game::stand_in::Calls().back(), expect::ShutdownLibrary());
  }
}

TEST(ViewerRun, UserShaderPairIsSelected) {
  Script script = SphereScript();
  script.passes = {PassAnswer{0, true}};
  game::stand_in::Start(script);
  model_viewer::Options options = ModelOnly();
  options.vertexShader = "v.spv";
  options.pixelShader = "p.spv";
  ASSERT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRun);
  const std::vector<Call> mode = CallsOf(Operation::kSetUserShaderMode);
  ASSERT_EQ(mode.size(), 1U);
  EXPECT_EQ(mode[0], game::stand_in::expect::SetUserShaderMode(true));
  // Comparing with the script's own handles shows that the ones returned by loading are passed on,
  // each to its own stage.
  EXPECT_EQ(CallsOf(Operation::kSelectVertexShader)[0],
            game::stand_in::expect::SelectVertexShader(script.vertexShader));
  EXPECT_EQ(CallsOf(Operation::kSelectPixelShader)[0],
            game::stand_in::expect::SelectPixelShader(script.pixelShader));
  EXPECT_EQ(CallsOf(Operation::kDeleteShader).size(), 2U);
}

// The window is titled by the model's file name and opens at --size, or 960 x 720; a headless run
// keeps the library's size unless --size is given (its captures stay as they were).
TEST(ViewerRun, WindowIsTitledByTheModelAndSizedByTheCommandLine) {
  struct Case {
    const char* model;
    bool headless;
    bool sizeGiven;
    const char* title;
    bool sized;  // SetWindowSize called with the options' size
  };
  const Case cases[] = {
      {"model.gltf", false, false, "model-viewer: model.gltf", true},
      {"/some/folder/Dück.glb", false, true, "model-viewer: Dück.glb", true},
      {"a/b.gltf", true, false, "model-viewer: b.gltf", false},
      {"a/b.gltf", true, true, "model-viewer: b.gltf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << (c.headless ? " headless" : ""));
    if (c.headless) {
      setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
    } else {
      unsetenv("LIGHTING_DEMO_HEADLESS");
    }
    Script script = SphereScript();
    script.passes = {PassAnswer{0, true}};
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.model = c.model;
    if (c.sizeGiven) {
      options.width = 1280;
      options.height = 300;
      options.sizeGiven = true;
    }
    ASSERT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRun);
    const std::vector<Call> titles = CallsOf(Operation::kSetWindowTitle);
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(titles[0], game::stand_in::expect::SetWindowTitle(c.title));
    const std::vector<Call> sizes = CallsOf(Operation::kSetWindowSize);
    if (c.sized) {
      ASSERT_EQ(sizes.size(), 1U);
      EXPECT_EQ(sizes[0], game::stand_in::expect::SetWindowSize(options.width, options.height));
    } else {
      EXPECT_TRUE(sizes.empty());
    }
    EXPECT_EQ(CallsOf(Operation::kSetWindowResizable).size(), 1U);
  }
  unsetenv("LIGHTING_DEMO_HEADLESS");
}

// The frames (each placement of the camera) and the clock's readings: a held arrow key turns the
// eye about the centre by kKeyOrbitRate radians for each second the clock moved, however uneven
// the frames, and a frame with the key up turns nothing.
TEST(ViewerRun, HeldArrowKeyTurnsAtTheDocumentedRateByTheClock) {
  Script script = SphereScript();
  // Each step under kLongestStep, the pause limit.
  const double times[] = {0.2, 0.216, 0.3, 0.31, 0.51, 0.55, 0.75, 0.9, 1.1, 1.3, 1.5};
  for (double time : times) script.passes.push_back(PassAnswer{0, false, Key::kRight, time});
  script.passes.push_back(PassAnswer{0, false, Key::kUnknown, 1.7});
  script.passes.push_back(PassAnswer{0, true});
  game::stand_in::Start(script);  // the clock reads 0 until the first pass
  ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);
  const std::vector<Call> placed = CallsOf(Operation::kPlaceCamera);
  ASSERT_EQ(placed.size(), std::size(times) + 1) << "one placement before the loop, one a frame";
  auto yawOf = [](const Call& call) {
    const Vector eye = EyeOf(call);
    return std::atan2(eye.x - kCentre.x, -(eye.z - kCentre.z));  // glTF's yaw: z negated
  };
  double previousTime = 0.0;
  for (std::size_t frame = 0; frame < std::size(times); ++frame) {
    SCOPED_TRACE(frame);
    const double turned = yawOf(placed[frame + 1]) - yawOf(placed[frame]);
    EXPECT_NEAR(turned, model_viewer::kKeyOrbitRate * (times[frame] - previousTime), 1e-4);
    previousTime = times[frame];
  }
  EXPECT_NEAR(yawOf(placed.back()), model_viewer::kKeyOrbitRate * 1.5, 1e-4);
}

TEST(ViewerRun, FrameLoopAllocatesNothingWhileKeysTurnTheView) {
  constexpr int kFrames = 800;
  const Key keys[] = {Key::kLeft, Key::kUp,    Key::kEquals, Key::kMinus,
                      Key::kDown, Key::kSpace, Key::kN,      Key::kUnknown};
  Script script = SphereScript();
  script.animationCount = 2;  // playing, paused and switched on the way
  for (int frame = 0; frame < kFrames; ++frame) {
    // The mouse drags with each button in turn, and the wheel turns, between the keys.
    const auto button = static_cast<unsigned>((frame / 100) % 4);  // 3: none
    script.passes.push_back(PassAnswer{0, false, keys[(frame / 50) % 8], frame / 60.0, frame % 37,
                                       frame % 23, button < 3 ? 1U << button : 0U,
                                       frame % 11 == 0 ? 1 : 0});
  }
  script.passes.push_back(PassAnswer{0, true});
  game::stand_in::Start(script, 40 * (kFrames + 1) + 64);
  demo_test::WatchLoopAllocations();
  const int result = model_viewer::RunModelViewer(ModelOnly());
  const std::uint64_t loopAllocations = demo_test::LoopAllocations();
  EXPECT_EQ(result, model_viewer::kExitRun);
  EXPECT_FALSE(game::stand_in::Overflowed());
  EXPECT_EQ(game::stand_in::PassesTaken(), kFrames + 1);
  EXPECT_GT(CallsOf(Operation::kPlaceCamera).size(), 400U) << "the keys did not turn the view";
  EXPECT_EQ(CallsOf(Operation::kSetModelAnimationTime).size(), std::size_t{kFrames});
  EXPECT_EQ(loopAllocations, 0U) << "heap allocations inside the frame loop";
}

struct Pose {
  int animation;
  float seconds;
};

// Headless, the first animation plays from 0 by 1/60 s a presented frame; Space pauses and
// resumes, N and P step to the next and previous animation from its start, each once a press.
TEST(ViewerRun, PlaysTheFirstAnimationAndTheKeysPauseAndSwitchIt) {
  setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
  Script script = SphereScript();
  script.animationCount = 2;
  script.animationLength = 10.0F;
  const Key held[] = {Key::kUnknown, Key::kUnknown, Key::kSpace, Key::kUnknown,
                      Key::kSpace,   Key::kN,       Key::kN,     Key::kP};
  for (Key key : held) script.passes.push_back(PassAnswer{0, false, key});
  script.passes.push_back(PassAnswer{0, true});
  game::stand_in::Start(script);
  ASSERT_EQ(model_viewer::RunModelViewer(ModelOnly()), model_viewer::kExitRun);
  unsetenv("LIGHTING_DEMO_HEADLESS");
  const float step = model_viewer::kHeadlessFrameSeconds;
  // Frame 2 pauses (still posed at 2 steps), frame 4 resumes, frame 5 switches to animation 1
  // (N held on through frame 6 counts once), frame 7 back to 0.
  const Pose expected[] = {{0, 0},        {0, step}, {0, 2 * step}, {0, 2 * step},
                           {0, 2 * step}, {1, 0},    {1, step},     {0, 0}};
  const std::vector<Call> posed = CallsOf(Operation::kSetModelAnimationTime);
  ASSERT_EQ(posed.size(), std::size(expected));
  for (std::size_t i = 0; i < posed.size(); ++i) {
    EXPECT_EQ(posed[i].integers[1], expected[i].animation) << "frame " << i;
    EXPECT_NEAR(posed[i].floats[0], expected[i].seconds, 1e-6F) << "frame " << i;
  }
}

TEST(ViewerRun, AStillOrTheRestPoseIsHeldEveryFrame) {
  setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
  struct Case {
    const char* what;
    bool animationGiven;
    int animation;
    bool timeGiven;
    float time;
    bool fraction;
    Pose held;
  };
  const Case cases[] = {
      {"--time 1.5", false, 0, true, 1.5F, false, {0, 1.5F}},
      {"--animation 1 --time 50%", true, 1, true, 0.5F, true, {1, 2.0F}},  // of a 4 s length
      {"--animation -1", true, -1, false, 0.0F, false, {-1, 0.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script = SphereScript();
    script.animationCount = 2;
    script.animationLength = 4.0F;
    script.passes.assign(3, PassAnswer{0, false});
    game::stand_in::Start(script);
    model_viewer::Options options = ModelOnly();
    options.animationGiven = c.animationGiven;
    options.animation = c.animation;
    options.timeGiven = c.timeGiven;
    options.time = c.time;
    options.timeIsFraction = c.fraction;
    ASSERT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitRun);
    const std::vector<Call> posed = CallsOf(Operation::kSetModelAnimationTime);
    ASSERT_EQ(posed.size(), 3u);
    for (const Call& call : posed) {
      EXPECT_EQ(call.integers[1], c.held.animation);
      EXPECT_EQ(call.floats[0], c.held.seconds);
    }
  }
  unsetenv("LIGHTING_DEMO_HEADLESS");
}

TEST(ViewerRun, AnAnimationIndexPastTheModelsIsAUsageError) {
  Script script = SphereScript();
  script.animationCount = 2;
  game::stand_in::Start(script);
  model_viewer::Options options = ModelOnly();
  options.animationGiven = true;
  options.animation = 2;
  EXPECT_EQ(model_viewer::RunModelViewer(options), model_viewer::kExitUsage);
  EXPECT_TRUE(CallsOf(Operation::kPresent).empty());
  EXPECT_EQ(CallsOf(Operation::kDeleteModel).size(), 1U);
  EXPECT_EQ(game::stand_in::Calls().back(), game::stand_in::expect::ShutdownLibrary());
}

}  // namespace
