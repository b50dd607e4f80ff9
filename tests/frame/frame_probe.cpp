// A small program with the demo's start-up, loop and shut-down shape that uses only the window,
// frame and keyboard operations, so the end-to-end tests can run before the drawing layer is in.
// The background colour steps every frame, so a frozen window shows as unchanged screenshots.
#include "game/game.h"

int main() {
  game::SetWindowedMode(true);
  if (game::InitializeLibrary() < 0) return -1;
  game::SelectDrawTarget(game::kBackBuffer);
  float shade = 0.0f;
  while (game::ProcessMessages() == 0) {
    if (game::IsKeyDown(game::Key::kEscape) != 0) break;
    shade += 0.02f;
    if (shade > 1.0f) shade = 0.0f;
    game::SetBackgroundColor({shade, 0.5f, 1.0f - shade, 1.0f});
    game::ClearDrawTarget();
    game::Present();
  }
  game::ShutdownLibrary();
  return 0;
}
