#pragma once

#include <cstdint>

namespace dualtask::simulation {

// The simulated participant's own pseudo-random source. It is written out here rather than taken
// from <random>'s distributions, whose algorithms differ between standard libraries: the same seed
// must give the same session, and the same files, wherever the program is built.
class RandomSource {
 public:
  explicit RandomSource(uint64_t seed);

  uint64_t NextBits();
  // Uniform in [0, 1), 53 random bits.
  double Uniform();
  // Uniform in (0, 1]: safe to take the logarithm of.
  double UniformOpen();
  bool Chance(double probability);
  // Standard normal (polar method).
  double Normal();
  double Normal(double mean, double sd) { return mean + sd * Normal(); }
  double Exponential(double mean);
  // The sum of a normal (mu, sigma) and an exponential of mean tau: the usual shape of reaction
  // times, a normal body with a long right tail.
  double ExGaussian(double mu, double sigma, double tau);

 private:
  uint64_t state_[4];
  double spare_normal_ = 0;
  bool has_spare_ = false;
};

// Derives the seed of one stream (a session, a part of the participant) from the user's seed, so
// that streams never overlap and adding one does not shift the others.
uint64_t StreamSeed(uint64_t seed, uint64_t stream);

}  // namespace dualtask::simulation
