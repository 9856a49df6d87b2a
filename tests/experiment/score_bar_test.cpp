/*
 * Checks the arithmetic that turns a run's length into score bounds, and the pixels painted from
 * such scores. The bounds tests compare plain numbers. The painting tests fill a 16-row bitmap
 * with a marker color, paint it and read rows back as text, so a wrong pixel shows in the failure
 * message.
 */
#include "experiment/score_bar.h"

#include <gtest/gtest.h>

#include "experiment/session.h"

namespace dualtask {
namespace {

TEST(ScoreBoundsTest, BoundsFollowTheRunDuration) {
  // The expected values fit upper = 5/6 and lower = 10/23 of the duration, each rounded down, and
  // nominal as half their sum. For 65535 that sum is 83105, more than 16 bits hold, so it has to
  // be formed in a wider type to give 41552.
  const struct {
    uint16_t duration;
    uint16_t upper, lower, nominal;
    int32_t width;
  } cases[] = {{600, 500, 260, 380, 250},
               {30, 25, 13, 19, 13},
               {0, 0, 0, 0, 0},
               {65535, 54612, 28493, 41552, 27306}};
  for (const auto& c : cases) {
    const ScoreBounds b = ScoreBoundsFor(c.duration);
    EXPECT_EQ(b.upper, c.upper) << c.duration;
    EXPECT_EQ(b.lower, c.lower) << c.duration;
    EXPECT_EQ(b.nominal, c.nominal) << c.duration;
    EXPECT_EQ(b.bar_width, c.width) << c.duration;
  }
}

TEST(ScoreBoundsTest, NominalScoreIsProratedAndFloored) {
  EXPECT_EQ(NominalScoreSoFarFor(380, 300, 600), 190);
  EXPECT_EQ(NominalScoreSoFarFor(380, 1, 600), 0);
  EXPECT_EQ(NominalScoreSoFarFor(380, 599, 600), 379);
  EXPECT_EQ(NominalScoreSoFarFor(19, 29, 30), 18);
  // A run of no length gives 0 instead of a division by zero.
  EXPECT_EQ(NominalScoreSoFarFor(0, 5, 0), 0);
}

// Reads the bar back as one character per pixel: '.' black, 'g' gray, 'W' white.
std::string Row(const ScoreBitmap& bitmap, int32_t y) {
  std::string row;
  for (int32_t x = 0; x < bitmap.width; ++x) {
    const uint32_t p = bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + x];
    row += p == kScoreBlack ? '.' : p == kScoreGray ? 'g' : p == kScoreWhite ? 'W' : '?';
  }
  return row;
}

// The fill is none of the three bar colors, so Row shows '?' wherever the painter leaves a pixel
// alone.
ScoreBitmap Blank(int32_t width) {
  return ScoreBitmap{width, 16,
                     std::vector<uint32_t>(static_cast<std::size_t>(width) * 16, 0x123456)};
}

TEST(ScoreBarTest, FrameOfTheNominalTargetOnBlack) {
  ScoreBitmap bar = Blank(13);  // a 30-second run: nominal 19, frame 9 pixels wide
  PaintScoreBar(bar, 19, 0, 0);
  EXPECT_EQ(Row(bar, 0), "ggggggggg....");
  for (int32_t y = 1; y < 15; ++y) EXPECT_EQ(Row(bar, y), "g.......g....") << y;
  EXPECT_EQ(Row(bar, 15), "ggggggggg....");
}

TEST(ScoreBarTest, GrayFillForTheNominalScoreDueAndAThinWhiteBarForTheScore) {
  ScoreBitmap bar = Blank(13);
  PaintScoreBar(bar, 19, 10, 7);  // frame 9 pixels, gray fill 5, white 3 on rows 5 to 10
  EXPECT_EQ(Row(bar, 0), "ggggggggg....");
  for (int32_t y = 1; y < 15; ++y) {
    const bool white_row = y >= 5 && y <= 10;
    EXPECT_EQ(Row(bar, y), white_row ? "WWWgg...g...." : "ggggg...g....") << y;
  }
  EXPECT_EQ(Row(bar, 15), "ggggggggg....");
}

TEST(ScoreBarTest, ScoresOfZeroOrBelowShowNoWhiteAndLongOnesAreCutOff) {
  ScoreBitmap bar = Blank(13);
  PaintScoreBar(bar, 19, 0, -12);
  EXPECT_EQ(Row(bar, 7), "g.......g....");
  PaintScoreBar(bar, 19, 0, 1);  // one point is less than a pixel
  EXPECT_EQ(Row(bar, 7), "g.......g....");
  // Half of 40 and of 200 is 20 and 100 pixels, both cut at the bitmap's 13; the gray also runs
  // past the 9-pixel frame.
  PaintScoreBar(bar, 19, 40, 200);
  EXPECT_EQ(Row(bar, 4), "ggggggggggggg");
  EXPECT_EQ(Row(bar, 5), "WWWWWWWWWWWWW");
}

TEST(ScoreBarTest, FullRunBarAfterHalfItsTime) {
  ScoreBitmap bar = Blank(250);
  PaintScoreBar(bar, 380, 190, 2);  // D = 600 after 300 s; score 2 is one pixel of white
  EXPECT_EQ(Row(bar, 0), std::string(190, 'g') + std::string(60, '.'));
  EXPECT_EQ(Row(bar, 8),
            "W" + std::string(94, 'g') + std::string(94, '.') + "g" + std::string(60, '.'));
}

}  // namespace
}  // namespace dualtask
