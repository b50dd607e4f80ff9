/*
 * Fetches window contents from an X server as RGB bytes, and opens or closes a bare window. Each
 * read opens its own connection, copies the pixels out of an XImage and closes the connection
 * again, so no state stays between calls. OpenPlainWindow instead hands its connection to the
 * caller, who must pass it with the window to ClosePlainWindow.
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
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x204060 gives 32, 64, 96.
    rgb[0] = static_cast<unsigned char>((pixel >> 16) & 0xff);
    rgb[1] = static_cast<unsigned char>((pixel >> 8) & 0xff);
    rgb[2] = static_cast<unsigned char>(pixel & 0xff);
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return read;
}

bool ReadWindowPixels(const std::string& display, unsigned long window, int width, int height,
                      std::vector<unsigned char>* rgb) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XImage* image = XGetImage(connection, window, 0, 0, static_cast<unsigned int>(width),
                            static_cast<unsigned int>(height), AllPlanes, ZPixmap);
  const bool read = image != nullptr;
  if (read) {
    // Resized only once the image has arrived, so a failed read leaves the caller's vector alone.
    rgb->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        (*rgb)[at++] = static_cast<unsigned char>((pixel >> 16) & 0xff);
        (*rgb)[at++] = static_cast<unsigned char>((pixel >> 8) & 0xff);
        (*rgb)[at++] = static_cast<unsigned char>(pixel & 0xff);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return read;
}

unsigned long OpenPlainWindow(const std::string& display, int width, int height,
                              void** connection) {
  Display* opened = XOpenDisplay(display.c_str());
  *connection = opened;
  if (opened == nullptr) return 0;
  const Window window =
      XCreateSimpleWindow(opened, DefaultRootWindow(opened), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(opened, window);
  // Waits until the server has handled the create and map requests, so that other connections can
  // use the returned id.
  XSync(opened, False);
  return window;
}

// Takes whatever OpenPlainWindow gave, including a null connection or window 0 after a failure.
// The connection is closed here and must not be used afterwards.
void ClosePlainWindow(void* connection, unsigned long window) {
  auto* opened = static_cast<Display*>(connection);
  if (opened == nullptr) return;
  if (window != 0) XDestroyWindow(opened, window);
  XCloseDisplay(opened);
}

}  // namespace game::test
