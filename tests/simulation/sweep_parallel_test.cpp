// A sweep played on several worker processes, or in parts on several machines and joined, must
// give the table a single serial run gives, to the byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulation/session_workers.h"
#include "simulation/simulation_options.h"
#include "simulation/simulation_run.h"
#include "simulation/sweep_shards.h"

namespace dualtask::simulation {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::random_device entropy;
    path_ = fs::temp_directory_path() / ("dualtask-sweep-test-" + std::to_string(entropy()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Short sessions over a range that crosses the loss of control, so that the values differ.
const std::vector<std::string> kSweepArguments = {
    "--sweep", "lambda=4:5.5:0.5", "--sessions", "3", "--duration", "8", "--exercise", "0"};

SimulationCommand Parse(std::vector<std::string> arguments) {
  SimulationCommand command = ParseSimulationCommand(arguments);
  EXPECT_EQ(command.error, "");
  return command;
}

std::string Table(const SimulationCommand& command, int jobs) {
  std::ostringstream out;
  RunSweep(command.settings, *command.sweep, &out, jobs);
  return out.str();
}

TEST(SweepParallelTest, AnyNumberOfJobsGivesTheSerialTable) {
  const SimulationCommand command = Parse(kSweepArguments);
  const std::string serial = Table(command, 1);
  EXPECT_EQ(std::count(serial.begin(), serial.end(), '\n'), 5) << serial;
  // More jobs than sessions, and a number that does not divide them.
  for (const int jobs : {5, 64}) EXPECT_EQ(Table(command, jobs), serial) << jobs << " jobs";
}

TEST(SweepParallelTest, ThreePartsJoinIntoTheUnshardedTable) {
  TempFolder folder;
  const SimulationCommand whole = Parse(kSweepArguments);
  std::vector<std::string> parts;
  // Joined in another order than played: the order of the files must not matter.
  for (const int k : {3, 1, 2}) {
    std::vector<std::string> arguments = kSweepArguments;
    arguments.insert(arguments.end(), {"--shard", std::to_string(k) + "/3", "--jobs", "2", "--part",
                                       folder / ("part" + std::to_string(k))});
    const SimulationCommand part = Parse(arguments);
    ASSERT_TRUE(part.shard);
    EXPECT_EQ(part.sweep_arguments, kSweepArguments);
    RunSweepShard(part.settings, *part.sweep, *part.shard, part.jobs, part.sweep_arguments,
                  part.part_path);
    parts.push_back(part.part_path);
  }
  std::ostringstream merged;
  std::ostringstream note;
  ASSERT_EQ(MergeSweepPartsCommand(parts, merged, note), 0) << note.str();
  EXPECT_EQ(merged.str(), Table(whole, 1));
  EXPECT_NE(note.str().find("stops being stable at lambda"), std::string::npos) << note.str();
}

// Writes a part of a tiny sweep (one value, four sessions) by hand.
std::string PartText(int k, int n, const std::vector<int>& sessions, int total = 4,
                     const std::string& lambda = "2:2:1", bool complete = true) {
  std::string text = "dualtask-sim sweep part " + std::to_string(k) + "/" + std::to_string(n) +
                     "\nargument --sweep\nargument lambda=" + lambda + "\nsessions " +
                     std::to_string(total) + "\n";
  for (const int t : sessions) {
    text += "session " + std::to_string(t) + " 0x1p+5 0x0p+0 0x1p-1 0x1p-1 10 9 0x1p-1 0x1p-1 " +
            "0x1.5p+9 7 8\n";
  }
  if (complete) text += "end of part\n";
  return text;
}

TEST(SweepParallelTest, JoiningRefusesPartsThatDoNotMakeOneWholeSweep) {
  const struct {
    const char* what;
    std::vector<std::string> parts;
    const char* message;
  } cases[] = {
      {"a missing part", {PartText(1, 2, {0, 1})}, "sessions 3 to 4 of 4 are in none"},
      {"a part given twice", {PartText(1, 2, {0, 1}), PartText(1, 2, {0, 1})}, "session 1 is in"},
      {"another sweep",
       {PartText(1, 2, {0, 1}), PartText(2, 2, {2, 3}, 4, "3:3:1")},
       "belongs to another sweep"},
      {"another session count",
       {PartText(1, 2, {0, 1}), PartText(2, 2, {2, 3}, 5)},
       "belongs to another sweep"},
      {"a part cut short",
       {PartText(1, 2, {0, 1}), PartText(2, 2, {2, 3}, 4, "2:2:1", false)},
       "ends early"},
      {"not a part", {"value,errors_per_minute\n"}, "no part header"},
      {"a session outside", {PartText(1, 1, {0, 1, 2, 3, 4})}, "outside the sweep"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::vector<std::string> paths;
    for (const std::string& text : c.parts) {
      paths.push_back(folder / ("p" + std::to_string(paths.size())));
      std::ofstream(paths.back(), std::ios::binary) << text;
    }
    try {
      JoinSweepParts(paths);
      ADD_FAILURE() << c.what << " was joined";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
  TempFolder folder;
  const std::string a = folder / "a";
  const std::string b = folder / "b";
  std::ofstream(a, std::ios::binary) << PartText(1, 2, {0, 1});
  std::ofstream(b, std::ios::binary) << PartText(2, 2, {2, 3});
  const JoinedParts joined = JoinSweepParts({b, a});
  ASSERT_EQ(joined.measures.size(), 4u);
  EXPECT_EQ(joined.measures[3].mean_rt_ms, 672.0);
  EXPECT_EQ(joined.measures[2].nominal_score, 8);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(MergeSweepPartsCommand({folder / "missing"}, out, err), 1);
  EXPECT_NE(err.str().find("cannot be read"), std::string::npos) << err.str();
}

TEST(SweepParallelTest, ShardsAreReadFromTheCommandLineOrTheJobArray) {
  const std::map<std::string, std::string> array = {{"SLURM_ARRAY_TASK_ID", "11"},
                                                    {"SLURM_ARRAY_TASK_MIN", "10"},
                                                    {"SLURM_ARRAY_TASK_COUNT", "3"}};
  const auto in_array = [&](const char* name) -> const char* {
    const auto it = array.find(name);
    return it == array.end() ? nullptr : it->second.c_str();
  };
  const auto outside = [](const char*) -> const char* { return nullptr; };
  const struct {
    const char* text;
    bool in_job_array;
    int index;  // 0: refused
    int count;
  } cases[] = {
      {"2/3", false, 2, 3},  {"1/1", false, 1, 1},   {"3/3", false, 3, 3}, {"0/3", false, 0, 0},
      {"4/3", false, 0, 0},  {"3", false, 0, 0},     {"a/b", false, 0, 0}, {"2/3x", false, 0, 0},
      {"slurm", true, 2, 3}, {"slurm", false, 0, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Shard> shard =
        c.in_job_array ? ParseShard(c.text, &error, in_array) : ParseShard(c.text, &error, outside);
    if (c.index == 0) {
      EXPECT_FALSE(shard) << c.text;
      EXPECT_NE(error, "") << c.text;
    } else {
      ASSERT_TRUE(shard.has_value()) << c.text << ": " << error;
      EXPECT_EQ(shard->index, c.index) << c.text;
      EXPECT_EQ(shard->count, c.count) << c.text;
    }
  }
}

TEST(SweepParallelTest, ShardsCoverEverySessionOnce) {
  for (const int sessions : {0, 1, 2, 7, 100}) {
    for (const int parts : {1, 3, 8}) {
      int next = 0;
      for (int k = 1; k <= parts; ++k) {
        const SessionRange range = ShardSessions({k, parts}, sessions);
        EXPECT_EQ(range.first, next) << sessions << " sessions, part " << k << "/" << parts;
        EXPECT_LE(range.end - range.first, (sessions + parts - 1) / parts);
        next = range.end;
      }
      EXPECT_EQ(next, sessions) << sessions << " sessions in " << parts << " parts";
    }
  }
}

TEST(SweepParallelTest, AWorkerThatFailsOrDiesIsReportedWithItsSession) {
  const auto play = [](int i) -> SessionMeasures {
    if (i == 5) throw std::runtime_error("the store is full");
    if (i == 7) ::_exit(3);
    SessionMeasures m;
    m.trials = i;
    return m;
  };
  const auto expect_failure = [&](int count, const char* message) {
    try {
      PlayOnWorkers(count, 2, play, [](int, const SessionMeasures&) {});
      ADD_FAILURE() << "no failure with " << count << " sessions";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  };
  expect_failure(6, "session 6: the store is full");
  // Sessions 0 to 4 and 6 succeed; 7 kills its worker.
  std::vector<int> seen;
  try {
    PlayOnWorkers(
        8, 3, [&](int i) { return i == 5 ? SessionMeasures{} : play(i); },
        [&](int i, const SessionMeasures& m) {
          EXPECT_EQ(m.trials, i == 5 ? 0 : i);
          seen.push_back(i);
        });
    ADD_FAILURE() << "a dead worker went unnoticed";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("session 8 ended without its result"),
              std::string::npos)
        << error.what();
  }
  EXPECT_LE(seen.size(), 7u);
}

}  // namespace
}  // namespace dualtask::simulation
