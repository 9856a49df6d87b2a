#include "params/value_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "params/memory_store_backend.h"
#include "simulation/simulation_options.h"

namespace dualtask::params {
namespace {

class ValueRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<MemoryStoreBackend>();
    SetStoreBackend(backend_);
    OpenParameterStore("QAV");
  }
  void TearDown() override { SetStoreBackend(nullptr); }

  std::shared_ptr<MemoryStoreBackend> backend_;
};

// A script that writes a duration as text, with a unit or a sign, or a negative DWORD, must learn
// of it before the session, not get a run of another length. The message names the key, the
// value as it was stored and the range.
TEST_F(ValueRangesTest, WordsThatAreNoPlainNumberInRangeAreRefused) {
  const struct {
    const WordKey& key;
    RegValue stored;
    int expected;  // -1: refused
    const char* shown;
    const char* range;
  } cases[] = {
      {keys::kDurationDualTask, RegValue::Sz("30"), 30, "", ""},
      {keys::kDurationDualTask, RegValue::Dword(65535), 65535, "", ""},
      {keys::kDurationDualTask, RegValue::Dword(0), 0, "", ""},
      {keys::kDurationDualTask, RegValue::Sz("abc"), -1, "\"abc\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Sz(" 30"), -1, "\" 30\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Sz("30s"), -1, "\"30s\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Sz("+30"), -1, "\"+30\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Sz(""), -1, "\"\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Sz("65536"), -1, "\"65536\"", "0 to 65535"},
      {keys::kDurationDualTask, RegValue::Dword(static_cast<uint32_t>(-5)), -1, "is -5,",
       "0 to 65535"},
      {keys::kDurationExerciseTask, RegValue::Dword(0), 0, "", ""},
      {keys::kDurationExerciseTask, RegValue::Dword(70000), -1, "is 70000,", "0 to 65535"},
      {keys::kDualTaskDistance, RegValue::Dword(580), 580, "", ""},
      {keys::kDualTaskDistance, RegValue::Dword(0), -1, "is 0,", "20 to 1000"},
      {keys::kDualTaskDistance, RegValue::Dword(65535), -1, "is 65535,", "20 to 1000"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.key.section) + "/" + c.key.name;
    SCOPED_TRACE(label + " " +
                 (c.stored.type == RegType::Sz ? c.stored.sz : std::to_string(c.stored.dword)));
    backend_->SetValue(std::string("QAV\\") + c.key.section, c.key.name, c.stored);
    if (c.expected >= 0) {
      EXPECT_EQ(ReadInRange(c.key), c.expected);
      continue;
    }
    try {
      ReadInRange(c.key);
      ADD_FAILURE() << "accepted";
    } catch (const StoreError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(label), std::string::npos) << text;
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
      EXPECT_NE(text.find(c.range), std::string::npos) << text;
    }
  }
}

// The legacy rule stays: a key that is missing takes its default; a value of the wrong type keeps
// the one wording of the wrong form.
TEST_F(ValueRangesTest, AMissingWordTakesItsDefaultAndABinaryOneIsOfTheWrongForm) {
  ASSERT_TRUE(backend_->DeleteValue("QAV\\DURATION", "DUAL_TASK"));
  EXPECT_EQ(ReadInRange(keys::kDurationDualTask), 600);
  backend_->SetValue("QAV\\DUAL_TASK", "DISTANCE", RegValue::Binary({1, 2}));
  EXPECT_THROW(
      {
        try {
          ReadInRange(keys::kDualTaskDistance);
        } catch (const StoreError& error) {
          EXPECT_STREQ(error.what(), "Invalid data type for 'DISTANCE'");
          throw;
        }
      },
      StoreError);
}

TEST_F(ValueRangesTest, LambdaAndGainOutsideTheirRangesAreNamedWithTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const FloatKey& key;
    double value;
    const char* shown;  // "": in range
  } cases[] = {
      {keys::kDualTaskLambda, 2.5, ""},
      {keys::kDualTaskLambda, 1000, ""},
      {keys::kDualTaskLambda, 1e300, "1e+300"},
      {keys::kDualTaskLambda, -5, "-5"},
      {keys::kDualTaskLambda, 0, "is 0,"},
      {keys::kDualTaskLambda, nan, "nan"},
      {keys::kDualTaskGain, -3, ""},
      {keys::kDualTaskGain, 1e10, "1e+10"},
  };
  for (const auto& c : cases) {
    const std::string problem = RangeProblem(c.key, c.value);
    SCOPED_TRACE(std::string(c.key.name) + " " + NumberText(c.value) + ": " + problem);
    EXPECT_EQ(problem.empty(), std::string(c.shown).empty());
    if (problem.empty()) continue;
    EXPECT_NE(problem.find(std::string(c.key.section) + "/" + c.key.name), std::string::npos);
    EXPECT_NE(problem.find(c.shown), std::string::npos);
    const ValueRange range = RangeOf(c.key);
    EXPECT_NE(problem.find(NumberText(range.low) + " to " + NumberText(range.high)),
              std::string::npos);
  }
}

// dualtask-sim pilots a study with the values the program would run: its options end where the
// program's stored values do.
TEST_F(ValueRangesTest, TheSimulatorTakesTheSameRanges) {
  const struct {
    const char* option;
    std::string inside;
    std::string outside;
  } cases[] = {
      {"--lambda", "2.5", "1000.5"},  // the simulator's own stability limit is lower still
      {"--lambda", "0.000001", "0"}, {"--gain", "-1e9", "-2e9"}, {"--duration", "65535", "65536"},
      {"--duration", "1", "0"},      {"--exercise", "0", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.inside + " / " + c.outside);
    EXPECT_EQ(simulation::ParseSimulationCommand({c.option, c.inside}).error, "");
    EXPECT_NE(simulation::ParseSimulationCommand({c.option, c.outside}).error, "");
  }
}

}  // namespace
}  // namespace dualtask::params
