// Every operation that takes a handle refuses bad ones with -1 and changes nothing.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "log.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

using detail::Reason;

// Checks how handle-taking calls treat bad handles, and what a library restart or a failed load
// does to handles. The first test wraps each call in a HandleOperation with fixed other arguments,
// so its loops vary the handle alone and expect -1 plus a recorded failure reason. Later tests
// watch the log over repeated frames, the default light, handles kept across shutdown and
// start-up, and loads that cannot succeed. They all work on the one global scene, read through
// detail::Scene(), so each test makes its own objects first.
struct HandleOperation {
  const char* name;
  std::function<int(Handle)> call;
  bool belowOneClears;  // the selections treat handles below 1 as "clear"
};

class SceneHandles : public SceneTest {};

// The order matters: live objects are made, then stale handles, then every bad pairing is tried,
// then the live state is compared. The valid deletions come last because the comparison needs the
// objects in place.
TEST_F(SceneHandles, EveryOperationRefusesBadHandles) {
  const Handle vertexShader = LoadVertexShader(TestShader("flat.vert").c_str());
  const Handle pixelShader = LoadPixelShader(TestShader("flat.frag").c_str());
  ASSERT_GE(vertexShader, 1) << LogText();
  ASSERT_GE(pixelShader, 1) << LogText();
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, {1, 0, 0, 1});
  const Handle model = detail::CreateModelFromData("square", data);
  const Handle light = CreatePointLight({1, 2, 3}, 100, 1, 0, 0);
  ASSERT_GE(model, 1);
  ASSERT_GE(light, 1);

  // Stale handles of each kind: created, then deleted.
  const Handle deletedShader = LoadPixelShader(TestShader("flat.frag").c_str());
  // Nothing is created in this test after the three deletions that follow, so no new object can
  // take over these handles while the loops run.
  const Handle deletedModel = detail::CreateModelFromData("square", data);
  const Handle deletedLight = CreateDirectionalLight({0, 0, 1});
  ASSERT_EQ(DeleteShader(deletedShader), 0);
  ASSERT_EQ(DeleteModel(deletedModel), 0);
  ASSERT_EQ(DeleteLight(deletedLight), 0);

  // The arguments differ from what the live light was created with, so a call that reached it by
  // mistake would show up later: position.x would become 9 instead of 1, and enabled would become
  // false.
  const std::vector<HandleOperation> operations = {
      {"SelectVertexShader", [](Handle h) { return SelectVertexShader(h); }, true},
      {"SelectPixelShader", [](Handle h) { return SelectPixelShader(h); }, true},
      {"DeleteShader", [](Handle h) { return DeleteShader(h); }, false},
      {"SetModelRotation", [](Handle h) { return SetModelRotation(h, 1, 2, 3); }, false},
      {"SetModelScale",
       [](Handle h) {
         return SetModelScale(h, {2, 2, 2});
       },
       false},
      {"SetModelPosition",
       [](Handle h) {
         return SetModelPosition(h, {1, 2, 3});
       },
       false},
      {"GetModelBounds",
       [](Handle h) {
         Vector min{}, max{};
         return GetModelBounds(h, &min, &max);
       },
       false},
      {"GetModelBoundingSphere",
       [](Handle h) {
         Vector centre{};
         float radius = 0;
         return GetModelBoundingSphere(h, &centre, &radius);
       },
       false},
      {"DrawModel", [](Handle h) { return DrawModel(h); }, false},
      {"DeleteModel", [](Handle h) { return DeleteModel(h); }, false},
      {"EnableLight", [](Handle h) { return EnableLight(h, false); }, false},
      {"SetLightPosition",
       [](Handle h) {
         return SetLightPosition(h, {9, 9, 9});
       },
       false},
      {"SetLightDirection",
       [](Handle h) {
         return SetLightDirection(h, {1, 0, 0});
       },
       false},
      {"SetLightDiffuse",
       [](Handle h) {
         return SetLightDiffuse(h, {0, 0, 0, 0});
       },
       false},
      {"SetLightSpecular",
       [](Handle h) {
         return SetLightSpecular(h, {0, 0, 0, 0});
       },
       false},
      {"SetLightAmbient",
       [](Handle h) {
         return SetLightAmbient(h, {0, 0, 0, 0});
       },
       false},
      {"DeleteLight", [](Handle h) { return DeleteLight(h); }, false},
  };
  // Which live handle is the right kind for each operation, so every other one is wrong-kind.
  auto rightKind = [&](const std::string& name, Handle handle) {
    if (name == "SelectVertexShader") return handle == vertexShader;
    if (name == "SelectPixelShader") return handle == pixelShader;
    // Deletion accepts either stage, so both live shaders count as right here. Without this the
    // loop would really delete them and the checks after it would fail.
    if (name == "DeleteShader") return handle == vertexShader || handle == pixelShader;
    // Matches on part of the name, so DrawModel and GetModelBounds both land here. Whatever
    // matches no test falls through to the light, so an added operation on another kind of object
    // needs its own line above.
    if (name.find("Model") != std::string::npos) return handle == model;
    return handle == light;
  };
  struct BadHandle {
    const char* what;
    Handle handle;
  };
  // The four live handles at the end serve as wrong-kind cases: the model's handle is bad for the
  // light calls, and the light's is bad for DrawModel.
  const std::vector<BadHandle> badHandles = {
      {"-1", kInvalidHandle},
      {"0", 0},
      {"made up", 0x7fffffff},
      {"made up small", 5},
      {"deleted shader", deletedShader},
      {"deleted model", deletedModel},
      {"deleted light", deletedLight},
      {"shader", pixelShader},
      {"vertex shader", vertexShader},
      {"model", model},
      {"light", light},
  };

  // Both selections are filled before the loops, so a refused call that cleared or replaced one
  // would be noticed afterwards.
  ASSERT_EQ(SelectVertexShader(vertexShader), 0);
  ASSERT_EQ(SelectPixelShader(pixelShader), 0);
  const detail::SceneState& scene = detail::Scene();
  // A copy, not a pointer: a pointer would show the light's later values and the comparison after
  // the loops would compare it with itself.
  const detail::LightState lightBefore = *scene.lights.Find(light);
  for (const HandleOperation& operation : operations) {
    for (const BadHandle& bad : badHandles) {
      if (rightKind(operation.name, bad.handle)) continue;
      // These calls would succeed and clear the selection. SelectVertexShader is therefore tried
      // with 8 of the 11 handles: -1, 0 and the live vertex shader are left out.
      if (operation.belowOneClears && bad.handle < 1) continue;
      SCOPED_TRACE(std::string(operation.name) + " with " + bad.what);
      // Without this reset, the reason left by the previous refusal would satisfy the check below
      // even if this call recorded none.
      detail::ClearLastFailure();
      EXPECT_EQ(operation.call(bad.handle), -1);
      EXPECT_NE(detail::LastFailure(), Reason::kNone);
    }
  }
  // Nothing changed: every object is still there, with its state.
  EXPECT_EQ(scene.selectedVertexShader, vertexShader);
  EXPECT_EQ(scene.selectedPixelShader, pixelShader);
  EXPECT_NE(scene.shaders.Find(vertexShader), nullptr);
  EXPECT_NE(scene.shaders.Find(pixelShader), nullptr);
  EXPECT_NE(scene.models.Find(model), nullptr);
  const detail::LightState* lightAfter = scene.lights.Find(light);
  // Fatal, because the next lines dereference the pointer.
  ASSERT_NE(lightAfter, nullptr);
  EXPECT_TRUE(lightAfter->enabled);
  // Exact float comparison is right here, since a value nobody wrote stays identical to its copy.
  EXPECT_EQ(lightAfter->position.x, lightBefore.position.x);
  EXPECT_EQ(lightAfter->diffuse.r, lightBefore.diffuse.r);

  // Handles below 1 clear a selection; deleting twice is harmless.
  EXPECT_EQ(SelectVertexShader(0), 0);
  EXPECT_EQ(SelectPixelShader(kInvalidHandle), 0);
  // The cleared state is stored as kInvalidHandle even though 0 was passed for the vertex shader.
  EXPECT_EQ(scene.selectedVertexShader, kInvalidHandle);
  EXPECT_EQ(scene.selectedPixelShader, kInvalidHandle);
  EXPECT_EQ(DeleteModel(model), 0);
  EXPECT_EQ(DeleteModel(model), -1);
  EXPECT_EQ(DeleteLight(light), 0);
  EXPECT_EQ(DeleteLight(light), -1);
  EXPECT_EQ(DeleteShader(vertexShader), 0);
  EXPECT_EQ(DeleteShader(vertexShader), -1);
  EXPECT_EQ(Present(), 0);
}

// Repeats the same refusals over five complete frames, then counts each operation's name in the
// log: one mention in total, not one per frame.
TEST_F(SceneHandles, PerFrameRefusalsLogOnce) {
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawModel(kInvalidHandle), -1);
    EXPECT_EQ(SetLightPosition(kInvalidHandle, {0, 0, 0}), -1);
    EXPECT_EQ(SetModelRotation(kInvalidHandle, 0, 0, 0), -1);
    EXPECT_EQ(SetModelScale(kInvalidHandle, {1, 1, 1}), -1);
    EXPECT_EQ(SetModelPosition(kInvalidHandle, {0, 0, 0}), -1);
    // Refused for its range, not a handle: the near distance 2 lies beyond the far distance 1.
    EXPECT_EQ(SetCameraNearFar(2, 1), -1);
    EXPECT_EQ(Present(), 0);
  }
  const std::string log = LogText();
  for (const char* operation : {"DrawModel", "SetLightPosition", "SetModelRotation",
                                "SetModelScale", "SetModelPosition", "SetCameraNearFar"}) {
    std::size_t lines = 0;
    // Counts mentions of the name rather than lines, so a message naming its operation twice would
    // count as 2. None of the six names is part of another, so they cannot inflate each other's
    // count.
    for (std::size_t at = log.find(operation); at != std::string::npos;
         at = log.find(operation, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << operation << "\n" << log;
  }
}

TEST_F(SceneHandles, IssuedHandlesArePositiveAndTheDefaultLightIsDirectional) {
  const Handle defaultLight = GetDefaultLight();
  ASSERT_GE(defaultLight, 1);
  const detail::LightState* state = detail::Scene().lights.Find(defaultLight);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->type, detail::LightType::kDirectional);
  // Each component of a unit vector along (1, -1, 1) has size 1/sqrt(3), about 0.577, as three
  // squares of 1/3 add up to 1.
  const float third = 1.0F / std::sqrt(3.0F);
  EXPECT_FLOAT_EQ(state->direction.x, third);
  EXPECT_FLOAT_EQ(state->direction.y, -third);
  EXPECT_FLOAT_EQ(state->direction.z, third);
  EXPECT_TRUE(state->enabled);
  EXPECT_EQ(DeleteLight(defaultLight), 0);
  // Once deleted, the default light is reported as kInvalidHandle and not as its stale handle.
  EXPECT_EQ(GetDefaultLight(), kInvalidHandle);
}

TEST_F(SceneHandles, ARestartedLibraryRefusesTheHandlesOfTheLastRun) {
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, {1, 0, 0, 1});
  const Handle model = detail::CreateModelFromData("square", data);
  const Handle shader = LoadVertexShader(TestShader("flat.vert").c_str());
  const Handle light = CreatePointLight({0, 0, 0}, 10, 1, 0, 0);
  const Handle oldDefault = GetDefaultLight();
  ASSERT_GE(model, 1);
  ASSERT_GE(shader, 1);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(model), 0);  // still in flight when the library stops
  // Shuts down with no Present after the draw, so the frame is still open.
  ASSERT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(DrawModel(model), -1);
  EXPECT_EQ(GetDefaultLight(), kInvalidHandle);

  ASSERT_EQ(InitializeLibrary(), 0) << LogText();
  // Being up again must not revive old handles: each kind from the last run is still refused.
  EXPECT_EQ(DrawModel(model), -1);
  EXPECT_EQ(SelectVertexShader(shader), -1);
  EXPECT_EQ(SetLightPosition(light, {1, 1, 1}), -1);
  EXPECT_EQ(EnableLight(oldDefault, false), -1);
  const Handle newDefault = GetDefaultLight();
  EXPECT_GE(newDefault, 1);
  EXPECT_NE(newDefault, oldDefault);
  const Handle again = detail::CreateModelFromData("square", data);
  ASSERT_GE(again, 1);
  // The same name and data give a different handle, so an old handle cannot silently address the
  // new model.
  EXPECT_NE(again, model);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(DrawModel(again), 0);
  EXPECT_EQ(Present(), 0);
}

TEST_F(SceneHandles, FailedLoadsLogTheFileAndReturnMinusOne) {
  struct Case {
    const char* what;
    std::function<Handle()> load;
    const char* subject;
  };
  // Must outlive the table below, which keeps this string's c_str() as a subject and captures the
  // string by reference.
  const std::string vertexFile = TestShader("flat.vert");
  const std::vector<Case> cases = {
      {"missing vertex shader", [] { return LoadVertexShader("no_such_vs.spv"); },
       "no_such_vs.spv"},
      {"missing pixel shader", [] { return LoadPixelShader("no_such_ps.spv"); }, "no_such_ps.spv"},
      {"a directory", [] { return LoadVertexShader("/tmp"); }, "/tmp"},
      {"vertex shader as pixel shader", [&] { return LoadPixelShader(vertexFile.c_str()); },
       vertexFile.c_str()},
      {"missing model", [] { return LoadModel("no_such_model.gltf"); }, "no_such_model.gltf"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(test.load(), kInvalidHandle);
    // The log keeps growing across the cases, so each needs a subject of its own. The colon ties
    // the match to the start of a message about that file, as in "no_such_vs.spv:".
    EXPECT_NE(LogText().find(std::string(test.subject) + ":"), std::string::npos) << LogText();
  }
  // A null path names no file, so only the return value is checked.
  EXPECT_EQ(LoadVertexShader(nullptr), kInvalidHandle);
  EXPECT_EQ(LoadModel(nullptr), kInvalidHandle);
}

}  // namespace
}  // namespace game::test
