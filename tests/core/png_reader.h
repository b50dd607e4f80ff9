// Reads a PNG written by the frame capture, for the tests' pixel checks.
#pragma once

#include <string>
#include <vector>

namespace game::test {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom

  const unsigned char* At(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                            3;
  }
};

// false when the file is missing or not a PNG.
bool ReadPng(const std::string& path, Picture* picture, int* channelsInFile);

}  // namespace game::test
