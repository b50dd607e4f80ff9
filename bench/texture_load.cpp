// texture_load MODEL.gltf [IMAGE]: the time and memory of loading one textured model, headless.
// With IMAGE, first decodes that file alone (DecodeImage) and reports its time and peak memory.
// Peak memory is VmHWM of /proc/self/status after resetting it (clear_refs 5) just before the
// measured call, less VmRSS before it; the ratio divides it by the texture's bytes with mips,
// which on a driver whose device memory is host memory (lavapipe) are resident themselves.
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "image_decode.h"
#include "probe_readings.h"

namespace {

void ResetPeak() {
  std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return;
  std::fputs("5", refs);
  std::fclose(refs);
}

// Bytes of an RGBA8 texture with its whole mip chain down to 1 x 1.
double ChainBytes(std::uint32_t width, std::uint32_t height) {
  double bytes = 0;
  for (;;) {
    bytes += 4.0 * width * height;
    if (width == 1 && height == 1) return bytes;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODEL.gltf [IMAGE]\n", argv[0]);
    return 2;
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (argc > 2) {
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    malloc_trim(0);
    const long before = bench::StatusKib("VmRSS");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    game::detail::ImageData image;
    const game::detail::Status status =
        game::detail::DecodeImage(bytes.data(), bytes.size(), image);
    const double ms = Milliseconds(start);
    const long peak = bench::StatusKib("VmHWM");
    if (!status.Ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[2], status.detail.c_str());
      return 1;
    }
    width = image.width;
    height = image.height;
    const double decoded = static_cast<double>(image.rgba.size()) / 1024.0;
    std::printf("decode %s: %ux%u in %.1f ms, peak +%.1f MB (%.2f x the RGBA8 pixels)\n", argv[2],
                width, height, ms, static_cast<double>(peak - before) / 1024.0,
                static_cast<double>(peak - before) / decoded);
  }

  if (game::InitializeLibrary() != 0) {
    std::fprintf(stderr, "the library did not start (see Log.txt)\n");
    return 1;
  }
  malloc_trim(0);
  const long before = bench::StatusKib("VmRSS");
  ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  const game::Handle model = game::LoadModel(argv[1]);
  const double ms = Milliseconds(start);
  const long peak = bench::StatusKib("VmHWM");
  const long after = bench::StatusKib("VmRSS");
  if (model == game::kInvalidHandle) {
    std::fprintf(stderr, "%s did not load (see Log.txt)\n", argv[1]);
    game::ShutdownLibrary();
    return 1;
  }
  std::printf("LoadModel %s: %.1f ms, peak +%.1f MB, resident after +%.1f MB", argv[1], ms,
              static_cast<double>(peak - before) / 1024.0,
              static_cast<double>(after - before) / 1024.0);
  if (width != 0) {
    const double texture = ChainBytes(width, height) / 1024.0;
    std::printf(", texture with mips %.1f MB, ratio %.2f", texture / 1024.0,
                static_cast<double>(peak - before) / texture);
  }
  std::printf("\n");
  game::ShutdownLibrary();
  return 0;
}
