/*
 * Compares a rendered image with what a reference predicts: one function measures the colour error
 * at a single probe, the other samples a grid over the frame for box pixels left black and
 * background pixels that are not.
 */
#include "frame_checks.h"

#include <algorithm>
#include <cstdlib>

namespace game::detail {

// Returns the largest of the three colour channel errors: 1, 4 and 2 give 4.
int ProbeDifference(const PngImage& image, const ProbePoint& probe) {
  const std::uint8_t* actual = image.Pixel(probe.column, probe.row);
  int difference = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    difference = std::max(difference, std::abs(actual[c] - probe.expected.srgb[c]));
  }
  return difference;
}

OutlineCheck CheckOutline(const BoxReference& box, const DemoSceneState& scene,
                          const PngImage& image, int maxReported) {
  constexpr int kStep = 4;
  constexpr int kMargin = 2;  // a pixel this close to an edge of the box is not judged
  OutlineCheck result;
  // Staying kMargin inside the border keeps the neighbours examined below within the image.
  for (int row = kMargin; row < image.height - kMargin; row += kStep) {
    for (int column = kMargin; column < image.width - kMargin; column += kStep) {
      const bool hit = box.Expect(scene, column, row).has_value();
      bool clearCase = true;
      // d takes only -2 and 2, giving four neighbours; any that disagrees with the centre puts an
      // edge nearby.
      for (int d = -kMargin; d <= kMargin && clearCase; d += 2 * kMargin) {
        clearCase = box.Expect(scene, column + d, row).has_value() == hit &&
                    box.Expect(scene, column, row + d).has_value() == hit;
      }
      if (!clearCase) continue;
      ++result.checked;
      const std::uint8_t* pixel = image.Pixel(column, row);
      const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
      if (hit == black) {
        ++result.wrong;
        if (static_cast<int>(result.firstWrong.size()) < maxReported) {
          result.firstWrong.emplace_back(column, row);
        }
      }
    }
  }
  return result;
}

}  // namespace game::detail
