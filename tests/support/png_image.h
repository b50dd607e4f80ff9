// PNG files read back in tests: captured frames and the generated textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace game::detail
