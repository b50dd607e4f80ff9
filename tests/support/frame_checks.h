// Comparisons of a captured frame of the demo with the CPU reference, shared by the frame tests
// and the soak check.
#pragma once

#include <utility>
#include <vector>

#include "lighting_reference.h"
#include "png_image.h"

namespace game::detail {

// The largest difference, in 8-bit levels, between the frame's pixel at the probe and the colour
// the reference expects there, over the three colour channels.
int ProbeDifference(const PngImage& image, const ProbePoint& probe);

struct OutlineCheck {
  int checked = 0;  // pixels far enough from an edge of the box to judge
  int wrong = 0;    // of those, pixels showing the box where the background belongs, or the reverse
  std::vector<std::pair<int, int>> firstWrong;  // (column, row) of the first few wrong pixels
};

// Every fourth pixel of every fourth row, away from the box's edges: the frame must show the box
// exactly where the reference's ray hits it, and black background elsewhere, so a mirrored or
// mis-scaled projection shows at once.
OutlineCheck CheckOutline(const BoxReference& box, const DemoSceneState& scene,
                          const PngImage& image, int maxReported = 10);

}  // namespace game::detail
