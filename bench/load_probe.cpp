// Times one LoadModel call of a headless library and the memory it takes on the way: prints the
// call's wall time (ms), the resident set just before it and its peak during the call (KiB; the
// kernel's high-water mark is reset just before the call, so start-up's own peak is not in it).
//
// Usage: LIGHTING_DEMO_HEADLESS=1 load_probe MODEL
#include <unistd.h>

#include <cstdio>

#include "game/game.h"
#include "probe_readings.h"

namespace {

bool ResetPeakResident() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return false;
  const bool written = std::fputs("5", file) >= 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_probe MODEL\n");
    return 2;
  }
  if (game::InitializeLibrary() != 0) return 1;
  const long before = bench::StatusKib("VmRSS");
  if (!ResetPeakResident()) {
    std::fprintf(stderr, "load_probe: cannot reset the peak resident set\n");
    return 1;
  }
  const double start = bench::NowMs();
  const game::Handle model = game::LoadModel(argv[1]);
  const double elapsed = bench::NowMs() - start;
  const long peak = bench::StatusKib("VmHWM");
  game::ShutdownLibrary();
  if (model == -1) {
    std::fprintf(stderr, "load_probe: %s did not load (see Log.txt)\n", argv[1]);
    return 1;
  }
  std::printf("%.3f %ld %ld\n", elapsed, before, peak);
  return 0;
}
