// The viewer's command line: model-viewer [--yaw RADIANS] [--pitch RADIANS] [--size WxH]
// [--shaders VS.spv PS.spv] [--camera N] [--viewer-light] [--animation N]
// [--time SECONDS | --time PERCENT%] MODEL, or --help
#pragma once

namespace model_viewer {

struct Options {
  const char* model = nullptr;
  const char* vertexShader = nullptr;  // both null: the library's own pair
  const char* pixelShader = nullptr;
  float yaw = 0.0F;          // radians, about glTF's +y
  float pitch = 0.0F;        // radians, up from glTF's xz plane
  int camera = -1;           // the file's camera to start from; -1: the viewer's own framing
  bool viewerLight = false;  // the viewer's own light even when the file has lights
  int width = 960;           // the window's size, --size WxH
  int height = 720;
  bool sizeGiven = false;  // a headless run keeps the library's 640 x 480 unless --size is given
  bool help = false;       // --help: print the usage and the controls, run nothing
  bool animationGiven = false;  // --animation: which animation plays (-1: the rest pose)
  int animation = 0;
  bool timeGiven = false;  // --time: a still at this time, no playback
  float time = 0.0F;       // seconds, or a fraction of the animation's length
  bool timeIsFraction = false;
};

inline constexpr const char* kUsage =
    "usage: model-viewer [--yaw RADIANS] [--pitch RADIANS] [--size WxH] [--shaders VS.spv PS.spv] "
    "[--camera N] [--viewer-light] [--animation N] [--time SECONDS|PERCENT%] MODEL";
// The window's controls, printed under the usage line.
inline constexpr const char* kControls =
    "controls: left drag orbits, right or middle drag pans, the wheel or + and - zoom, the arrow "
    "keys orbit, F reframes the model, R resets the view, Space pauses and resumes the "
    "animation, N and P step to the next and previous one, Escape quits";
inline constexpr int kLargestSide = 16384;  // of --size; the device may allow less

// true with *options filled; false with *error naming what is wrong (a static string or the
// offending argument's role), for the usage message.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, const char** error);

}  // namespace model_viewer
