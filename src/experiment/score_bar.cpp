#include "experiment/score_bar.h"

#include <algorithm>
#include <cmath>

namespace dualtask {

ScoreBounds ScoreBoundsFor(uint16_t duration) {
  ScoreBounds bounds;
  const uint32_t d = duration;
  bounds.upper = static_cast<uint16_t>(d * 1000 / 1200);
  bounds.lower = static_cast<uint16_t>(d * 1000 / 2300);
  bounds.nominal = static_cast<uint16_t>((uint32_t{bounds.lower} + bounds.upper) >> 1);
  bounds.bar_width = (bounds.upper + 1) / 2;
  return bounds;
}

int32_t NominalScoreSoFarFor(uint16_t nominal, int32_t seconds, uint16_t duration) {
  // A run of 0 seconds asks for its stop at the first completed second and never updates the
  // score; the guard keeps a stray call from dividing by zero.
  if (duration == 0) return 0;
  const int32_t product = static_cast<int32_t>(nominal) * seconds;
  return static_cast<int32_t>(std::floor(static_cast<double>(product) / duration));
}

namespace {

void FillRect(ScoreBitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
              uint32_t colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bitmap.width);
  bottom = std::min(bottom, bitmap.height);
  for (int32_t y = top; y < bottom; ++y) {
    uint32_t* row = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width;
    std::fill(row + left, row + std::max(left, right), colour);
  }
}

// A one-pixel frame just inside (left, top, right, bottom); nothing for an empty rectangle.
void FrameRect(ScoreBitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
               uint32_t colour) {
  if (right <= left || bottom <= top) return;
  FillRect(bitmap, left, top, right, top + 1, colour);
  FillRect(bitmap, left, bottom - 1, right, bottom, colour);
  FillRect(bitmap, left, top, left + 1, bottom, colour);
  FillRect(bitmap, right - 1, top, right, bottom, colour);
}

}  // namespace

void PaintScoreBar(ScoreBitmap& bitmap, uint16_t nominal_score, int32_t nominal_score_so_far,
                   int32_t current_score) {
  const int32_t w = bitmap.width;
  const int32_t h = bitmap.height;
  FillRect(bitmap, 0, 0, w, h, kScoreBlack);
  FrameRect(bitmap, 0, 0, nominal_score / 2, h, kScoreGray);
  if (nominal_score_so_far > 0) FillRect(bitmap, 0, 0, nominal_score_so_far / 2, h, kScoreGray);
  if (current_score > 0) FillRect(bitmap, 0, 5, current_score / 2, h - 5, kScoreWhite);
}

}  // namespace dualtask
