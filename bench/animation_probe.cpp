// Times a model's frames played against the same model at rest, side by side in one headless
// run: blocks of frames alternate between the two, so both see the same machine. Playing, every
// frame sets the animation's time (SetModelAnimationTime, which poses the model on the CPU) before
// it draws; at rest, the frame draws the pose last set. Also counts the heap allocations (this
// program's operator new) and the files opened while frames are drawn.
//
// Prints one line: rest frames per second, playing frames per second, their ratio, the posing's
// mean milliseconds a frame and its share of a playing frame, allocations, files opened.
//
// Usage: LIGHTING_DEMO_HEADLESS=1 animation_probe MODEL [BLOCKS [FRAMES_PER_BLOCK]]
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "game/game.h"
#include "probe_readings.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<unsigned long long> g_allocations{0};
std::atomic<unsigned long long> g_opens{0};

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
OpenFunction g_open = nullptr;
OpenFunction g_open64 = nullptr;
OpenAtFunction g_openat = nullptr;

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

// Every open of a file while counting (the C library's and the program's own calls).
extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = va_arg(args, int);
  va_end(args);
  if (g_counting.load(std::memory_order_relaxed)) g_opens.fetch_add(1);
  return g_open(path, flags, mode);
}
extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = va_arg(args, int);
  va_end(args);
  if (g_counting.load(std::memory_order_relaxed)) g_opens.fetch_add(1);
  return g_open64(path, flags, mode);
}
extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = va_arg(args, int);
  va_end(args);
  if (g_counting.load(std::memory_order_relaxed)) g_opens.fetch_add(1);
  return g_openat(dir, path, flags, mode);
}

int main(int argc, char** argv) {
  g_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
  g_open64 = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open64"));
  g_openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, "openat"));
  if (argc < 2 || g_open == nullptr || g_open64 == nullptr || g_openat == nullptr) {
    std::fprintf(stderr, "usage: animation_probe MODEL [BLOCKS [FRAMES_PER_BLOCK]]\n");
    return 2;
  }
  const int blocks = argc > 2 ? std::atoi(argv[2]) : 10;
  const int framesPerBlock = argc > 3 ? std::atoi(argv[3]) : 50;
  if (game::InitializeLibrary() != 0) return 1;
  const game::Handle model = game::LoadModel(argv[1]);
  game::Vector centre{};
  float radius = 0.0F;
  if (model == game::kInvalidHandle || game::GetModelBoundingSphere(model, &centre, &radius) != 0 ||
      game::GetModelAnimationCount(model) < 1) {
    std::fprintf(stderr, "animation_probe: %s did not load with an animation\n", argv[1]);
    game::ShutdownLibrary();
    return 1;
  }
  const float length = game::GetModelAnimationLength(model, 0);
  game::PlaceCamera({centre.x, centre.y, centre.z - 3.0F * radius}, centre);
  game::SetCameraNearFar(radius * 0.5F, radius * 6.0F);
  const auto frame = [&] {
    game::ClearDrawTarget();
    game::DrawModel(model);
    game::Present();
  };
  for (int i = 0; i < 20; ++i) {  // warm-up: pipelines built, every slot's copy written once
    game::SetModelAnimationTime(model, 0, static_cast<float>(i) / 60.0F);
    frame();
  }
  double restMs = 0.0, playMs = 0.0, poseMs = 0.0;
  int played = 0;
  g_counting = true;
  for (int block = 0; block < blocks; ++block) {
    double start = bench::NowMs();
    for (int f = 0; f < framesPerBlock; ++f) frame();  // the pose last set stays
    restMs += bench::NowMs() - start;
    start = bench::NowMs();
    for (int f = 0; f < framesPerBlock; ++f, ++played) {
      const double poseStart = bench::NowMs();
      game::SetModelAnimationTime(model, 0, std::fmod(static_cast<float>(played) / 60.0F, length));
      poseMs += bench::NowMs() - poseStart;
      frame();
    }
    playMs += bench::NowMs() - start;
  }
  g_counting = false;
  const double frames = static_cast<double>(blocks) * framesPerBlock;
  const double restFps = frames / (restMs / 1000.0);
  const double playFps = frames / (playMs / 1000.0);
  std::printf("%.1f %.1f %.3f %.3f %.3f %llu %llu\n", restFps, playFps, playFps / restFps,
              poseMs / frames, poseMs / playMs, g_allocations.load(), g_opens.load());
  game::DeleteModel(model);
  game::ShutdownLibrary();
  return 0;
}
