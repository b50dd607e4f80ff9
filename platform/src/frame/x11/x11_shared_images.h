// Images shown in an existing X11 window through MIT-SHM: the pixels are written into segments
// the X server shares, and each put is followed by a completion event, so the next frame fills
// one image while the server still copies the other. No Vulkan and no SDL here: the window
// layer hands over its X display and window, the frame layer writes the pixels.
//
// It runs on an X connection of its own, so the completion events never reach SDL's event loop
// (which would drop them). The connection and its images are one record, SharedImages, which
// the shared-memory target owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxSharedImages = 2;

// The connection, the window's graphics context and the images (x11_shared_images.cpp).
struct SharedImageState;
struct SharedImagesDeleter {
  void operator()(SharedImageState* state) const;  // waits for every put, closes it all
};
using SharedImages = std::unique_ptr<SharedImageState, SharedImagesDeleter>;

// Opens the connection to the display of sdlDisplay (an Xlib Display*) and checks that window
// can show 32-bit B, G, R, X pixels from shared memory that the server can attach. A failure
// (kWindowFailed, the detail says why) leaves nothing open.
Status OpenSharedImages(void* sdlDisplay, unsigned long window, SharedImages* images);

// How the pixels of one image lie in its segment: width x height pixels shown, rows of rowPixels
// (>= width) pixels of 4 bytes, in a segment of bytes (at least the rows') at a page boundary.
struct SharedImageLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowPixels = 0;
  std::size_t bytes = 0;
};

// Rows without padding in a segment of just their size.
SharedImageLayout PackedImageLayout(std::uint32_t width, std::uint32_t height);

// (Re)makes count images, after waiting for the server to finish with the old ones. The old
// images are gone either way.
Status MakeSharedImages(SharedImageState& state, const SharedImageLayout& layout,
                        std::uint32_t count);

// The pixels of image index (its segment, laid out as made), once the server has finished
// copying its previous put: until then nothing may write there. nullptr when there is no such
// image.
unsigned char* SharedImagePixels(SharedImageState& state, std::uint32_t index);

// Queues the put of image index's width x height pixels at the window's origin and flushes.
// false when not open.
bool PutSharedImage(SharedImageState& state, std::uint32_t index);

// Waits for every put, releases the images and closes the connection. Safe when not open.
void CloseSharedImages(SharedImageState& state);

}  // namespace game::detail
