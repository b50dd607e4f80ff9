// How the viewer's window controls move its view, kept apart from the library so that the tests
// drive it with made-up input: a left drag orbits, a right or middle drag pans the look-at point,
// the wheel and + and - zoom, held arrow keys orbit at a steady rate by the library's clock, F
// reframes the model and R goes back to the start view.
#pragma once

#include <game/game.h>

#include "framing.h"

namespace model_viewer {

inline constexpr float kKeyOrbitRate = 1.5707963F;  // radians a second an arrow key is held
inline constexpr float kKeyZoomPerSecond = 0.4F;    // distance factor after a second of + held
inline constexpr float kWheelZoomStep = 0.85F;      // distance factor a wheel step away from you
inline constexpr float kDragTurnPerHeight = 3.1415927F;  // radians a drag the target's height turns
// A frame longer than this (a pause: the window held in the background) turns by this much.
inline constexpr double kLongestStep = 0.25;

// One frame's input, as the library reports it after ProcessMessages.
struct ControlInput {
  double time = 0.0;  // GetTime
  int mouseX = 0;     // GetMousePosition
  int mouseY = 0;
  bool orbitButton = false;  // the left button
  bool panButton = false;    // the right or the middle one
  int wheel = 0;             // steps away from the user
  bool left = false;         // the arrow keys
  bool right = false;
  bool up = false;
  bool down = false;
  bool zoomIn = false;  // + (= or the keypad's +)
  bool zoomOut = false;
  bool reframe = false;  // F
  bool reset = false;    // R
  int targetHeight = 480;
};

struct View {
  Orbit orbit;
  game::Vector pan{0, 0, 0};  // the look-at point's offset from the model's centre
};

class OrbitControls {
 public:
  // radius: the model's bounding sphere's (> 0); start: the view R goes back to; startTime: the
  // clock when the view was first shown.
  OrbitControls(float radius, const Orbit& start, double startTime);

  // Applies one frame's input. true when the view changed.
  bool Step(const ControlInput& input);

  const View& view() const { return view_; }

 private:
  float radius_;
  Orbit start_;
  View view_;
  double lastTime_;
  bool seenPointer_ = false;  // lastX_ and lastY_ hold the previous step's pointer
  int lastX_ = 0;
  int lastY_ = 0;
};

// The camera for a view of the sphere: FrameSphere about the panned look-at point, with the clip
// planes widened to hold the sphere wherever the pan has moved it.
CameraView ViewCamera(game::Vector centre, float radius, const View& view);

}  // namespace model_viewer
