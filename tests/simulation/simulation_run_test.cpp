/*
 * Runs complete simulated sessions into temporary home folders and judges them by their written
 * files and returned measures. The first tests cover repeatability, file naming, the response
 * devices and missed answers. The model tests then compare behaviour with theory: the lambda at
 * which tracking errors become frequent against the loop's stability limit, and reaction times and
 * accuracy read from the tables against the participant's settings. Settings are filled in
 * completely before a run, and each temporary home must outlive the reading of its files.
 */
#include "simulation/simulation_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/loop_stability.h"
#include "simulation/sweep_note.h"

namespace dualtask::simulation {
namespace {

namespace fs = std::filesystem;

// Owns a randomly named path below the temporary folder and removes whatever was written there
// when the test ends, also after a failed assertion. The constructor only chooses the name; it
// does not create the folder.
class TempHome {
 public:
  TempHome() {
    std::random_device entropy;
    path_ = fs::temp_directory_path() / ("dualtask-sim-test-" + std::to_string(entropy()));
  }
  ~TempHome() {
    // Taking an error code keeps remove_all from reporting a failure by an exception, which would
    // end the program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Reads in binary so that line ends stay as written and comparisons are byte for byte. A file that
// cannot be opened gives an empty string, so equality alone does not prove that two files exist.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty fields in the middle are kept, which keeps column numbers right, but an empty last field
// is dropped: "a\t\tb" gives three fields and "a\t" gives one. Callers therefore check the size
// before indexing.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

SimulationSettings Short(const std::string& home) {
  SimulationSettings s;
  s.home = home;
  s.duration = 60;
  s.exercise = 10;
  return s;
}

// Every file of a session, relative to the home folder.
const char* const kSessionFiles[] = {"SIM/Events/SIMEvents.txt", "SIM/SIMTrack.txt",
                                     "SIM/SIMMem.txt", "SIM/Logs/SIMMemCheck.txt",
                                     "SIM/Logs/SIMDualTaskLog.txt"};

TEST(SimulationRunTest, SameSeedWritesByteIdenticalFilesAndSaysItIsSimulated) {
  TempHome first, second, other;
  SimulationSettings a = Short(first.str());
  SimulationSettings b = Short(second.str());
  SimulationSettings c = Short(other.str());
  c.seed = 2;
  // The first two settings differ only in their home folder, the third also in its seed.
  for (const auto* s : {&a, &b, &c}) {
    const std::vector<SessionOutcome> outcomes = RunSimulatedSeries(*s);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].finished);
  }
  // Guards the comparison below, where two missing files would read as equal.
  for (const char* file : kSessionFiles) EXPECT_FALSE(ReadFile(first / file).empty()) << file;
  // Every file, the behavioural dataset's included, byte for byte.
  std::vector<std::string> files;
  // Paths are taken relative to each home, since the homes themselves differ.
  for (const auto& entry : fs::recursive_directory_iterator(first.str())) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), first.str()).string());
  }
  std::vector<std::string> second_files;
  for (const auto& entry : fs::recursive_directory_iterator(second.str())) {
    if (entry.is_regular_file()) {
      second_files.push_back(fs::relative(entry.path(), second.str()).string());
    }
  }
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::sort(files.begin(), files.end());
  std::sort(second_files.begin(), second_files.end());
  EXPECT_EQ(files, second_files);
  // More files than the five listed must exist, or the dataset would have been left out of the
  // comparison.
  EXPECT_GT(files.size(), std::size(kSessionFiles));
  for (const std::string& file : files) {
    EXPECT_EQ(ReadFile(first / file), ReadFile(second / file)) << file;
  }
  EXPECT_NE(ReadFile(first / "SIM/SIMMem.txt"), ReadFile(other / "SIM/SIMMem.txt"));

  const std::string sidecar =
      ReadFile(first / "bids/sub-SIM/beh/sub-SIM_task-dualtask_run-1_beh.json");
  EXPECT_NE(sidecar.find("\"Simulated\": true"), std::string::npos) << sidecar;

  const std::string log = ReadFile(first / "SIM/Logs/SIMDualTaskLog.txt");
  EXPECT_NE(log.find("Simulated participant"), std::string::npos) << log;
  // The wall clock is virtual: the real run starts after the 10-second exercise on the fixed date.
  EXPECT_NE(log.find("Dual task session started at 2024-01-01, 9:00:1"), std::string::npos) << log;
}

TEST(SimulationRunTest, SeriesNamesSessionsAndTheirFilesLikeAStudy) {
  TempHome home;
  SimulationSettings s = Short(home.str());
  // Two sessions turn the user SIM into SIM01 and SIM02; run 3 puts "T3" into the file names and
  // the scores add "DL".
  s.sessions = 2;
  s.run = 3;
  s.scores = true;
  const std::vector<SessionOutcome> outcomes = RunSimulatedSeries(s);
  ASSERT_EQ(outcomes.size(), 2u);
  for (const char* user : {"SIM01", "SIM02"}) {
    const std::string u = user;
    for (const std::string& file :
         {u + "/Events/" + u + "T3EventsDL.txt", u + "/" + u + "T3TrackDL.txt",
          u + "/" + u + "T3MemDL.txt", u + "/Logs/" + u + "T3MemCheckDL.txt",
          u + "/Logs/" + u + "DualTaskLog.txt"}) {
      EXPECT_TRUE(fs::exists(home / file)) << file;
    }
  }
  // The second participant comes later on the same virtual day, and is a different person.
  const std::string log1 = ReadFile(home / "SIM01/Logs/SIM01DualTaskLog.txt");
  const std::string log2 = ReadFile(home / "SIM02/Logs/SIM02DualTaskLog.txt");
  EXPECT_NE(log1.find("started at 2024-01-01, 9:00:"), std::string::npos) << log1;
  // Together with the next check this places the second start between 9:01 and 9:09: "9:0" admits
  // the first ten minutes and the next line rules out minute zero. The first session alone takes
  // 10 + 60 seconds.
  EXPECT_NE(log2.find("started at 2024-01-01, 9:0"), std::string::npos) << log2;
  EXPECT_EQ(log2.find("started at 2024-01-01, 9:00:"), std::string::npos) << log2;
  EXPECT_NE(ReadFile(home / "SIM01/SIM01T3MemDL.txt"), ReadFile(home / "SIM02/SIM02T3MemDL.txt"));
}

TEST(SimulationRunTest, EveryResponseDeviceCarriesTheAnswers) {
  for (const ResponseDevice device :
       {ResponseDevice::Keyboard, ResponseDevice::Joystick, ResponseDevice::Serial}) {
    SCOPED_TRACE(ResponseDeviceName(device));
    TempHome home;
    SimulationSettings s = Short(home.str());
    s.participant.device = device;
    const SessionOutcome o = RunSimulatedSeries(s).at(0);
    ASSERT_TRUE(o.finished);
    EXPECT_GT(o.measures.trials, 20);
    // The default miss rate is 0, so no trial may go without an answer, whichever device carries
    // it.
    EXPECT_EQ(o.measures.answered, o.measures.trials);
    EXPECT_GT(o.measures.proportion_correct, 0.8);
    EXPECT_NE(ReadFile(home / "SIM/Logs/SIMDualTaskLog.txt")
                  .find(std::string("answers by ") + ResponseDeviceName(device)),
              std::string::npos);
    // A serial box's press is two line changes: the release is recorded and does not count.
    int valid = 0;
    int invalid = 0;
    std::istringstream events(ReadFile(home / "SIM/Events/SIMEvents.txt"));
    for (std::string line; std::getline(events, line);) {
      const std::vector<std::string> f = Split(line, '\t');
      // The size is tested first so that the indexes are valid. The search is a prefix test, so
      // "INVALID" is not taken for "VALID", and the conditional picks which of the two counters is
      // raised.
      if (f.size() >= 5 && f[2] == "K") (f[4].rfind("VALID", 0) == 0 ? valid : invalid) += 1;
    }
    EXPECT_EQ(valid, o.measures.answered);
    if (device == ResponseDevice::Serial) {
      // One release goes with each press, so the two counts must match.
      EXPECT_EQ(invalid, valid);
    } else {
      EXPECT_EQ(invalid, 0);
    }
  }
}

TEST(SimulationRunTest, NoAnswersWhenEveryProbeIsMissed) {
  TempHome home;
  SimulationSettings s = Short(home.str());
  s.participant.memory.miss_rate = 1;
  const SessionOutcome o = RunSimulatedSeries(s).at(0);
  EXPECT_GT(o.measures.trials, 20);
  EXPECT_EQ(o.measures.answered, 0);
  EXPECT_NE(ReadFile(home / "SIM/SIMMem.txt").find("MISS2"), std::string::npos);
}

// The tracking model against its theory: errors stay rare at λ 2, and the sweep's knee (where the
// error rate passes 2 a minute) lies within 15 % of the λ at which the delayed proportional loop
// stops being stable.
TEST(SimulationModelTest, TrackingKneeLiesNearTheLoopsInstability) {
  SimulationSettings s;
  s.duration = 120;
  s.exercise = 0;
  s.sessions = 2;
  // From 2.0 to 6.5 in steps of 0.25 makes 18 steps and, with both ends, 19 rows.
  Sweep sweep{"lambda", 2.0, 6.5, 0.25};
  const std::vector<SweepRow> rows = RunSweep(s, sweep, nullptr);
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_LT(rows.front().mean.errors_per_minute, 0.5);

  // The limit is computed from the same settings that the sweep starts from, so a changed default
  // moves both sides of the comparison.
  const double theory = InstabilityLambda(LoopOf(s));
  const std::optional<double> knee = SweepKnee(rows, kKneeErrorsPerMinute);
  ASSERT_TRUE(knee.has_value());
  // For a limit of 4.7 the band runs from about 4.0 to 5.4.
  EXPECT_NEAR(*knee, theory, 0.15 * theory) << "theory " << theory;
  RecordProperty("knee", std::to_string(*knee));
  RecordProperty("theory", std::to_string(theory));
  // Steep: one unit of λ past the knee the participant is overwhelmed.
  for (const SweepRow& row : rows) {
    // A knee of up to 5.5 leaves at least the last row, at 6.5, to be checked.
    if (row.value >= *knee + 1.0) {
      EXPECT_GT(row.mean.errors_per_minute, 10) << row.value;
    }
  }
}

// Over twenty sessions the reaction times and the accuracy read back from the written memory
// search tables lie within the 95 % intervals around the participant's settings.
TEST(SimulationModelTest, MemorySearchSettingsAreRecoveredFromTheFiles) {
  TempHome home;
  SimulationSettings s;
  s.home = home.str();
  s.sessions = 20;
  s.exercise = 0;
  s.duration = 600;
  const MemoryResponderSettings& m = s.participant.memory;
  // At 2.3 s a trial, 600 s give about 260 trials, so twenty sessions give about 5200, well above
  // the 4000 times demanded below.
  ASSERT_EQ(RunSimulatedSeries(s).size(), 20u);

  double rt_sum = 0;
  int rts = 0;
  int answered = 0;
  int right = 0;
  for (int i = 0; i < s.sessions; ++i) {
    const std::string user = SessionUserId(s, i);
    std::istringstream table(ReadFile(home / (user + "/" + user + "Mem.txt")));
    bool in_table = false;
    for (std::string line; std::getline(table, line);) {
      // The file is read as bytes and split at the line feed, so a carriage return would otherwise
      // stay on the last field.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines before the column header are skipped, as they do not belong to the trials.
      if (line.rfind("Trial\t", 0) == 0) {
        in_table = true;
        continue;
      }
      if (!in_table || line.empty()) continue;
      const std::vector<std::string> f = Split(line, '\t');
      ASSERT_GT(f.size(), 5u) << line;
      // A trial without an answer has neither a reaction time nor a right or wrong, so it is left
      // out before anything is counted.
      if (f[5] == "MISS2") continue;
      ++answered;
      right += f[5] == "HIT" || f[5] == "CR";
      // The first trial's onset is the run's start, which the table leaves without a time.
      if (f[4] != "?") {
        rt_sum += std::stod(f[4]);
        ++rts;
      }
    }
  }
  ASSERT_GT(rts, 4000);
  const double mean_rt = rt_sum / rts;
  const double rt_mean = m.rt_mu_ms + m.rt_tau_ms;
  const double rt_sd = std::sqrt(m.rt_sigma_ms * m.rt_sigma_ms + m.rt_tau_ms * m.rt_tau_ms);
  // The settings give a mean of 500 + 180 = 680 ms and a spread of about 190 ms; with 5000 times
  // the margin is about 5.3 ms. Chance alone would miss such an interval one time in twenty, but
  // the default seed is fixed, so the result does not vary from run to run.
  EXPECT_NEAR(mean_rt, rt_mean, 1.96 * rt_sd / std::sqrt(rts));
  RecordProperty("mean_rt", std::to_string(mean_rt));
  RecordProperty("rts", rts);

  const double correct = static_cast<double>(right) / answered;
  // The margin is that of a proportion: for 0.95 correct over 5000 answers, about 0.006.
  EXPECT_NEAR(correct, m.p_correct, 1.96 * std::sqrt(m.p_correct * (1 - m.p_correct) / answered));
  RecordProperty("correct", std::to_string(correct));
}

}  // namespace
}  // namespace dualtask::simulation
