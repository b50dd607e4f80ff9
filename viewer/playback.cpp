/*
 * Keeps one model's animation clock and applies it to the pose. StartPlayback fills the Playback
 * once; then each frame calls PoseForFrame before drawing, to read the keys and set the pose, and
 * AdvancePlayback after presenting, to move the time on.
 */
#include "playback.h"

#include <cmath>

namespace model_viewer {
namespace {

// true once per press: when the key is down now and was not at the last look.
bool Pressed(game::Key key, bool& wasDown) {
  const bool down = game::IsKeyDown(key) != 0;
  const bool pressed = down && !wasDown;
  wasDown = down;
  return pressed;
}

void Wrap(Playback& playback) {
  if (playback.animation < 0) return;
  const float length = game::GetModelAnimationLength(playback.model, playback.animation);
  // fmod keeps the time's sign: with a length of 2, 2.5 becomes 0.5, and -0.5 becomes 1.5 after
  // the addition. A length of 0 would give NaN.
  if (length > 0.0F) {
    playback.time = std::fmod(playback.time, length);
    if (playback.time < 0.0F) playback.time += length;
  }
}

}  // namespace

bool StartPlayback(game::Handle model, const Options& options, bool headless, Playback* playback,
                   int* count) {
  Playback started;
  started.model = model;
  started.headless = headless;
  started.count = game::GetModelAnimationCount(model);
  if (started.count < 0) started.count = 0;
  *count = started.count;
  started.animation = started.count > 0 ? 0 : -1;
  if (options.animationGiven) {
    // *count is already set here, so the caller can name the valid range when the index is
    // refused.
    if (options.animation < -1 || options.animation >= started.count) return false;
    started.animation = options.animation;
  }
  if (options.timeGiven) {
    started.paused = true;
    started.time = options.time;
    if (options.timeIsFraction && started.animation >= 0) {
      started.time *= game::GetModelAnimationLength(model, started.animation);
    }
  }
  started.last = std::chrono::steady_clock::now();
  *playback = started;
  return true;
}

void PoseForFrame(Playback& playback) {
  if (Pressed(game::Key::kSpace, playback.spaceWasDown)) {
    playback.paused = !playback.paused;
    playback.last = std::chrono::steady_clock::now();
  }
  // Both keys are read every frame, since a skipped read would leave a stale wasDown.
  const bool next = Pressed(game::Key::kN, playback.nextWasDown);
  const bool previous = Pressed(game::Key::kP, playback.previousWasDown);
  if ((next || previous) && playback.count > 0) {
    // Going back adds count - 1 to keep the sum from going negative: with 3 animations, 0 goes to
    // (0 + 2) % 3 = 2.
    const int step = next ? 1 : playback.count - 1;
    playback.animation = playback.animation < 0 ? 0 : (playback.animation + step) % playback.count;
    playback.time = 0.0F;
  }
  Wrap(playback);
  game::SetModelAnimationTime(playback.model, playback.animation, playback.time);
}

void AdvancePlayback(Playback& playback) {
  const auto now = std::chrono::steady_clock::now();
  const float elapsed = std::chrono::duration<float>(now - playback.last).count();
  // Updated even while paused, so the time spent paused is not added on resuming.
  playback.last = now;
  if (playback.paused || playback.animation < 0) return;
  playback.time += playback.headless ? kHeadlessFrameSeconds : elapsed;
  Wrap(playback);
}

}  // namespace model_viewer
