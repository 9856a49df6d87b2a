/*
 * Checks the parts a simulated participant is built from: the seeded random source, the responder
 * that decides on an answer for each probe, and the tracking hand that reacts to the cursor late.
 * Random behaviour is tested by its averages over many draws, with tolerances wide enough for
 * chance, and fixed seeds make each outcome repeatable. The hand is fed one sighting per refresh
 * period through See and then asked for its offset; with the noise set to zero its answers can be
 * worked out exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "simulation/memory_responder.h"
#include "simulation/random_source.h"
#include "simulation/tracking_operator.h"

namespace dualtask::simulation {
namespace {

TEST(RandomSourceTest, SameSeedSameStreamAndStreamsDiffer) {
  RandomSource a(42);
  RandomSource b(42);
  RandomSource c(43);
  int differing = 0;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.NextBits();
    EXPECT_EQ(x, b.NextBits());
    // The comparison binds tighter than the addition, so this counts differing draws; up to four
    // chance matches in 100 are let through.
    differing += x != c.NextBits();
  }
  EXPECT_GT(differing, 95);
  // The seed must change with either argument, so that neither the streams of one seed nor the
  // same stream of two seeds coincide.
  EXPECT_NE(StreamSeed(1, 0), StreamSeed(1, 1));
  EXPECT_NE(StreamSeed(1, 0), StreamSeed(2, 0));
}

TEST(RandomSourceTest, DistributionsHaveTheirMoments) {
  RandomSource random(7);
  const int n = 200000;
  double sum = 0;
  double square_sum = 0;
  double uniform_sum = 0;
  double uniform_min = 1;
  for (int i = 0; i < n; ++i) {
    const double x = random.ExGaussian(500, 60, 180);
    sum += x;
    square_sum += x * x;
    const double u = random.Uniform();
    uniform_sum += u;
    uniform_min = std::min(uniform_min, u);
  }
  const double mean = sum / n;
  // Takes the variance as the mean of the squares less the square of the mean, which needs no
  // stored samples.
  const double sd = std::sqrt(square_sum / n - mean * mean);
  // Mean μ + τ, standard deviation √(σ² + τ²) ≈ 189.7; the tolerances are about 5 standard errors.
  EXPECT_NEAR(mean, 680, 2.5);
  EXPECT_NEAR(sd, std::sqrt(60.0 * 60 + 180.0 * 180), 2.5);
  EXPECT_NEAR(uniform_sum / n, 0.5, 0.004);
  EXPECT_GE(uniform_min, 0);
}

TEST(MemoryResponderTest, AnswersFollowTruthAccuracyAndMissRate) {
  const struct {
    double p_correct;
    double miss_rate;
  } cases[] = {{1.0, 0.0}, {0.0, 0.0}, {0.8, 0.0}, {0.95, 1.0}, {0.95, 0.3}};
  for (const auto& c : cases) {
    MemoryResponderSettings settings;
    settings.p_correct = c.p_correct;
    settings.miss_rate = c.miss_rate;
    MemoryResponder responder(settings, 3);
    const int n = 20000;
    int answered = 0;
    int right = 0;
    for (int i = 0; i < n; ++i) {
      const bool in_set = i % 3 == 0;
      const PlannedAnswer a = responder.Decide(in_set);
      // An unanswered probe has no yes or no to judge, so it counts neither as answered nor as
      // right.
      if (!a.answers) continue;
      ++answered;
      // Right means yes to a member or no to a non-member.
      right += a.yes == in_set;
      EXPECT_GE(a.seconds, 0);
    }
    // A yes-or-no count has a variance of at most n/4, so five standard deviations are at most
    // 5·√5000, about 354 answers in 20000.
    EXPECT_NEAR(answered, n * (1 - c.miss_rate), 5 * std::sqrt(n * 0.25) + 1) << c.miss_rate;
    // At a miss rate of 1 nothing is answered, and the share would divide by zero.
    if (answered > 0) {
      EXPECT_NEAR(static_cast<double>(right) / answered, c.p_correct, 0.015) << c.p_correct;
    }
  }
}

TEST(TrackingOperatorTest, HandAnswersWhatItSawOneDelayEarlier) {
  TrackingOperatorSettings settings;
  settings.delay_seconds = 0.05;  // 5 refresh periods at 100 Hz
  settings.gain_k = 2;
  settings.noise_pixels = 0;
  TrackingOperator hand(settings, 100, 1);
  ASSERT_EQ(hand.DelayRefreshes(), 5);
  std::vector<std::optional<double>> offsets;
  for (int32_t x = 1; x <= 10; ++x) {
    hand.See(x);
    offsets.push_back(hand.HandOffset());
  }
  // Acting for the next period on the sight of 5 periods before it: four sightings back.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(offsets[i].has_value()) << i;
  for (int i = 4; i < 10; ++i) {
    ASSERT_TRUE(offsets[i].has_value()) << i;
    // The fifth sighting (i = 4, x = 5) acts on the first (x = 1) and gives -2; the tenth acts on
    // x = 6 and gives -12.
    EXPECT_DOUBLE_EQ(*offsets[i], -2.0 * (i - 3)) << i;
  }
  // After forgetting (a restarted cursor) the hand waits a whole delay again.
  hand.Forget();
  for (int i = 0; i < 4; ++i) {
    hand.See(3);
    EXPECT_FALSE(hand.HandOffset().has_value());
  }
  // The fifth sighting since forgetting is the first that has a full delay behind it: -2·3 = -6.
  hand.See(3);
  EXPECT_DOUBLE_EQ(hand.HandOffset().value(), -6);
}

TEST(TrackingOperatorTest, RateTermLeansAgainstTheCursorsSpeed) {
  TrackingOperatorSettings settings;
  settings.delay_seconds = 0.01;  // acts on the latest sight
  settings.gain_k = 1;
  settings.rate_k = 0.1;
  settings.noise_pixels = 0;
  TrackingOperator hand(settings, 100, 1);
  // The speed spans two periods, so three sightings are needed: 14 is compared with 10, not with
  // 12. The hand then gives -14 - 20 = -34.
  hand.See(10);
  hand.See(12);
  hand.See(14);
  // Speed over one update (two periods): 4 pixels in 0.02 s, 200 pixels per second.
  EXPECT_DOUBLE_EQ(hand.HandOffset().value(), -14 - 0.1 * 200);
}

TEST(TrackingOperatorTest, MotorNoiseHasTheSetSpread) {
  TrackingOperatorSettings settings;
  settings.delay_seconds = 0.01;
  settings.gain_k = 1;
  settings.noise_pixels = 3;
  TrackingOperator hand(settings, 100, 9);
  double sum = 0;
  double square_sum = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // A cursor held at zero silences the position term, so what is left is noise alone.
    hand.See(0);
    const double u = hand.HandOffset().value();
    sum += u;
    square_sum += u * u;
  }
  EXPECT_NEAR(sum / n, 0, 0.1);
  // The mean is not subtracted, as the check above has already held it near zero.
  EXPECT_NEAR(std::sqrt(square_sum / n), 3, 0.1);
}

}  // namespace
}  // namespace dualtask::simulation
