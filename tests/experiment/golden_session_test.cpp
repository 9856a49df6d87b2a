// One whole seeded session, played headless, against committed reference files: the exercise run
// and the real run, with remembered movements, answers from every input device, the result files,
// the behavioural dataset, the saved log, the store's scores, the run journal as it stood before
// it was completed, and what the session asked of its host. Any change in the order or content of
// events, in the random draws or in a written byte shows here.
//
// Only what truly varies from one play to the next is normalised: the program folder's path (a
// fresh temporary folder) wherever a file names it, and the real clock's start time in the
// journal's file name. The journal is compared by its decoded content (see DescribeJournal).
//
// After a deliberate change of an output (a new file, a new column), regenerate the references:
//   DUALTASK_UPDATE_GOLDEN=1 build/tests/test_experiment --gtest_filter='GoldenSession.*'
// and read the difference (git diff tests/data/session) line by line before committing it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_version.h"
#include "experiment/headless_session.h"
#include "experiment/program_end.h"
#include "params/parameter_store.h"
#include "recording/journal/recovery.h"
#include "report/run_report.h"
#include "report/session_report.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;

const fs::path kReferenceFolder = fs::path(DUALTASK_TEST_DATA) / "session" / "golden";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Number(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

// The journal's content as text. Its bytes are not compared: how the writer thread groups events
// into batches depends on its wake-ups, and a stored long double carries padding bytes that are no
// data.
std::string DescribeJournal(const journal::Contents& journal) {
  std::ostringstream out;
  const ResultSources& s = journal.sources;
  out << "readable " << journal.readable << " complete " << journal.complete << "\n";
  out << "user " << s.user_id << " run_tag " << s.run_tag << " score_tag " << s.score_tag << " run "
      << s.run_number << " training " << s.training << "\n";
  out << "deviation " << s.maximum_deviation << " width " << s.tracking_task_width << " hz "
      << s.refresh_rate << " screen " << s.screen.width << "x" << s.screen.height << " duration "
      << s.run_duration << "\n";
  out << "score bounds " << s.score_lower_bound << ".." << s.score_upper_bound << " nominal "
      << s.nominal_score << " points " << s.points_per_answer << " penalty "
      << s.tracking_error_penalty << " lambda " << Number(s.lambda) << " gain " << Number(s.gain)
      << "\n";
  out << "memory set " << s.memory_set[0] << s.memory_set[1] << s.memory_set[2] << s.memory_set[3]
      << " session " << s.session_id << " movements " << s.remember_movements << " simulated "
      << s.simulated << " display " << s.display_back_end << " locked " << s.display_locked << "\n";
  out << "counters score " << s.final_score << " trials " << s.trials_done << " memory errors "
      << s.memory_errors << " hit " << s.hit_count << " fa " << s.false_alarm_count << " cr "
      << s.correct_rejection_count << " incorrect " << s.incorrect_count << " missing "
      << s.missing_count << " unclassified " << s.unclassified_count << " tracking errors "
      << s.tracking_errors << " inter " << Number(s.inter_error_sum) << " "
      << Number(s.inter_error_square_sum) << "\n";
  for (const std::string& line : journal.log_lines) out << "log " << line << "\n";
  const std::size_t count = journal.events.size();
  for (std::size_t n = 1; n <= count; ++n) {
    const EventRecord& e = journal.events[n - 1];
    out << n << " " << e.kind << " " << Number(e.time);
    switch (e.kind) {
      case 'S':
      case 'F':
        out << " " << Number(e.wall.wall_clock);
        break;
      case '2':
        out << " " << e.probe.digit;
        break;
      case 'M':
        out << " " << e.movement.cursor_offset << " " << e.movement.input_offset;
        break;
      case 'K':
        out << " " << static_cast<int>(e.key.character) << " " << e.key.valid;
        break;
      case 'E':
      case 'U':
        out << " " << e.tracking.seconds_elapsed << " " << Number(e.tracking.wall_clock) << " "
            << e.tracking.tracking_errors << " " << e.tracking.memory_errors << " "
            << e.tracking.trials_done << " " << e.tracking.samples << " " << Number(e.tracking.sum)
            << " " << Number(e.tracking.abs_sum) << " " << Number(e.tracking.square_sum);
        break;
      case 'R':
        out << " " << Number(e.result.wall_clock) << " " << e.result.trial_number << " "
            << e.result.answer_class << " " << e.result.nominal_score_so_far << " "
            << e.result.score << " " << e.result.right << " " << e.result.wrong << " "
            << e.result.tracking_errors;
        break;
      default:
        out << " ?";
    }
    out << "\n";
  }
  return out.str();
}

// The journal's file name without the real clock's time of the run's start, which it carries
// (the session's own clock is virtual): "07DL-20240101-090000.journal" -> "07DL.journal".
std::string JournalName(const std::string& path) {
  static const std::regex start_time("-[0-9]{8}-[0-9]{6}");
  return std::regex_replace(fs::path(path).filename().string(), start_time, "");
}

// Stands in for the drawn report. The journal is finished (everything on the disk) and not yet
// completed when the report is made, so this is where it is read.
class JournalCapture final : public report::SessionReportOutput {
 public:
  explicit JournalCapture(std::string program_folder) : folder_(std::move(program_folder)) {}
  bool Save(report::SessionReport&, const std::string& png_path) override {
    saved_paths.push_back(png_path);
    for (const std::string& path : journal::FindJournals(folder_)) {
      journals[JournalName(path)] = DescribeJournal(journal::ReadJournal(path));
    }
    return true;
  }
  void ShowSaved() override {}

  std::vector<std::string> saved_paths;
  std::map<std::string, std::string> journals;

 private:
  std::string folder_;
};

// Inputs for both runs: arrow keys, typed answers (some invalid), joystick buttons, serial lines,
// answers too early and too late, and the pointer wandering so that movements are remembered and
// the cursor meets the boundaries.
std::vector<HeadlessInput> ScriptedInputs() {
  using Kind = HeadlessInput::Kind;
  std::vector<HeadlessInput> inputs;
  for (int run = 0; run < 2; ++run) {
    const uint64_t length = run == 0 ? 500 : 2000;
    for (uint64_t r = 3; r < length; r += 7) {
      const auto x = static_cast<int32_t>(200 + (r * 37 + static_cast<uint64_t>(run) * 11) % 620);
      inputs.push_back({run, r, Kind::MouseX, x});
    }
    int step = 0;
    for (uint64_t r = 20; r < length; r += 61, ++step) {
      switch (step % 8) {
        case 0:
          inputs.push_back({run, r, Kind::KeyDown, 37});
          break;
        case 1:
          inputs.push_back({run, r, Kind::KeyDown, 40});
          break;
        case 2:
          inputs.push_back({run, r, Kind::KeyPress, '.'});
          break;
        case 3:
          inputs.push_back({run, r, Kind::KeyPress, ' '});
          break;
        case 4:
          inputs.push_back({run, r, Kind::JoystickButtonUp, 0x0100});
          break;
        case 5:
          inputs.push_back({run, r, Kind::JoystickButtonUp, 0x0200});
          break;
        case 6:
          inputs.push_back({run, r, Kind::SerialCts, 0});
          break;
        case 7:
          inputs.push_back({run, r, Kind::SerialDsr, 0});
          inputs.push_back({run, r + 1, Kind::KeyPress, 'x'});  // never an answer
          break;
      }
    }
  }
  return inputs;
}

void ReplaceAll(std::string& bytes, const std::string& text, const std::string& by) {
  for (std::size_t at = bytes.find(text); at != std::string::npos;
       at = bytes.find(text, at + by.size())) {
    bytes.replace(at, text.size(), by);
  }
}

// Every file below `folder`, by relative path, with the program folder's own path (a fresh
// temporary folder each time) replaced by a fixed mark wherever a file names it, and so is the
// build (its commit changes with every one).
std::map<std::string, std::string> FilesBelow(const fs::path& folder, const std::string& mark) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = ReadBytes(entry.path());
    ReplaceAll(bytes, mark, "<program folder>/");
    ReplaceAll(bytes, ProgramBuild(), "<build>");
    files[fs::relative(entry.path(), folder).generic_string()] = bytes;
  }
  return files;
}

std::string MakeFolder() {
  std::random_device entropy;
  for (;;) {
    const fs::path folder =
        fs::temp_directory_path() / ("dualtask-golden-" + std::to_string(entropy()));
    if (fs::create_directory(folder)) return folder.string() + "/";
  }
}

// Plays the session and returns every output by name.
std::map<std::string, std::string> PlayGoldenSession() {
  const std::string folder = MakeFolder();
  JournalCapture capture(folder);

  HeadlessSettings settings;
  settings.refresh_rate = 100;
  settings.exercise_duration = 5;
  settings.dual_task_duration = 20;
  settings.user_id = "07";
  settings.session_id = "2";
  settings.remember_movements = true;
  settings.serial_port_id = "/dev/ttyS0";
  settings.show_scores = true;
  settings.scripted_start = true;
  settings.program_folder = folder;
  settings.seed = 20240101;
  settings.report_output = &capture;
  std::map<std::string, std::string> outputs;
  {
    HeadlessSession session(settings);
    session.Schedule(ScriptedInputs());
    session.Start();
    EXPECT_TRUE(session.RunToEnd(100'000)) << "the session did not end";

    std::ostringstream host;
    const HeadlessHost& h = session.host();
    for (const auto& info : h.task_information) {
      host << "task information " << info.digits[0] << info.digits[1] << info.digits[2]
           << info.digits[3] << ": " << info.text << "\n";
    }
    for (const auto& message : h.messages) {
      host << "message " << message.caption << ": " << message.text << "\n";
    }
    for (const std::string& error : h.errors) host << "error " << error << "\n";
    host << "beeps " << h.beeps << " terminated " << h.terminated << " log control "
         << h.log_control_shown << " pointer visible " << h.pointer_visible << "\n";
    host << "refreshes " << session.TotalRefreshes() << " runs " << session.RunsStarted() << "\n";
    host << "exit status " << static_cast<int>(ProgramExitStatus()) << "\n";
    host << "store score " << params::Read(params::keys::kResultsDualTaskScore) << " nominal "
         << params::Read(params::keys::kResultsDualTaskNominalScore) << " running "
         << params::Read(params::keys::kRunningDualTask) << "\n";
    for (const std::string& path : capture.saved_paths) {
      host << "report " << fs::relative(path, folder).generic_string() << "\n";
    }
    outputs["session.txt"] = host.str();
  }
  for (auto& [name, text] : capture.journals) {
    ReplaceAll(text, ProgramBuild(), "<build>");
    outputs["journal/" + name + ".txt"] = text;
  }
  for (auto& [name, bytes] : FilesBelow(folder, folder)) outputs["files/" + name] = bytes;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return outputs;
}

std::map<std::string, std::string> ReferenceFiles() {
  std::map<std::string, std::string> files;
  if (!fs::exists(kReferenceFolder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(kReferenceFolder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), kReferenceFolder).generic_string()] =
          ReadBytes(entry.path());
    }
  }
  return files;
}

// The first line at which two texts differ, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected);
  std::istringstream b(actual);
  std::string la;
  std::string lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "they differ in line endings or a last newline";
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(line) + ":\n  expected: " + (more_a ? la : "<end>") +
             "\n  actual:   " + (more_b ? lb : "<end>");
    }
  }
}

constexpr const char* kRegenerate =
    "\nIf the change is deliberate, regenerate the references with\n"
    "  DUALTASK_UPDATE_GOLDEN=1 build/tests/test_experiment --gtest_filter='GoldenSession.*'\n"
    "and review `git diff tests/data/session` before committing it.";

// Reports each output that is missing, extra or different.
void ExpectSameOutputs(const std::map<std::string, std::string>& expected,
                       const std::map<std::string, std::string>& actual, const char* advice) {
  for (const auto& [name, bytes] : expected) {
    const auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << "the session no longer writes " << name << advice;
    } else if (it->second != bytes) {
      ADD_FAILURE() << name << " differs at " << FirstDifference(bytes, it->second) << advice;
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0) {
      ADD_FAILURE() << "the session writes " << name << ", which has no reference" << advice;
    }
  }
}

TEST(GoldenSession, EveryOutputMatchesTheReferenceByteForByte) {
  const std::map<std::string, std::string> actual = PlayGoldenSession();
  ASSERT_FALSE(actual.empty());

  if (const char* update = std::getenv("DUALTASK_UPDATE_GOLDEN"); update && *update == '1') {
    fs::remove_all(kReferenceFolder);
    for (const auto& [name, bytes] : actual) WriteBytes(kReferenceFolder / name, bytes);
    GTEST_SKIP() << "references rewritten in " << kReferenceFolder;
  }
  ExpectSameOutputs(ReferenceFiles(), actual, kRegenerate);
}

// The same seed plays the same session: a reference can only hold if nothing in the session
// depends on the machine, the wall clock or the folder it runs in.
TEST(GoldenSession, TwoPlaysOfTheSameSeedAgree) {
  ExpectSameOutputs(PlayGoldenSession(), PlayGoldenSession(),
                    "\nThe session depends on something besides its seed and inputs.");
}

}  // namespace
}  // namespace dualtask
