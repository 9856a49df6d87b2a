// A simulated session's timer jumps from one due event to the next; it must write the files the
// session writes when the timer reads the beam as a polling thread does, to the byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "simulation/simulation_run.h"

namespace dualtask::simulation {
namespace {

namespace fs = std::filesystem;

// Every file below `folder`, by its path inside it.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files[fs::relative(entry.path(), folder).string()] = text.str();
  }
  return files;
}

TEST(PollingPathsTest, TheJumpWritesTheEmulatedPollingsFiles) {
  const fs::path root = fs::temp_directory_path() /
                        ("dualtask-polling-paths-" + std::to_string(std::random_device()()));
  struct Case {
    const char* what;
    uint32_t refresh;
    ResponseDevice device;
    bool movements;
    double lambda;
  };
  // Past the loss of control too, so that errors, restarts and their draws are in the files.
  const Case cases[] = {
      {"keyboard at 100 Hz", 100, ResponseDevice::Keyboard, false, 2.5},
      {"joystick at 60 Hz, every movement", 60, ResponseDevice::Joystick, true, 5.5},
      {"serial box at 144 Hz", 144, ResponseDevice::Serial, false, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> trees[2];
    for (const bool emulate : {true, false}) {
      SimulationSettings s;
      s.home = (root / (emulate ? "emulated" : "jump")).string();
      s.sessions = 2;
      s.duration = 40;
      s.exercise = 5;
      s.refresh = c.refresh;
      s.lambda = c.lambda;
      s.movements = c.movements;
      s.participant.device = c.device;
      s.emulate_polling = emulate;
      for (const SessionOutcome& o : RunSimulatedSeries(s)) ASSERT_TRUE(o.finished) << o.user_id;
      trees[emulate ? 0 : 1] = Tree(s.home);
      fs::remove_all(s.home);
    }
    ASSERT_GT(trees[0].size(), 8u);
    ASSERT_EQ(trees[1].size(), trees[0].size());
    for (const auto& [path, text] : trees[0]) {
      const auto jumped = trees[1].find(path);
      ASSERT_NE(jumped, trees[1].end()) << path;
      EXPECT_TRUE(jumped->second == text) << path << " differs";
    }
  }
  fs::remove_all(root);
}

// A sweep's throwaway sessions on the jump write nothing and take over the event list of the
// session before; measured, they must be the sessions the emulated polling plays with every file
// written and a fresh list each, also after a session that filled more of the list than they do.
TEST(PollingPathsTest, ThrowawaySessionsMeasureAsSessionsWithTheirFiles) {
  struct Case {
    const char* what;
    double lambda;
    int exercise;
    double duration;
  };
  const Case cases[] = {
      {"a long session past the loss of control", 6.0, 5, 60},
      {"then a short stable one in the longer one's list", 2.5, 0, 20},
      {"then one that loses control late", 4.75, 5, 40},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].what);
    SessionOutcome outcomes[2];
    for (const bool emulate : {true, false}) {
      SimulationSettings s;
      s.lambda = cases[i].lambda;
      s.exercise = cases[i].exercise;
      s.duration = cases[i].duration;
      s.emulate_polling = emulate;
      outcomes[emulate ? 0 : 1] = RunSimulatedSession(s, i, false, SeriesWallClockStart(), nullptr);
    }
    const SessionMeasures& e = outcomes[0].measures;
    const SessionMeasures& j = outcomes[1].measures;
    ASSERT_TRUE(outcomes[0].finished && outcomes[1].finished);
    EXPECT_GT(e.trials, 0);
    EXPECT_EQ(j.run_seconds, e.run_seconds);
    EXPECT_EQ(j.errors_per_minute, e.errors_per_minute);
    EXPECT_EQ(j.aae, e.aae);
    EXPECT_EQ(j.rms, e.rms);
    EXPECT_EQ(j.trials, e.trials);
    EXPECT_EQ(j.answered, e.answered);
    EXPECT_EQ(j.mean_rt_ms, e.mean_rt_ms);
    EXPECT_EQ(j.score, e.score);
    EXPECT_EQ(outcomes[1].messages, outcomes[0].messages);
  }
}

}  // namespace
}  // namespace dualtask::simulation
