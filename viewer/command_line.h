// The viewer's command line: model-viewer [--yaw RADIANS] [--pitch RADIANS]
// [--shaders VS.spv PS.spv] [--animation N] [--time SECONDS | --time PERCENT%] MODEL
#pragma once

namespace model_viewer {

struct Options {
  const char* model = nullptr;
  const char* vertexShader = nullptr;  // both null: the library's own pair
  const char* pixelShader = nullptr;
  float yaw = 0.0F;             // radians, about glTF's +y
  float pitch = 0.0F;           // radians, up from glTF's xz plane
  bool animationGiven = false;  // --animation: which animation plays (-1: the rest pose)
  int animation = 0;
  bool timeGiven = false;  // --time: a still at this time, no playback
  float time = 0.0F;       // seconds, or a fraction of the animation's length
  bool timeIsFraction = false;
};

inline constexpr const char* kUsage =
    "usage: model-viewer [--yaw RADIANS] [--pitch RADIANS] [--shaders VS.spv PS.spv] "
    "[--animation N] [--time SECONDS|PERCENT%] MODEL";

// true with *options filled; false with *error naming what is wrong (a static string or the
// offending argument's role), for the usage message.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, const char** error);

}  // namespace model_viewer
