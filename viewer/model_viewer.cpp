#include "model_viewer.h"

#include <game/game.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framing.h"
#include "orbit_controls.h"
#include "playback.h"

namespace model_viewer {
namespace {

constexpr game::Color kBackground{0.15F, 0.16F, 0.19F, 1.0F};  // a dark slate
// With the light's default ambient (0.33) a light grey facing the light stays below white.
constexpr game::Color kLightDiffuse{0.7F, 0.7F, 0.7F, 1.0F};
// The library's own shading hands at most eight lights to its shader; one is the fill below.
constexpr int kMaxFileLights = 8;
constexpr game::Color kFileLightsAmbient{0.2F, 0.2F, 0.2F, 1.0F};

// The library says why it refused a file in its log; the user at a terminal sees it there too.
// The lines come from the library (which holds them whether or not Log.txt could be written),
// never from reading Log.txt, which may be a FIFO, a link or endless.
void EchoLogLinesSince(int mark) {
  static char lines[16384];
  if (mark < 0 || game::CopyLogLines(mark, lines, static_cast<int>(sizeof lines)) <= 0) return;
  std::fputs(lines, stderr);
}

// The first frame's draw is where the library makes the model's pipelines (the pair was checked
// before, CheckShaderPair): refused there, the run ends as for a refused file.
bool FirstDrawRefused(game::Handle model, bool* drawnOnce) {
  const bool refused = game::DrawModel(model) != 0 && !*drawnOnce;
  *drawnOnce = true;
  return refused;
}

// What the viewer has made, so that one release serves every way out of a run.
struct Made {
  game::Handle model = game::kInvalidHandle;
  game::Handle vertexShader = game::kInvalidHandle;
  game::Handle pixelShader = game::kInvalidHandle;
  game::Handle light = game::kInvalidHandle;  // the viewer's own light
  game::Handle fileLights[kMaxFileLights] = {};
  int fileLightCount = 0;
};

// Deletes what was made, and only that, so that the log keeps to what went wrong; shuts the
// library down and hands back the run's exit status.
int ReleaseAndShutDown(const Made& made, int exitStatus) {
  for (int i = 0; i < made.fileLightCount; ++i) game::DeleteLight(made.fileLights[i]);
  if (made.light != game::kInvalidHandle) game::DeleteLight(made.light);
  if (made.vertexShader != game::kInvalidHandle) game::DeleteShader(made.vertexShader);
  if (made.pixelShader != game::kInvalidHandle) game::DeleteShader(made.pixelShader);
  if (made.model != game::kInvalidHandle) game::DeleteModel(made.model);
  game::ShutdownLibrary();
  return exitStatus;
}

bool IsDown(game::Key key) { return game::IsKeyDown(key) != 0; }
bool IsDown(game::MouseButton button) { return game::IsMouseButtonDown(button) == 1; }

// What the library reports of the keys, the mouse and the clock after ProcessMessages.
ControlInput ReadControls() {
  ControlInput input;
  input.time = game::GetTime();
  game::GetMousePosition(&input.mouseX, &input.mouseY);
  input.orbitButton = IsDown(game::MouseButton::kLeft);
  input.panButton = IsDown(game::MouseButton::kRight) || IsDown(game::MouseButton::kMiddle);
  input.wheel = game::GetMouseWheel();
  input.left = IsDown(game::Key::kLeft);
  input.right = IsDown(game::Key::kRight);
  input.up = IsDown(game::Key::kUp);
  input.down = IsDown(game::Key::kDown);
  input.zoomIn = IsDown(game::Key::kEquals) || IsDown(game::Key::kKeypadPlus);
  input.zoomOut = IsDown(game::Key::kMinus) || IsDown(game::Key::kKeypadMinus);
  input.reframe = IsDown(game::Key::kF);
  input.reset = IsDown(game::Key::kR);
  int width = 0;
  if (game::GetDrawTargetSize(&width, &input.targetHeight) != 0) input.targetHeight = 0;
  return input;
}

// The library's diagnostics run it without a window; such a run keeps the library's own target
// size unless --size asks for another, so headless captures stay as they were.
bool HeadlessRun() {
  const char* headless = std::getenv("LIGHTING_DEMO_HEADLESS");
  return headless != nullptr && std::strcmp(headless, "1") == 0;
}

// "model-viewer: <the model's file name>", cut to what the buffer holds.
void TitleWindow(const char* model) {
  const char* slash = std::strrchr(model, '/');
  char title[256];
  std::snprintf(title, sizeof title, "model-viewer: %s", slash != nullptr ? slash + 1 : model);
  game::SetWindowTitle(title);
}

void Aim(game::Vector centre, float radius, const View& shown, game::Handle light) {
  const CameraView view = ViewCamera(centre, radius, shown);
  game::PlaceCamera(view.eye, view.target);
  game::SetCameraNearFar(view.nearPlane, view.farPlane);
  if (light != game::kInvalidHandle) game::SetLightDirection(light, view.lightDirection);
}

// The file's own lights (KHR_lights_punctual), each made into a library light, and one
// ambient-only light beside them: the file's lights carry no ambient, and without any a metal
// facing away from them would read black. The handles go into lights; their number comes back.
int MakeFileLights(game::Handle model, game::Handle (&lights)[kMaxFileLights]) {
  const int count = game::GetModelLightCount(model);
  int made = 0;
  for (int i = 0; i < count && made < kMaxFileLights - 1; ++i) {
    const game::Handle light = game::CreateLightFromModel(model, i);
    if (light != game::kInvalidHandle) lights[made++] = light;
  }
  if (made == 0) return 0;
  const game::Handle fill = game::CreateDirectionalLight({0, -1, 0});
  if (fill != game::kInvalidHandle) {
    game::SetLightDiffuse(fill, {0, 0, 0, 1});
    game::SetLightSpecular(fill, {0, 0, 0, 1});
    game::SetLightAmbient(fill, kFileLightsAmbient);
    lights[made++] = fill;
  }
  return made;
}

// The file's camera brought its own projection; the orbit frames for the library's own, which
// SelectDrawTarget puts back.
void LeaveFileCamera(bool& onFileCamera) {
  if (!onFileCamera) return;
  game::SelectDrawTarget(game::kBackBuffer);
  onFileCamera = false;
}

}  // namespace

int RunModelViewer(const Options& options) {
  // --- Start ---
  game::SetWindowedMode(true);
  game::SetSingleInstance(false);  // two viewers side by side compare two models
  TitleWindow(options.model);
  if (options.sizeGiven || !HeadlessRun()) game::SetWindowSize(options.width, options.height);
  game::SetWindowResizable(true);
  if (game::InitializeLibrary() < 0) return kExitNoLibrary;

  // --- Load ---
  const int logBefore = game::GetLogLineCount();
  Made made;
  made.model = game::LoadModel(options.model);
  bool refused = made.model == game::kInvalidHandle;
  if (!refused && options.vertexShader != nullptr) {
    made.vertexShader = game::LoadVertexShader(options.vertexShader);
    made.pixelShader = game::LoadPixelShader(options.pixelShader);
    refused = made.vertexShader == game::kInvalidHandle || made.pixelShader == game::kInvalidHandle;
    // Two shaders that load may still not fit together: refused before any frame is drawn.
    if (!refused) refused = game::CheckShaderPair(made.vertexShader, made.pixelShader) != 0;
  }
  game::Vector centre{0, 0, 0};
  float radius = 0.0F;
  if (!refused) refused = game::GetModelBoundingSphere(made.model, &centre, &radius) != 0;
  if (refused) {
    EchoLogLinesSince(logBefore);
    return ReleaseAndShutDown(made, kExitRefused);
  }
  // A headless run plays by presented frames, so captures repeat.
  Playback playback;
  int animationCount = 0;
  if (!StartPlayback(made.model, options, HeadlessRun(), &playback, &animationCount)) {
    std::fprintf(stderr,
                 "model-viewer: --animation %d: the model has %d animation%s (0 to %d, or -1 for "
                 "the rest pose)\n%s\n",
                 options.animation, animationCount, animationCount == 1 ? "" : "s",
                 animationCount - 1, kUsage);
    return ReleaseAndShutDown(made, kExitUsage);
  }
  // A model whose vertices all coincide still gets a view: a small sphere around the point.
  if (!(radius > 0.0F) || !std::isfinite(radius)) {
    radius =
        1e-3F * std::fmax(1.0F, std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z));
  }

  // --- Scene ---
  if (made.vertexShader != game::kInvalidHandle) {
    game::SetUserShaderMode(true);
    game::SelectVertexShader(made.vertexShader);
    game::SelectPixelShader(made.pixelShader);
  }
  game::EnableLight(game::GetDefaultLight(), false);
  made.fileLightCount = options.viewerLight ? 0 : MakeFileLights(made.model, made.fileLights);
  if (made.fileLightCount == 0) {
    made.light = game::CreateDirectionalLight({0, 0, 1});
    game::SetLightDiffuse(made.light, kLightDiffuse);
  }
  game::SetBackgroundColor(kBackground);
  game::SelectDrawTarget(game::kBackBuffer);  // resets the camera; Aim then places it
  Orbit orbit;
  orbit.yaw = options.yaw;
  orbit.pitch = options.pitch;
  OrbitControls controls(radius, orbit, game::GetTime());
  Aim(centre, radius, controls.view(), made.light);
  // The file's camera, until the keys take the view over.
  if (options.camera >= 0 && game::PlaceCameraFromModel(made.model, options.camera) != 0) {
    EchoLogLinesSince(logBefore);
    return ReleaseAndShutDown(made, kExitRefused);
  }
  bool onFileCamera = options.camera >= 0;

  // --- Loop ---
  const int logBeforeDraw = game::GetLogLineCount();
  bool drawnOnce = false;
  bool refusedAtDraw = false;
  while (game::ProcessMessages() == 0) {
    if (IsDown(game::Key::kEscape)) break;
    if (controls.Step(ReadControls())) {
      LeaveFileCamera(onFileCamera);
      Aim(centre, radius, controls.view(), made.light);
    }
    PoseForFrame(playback);
    game::ClearDrawTarget();
    refusedAtDraw = FirstDrawRefused(made.model, &drawnOnce);
    if (refusedAtDraw) break;
    game::Present();
    AdvancePlayback(playback);
  }
  if (refusedAtDraw) EchoLogLinesSince(logBeforeDraw);

  // --- Release ---
  return ReleaseAndShutDown(made, refusedAtDraw ? kExitRefused : kExitRun);
}

}  // namespace model_viewer
