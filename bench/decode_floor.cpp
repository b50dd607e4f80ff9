// The decode floor: the image files named on the command line, read into memory first, then
// decoded one after another through the library's own decode entry point (so it follows whatever
// decoders the library uses), and nothing else. Prints the decoding's wall time in milliseconds:
// what any loader must spend on these images when it decodes them on one thread.
//
// Usage: decode_floor FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_decode.h"
#include "probe_readings.h"

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "decode_floor: cannot read %s\n", argv[i]);
      return 1;
    }
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const double start = bench::NowMs();
  for (std::size_t i = 0; i < files.size(); ++i) {
    game::detail::ImageData image;
    const game::detail::Status decoded =
        game::detail::DecodeImage(files[i].data(), files[i].size(), image);
    if (!decoded.Ok()) {
      std::fprintf(stderr, "decode_floor: %s does not decode: %s\n", argv[i + 1],
                   decoded.detail.c_str());
      return 1;
    }
  }
  std::printf("%.3f\n", bench::NowMs() - start);
  return 0;
}
