/*
 * Decodes a PNG into tightly packed RGB bytes with a private copy of stb_image, whose
 * configuration macros must come before its include.
 */
#include "png_reader.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace game::test {

bool ReadPng(const std::string& path, Picture* picture, int* channelsInFile) {
  int width = 0;
  int height = 0;
  // The final 3 forces the output layout: an RGBA file still yields three bytes a pixel, while
  // channelsInFile reports 4.
  unsigned char* data = stbi_load(path.c_str(), &width, &height, channelsInFile, 3);
  if (data == nullptr) return false;
  picture->width = width;
  picture->height = height;
  picture->rgb.assign(
      data, data + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  stbi_image_free(data);
  return true;
}

}  // namespace game::test
