// PNG files read back in tests: captured frames and the generated textures. One reader, two
// views: RGB for the frame checks, RGBA for the textures and the lighting reference.
#pragma once

#include <cstdint>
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

// false when the file is missing or not a PNG; *channelsInFile: the file's own channel count.
bool ReadPng(const std::string& path, Picture* picture, int* channelsInFile);

}  // namespace game::test

namespace game::detail {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom

  const std::uint8_t* Pixel(int column, int row) const {
    return &rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(column)) *
                 4];
  }
};

// false (with the reason in *error) when the file is missing or not a PNG.
bool ReadPng(const std::string& path, PngImage& out, std::string* error);

}  // namespace game::detail
