#include "x11_shared_images.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// Xlib's headers define Status and Success as macros (int, 0); from here on they are the
// library's.
#undef Status
#undef Success

#include <cstdint>
#include <utility>

#include "x11_connection.h"

namespace game::detail {
namespace {

struct SharedImage {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool attached = false;
  bool inFlight = false;  // put, and its completion event not yet seen
};

}  // namespace

struct SharedImageState {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  int completionType = 0;
  SharedImage images[kMaxSharedImages];
  std::uint32_t count = 0;
  std::uint32_t shownWidth = 0;  // of every image's rows, the pixels put
  std::uint32_t shownHeight = 0;
};

void SharedImagesDeleter::operator()(SharedImageState* state) const {
  CloseSharedImages(*state);
  delete state;  // SharedImages is its one owner
}

namespace {

// Set by the error handler while a segment is attached: a handler has no other way out.
bool g_requestFailed = false;

int NoteRequestFailure(Display* /*display*/, XErrorEvent* /*error*/) {
  g_requestFailed = true;
  return 0;
}

// A put the server refused (the window destroyed from outside) never completes: after this long
// without any event the image counts as shown, so a frame cannot hang on it.
constexpr int kCompletionDeadlineMs = 2000;

// Completion events arrive in the order of the puts; each one frees the image it names.
void WaitUntilShown(SharedImageState& state, SharedImage& image) {
  while (image.inFlight) {
    // A lost connection answers nothing more (x11_connection.h keeps Xlib from exiting).
    if (XConnectionLost()) {
      image.inFlight = false;
      break;
    }
    if (XPending(state.display) == 0) {
      pollfd connection{ConnectionNumber(state.display), POLLIN, 0};
      if (poll(&connection, 1, kCompletionDeadlineMs) <= 0) {
        image.inFlight = false;
        break;
      }
      continue;  // XPending reads what arrived
    }
    XEvent event;
    XNextEvent(state.display, &event);
    if (event.type != state.completionType) continue;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (SharedImage& candidate : state.images) {
      if (candidate.attached && candidate.segment.shmseg == done.shmseg) candidate.inFlight = false;
    }
  }
}

void ReleaseImage(SharedImageState& state, SharedImage& image) {
  WaitUntilShown(state, image);
  if (image.attached) XShmDetach(state.display, &image.segment);
  if (image.image != nullptr) {
    image.image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image.image);
  }
  if (image.segment.shmaddr != nullptr) shmdt(image.segment.shmaddr);
  image = SharedImage{};
}

void ReleaseImages(SharedImageState& state) {
  for (std::uint32_t i = 0; i < state.count; ++i) WaitUntilShown(state, state.images[i]);
  bool anyAttached = false;
  for (std::uint32_t i = 0; i < state.count; ++i) {
    anyAttached = anyAttached || state.images[i].attached;
    ReleaseImage(state, state.images[i]);
  }
  // The server must have detached before the segments (already marked for removal) go away.
  if (anyAttached) XSync(state.display, False);
  state.count = 0;
}

Status MakeImage(SharedImageState& state, const SharedImageLayout& layout, SharedImage* image) {
  // The image is as wide as a row of the segment; a put shows its first layout.width pixels.
  image->image =
      XShmCreateImage(state.display, state.visual, static_cast<unsigned int>(state.depth), ZPixmap,
                      nullptr, &image->segment, layout.rowPixels, layout.height);
  if (image->image == nullptr) {
    return Failure(Reason::kWindowFailed, "shared-memory image: XShmCreateImage failed");
  }
  // The frame layer writes B, G, R, X bytes in rows without padding.
  if (image->image->bits_per_pixel != 32 || image->image->byte_order != LSBFirst ||
      image->image->bytes_per_line != static_cast<int>(layout.rowPixels * 4)) {
    return Failure(Reason::kWindowFailed, "shared-memory image: not 32-bit BGRX rows");
  }
  image->segment.shmid = shmget(IPC_PRIVATE, layout.bytes, IPC_CREAT | 0600);
  if (image->segment.shmid < 0) {
    return Failure(Reason::kOutOfMemory, "shared-memory image: shmget failed");
  }
  void* address = shmat(image->segment.shmid, nullptr, 0);
  if (reinterpret_cast<std::intptr_t>(address) == -1) {  // shmat's failure value
    shmctl(image->segment.shmid, IPC_RMID, nullptr);
    return Failure(Reason::kOutOfMemory, "shared-memory image: shmat failed");
  }
  image->segment.shmaddr = static_cast<char*>(address);
  image->image->data = image->segment.shmaddr;
  image->segment.readOnly = False;
  g_requestFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteRequestFailure);
  XShmAttach(state.display, &image->segment);
  XSync(state.display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the kernel frees it once both sides have detached, even after a crash.
  shmctl(image->segment.shmid, IPC_RMID, nullptr);
  if (g_requestFailed) {
    return Failure(Reason::kWindowFailed, "shared-memory image: the X server cannot attach it");
  }
  image->attached = true;
  return Success();
}

}  // namespace

Status OpenSharedImages(void* sdlDisplay, unsigned long window, SharedImages* images) {
  images->reset();
  const char* why = nullptr;
  SharedImages opened(new SharedImageState);
  SharedImageState& state = *opened;
  const char* name = DisplayString(static_cast<Display*>(sdlDisplay));
  state.display = XOpenDisplay(name);
  if (state.display == nullptr) {
    return Failure(Reason::kWindowFailed, "cannot open a second connection to the X display");
  }
  // Its loss must let the run end in order, as the window's does (x11_connection.h).
  KeepXConnectionOrderly(state.display);
  // SDL gives its windows a DirectColor visual where there is one, with an identity colour map:
  // the same pixels as TrueColor.
  XWindowAttributes attributes{};
  if (XShmQueryExtension(state.display) == False) {
    why = "the X server has no MIT-SHM";
  } else if (XGetWindowAttributes(state.display, window, &attributes) == 0) {
    why = "the window's attributes cannot be read";
  } else if ((attributes.visual->c_class != TrueColor &&
              attributes.visual->c_class != DirectColor) ||
             attributes.visual->red_mask != 0xff0000 || attributes.visual->green_mask != 0x00ff00 ||
             attributes.visual->blue_mask != 0x0000ff ||
             (attributes.depth != 24 && attributes.depth != 32)) {
    why = "the window's visual is not 24-bit BGRX";
  }
  if (why != nullptr) {
    XCloseDisplay(state.display);
    state.display = nullptr;
    return Failure(Reason::kWindowFailed, why);
  }
  state.window = window;
  state.visual = attributes.visual;
  state.depth = attributes.depth;
  state.completionType = XShmGetEventBase(state.display) + ShmCompletion;
  XGCValues values{};
  values.graphics_exposures = False;
  state.gc = XCreateGC(state.display, window, GCGraphicsExposures, &values);
  *images = std::move(opened);
  return Success();
}

SharedImageLayout PackedImageLayout(std::uint32_t width, std::uint32_t height) {
  SharedImageLayout layout;
  layout.width = width;
  layout.height = height;
  layout.rowPixels = width;
  layout.bytes = std::size_t{width} * height * 4;
  return layout;
}

Status MakeSharedImages(SharedImageState& state, const SharedImageLayout& layout,
                        std::uint32_t count) {
  if (state.display == nullptr || count > kMaxSharedImages) {
    return Failure(Reason::kWindowFailed, "shared-memory images: not open, or too many");
  }
  ReleaseImages(state);
  if (layout.rowPixels < layout.width ||
      layout.bytes < std::size_t{layout.rowPixels} * layout.height * 4) {
    return Failure(Reason::kBadArgument, "shared-memory images: rows larger than the segment");
  }
  state.shownWidth = layout.width;
  state.shownHeight = layout.height;
  for (std::uint32_t i = 0; i < count; ++i) {
    state.count = i + 1;
    Status made = MakeImage(state, layout, &state.images[i]);
    if (!made.Ok()) {
      ReleaseImages(state);
      return made;
    }
  }
  return Success();
}

unsigned char* SharedImagePixels(SharedImageState& state, std::uint32_t index) {
  if (index >= state.count) return nullptr;
  SharedImage& image = state.images[index];
  WaitUntilShown(state, image);
  return reinterpret_cast<unsigned char*>(image.segment.shmaddr);
}

bool PutSharedImage(SharedImageState& state, std::uint32_t index) {
  if (index >= state.count) return false;
  SharedImage& image = state.images[index];
  XShmPutImage(state.display, state.window, state.gc, image.image, 0, 0, 0, 0, state.shownWidth,
               state.shownHeight, True);
  image.inFlight = true;
  XFlush(state.display);
  return true;
}

void CloseSharedImages(SharedImageState& state) {
  if (state.display == nullptr) return;
  ReleaseImages(state);
  if (state.gc != nullptr) XFreeGC(state.display, state.gc);
  XCloseDisplay(state.display);
  state = SharedImageState{};
}

}  // namespace game::detail
