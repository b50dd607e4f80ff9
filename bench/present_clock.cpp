// Preloaded into a benchmark run: takes the monotonic time at which every vkQueuePresentKHR of
// the program returns and writes the times (nanoseconds, one a line) when the process ends. The
// frame interval of a paced run and the time to the first presented frame are then measured at
// the present itself, without tracing the process. Programs that fetch the function through
// vkGetDeviceProcAddr or vkGetInstanceProcAddr (vkcube) get the timed one too. The demo's
// shared-memory present path (a CPU device on X11) shows its frames with XShmPutImage instead,
// which is timed the same way.
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kMaxPresents = 1u << 17;
std::int64_t g_times[kMaxPresents];
std::atomic<std::size_t> g_count{0};
std::atomic<PFN_vkQueuePresentKHR> g_fetchedPresent{nullptr};

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

VkResult Timed(PFN_vkQueuePresentKHR present, VkQueue queue, const VkPresentInfoKHR* info) {
  const VkResult result = present(queue, info);
  const std::size_t index = g_count.fetch_add(1);
  if (index < kMaxPresents) g_times[index] = Now();
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL FetchedPresent(VkQueue queue, const VkPresentInfoKHR* info) {
  return Timed(g_fetchedPresent.load(), queue, info);
}

PFN_vkVoidFunction Wrap(const char* name, PFN_vkVoidFunction function) {
  if (function == nullptr || name == nullptr || std::strcmp(name, "vkQueuePresentKHR") != 0) {
    return function;
  }
  g_fetchedPresent.store(reinterpret_cast<PFN_vkQueuePresentKHR>(function));
  return reinterpret_cast<PFN_vkVoidFunction>(&FetchedPresent);
}

struct Writer {
  ~Writer() {
    const char* path = std::getenv("PRESENT_CLOCK_OUT");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "w")) {
      const std::size_t count = g_count.load() < kMaxPresents ? g_count.load() : kMaxPresents;
      for (std::size_t i = 0; i < count; ++i) {
        std::fprintf(file, "%lld\n", static_cast<long long>(g_times[i]));
      }
      std::fclose(file);
    }
  }
} g_writer;

}  // namespace

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
  static const auto next = Next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
  return Timed(next, queue, info);
}

// Xlib's types as the ABI passes them (Display*, GC and XImage* are pointers, Drawable an XID,
// Bool an int), so the shim needs no X headers.
int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int srcX, int srcY,
                 int dstX, int dstY, unsigned int width, unsigned int height, int sendEvent) {
  using Put = int (*)(void*, unsigned long, void*, void*, int, int, int, int, unsigned int,
                      unsigned int, int);
  static const auto next = Next<Put>("XShmPutImage");
  const int result =
      next(display, drawable, gc, image, srcX, srcY, dstX, dstY, width, height, sendEvent);
  const std::size_t index = g_count.fetch_add(1);
  if (index < kMaxPresents) g_times[index] = Now();
  return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device, const char* name) {
  static const auto next = Next<PFN_vkGetDeviceProcAddr>("vkGetDeviceProcAddr");
  return Wrap(name, next(device, name));
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance,
                                                               const char* name) {
  static const auto next = Next<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
  return Wrap(name, next(instance, name));
}
}
