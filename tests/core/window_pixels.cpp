/*
 * Fetches a one-pixel image from the X server over a connection that lives only for the call, and
 * unpacks it into three bytes.
 */
#include "window_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace game::test {

bool ReadWindowPixel(const std::string& display, unsigned long window, int x, int y,
                     unsigned char rgb[3]) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XImage* image = XGetImage(connection, window, x, y, 1, 1, AllPlanes, ZPixmap);
  const bool read = image != nullptr;
  if (read) {
    // Red comes from bits 16 to 23, so 0x00FF8000 unpacks to 255, 128, 0.
    const unsigned long pixel = XGetPixel(image, 0, 0);
    rgb[0] = static_cast<unsigned char>((pixel >> 16) & 0xff);
    rgb[1] = static_cast<unsigned char>((pixel >> 8) & 0xff);
    rgb[2] = static_cast<unsigned char>(pixel & 0xff);
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return read;
}

}  // namespace game::test
