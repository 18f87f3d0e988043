#pragma once
// The colours of the test picture's eight bars, left to right, as a decoder of the
// program's photos and movies shows them.

#include <algorithm>
#include <array>
#include <cmath>

namespace vizora::testing {

// RGB of bar 0..7 (or its grey level three times), from the bars' (Cb, Y, Cr).
inline std::array<int, 3> TestPictureBar(int bar, bool grey = false) {
  static constexpr int kBars[8][3] = {{128, 16, 128},  {240, 41, 109}, {90, 81, 240},  {202, 106, 222},
                                      {54, 145, 34},   {166, 170, 16}, {16, 211, 146}, {128, 235, 128}};
  const double cb = kBars[bar][0] - 128.0, y = kBars[bar][1], cr = kBars[bar][2] - 128.0;
  if (grey) return {kBars[bar][1], kBars[bar][1], kBars[bar][1]};
  const auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return {clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb)};
}

}  // namespace vizora::testing
