// Reads what a window shows back from the X server (its own connection), for tests that check a
// present reached the screen. Kept apart so Xlib's macros never meet GoogleTest's headers.
#pragma once

#include <string>
#include <vector>

namespace game::test {

// The sRGB bytes of the pixel at (x, y) of window on display. false when it cannot be read.
bool ReadWindowPixel(const std::string& display, unsigned long window, int x, int y,
                     unsigned char rgb[3]);

// The sRGB bytes of the window's width x height pixels from its origin, row by row, 3 a pixel.
// false when they cannot be read.
bool ReadWindowPixels(const std::string& display, unsigned long window, int width, int height,
                      std::vector<unsigned char>* rgb);

// A plain mapped window of the given size on a connection of its own, for what needs a window
// but not the library's. The connection (an Xlib Display*) in *connection; 0 on failure.
unsigned long OpenPlainWindow(const std::string& display, int width, int height, void** connection);
void ClosePlainWindow(void* connection, unsigned long window);

}  // namespace game::test
