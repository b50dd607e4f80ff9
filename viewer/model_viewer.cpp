#include "model_viewer.h"

#include <game/game.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framing.h"
#include "playback.h"

namespace model_viewer {
namespace {

constexpr const char* kLogFile = "Log.txt";  // the library's log, in the working folder
constexpr game::Color kBackground{0.15F, 0.16F, 0.19F, 1.0F};  // a dark slate
// With the light's default ambient (0.33) a light grey facing the light stays below white.
constexpr game::Color kLightDiffuse{0.7F, 0.7F, 0.7F, 1.0F};
constexpr float kPi = 3.14159265358979323846F;
constexpr float kOrbitStep = 0.03F;  // radians a presented frame while an arrow key is held
constexpr float kZoomStep = 0.97F;   // distance factor a presented frame while + is held

long LogSize() {
  std::FILE* file = std::fopen(kLogFile, "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size < 0 ? 0 : size;
}

// The library says why it refused a file in its log; the user at a terminal sees it there too.
void EchoLogSince(long offset) {
  std::FILE* file = std::fopen(kLogFile, "rb");
  if (file == nullptr) return;
  if (std::fseek(file, offset, SEEK_SET) == 0) {
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
      std::fwrite(buffer, 1, got, stderr);
    }
  }
  std::fclose(file);
}

// Deletes only what was made, so that the log keeps to what went wrong.
void DeleteShaderIfMade(game::Handle shader) {
  if (shader != game::kInvalidHandle) game::DeleteShader(shader);
}

bool IsDown(game::Key key) { return game::IsKeyDown(key) != 0; }

// One step of the keyboard's orbit and zoom. true when the view changed.
bool Steer(Orbit& orbit) {
  const Orbit before = orbit;
  if (IsDown(game::Key::kLeft)) orbit.yaw -= kOrbitStep;
  if (IsDown(game::Key::kRight)) orbit.yaw += kOrbitStep;
  if (IsDown(game::Key::kUp)) orbit.pitch += kOrbitStep;
  if (IsDown(game::Key::kDown)) orbit.pitch -= kOrbitStep;
  if (IsDown(game::Key::kEquals) || IsDown(game::Key::kKeypadPlus)) orbit.zoom *= kZoomStep;
  if (IsDown(game::Key::kMinus) || IsDown(game::Key::kKeypadMinus)) orbit.zoom /= kZoomStep;
  // A yaw held for hours stays small enough for a float to step it by kOrbitStep.
  if (orbit.yaw != before.yaw) orbit.yaw = std::remainder(orbit.yaw, 2.0F * kPi);
  // Held keys stop at the limits rather than winding up past them.
  if (orbit.pitch > kMaxPitch) orbit.pitch = kMaxPitch;
  if (orbit.pitch < -kMaxPitch) orbit.pitch = -kMaxPitch;
  if (orbit.zoom < kNearestZoom) orbit.zoom = kNearestZoom;
  if (orbit.zoom > kFarthestZoom) orbit.zoom = kFarthestZoom;
  return orbit.yaw != before.yaw || orbit.pitch != before.pitch || orbit.zoom != before.zoom;
}

void Aim(game::Vector centre, float radius, const Orbit& orbit, game::Handle light) {
  const CameraView view = FrameSphere(centre, radius, orbit);
  game::PlaceCamera(view.eye, view.target);
  game::SetCameraNearFar(view.nearPlane, view.farPlane);
  game::SetLightDirection(light, view.lightDirection);
}

// A headless run (the library's diagnostics) plays by presented frames, so captures repeat.
bool Headless() {
  const char* headless = std::getenv("LIGHTING_DEMO_HEADLESS");
  return headless != nullptr && headless[0] != '\0' && std::strcmp(headless, "0") != 0;
}

}  // namespace

int RunModelViewer(const Options& options) {
  // --- Start ---
  game::SetWindowedMode(true);
  if (game::InitializeLibrary() < 0) return kExitNoLibrary;

  // --- Load ---
  const long logBefore = LogSize();
  const game::Handle model = game::LoadModel(options.model);
  game::Handle vertexShader = game::kInvalidHandle;
  game::Handle pixelShader = game::kInvalidHandle;
  bool refused = model == game::kInvalidHandle;
  if (!refused && options.vertexShader != nullptr) {
    vertexShader = game::LoadVertexShader(options.vertexShader);
    pixelShader = game::LoadPixelShader(options.pixelShader);
    refused = vertexShader == game::kInvalidHandle || pixelShader == game::kInvalidHandle;
  }
  game::Vector centre{0, 0, 0};
  float radius = 0.0F;
  if (!refused) refused = game::GetModelBoundingSphere(model, &centre, &radius) != 0;
  if (refused) {
    EchoLogSince(logBefore);
    DeleteShaderIfMade(vertexShader);
    DeleteShaderIfMade(pixelShader);
    if (model != game::kInvalidHandle) game::DeleteModel(model);
    game::ShutdownLibrary();
    return kExitRefused;
  }
  Playback playback;
  int animationCount = 0;
  if (!StartPlayback(model, options, Headless(), &playback, &animationCount)) {
    std::fprintf(stderr,
                 "model-viewer: --animation %d: the model has %d animation%s (0 to %d, or -1 for "
                 "the rest pose)\n%s\n",
                 options.animation, animationCount, animationCount == 1 ? "" : "s",
                 animationCount - 1, kUsage);
    DeleteShaderIfMade(vertexShader);
    DeleteShaderIfMade(pixelShader);
    game::DeleteModel(model);
    game::ShutdownLibrary();
    return kExitUsage;
  }
  // A model whose vertices all coincide still gets a view: a small sphere around the point.
  if (!(radius > 0.0F) || !std::isfinite(radius)) {
    radius =
        1e-3F * std::fmax(1.0F, std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z));
  }

  // --- Scene ---
  if (vertexShader != game::kInvalidHandle) {
    game::SetUserShaderMode(true);
    game::SelectVertexShader(vertexShader);
    game::SelectPixelShader(pixelShader);
  }
  game::EnableLight(game::GetDefaultLight(), false);
  const game::Handle light = game::CreateDirectionalLight({0, 0, 1});
  game::SetLightDiffuse(light, kLightDiffuse);
  game::SetBackgroundColor(kBackground);
  game::SelectDrawTarget(game::kBackBuffer);  // resets the camera; Aim then places it
  Orbit orbit;
  orbit.yaw = options.yaw;
  orbit.pitch = options.pitch;
  Aim(centre, radius, orbit, light);

  // --- Loop ---
  while (game::ProcessMessages() == 0) {
    if (IsDown(game::Key::kEscape)) break;
    if (Steer(orbit)) Aim(centre, radius, orbit, light);
    PoseForFrame(playback);
    game::ClearDrawTarget();
    game::DrawModel(model);
    game::Present();
    AdvancePlayback(playback);
  }

  // --- Release ---
  game::DeleteLight(light);
  DeleteShaderIfMade(vertexShader);
  DeleteShaderIfMade(pixelShader);
  game::DeleteModel(model);
  game::ShutdownLibrary();
  return kExitRun;
}

}  // namespace model_viewer
