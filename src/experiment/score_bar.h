#pragma once

#include <cstdint>
#include <vector>

namespace dualtask {

// The score bar's off-screen picture: width × height pixels, 0xRRGGBB each, row by row.
struct ScoreBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// The score constants of a run of `duration` seconds: one point per 1.2 s at most, one per 2.3 s
// at least, the nominal score halfway.
struct ScoreBounds {
  uint16_t upper = 0;
  uint16_t lower = 0;
  uint16_t nominal = 0;
  int32_t bar_width = 0;  // one pixel per two points of the upper bound
};
ScoreBounds ScoreBoundsFor(uint16_t duration);

// The nominal score due after `seconds` of a run of `duration` seconds; 0 for a run of 0 seconds.
int32_t NominalScoreSoFarFor(uint16_t nominal, int32_t seconds, uint16_t duration);

constexpr uint32_t kScoreBlack = 0x000000;
constexpr uint32_t kScoreGray = 0x808080;
constexpr uint32_t kScoreWhite = 0xFFFFFF;

// Paints the bar into the bitmap, which keeps its size: black ground, a gray frame for the nominal
// target, a gray fill for the nominal score due so far and a thinner white bar for the score. One
// pixel stands for two points; whatever lies beyond the bitmap is cut off.
void PaintScoreBar(ScoreBitmap& bitmap, uint16_t nominal_score, int32_t nominal_score_so_far,
                   int32_t current_score);

}  // namespace dualtask
