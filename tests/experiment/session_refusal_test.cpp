#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "experiment/headless_session.h"
#include "params/parameter_store.h"
#include "recording/result_files.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;

// Settings that would spoil a run are refused before the participant sees anything: one message
// that says why, no run, no files, and a starting script sees the session over.
TEST(SessionRefusalTest, SettingsThatWouldSpoilTheRunEndTheSessionBeforeItStarts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::string user_id;
    double lambda;
    double gain;
    const char* reason;
  } cases[] = {
      {"id longer than a folder name", std::string(300, 'u'), 2.5, 1, "too long for a folder name"},
      {"id too long for its file names", std::string(250, 'u'), 2.5, 1,
       "too long for the result file names"},
      {"lambda NaN", "07", nan, 1, "DUAL_TASK/LAMBDA is nan"},
      {"lambda infinite", "07", inf, 1, "DUAL_TASK/LAMBDA is inf"},
      {"gain minus infinity", "07", 2.5, -inf, "DUAL_TASK/GAIN is -inf"},
  };
  for (const bool scripted : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scripted ? ", scripted" : ", operator"));
      HeadlessSettings settings;
      settings.exercise_duration = 0;
      settings.dual_task_duration = 5;
      settings.scripted_start = scripted;
      settings.user_id = c.user_id;
      settings.lambda = c.lambda;
      settings.gain = c.gain;
      HeadlessSession session(settings);
      session.Start();
      const HeadlessHost& host = session.host();
      // An id is refused before the participant sees anything; a value at the run's start.
      EXPECT_EQ(host.task_information.empty(), c.user_id != "07");
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].caption, "Dual task error");
      EXPECT_NE(host.messages[0].text.find(c.reason), std::string::npos) << host.messages[0].text;
      EXPECT_EQ(host.terminated, 1);
      EXPECT_FALSE(session.experiment().timer().Enabled());
      EXPECT_FALSE(session.experiment().status().input_enabled);
      if (scripted) {
        EXPECT_FALSE(params::Read(keys::kRunningDualTask));
      }
      EXPECT_TRUE(fs::is_empty(session.program_folder()));
    }
  }
}

// The exercise run has passed when the value turns bad: the real run refuses at its start.
TEST(SessionRefusalTest, ANonFiniteValueStoredDuringTheSessionStopsTheNextRun) {
  HeadlessSettings settings;
  settings.exercise_duration = 2;
  settings.dual_task_duration = 5;
  settings.scripted_start = true;
  HeadlessSession session(settings);
  session.Start();
  params::Write(keys::kDualTaskGain, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(session.RunToEnd(100'000) || session.host().terminated == 1);
  ASSERT_EQ(session.host().messages.size(), 1u);
  EXPECT_NE(session.host().messages[0].text.find("DUAL_TASK/GAIN is nan"), std::string::npos);
  // The real run got as far as reading the value, and no further.
  EXPECT_EQ(session.RunsStarted(), 2);
  EXPECT_FALSE(session.experiment().timer().Enabled());
}

TEST(ResultNameProblemTest, IdsThatFitTheFileSystemsNamesAndThoseThatDoNot) {
  const std::string folder = fs::temp_directory_path().string() + "/";
  const struct {
    std::size_t id_length;
    const char* run_tag;
    bool training;
    const char* score_tag;
    bool fits;
  } cases[] = {
      {0, "", false, "", true},       {2, "T3", true, "DL", true},
      {240, "", false, "", true},     // "DualTaskLog.txt" after it: 255 characters
      {241, "", false, "", false},    // and one more: 256
      {236, "T3", true, "DL", true},  // "T3Trn" and "MemCheckDL.txt" after it: 255
      {237, "T3", true, "DL", false}, {250, "", false, "", false},
      {255, "", false, "", false},    {300, "", false, "", false},
  };
  for (const auto& c : cases) {
    const std::string id(c.id_length, '7');
    const std::string problem = ResultNameProblem(folder, id, c.run_tag, c.training, c.score_tag);
    EXPECT_EQ(problem.empty(), c.fits) << c.id_length << " " << c.run_tag << " " << problem;
    if (!problem.empty()) {
      EXPECT_NE(problem.find("(" + std::to_string(c.id_length) + " characters)"),
                std::string::npos);
      EXPECT_NE(problem.find("Choose a shorter user id."), std::string::npos);
    }
  }
  // A deep program folder runs out of path before any single name is too long.
  std::string deep = "/";
  while (deep.size() < 4000) deep += std::string(200, 'd') + "/";
  EXPECT_NE(ResultNameProblem(deep, std::string(100, 'u'), "", false, ""), "");
}

}  // namespace
}  // namespace dualtask
