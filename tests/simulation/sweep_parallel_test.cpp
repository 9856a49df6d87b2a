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
#include "simulation/sweep_identity.h"
#include "simulation/sweep_shards.h"

namespace dualtask::simulation {
namespace {

namespace fs = std::filesystem;

// A randomly named folder for one test, deleted with its contents when the object goes out of
// scope. Keep a single object for each folder, since the destructor of a copy would delete it too.
class TempFolder {
 public:
  TempFolder() {
    std::random_device entropy;
    path_ = fs::temp_directory_path() / ("dualtask-sweep-test-" + std::to_string(entropy()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error code keeps a failed removal from throwing, because an exception that leaves a
    // destructor ends the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Gives the path as a string, ready for an argument list or a stream, and creates nothing.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Short sessions over a range that crosses the loss of control, so that the values differ.
const std::vector<std::string> kSweepArguments = {
    "--sweep", "lambda=4:5.5:0.5", "--sessions", "3", "--duration", "8", "--exercise", "0"};

// Stands in the header of the parts written here. Joining compares it between parts, so parts
// meant to fit together must share it.
const std::string kProgram = "dualtask-sim 1.0 test";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a refused
// line the test therefore goes on with the command as parsed.
SimulationCommand Parse(std::vector<std::string> arguments) {
  SimulationCommand command = ParseSimulationCommand(arguments);
  EXPECT_EQ(command.error, "");
  return command;
}

// Plays the whole sweep and returns its table as text for byte comparison. The command must hold a
// sweep, which is dereferenced unchecked.
std::string Table(const SimulationCommand& command, int jobs) {
  std::ostringstream out;
  RunSweep(command.settings, *command.sweep, &out, jobs);
  return out.str();
}

TEST(SweepParallelTest, AnyNumberOfJobsGivesTheSerialTable) {
  const SimulationCommand command = Parse(kSweepArguments);
  const std::string serial = Table(command, 1);
  // Lambda 4, 4.5, 5 and 5.5 give four rows, and the fifth newline belongs to the one line beyond
  // them. With three sessions a value the sweep has 12, which 5 jobs do not divide and 64 exceed.
  EXPECT_EQ(std::count(serial.begin(), serial.end(), '\n'), 5) << serial;
  // More jobs than sessions, and a number that does not divide them.
  for (const int jobs : {5, 64}) EXPECT_EQ(Table(command, jobs), serial) << jobs << " jobs";
}

// The 12 sessions make three parts of four. As each value has three sessions, a part cannot
// consist of whole values, so the join has to put values together from several files before it can
// average them.
TEST(SweepParallelTest, ThreePartsJoinIntoTheUnshardedTable) {
  TempFolder folder;
  const SimulationCommand whole = Parse(kSweepArguments);
  std::vector<std::string> parts;
  // Joined in another order than played: the order of the files must not matter.
  for (const int k : {3, 1, 2}) {
    std::vector<std::string> arguments = kSweepArguments;
    // A part typed another way (options in another order, a default written out) is still a
    // part of the same sweep.
    if (k == 2) {
      arguments = {"--exercise", "0",          "--seed", "1",       "--duration",
                   "8",          "--sessions", "3",      "--sweep", "lambda=4:5.5:0.5"};
    }
    // These options say how and where the part is played. They follow the sweep's own arguments
    // and must not make the parts look like different sweeps.
    arguments.insert(arguments.end(), {"--shard", std::to_string(k) + "/3", "--jobs", "2", "--part",
                                       folder / ("part" + std::to_string(k))});
    const SimulationCommand part = Parse(arguments);
    ASSERT_TRUE(part.shard);
    RunSweepShard(part.settings, *part.sweep, *part.shard, part.jobs, kProgram, part.part_path);
    parts.push_back(part.part_path);
  }
  std::ostringstream merged;
  std::ostringstream note;
  // The table and the note go to separate streams, so the table can be compared byte for byte with
  // the serial one while the note is searched for its message.
  ASSERT_EQ(MergeSweepPartsCommand(parts, merged, note), 0) << note.str();
  EXPECT_EQ(merged.str(), Table(whole, 1));
  EXPECT_NE(note.str().find("stops being stable at lambda"), std::string::npos) << note.str();
}

// Writes a part of a tiny sweep (one value, four sessions) by hand, with a true checksum.
std::string PartText(int k, int n, const std::vector<int>& sessions, int total = 4,
                     const std::string& lambda = "2:2:1", bool complete = true,
                     const std::string& program = kProgram) {
  // The header names the part, the program and the sweep's arguments, one on each line. The
  // sessions line gives the size of the whole sweep, not the number of rows in this part, which is
  // how a join can tell that some are absent.
  std::string text = "dualtask-sim sweep part " + std::to_string(k) + "/" + std::to_string(n) +
                     "\nprogram " + program + "\nargument --sweep\nargument lambda=" + lambda +
                     "\nsessions " + std::to_string(total) + "\n";
  for (const int t : sessions) {
    // Hexadecimal floats carry a double exactly through text: 0x1.5p+9 is 1.3125 * 512 = 672.
    // Session numbers in the file count from 0, while the error messages count from 1.
    text += "session " + std::to_string(t) + " 0x1p+5 0x0p+0 0x1p-1 0x1p-1 10 9 0x1p-1 0x1p-1 " +
            "0x1.5p+9 7 8\n";
  }
  // The checksum covers the text above its own line, header included. An incomplete part lacks
  // both closing lines, as a file cut off while being written would.
  if (complete) text += "checksum " + TextChecksum(text) + "\nend of part\n";
  return text;
}

// The same part with one character of its rows changed, the checksum left as it was.
std::string Tampered(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // If the text is not found, this reports it and the replace below throws out_of_range, so a case
  // cannot go on with an unchanged part. Only the first occurrence is replaced.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SweepParallelTest, JoiningRefusesPartsThatDoNotMakeOneWholeSweep) {
  // Each case breaks one rule of joining and names a fragment of the message it must cause.
  // Messages count sessions from 1: with rows 0 and 1 of four present, sessions 3 to 4 are
  // reported absent. With parts 1 and 3 of 4, the gap is session 2 and the message also lists the
  // parts to play.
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
      {"a changed digit",
       {PartText(1, 2, {0, 1}), Tampered(PartText(2, 2, {2, 3}), "0x1.5p+9", "0x1.6p+9")},
       "p1: its rows do not match its checksum"},
      {"a changed session number",
       {Tampered(PartText(1, 2, {0, 1}), "session 1 ", "session 2 "), PartText(2, 2, {2, 3})},
       "p0: its rows do not match its checksum"},
      {"another build",
       {PartText(1, 2, {0, 1}), PartText(2, 2, {2, 3}, 4, "2:2:1", true, "dualtask-sim 1.1 abc")},
       "p1 was played by dualtask-sim 1.1 abc"},
      {"a part of an older program",
       {"dualtask-sim sweep part 1/1\nargument --sweep\nargument lambda=2:2:1\nsessions 1\n"
        "end of part\n"},
       "no checksum"},
      {"parts 2 and 4 of 4 missing",
       {PartText(1, 4, {0}), PartText(3, 4, {2})},
       "session 2 of 4 are in none of the parts: parts 2, 4 of 4 are missing"},
      {"not a part", {"value,errors_per_minute\n"}, "no part header"},
      {"a session outside", {PartText(1, 1, {0, 1, 2, 3, 4})}, "outside the sweep"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::vector<std::string> paths;
    for (const std::string& text : c.parts) {
      // The name is built before the path is added, so the files are p0, p1 and so on in the order
      // given. The expected messages refer to those names.
      paths.push_back(folder / ("p" + std::to_string(paths.size())));
      std::ofstream(paths.back(), std::ios::binary) << text;
    }
    try {
      JoinSweepParts(paths);
      // Reached only if the join did not throw, which is itself the failure. An exception of
      // another type is not caught here and fails the test through gtest.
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
  // The later part is given first: measures are placed by session number, not by the order of the
  // files.
  const JoinedParts joined = JoinSweepParts({b, a});
  ASSERT_EQ(joined.measures.size(), 4u);
  // Session 3 comes from b, and 672 is its 0x1.5p+9 read back exactly.
  EXPECT_EQ(joined.measures[3].mean_rt_ms, 672.0);
  EXPECT_EQ(joined.measures[2].nominal_score, 8);
  std::ostringstream out;
  std::ostringstream err;
  // The command turns a failed join into exit code 1 and a message on the error stream instead of
  // letting an exception out.
  EXPECT_EQ(MergeSweepPartsCommand({folder / "missing"}, out, err), 1);
  EXPECT_NE(err.str().find("cannot be read"), std::string::npos) << err.str();
}

using Environment = std::map<std::string, std::string>;

// What sbatch sets in each task of --array=FIRST-LAST:STEP.
Environment ArrayTask(int id, int first, int last, int step = 1) {
  // The count follows from the bounds: 1 to 20 by 2 is 19 / 2 + 1 = 10 tasks, the last with id 19.
  // The step must not be 0.
  return {{"SLURM_ARRAY_TASK_ID", std::to_string(id)},
          {"SLURM_ARRAY_TASK_MIN", std::to_string(first)},
          {"SLURM_ARRAY_TASK_MAX", std::to_string(last)},
          {"SLURM_ARRAY_TASK_STEP", std::to_string(step)},
          {"SLURM_ARRAY_TASK_COUNT", std::to_string((last - first) / step + 1)}};
}

TEST(SweepParallelTest, ShardsAreReadFromTheCommandLineOrTheJobArray) {
  const Environment none;
  Environment list = ArrayTask(9, 7, 9, 2);  // --array=7,9,12: bounds and step do not say it
  // From 7 to 9 by 2 are two tasks, so a count of 3 contradicts the bounds and the shard must be
  // refused rather than guessed.
  list["SLURM_ARRAY_TASK_COUNT"] = "3";
  Environment no_step = ArrayTask(11, 10, 12);
  // Without a step, 1 is assumed: task 11 of 10 to 12 is part 2 of 3.
  no_step.erase("SLURM_ARRAY_TASK_STEP");
  // Plain slurm derives the part from the bounds: id 3 of 1 to 20 by 2 is (3 - 1) / 2 + 1 = part 2
  // of 10, while id 4 falls between two steps and is refused. With slurm/20 the id itself is the
  // part, so 0 and 21 are out of range and are not shifted.
  const struct {
    const char* text;
    Environment environment;
    int index;  // 0: refused
    int count;
  } cases[] = {
      {"2/3", none, 2, 3},
      {"1/1", none, 1, 1},
      {"3/3", none, 3, 3},
      {"0/3", none, 0, 0},
      {"4/3", none, 0, 0},
      {"3", none, 0, 0},
      {"a/b", none, 0, 0},
      {"2/3x", none, 0, 0},
      {"slurm", none, 0, 0},
      {"slurm/4", none, 0, 0},
      // Bounds and step, 1- and 0-based.
      {"slurm", ArrayTask(1, 1, 20), 1, 20},
      {"slurm", ArrayTask(20, 1, 20), 20, 20},
      {"slurm", ArrayTask(0, 0, 19), 1, 20},
      {"slurm", ArrayTask(19, 0, 19), 20, 20},
      {"slurm", no_step, 2, 3},
      {"slurm", ArrayTask(3, 1, 20, 2), 2, 10},
      {"slurm", ArrayTask(19, 1, 20, 2), 10, 10},
      {"slurm", ArrayTask(4, 1, 20, 2), 0, 0},
      {"slurm", list, 0, 0},
      // A rerun of task 7 alone cannot say that the sweep had 20 parts...
      {"slurm", ArrayTask(7, 7, 7), 0, 0},
      // ...but with the count given it plays the part its first run played.
      {"slurm/20", ArrayTask(7, 1, 20), 7, 20},
      {"slurm/20", ArrayTask(7, 7, 7), 7, 20},
      {"slurm/20", ArrayTask(0, 0, 19), 0, 0},
      {"slurm/20", ArrayTask(21, 21, 21), 0, 0},
      {"slurm/0", ArrayTask(1, 1, 1), 0, 0},
      {"slurm/x", ArrayTask(1, 1, 1), 0, 0},
  };
  for (const auto& c : cases) {
    // Stands in for getenv, with nullptr for an unset variable, so the result does not depend on
    // whether the test itself runs in a job array. The returned pointer lives as long as the
    // case's map.
    const auto environment = [&](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    const std::string id =
        c.environment.count("SLURM_ARRAY_TASK_ID") ? c.environment.at("SLURM_ARRAY_TASK_ID") : "-";
    std::string error;
    const std::optional<Shard> shard = ParseShard(c.text, &error, environment);
    if (c.index == 0) {
      EXPECT_FALSE(shard) << c.text << " in task " << id;
      // A refusal must also say why, since the error text starts empty for each case.
      EXPECT_NE(error, "") << c.text;
    } else {
      ASSERT_TRUE(shard.has_value()) << c.text << " in task " << id << ": " << error;
      EXPECT_EQ(shard->index, c.index) << c.text << " in task " << id;
      EXPECT_EQ(shard->count, c.count) << c.text << " in task " << id;
    }
  }
}

TEST(SweepParallelTest, JobsFollowTheSlurmTasksCpusButNeverExceedTheAffinity) {
  const auto with = [](const char* cpus) {
    // The lookup keeps the pointer, not a copy of the text. The temporary string passed further
    // down lives until the end of its full expression, which is long enough for the DefaultJobs
    // call but not for a stored lookup.
    return [cpus](const char* name) -> const char* {
      return std::string(name) == "SLURM_CPUS_PER_TASK" ? cpus : nullptr;
    };
  };
  // With the variable unset, the result is the number of CPUs this process may use. It differs
  // between machines, so the checks below are relative to it.
  const int affinity = DefaultJobs(with(nullptr));
  ASSERT_GE(affinity, 1);
  EXPECT_EQ(DefaultJobs(with("1")), 1);
  // On a machine with 8 usable CPUs this asks for 16 and must get 8.
  EXPECT_EQ(DefaultJobs(with(std::to_string(affinity + 8).c_str())), affinity);
  // Values that are not a positive whole number count as unset. In particular, 2x must not be read
  // as 2.
  for (const char* unusable : {"", "0", "-2", "2x"}) {
    EXPECT_EQ(DefaultJobs(with(unusable)), affinity) << '"' << unusable << '"';
  }
}

TEST(SweepParallelTest, ASweepsIdentityIgnoresOrderAndWrittenOutDefaults) {
  // Reduces a command line to the normal form by which parts of one sweep recognise each other.
  const auto identity = [](std::vector<std::string> arguments) {
    const SimulationCommand command = Parse(arguments);
    return CanonicalSweepArguments(command.settings, *command.sweep);
  };
  const auto base = identity({"--sweep", "lambda=4:5:0.5", "--sessions", "3", "--noise", "25"});
  // The same sweep with its options in another order, numbers spelled differently, such as 25.0
  // for 25, and the default seed written out.
  EXPECT_EQ(identity({"--noise=25.0", "--seed", "1", "--sessions", "3", "--lambda", "2.5",
                      "--sweep", "lambda=4.0:5:0.50"}),
            base);
  EXPECT_EQ(identity({"--sweep", "lambda=4:5:0.5", "--sessions", "3", "--noise", "25", "--jobs",
                      "3", "--shard", "1/2"}),
            base)
      << "how a sweep is played is not what it is";
  // Each entry changes something that belongs to the sweep's identity, so parts that differ in it
  // must not be joined.
  for (const std::vector<std::string>& other :
       std::vector<std::vector<std::string>>{{"--seed", "2"},
                                             {"--noise", "25.5"},
                                             {"--sessions", "4"},
                                             {"--delay", "0.2"},
                                             {"--scores"},
                                             {"--device", "serial"},
                                             {"--rt-tau", "181"}}) {
    std::vector<std::string> arguments = {"--sweep", "lambda=4:5:0.5", "--sessions",
                                          "3",       "--noise",        "25"};
    // The change goes after the base arguments, so for --noise and --sessions, which then appear
    // twice, the later value has to win.
    arguments.insert(arguments.end(), other.begin(), other.end());
    EXPECT_NE(identity(arguments), base) << other[0];
  }
  // Read back, the normal form is the same sweep.
  const SimulationCommand command = Parse({"--sweep", "delay=0.1:0.3:0.1", "--noise", "0.1"});
  // 0.1 has no exact binary form, so this sweep and noise show whether the text of the normal form
  // reads back to the very same doubles. The comparisons below are therefore exact.
  const std::vector<std::string> canonical =
      CanonicalSweepArguments(command.settings, *command.sweep);
  const SimulationCommand again = Parse(canonical);
  EXPECT_EQ(CanonicalSweepArguments(again.settings, *again.sweep), canonical);
  EXPECT_EQ(again.settings.participant.tracking.noise_pixels, 0.1);
  EXPECT_EQ(SweepValues(*again.sweep), SweepValues(*command.sweep));
}

// Each part's range runs from first up to but not including end and must start where the part
// before it ended, which rules out gaps and overlaps. With 0 sessions, or 2 in 8 parts, some
// ranges are empty.
TEST(SweepParallelTest, ShardsCoverEverySessionOnce) {
  for (const int sessions : {0, 1, 2, 7, 100}) {
    for (const int parts : {1, 3, 8}) {
      int next = 0;
      for (int k = 1; k <= parts; ++k) {
        const SessionRange range = ShardSessions({k, parts}, sessions);
        EXPECT_EQ(range.first, next) << sessions << " sessions, part " << k << "/" << parts;
        // No part may exceed the rounded-up share: 7 sessions in 3 parts allow at most (7 + 2) / 3
        // = 3.
        EXPECT_LE(range.end - range.first, (sessions + parts - 1) / parts);
        next = range.end;
      }
      // Together with the unbroken starts, ending at the session count proves that nothing is left
      // over.
      EXPECT_EQ(next, sessions) << sessions << " sessions in " << parts << " parts";
    }
  }
}

// Sessions are numbered from 0 in the code and from 1 in messages, so index 5 is reported as
// session 6 and index 7 as session 8.
TEST(SweepParallelTest, AWorkerThatFailsOrDiesIsReportedWithItsSession) {
  const auto play = [](int i) -> SessionMeasures {
    if (i == 5) throw std::runtime_error("the store is full");
    // Ends the worker process at once, without unwinding or an exception to report, so the caller
    // can notice only that the result is absent. Called outside a worker, it would end the test
    // program.
    if (i == 7) ::_exit(3);
    SessionMeasures m;
    // Marks the result with its index, so that the callback can tell whether it arrived under the
    // right session.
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
  // Six sessions stop at index 5, so the throwing session is tested without the one that kills its
  // worker.
  expect_failure(6, "session 6: the store is full");
  // Sessions 0 to 4 and 6 succeed; 7 kills its worker.
  std::vector<int> seen;
  try {
    // Index 5 returns empty measures here instead of throwing, which leaves the dead worker as the
    // only failure.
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
  // Seven of the eight sessions can deliver a result. The bound is an upper one, as the test
  // leaves open how many arrive before the failure is raised.
  EXPECT_LE(seen.size(), 7u);
}

}  // namespace
}  // namespace dualtask::simulation
