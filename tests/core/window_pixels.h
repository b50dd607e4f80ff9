// Reads what a window shows back from the X server (its own connection), for tests that check a
// present reached the screen. Kept apart so Xlib's macros never meet GoogleTest's headers.
#pragma once

#include <string>

namespace game::test {

// The sRGB bytes of the pixel at (x, y) of window on display. false when it cannot be read.
bool ReadWindowPixel(const std::string& display, unsigned long window, int x, int y,
                     unsigned char rgb[3]);

}  // namespace game::test
