// Values the drawing suites share: the colours their fixtures draw in, and the reset camera's
// distance.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/game.h"

namespace game::test {

inline constexpr Color kBlack{0, 0, 0, 1};
inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kGreen{0, 1, 0, 1};
inline constexpr Color kBlue{0, 0, 1, 1};
inline constexpr Color kYellow{1, 1, 0, 1};
inline constexpr Color kMagenta{1, 0, 1, 1};
inline constexpr Color kCyan{0, 1, 1, 1};
inline constexpr Color kWhite{1, 1, 1, 1};

// How far the reset camera stands in front of the plane z = 0 for a target `height` pixels high:
// D = (height div 2) / tan(pi / 6), so that the plane shows one world unit a pixel. The eye is at
// (width / 2, height / 2, -D), looking along +z.
template <typename Real = float>
Real ResetCameraDistance(std::uint32_t height = 480) {
  const std::uint32_t wholeHalf = height / 2;  // whole pixels, as the reset takes it
  return static_cast<Real>(wholeHalf) * std::sqrt(Real{3});
}

}  // namespace game::test
