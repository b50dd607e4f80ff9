// The viewer's command line: model-viewer [--yaw RADIANS] [--pitch RADIANS]
// [--shaders VS.spv PS.spv] [--camera N] [--viewer-light] MODEL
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
};

inline constexpr const char* kUsage =
    "usage: model-viewer [--yaw RADIANS] [--pitch RADIANS] [--shaders VS.spv PS.spv] "
    "[--camera N] [--viewer-light] MODEL";

// true with *options filled; false with *error naming what is wrong (a static string or the
// offending argument's role), for the usage message.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, const char** error);

}  // namespace model_viewer
