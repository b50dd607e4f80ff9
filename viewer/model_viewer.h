// The model viewer's whole run: start the library, load and frame the model, orbit it in the
// frame loop, release everything.
#pragma once

#include "command_line.h"

namespace model_viewer {

inline constexpr int kExitRun = 0;
inline constexpr int kExitRefused = 1;  // the model or a given shader (or their pair) was refused
inline constexpr int kExitUsage = 2;    // a bad command line
inline constexpr int kExitNoLibrary = 255;  // the library could not start

int RunModelViewer(const Options& options);

}  // namespace model_viewer
