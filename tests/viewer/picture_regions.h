// Where things are in a viewer's frame: the pixels that differ from the background (its top-left
// corner's colour) and the four labelled squares of the TextureCoordinateTest sample model.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "png_image.h"

namespace game::test::regions {

inline bool DiffersFromBackground(const Picture& picture, int x, int y) {
  const unsigned char* corner = picture.At(0, 0);
  const unsigned char* pixel = picture.At(x, y);
  int difference = 0;
  for (int i = 0; i < 3; ++i) difference = std::max(difference, std::abs(pixel[i] - corner[i]));
  return difference > 24;
}

struct Extent {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  long pixels = 0;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
  void Add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    ++pixels;
  }
};

inline Extent Silhouette(const Picture& picture) {
  Extent extent;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (DiffersFromBackground(picture, x, y)) extent.Add(x, y);
    }
  }
  return extent;
}

// The four labelled squares of TextureCoordinateTest, told apart by hue.
enum Square { kTopLeftYellow, kTopRightOrange, kBottomLeftBlue, kBottomRightGreen, kSquares };

inline int SquareOf(const unsigned char* p) {
  const int r = p[0], g = p[1], b = p[2];
  if (r > 100 && g > 100 && b * 3 < r && std::abs(r - g) * 5 < r) return kTopLeftYellow;
  if (r > 100 && g * 10 > r * 2 && g * 10 < r * 7 && b * 3 < r) return kTopRightOrange;
  if (b > 90 && b * 2 > r * 3 && b * 5 > g * 6) return kBottomLeftBlue;
  if (g > 90 && g > r * 2 && g > b * 2) return kBottomRightGreen;
  return -1;
}

inline void Squares(const Picture& picture, Extent (&squares)[kSquares]) {
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int square = SquareOf(picture.At(x, y));
      if (square >= 0) squares[square].Add(x, y);
    }
  }
}

}  // namespace game::test::regions
