/*
 * Checks that ParseSimulationCommand turns an argument list into settings, an optional sweep and
 * an error text. An empty error means the line was accepted, so the tests of good lines check it
 * before they look at the settings. Bad lines are judged by a fragment of their error, and
 * SweepValues is checked on a parsed sweep and on one built by hand.
 */
#include "simulation/simulation_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dualtask::simulation {
namespace {

// An empty argument list must be accepted and leave each setting at its default. A changed default
// fails here, so it cannot alter plain runs unnoticed.
TEST(SimulationOptionsTest, DefaultsArePilotReady) {
  const SimulationCommand c = ParseSimulationCommand({});
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.settings.home, "simulated");
  EXPECT_EQ(c.settings.user, "SIM");
  EXPECT_EQ(c.settings.seed, 1u);
  EXPECT_EQ(c.settings.sessions, 1);
  EXPECT_EQ(c.settings.duration, 600);
  EXPECT_EQ(c.settings.exercise, 30);
  EXPECT_DOUBLE_EQ(c.settings.participant.tracking.delay_seconds, 0.15);
  EXPECT_DOUBLE_EQ(c.settings.participant.memory.p_correct, 0.95);
  EXPECT_DOUBLE_EQ(c.settings.participant.memory.rt_mu_ms, 500);
  EXPECT_DOUBLE_EQ(c.settings.participant.memory.rt_sigma_ms, 60);
  EXPECT_DOUBLE_EQ(c.settings.participant.memory.rt_tau_ms, 180);
  EXPECT_DOUBLE_EQ(c.settings.participant.memory.miss_rate, 0);
  EXPECT_EQ(c.settings.participant.device, ResponseDevice::Keyboard);
  EXPECT_FALSE(c.sweep.has_value());
}

// Where the test above pins a default, the value given here differs from it, so an option that is
// read but not stored fails. The list mixes both spellings, a value as the next argument and
// --exercise=0, with --scores, which takes none.
TEST(SimulationOptionsTest, EveryOptionReachesItsSetting) {
  const SimulationCommand c = ParseSimulationCommand(
      {"--home",      "/tmp/h", "--user",     "P7",        "--seed",       "18446744073709551615",
       "--sessions",  "3",      "--duration", "90",        "--exercise=0", "--lambda",
       "3.5",         "--gain", "0.8",        "--refresh", "60",           "--scores",
       "--run",       "4",      "--delay",    "0.2",       "--gain-k",     "1.8",
       "--rate-k",    "0.05",   "--noise",    "4",         "--p-correct",  "0.9",
       "--rt-mu",     "450",    "--rt-sigma", "50",        "--rt-tau",     "120",
       "--miss-rate", "0.05",   "--device",   "serial"});
  ASSERT_EQ(c.error, "");
  const SimulationSettings& s = c.settings;
  EXPECT_EQ(s.home, "/tmp/h");
  EXPECT_EQ(s.user, "P7");
  // The largest 64-bit seed, 2^64 - 1, fits neither a signed integer nor a double exactly, so
  // reading it through either would show.
  EXPECT_EQ(s.seed, 18446744073709551615ull);
  EXPECT_EQ(s.sessions, 3);
  EXPECT_EQ(s.duration, 90);
  EXPECT_EQ(s.exercise, 0);
  EXPECT_DOUBLE_EQ(s.lambda, 3.5);
  EXPECT_DOUBLE_EQ(s.gain, 0.8);
  EXPECT_EQ(s.refresh, 60u);
  EXPECT_TRUE(s.scores);
  EXPECT_EQ(s.run, 4);
  EXPECT_DOUBLE_EQ(s.participant.tracking.delay_seconds, 0.2);
  EXPECT_DOUBLE_EQ(s.participant.tracking.gain_k, 1.8);
  EXPECT_DOUBLE_EQ(s.participant.tracking.rate_k, 0.05);
  EXPECT_DOUBLE_EQ(s.participant.tracking.noise_pixels, 4);
  EXPECT_DOUBLE_EQ(s.participant.memory.p_correct, 0.9);
  EXPECT_DOUBLE_EQ(s.participant.memory.rt_mu_ms, 450);
  EXPECT_DOUBLE_EQ(s.participant.memory.rt_sigma_ms, 50);
  EXPECT_DOUBLE_EQ(s.participant.memory.rt_tau_ms, 120);
  EXPECT_DOUBLE_EQ(s.participant.memory.miss_rate, 0.05);
  EXPECT_EQ(s.participant.device, ResponseDevice::Serial);
}

TEST(SimulationOptionsTest, BadLinesAreRefusedWithTheReason) {
  // The nan row matters because comparisons with nan are false: a check for below 0 or above 1
  // alone would let it through. The last row starts at a valid lambda, so the sweep's far end must
  // be checked too.
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"--frobnicate"}, "unknown option"},
      {{"--seed"}, "needs a value"},
      {{"--seed", "-1"}, "--seed"},
      {{"--duration", "0"}, "--duration"},
      {{"--duration", "65536"}, "--duration"},
      {{"--sessions", "2x"}, "not a number"},
      {{"--p-correct", "1.5"}, "--p-correct"},
      {{"--miss-rate", "nan"}, "--miss-rate"},
      {{"--lambda", "100"}, "below 100"},  // 2N at 100 Hz
      {{"--refresh", "5"}, "--refresh"},
      {{"--device", "mouse"}, "--device"},
      {{"--home", ""}, "--home"},
      {{"--sweep", "lambda"}, "NAME=FROM:TO:STEP"},
      {{"--sweep", "noise=1:2:1"}, "lambda, gain or delay"},
      {{"--sweep", "lambda=1:3:0"}, "STEP"},
      {{"--sweep", "lambda=3:1:0.5"}, "TO"},
      {{"--sweep", "lambda=1:x:0.5"}, "not a number"},
      {{"--sweep", "lambda=1:120:1"}, "below 100"},
  };
  for (const auto& c : cases) {
    const SimulationCommand command = ParseSimulationCommand(c.arguments);
    // An accepted line leaves the error empty, in which no reason is found, so it fails here as
    // well.
    EXPECT_NE(command.error.find(c.reason), std::string::npos)
        << c.arguments[0] << ": \"" << command.error << "\"";
  }
}

// From 1 to 2 by 0.1 are ten steps and eleven values. Adding 0.1 ten times in doubles ends
// slightly above 2, so a loop that accumulates and stops past the end would lose the last value.
TEST(SimulationOptionsTest, SweepValuesIncludeTheEndWithoutDrift) {
  const SimulationCommand c = ParseSimulationCommand({"--sweep", "lambda=1:2:0.1"});
  ASSERT_EQ(c.error, "");
  ASSERT_TRUE(c.sweep.has_value());
  const std::vector<double> values = SweepValues(*c.sweep);
  ASSERT_EQ(values.size(), 11u);
  EXPECT_DOUBLE_EQ(values[3], 1.3);
  EXPECT_DOUBLE_EQ(values.back(), 2.0);
  // Equal ends give one value, not an empty sweep.
  EXPECT_EQ(SweepValues({"gain", 2, 2, 1}), std::vector<double>{2});
}

}  // namespace
}  // namespace dualtask::simulation
