#include "x11_shared_images.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>

#include "log.h"
#include "x11_connection.h"

namespace game::detail {
namespace {

struct SharedImage {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool attached = false;
  bool inFlight = false;  // put, and its completion event not yet seen
};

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

SharedImageState g_shared;
bool g_requestFailed = false;

// Xlib ends the process when a connection breaks unless the display has an exit handler of its
// own, and it reads that handler before it calls the I/O error handler (x11_connection.cpp), so
// this connection has one from the start: returning lets the failed call return, and the run
// ends in order once the loss is seen.
void ContinueAfterConnectionLoss(Display* /*display*/, void* /*data*/) {}

int NoteRequestFailure(Display* /*display*/, XErrorEvent* /*error*/) {
  g_requestFailed = true;
  return 0;
}

// A put the server refused (the window destroyed from outside) never completes: after this long
// without any event the image counts as shown, so a frame cannot hang on it.
constexpr int kCompletionDeadlineMs = 2000;

// Completion events arrive in the order of the puts; each one frees the image it names.
void WaitUntilShown(SharedImage& image) {
  while (image.inFlight) {
    // A lost connection answers nothing more (x11_connection.h keeps Xlib from exiting).
    if (XConnectionLost()) {
      image.inFlight = false;
      break;
    }
    if (XPending(g_shared.display) == 0) {
      pollfd connection{ConnectionNumber(g_shared.display), POLLIN, 0};
      if (poll(&connection, 1, kCompletionDeadlineMs) <= 0) {
        image.inFlight = false;
        break;
      }
      continue;  // XPending reads what arrived
    }
    XEvent event;
    XNextEvent(g_shared.display, &event);
    if (event.type != g_shared.completionType) continue;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (SharedImage& candidate : g_shared.images) {
      if (candidate.attached && candidate.segment.shmseg == done.shmseg) candidate.inFlight = false;
    }
  }
}

void ReleaseImage(SharedImage& image) {
  WaitUntilShown(image);
  if (image.attached) XShmDetach(g_shared.display, &image.segment);
  if (image.image != nullptr) {
    image.image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image.image);
  }
  if (image.segment.shmaddr != nullptr) shmdt(image.segment.shmaddr);
  image = SharedImage{};
}

void ReleaseImages() {
  for (std::uint32_t i = 0; i < g_shared.count; ++i) WaitUntilShown(g_shared.images[i]);
  bool anyAttached = false;
  for (std::uint32_t i = 0; i < g_shared.count; ++i) {
    anyAttached = anyAttached || g_shared.images[i].attached;
    ReleaseImage(g_shared.images[i]);
  }
  // The server must have detached before the segments (already marked for removal) go away.
  if (anyAttached) XSync(g_shared.display, False);
  g_shared.count = 0;
}

bool MakeImage(const SharedImageLayout& layout, SharedImage* image) {
  // The image is as wide as a row of the segment; a put shows its first layout.width pixels.
  image->image =
      XShmCreateImage(g_shared.display, g_shared.visual, static_cast<unsigned int>(g_shared.depth),
                      ZPixmap, nullptr, &image->segment, layout.rowPixels, layout.height);
  if (image->image == nullptr) {
    LogFailure("shared-memory image", Reason::kWindowFailed, "XShmCreateImage failed");
    return false;
  }
  // The frame layer writes B, G, R, X bytes in rows without padding.
  if (image->image->bits_per_pixel != 32 || image->image->byte_order != LSBFirst ||
      image->image->bytes_per_line != static_cast<int>(layout.rowPixels * 4)) {
    LogFailure("shared-memory image", Reason::kWindowFailed, "not 32-bit BGRX rows");
    return false;
  }
  image->segment.shmid = shmget(IPC_PRIVATE, layout.bytes, IPC_CREAT | 0600);
  if (image->segment.shmid < 0) {
    LogFailure("shared-memory image", Reason::kOutOfMemory, "shmget failed");
    return false;
  }
  void* address = shmat(image->segment.shmid, nullptr, 0);
  if (reinterpret_cast<std::intptr_t>(address) == -1) {  // shmat's failure value
    shmctl(image->segment.shmid, IPC_RMID, nullptr);
    LogFailure("shared-memory image", Reason::kOutOfMemory, "shmat failed");
    return false;
  }
  image->segment.shmaddr = static_cast<char*>(address);
  image->image->data = image->segment.shmaddr;
  image->segment.readOnly = False;
  g_requestFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteRequestFailure);
  XShmAttach(g_shared.display, &image->segment);
  XSync(g_shared.display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: the kernel frees it once both sides have detached, even after a crash.
  shmctl(image->segment.shmid, IPC_RMID, nullptr);
  if (g_requestFailed) {
    LogFailure("shared-memory image", Reason::kWindowFailed, "the X server cannot attach it");
    return false;
  }
  image->attached = true;
  return true;
}

}  // namespace

bool OpenSharedImages(void* sdlDisplay, unsigned long window, const char** why) {
  CloseSharedImages();
  *why = nullptr;
  const char* name = DisplayString(static_cast<Display*>(sdlDisplay));
  g_shared.display = XOpenDisplay(name);
  if (g_shared.display == nullptr) {
    *why = "cannot open a second connection to the X display";
    return false;
  }
  XSetIOErrorExitHandler(g_shared.display, ContinueAfterConnectionLoss, nullptr);
  // SDL gives its windows a DirectColor visual where there is one, with an identity colour map:
  // the same pixels as TrueColor.
  XWindowAttributes attributes{};
  if (XShmQueryExtension(g_shared.display) == False) {
    *why = "the X server has no MIT-SHM";
  } else if (XGetWindowAttributes(g_shared.display, window, &attributes) == 0) {
    *why = "the window's attributes cannot be read";
  } else if ((attributes.visual->c_class != TrueColor &&
              attributes.visual->c_class != DirectColor) ||
             attributes.visual->red_mask != 0xff0000 || attributes.visual->green_mask != 0x00ff00 ||
             attributes.visual->blue_mask != 0x0000ff ||
             (attributes.depth != 24 && attributes.depth != 32)) {
    *why = "the window's visual is not 24-bit BGRX";
  }
  if (*why != nullptr) {
    XCloseDisplay(g_shared.display);
    g_shared = SharedImageState{};
    return false;
  }
  g_shared.window = window;
  g_shared.visual = attributes.visual;
  g_shared.depth = attributes.depth;
  g_shared.completionType = XShmGetEventBase(g_shared.display) + ShmCompletion;
  XGCValues values{};
  values.graphics_exposures = False;
  g_shared.gc = XCreateGC(g_shared.display, window, GCGraphicsExposures, &values);
  return true;
}

SharedImageLayout PackedImageLayout(std::uint32_t width, std::uint32_t height) {
  SharedImageLayout layout;
  layout.width = width;
  layout.height = height;
  layout.rowPixels = width;
  layout.bytes = std::size_t{width} * height * 4;
  return layout;
}

bool MakeSharedImages(const SharedImageLayout& layout, std::uint32_t count) {
  if (g_shared.display == nullptr || count > kMaxSharedImages) return false;
  ReleaseImages();
  if (layout.rowPixels < layout.width ||
      layout.bytes < std::size_t{layout.rowPixels} * layout.height * 4) {
    return false;
  }
  g_shared.shownWidth = layout.width;
  g_shared.shownHeight = layout.height;
  for (std::uint32_t i = 0; i < count; ++i) {
    g_shared.count = i + 1;
    if (!MakeImage(layout, &g_shared.images[i])) {
      ReleaseImages();
      return false;
    }
  }
  return true;
}

unsigned char* SharedImagePixels(std::uint32_t index) {
  if (index >= g_shared.count) return nullptr;
  SharedImage& image = g_shared.images[index];
  WaitUntilShown(image);
  return reinterpret_cast<unsigned char*>(image.segment.shmaddr);
}

bool PutSharedImage(std::uint32_t index) {
  if (index >= g_shared.count) return false;
  SharedImage& image = g_shared.images[index];
  XShmPutImage(g_shared.display, g_shared.window, g_shared.gc, image.image, 0, 0, 0, 0,
               g_shared.shownWidth, g_shared.shownHeight, True);
  image.inFlight = true;
  XFlush(g_shared.display);
  return true;
}

void CloseSharedImages() {
  if (g_shared.display == nullptr) return;
  ReleaseImages();
  if (g_shared.gc != nullptr) XFreeGC(g_shared.display, g_shared.gc);
  XCloseDisplay(g_shared.display);
  g_shared = SharedImageState{};
}

}  // namespace game::detail
