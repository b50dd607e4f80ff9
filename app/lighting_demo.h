// The lighting demo: one run from library start-up to shut-down.
#pragma once

namespace lighting_demo {

// Starts the library in a window, sets up the shaders, the model, the three lights and the
// camera, animates and draws until the window is closed or Escape is pressed, then releases
// everything. 0 after a normal run, -1 when the library cannot start (nothing else is called).
int RunLightingDemo();

}  // namespace lighting_demo
