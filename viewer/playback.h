// The viewer's animation playback: which animation plays, from when, paused or not, and the
// keys that change it (Space pauses and resumes, N and P step to the next and previous one).
#pragma once

#include <game/game.h>

#include <chrono>

#include "command_line.h"

namespace model_viewer {

inline constexpr float kHeadlessFrameSeconds = 1.0F / 60.0F;  // a presented frame's step headless

struct Playback {
  game::Handle model = game::kInvalidHandle;
  int count = 0;       // the model's animations
  int animation = -1;  // the one shown; -1: the rest pose
  float time = 0.0F;   // seconds into it
  bool paused = false;
  bool headless = false;  // advance by kHeadlessFrameSeconds a frame instead of the clock
  std::chrono::steady_clock::time_point last{};
  bool spaceWasDown = false;
  bool nextWasDown = false;
  bool previousWasDown = false;
};

// Picks the animation (the first, or --animation) and the start (0, or the still of --time).
// false when --animation names none of the model's animations; *count then holds how many it has.
bool StartPlayback(game::Handle model, const Options& options, bool headless, Playback* playback,
                   int* count);

// Reads Space, N and P (each acting once per press), then poses the model for this frame.
void PoseForFrame(Playback& playback);

// After a presented frame: time moves on unless paused.
void AdvancePlayback(Playback& playback);

}  // namespace model_viewer
