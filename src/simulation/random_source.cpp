/*
 * Produces repeatable random draws from a seed. SplitMix spreads the seed over the generator's
 * state, NextBits advances that state, and the distributions are built on Uniform, so the order of
 * calls decides what each one gets.
 */
#include "simulation/random_source.h"

#include <cmath>

namespace dualtask::simulation {
namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) {
  // k must be 1 to 63, since shifting by 64 is undefined.
  return (x << k) | (x >> (64 - k));
}

}  // namespace

RandomSource::RandomSource(uint64_t seed) {
  uint64_t x = seed;
  // Successive SplitMix outputs differ, so the state cannot be all zero, where the generator would
  // stay stuck.
  for (uint64_t& s : state_) s = SplitMix(x);
}

// xoshiro256**: fast, small, and good enough for every statistical use here.
uint64_t RandomSource::NextBits() {
  const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

double RandomSource::Uniform() {
  // The top 53 bits fill a double's precision exactly, giving 0 up to 1 - 2^-53.
  return static_cast<double>(NextBits() >> 11) * 0x1.0p-53;
}

double RandomSource::UniformOpen() {
  // Moves the range to above 0 and up to 1, which keeps the logarithm in Exponential finite.
  return 1.0 - Uniform();
}

bool RandomSource::Chance(double probability) {
  return Uniform() < probability;
}

double RandomSource::Normal() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_normal_;
  }
  double u = 0;
  double v = 0;
  double s = 0;
  do {
    u = 2 * Uniform() - 1;
    v = 2 * Uniform() - 1;
    // Points outside the unit circle would spoil the distribution, and s = 0 would break the
    // logarithm and the division.
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double factor = std::sqrt(-2 * std::log(s) / s);
  spare_normal_ = v * factor;
  has_spare_ = true;
  return u * factor;
}

double RandomSource::Exponential(double mean) {
  return -mean * std::log(UniformOpen());
}

double RandomSource::ExGaussian(double mu, double sigma, double tau) {
  const double body = Normal(mu, sigma);
  return tau > 0 ? body + Exponential(tau) : body;
}

uint64_t StreamSeed(uint64_t seed, uint64_t stream) {
  // The odd multiplier keeps streams distinct: under one seed, two stream numbers never give the
  // same result.
  uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
  SplitMix(x);
  return SplitMix(x);
}

}  // namespace dualtask::simulation
