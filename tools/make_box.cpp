// Writes the demo's box (glTF, buffer, two textures) into the folder given as the only argument.
#include <cstdio>
#include <string>

#include "box_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_box <output folder>\n");
    return 2;
  }
  std::string error;
  if (!game::detail::WriteBoxFiles(argv[1], &error)) {
    std::fprintf(stderr, "make_box: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
