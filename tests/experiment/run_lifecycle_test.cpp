/*
 * Plays whole sessions on a headless host and checks what they leave behind: information screens,
 * event records, logs, files, stored parameters and the way the session ends. A test fills
 * HeadlessSettings, builds a HeadlessSession from them and calls Start, then lets refreshes pass
 * by count or with RunToEnd. Scheduled keys and refresh hooks must be in place before the
 * refreshes they act on. The log text and the parameter store are reached through free functions,
 * so they are shared state and not part of one session object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/information_texts.h"
#include "core/log.h"
#include "experiment/headless_session.h"
#include "experiment/program_end.h"
#include "params/parameter_store.h"
#include "recording/log_file.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;

// Records are numbered from 1 and records[count] is the last, so the loop starts at 1 and includes
// count. The result points into the list, which must outlive it unchanged.
std::vector<const EventRecord*> EventsOfKind(const EventList& events, char kind) {
  std::vector<const EventRecord*> found;
  for (uint32_t i = 1; i <= events.count; ++i) {
    if (events.records[i].kind == kind) found.push_back(&events.records[i]);
  }
  return found;
}

bool LogContains(const std::string& text) {
  return LogText().find(text) != std::string::npos;
}

// Binary mode keeps the log's \r\n line ends, so the text can be compared byte for byte with
// LogText(). A file that cannot be opened gives an empty string, not a failure, so existence is
// checked separately.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Run lengths are in seconds, and an exercise of 0 leaves the exercise run out. The other settings
// keep their defaults, among them the 100 Hz refresh rate that the refresh counts below rest on.
HeadlessSettings ShortSession(uint16_t exercise, uint16_t real) {
  HeadlessSettings settings;
  settings.exercise_duration = exercise;
  settings.dual_task_duration = real;
  return settings;
}

TEST(RunLifecycleTest, ExerciseThenRealRunWithANewMemorySet) {
  HeadlessSession session(ShortSession(5, 10));
  session.Start();
  HeadlessHost& host = session.host();
  Session& experiment = session.experiment();
  ASSERT_EQ(host.task_information.size(), 1u);
  EXPECT_EQ(host.task_information[0].text, kExerciseInformationText);
  EXPECT_EQ(SessionParts(session.experiment()).memory_search.memory_set,
            host.task_information[0].digits);
  EXPECT_TRUE(experiment.settings().exercise);
  EXPECT_TRUE(experiment.view().exercise_banner.visible);
  EXPECT_EQ(experiment.settings().CurrentRunDuration(), 5);
  EXPECT_TRUE(host.window_visible);
  EXPECT_FALSE(host.pointer_visible);

  bool checked_real_run = false;
  // The early return limits these checks to the real run's starting state. The flag is needed
  // because a condition that never matched would otherwise let the test pass with nothing checked.
  session.on_refresh = [&](HeadlessSession& s) {
    if (s.RunsStarted() != 2 || s.RefreshesInRun() != 0) return;
    checked_real_run = true;
    ASSERT_EQ(host.task_information.size(), 2u);
    EXPECT_EQ(host.task_information[1].text, kRealRunInformationText);
    EXPECT_NE(host.task_information[1].digits, host.task_information[0].digits);
    EXPECT_EQ(SessionParts(s.experiment()).memory_search.memory_set,
              host.task_information[1].digits);
    EXPECT_FALSE(experiment.settings().exercise);
    EXPECT_FALSE(experiment.view().exercise_banner.visible);
    EXPECT_EQ(experiment.settings().CurrentRunDuration(), 10);
    EXPECT_EQ(s.experiment().Counters().trials_done, 0);
  };
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_TRUE(checked_real_run);

  // Only the real run's events are left: one start, one finish, seconds counted from 1 again.
  const EventList& events = session.events();
  EXPECT_EQ(events.records[1].kind, 'S');
  EXPECT_EQ(events.records[events.count].kind, 'F');
  EXPECT_EQ(EventsOfKind(events, 'S').size(), 1u);
  // Index 0 must hold second 1 and index 9 second 10; seconds left over from the exercise would
  // shift this sequence.
  const auto seconds = EventsOfKind(events, 'U');
  ASSERT_GE(seconds.size(), 10u);
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    EXPECT_EQ(seconds[i]->tracking.seconds_elapsed, i + 1);
  }
  EXPECT_EQ(host.log_control_shown, 1);
  EXPECT_TRUE(host.pointer_visible);
  EXPECT_FALSE(host.clip.has_value());
  EXPECT_FALSE(LogContains("ERROR"));
}

TEST(RunLifecycleTest, WithoutExerciseTheFirstScreenIsTheRealRuns) {
  HeadlessSession session(ShortSession(0, 3));
  session.Start();
  ASSERT_EQ(session.host().task_information.size(), 1u);
  EXPECT_EQ(session.host().task_information[0].text, kRealRunInformationText);
  EXPECT_FALSE(session.experiment().view().exercise_banner.visible);
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_EQ(session.host().task_information.size(), 1u);
  EXPECT_EQ(session.RunsStarted(), 1);
}

// A presented picture reaches the screen at a refresh, so the run's first probe waits for the
// first refresh event, as every later probe comes at one, and stays up its whole length from
// there; a painted window shows it as the run starts.
TEST(RunLifecycleTest, WithPresentedFramesTheFirstProbeComesAtTheFirstRefresh) {
  for (const bool presented : {false, true}) {
    SCOPED_TRACE(presented ? "presented" : "painted");
    HeadlessSession session(ShortSession(0, 3));
    session.host().presents_frames = presented;
    session.Start();
    ASSERT_TRUE(session.RunToEnd());
    const std::vector<const EventRecord*> probes = EventsOfKind(session.events(), '2');
    // A '2' record with a digit above 0 marks a probe's onset, and the next one, with digit 0, its
    // removal 1.5 s later, so both are needed here.
    ASSERT_GE(probes.size(), 2u);
    ASSERT_GT(probes[0]->probe.digit, 0);
    EXPECT_EQ(probes[1]->probe.digit, 0);
    const double start = static_cast<double>(EventsOfKind(session.events(), 'S')[0]->time);
    const double onset = static_cast<double>(probes[0]->time);
    if (presented) {
      EXPECT_GT(onset, start);
      EXPECT_LE(onset - start, 0.01 + 1e-9);  // one refresh at 100 Hz
    } else {
      EXPECT_EQ(onset, start);
    }
    EXPECT_NEAR(static_cast<double>(probes[1]->time) - onset, 1.5, 1e-9);
  }
}

TEST(RunLifecycleTest, EscapeEndsTheExerciseAndTheRealRunFollows) {
  HeadlessSession session(ShortSession(30, 3));
  session.Schedule({0, 40, HeadlessInput::Kind::KeyPress, 27});
  session.Start();
  // 230 refreshes are 2.3 s at 100 Hz, far short of the 30 s exercise, so a second run can only
  // have come from the Escape key (code 27). Had the key ended the whole session, the count would
  // stay at 1.
  session.Refreshes(230);  // the first trial ends: the stop takes effect
  EXPECT_EQ(session.RunsStarted(), 2);
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_EQ(session.host().log_control_shown, 1);
}

TEST(RunLifecycleTest, OperatorStartEndsWithTheLogControlAndLeavesTheStoreAlone) {
  HeadlessSession session(ShortSession(0, 3));
  // Marker values, planted after the session is built and before it starts. A scripted session
  // replaces the score and clears the running flag at its end, so finding both unchanged shows
  // that an operator's session wrote neither.
  params::Write(keys::kResultsDualTaskScore, 1234);
  params::Write(keys::kRunningDualTask, true);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  const HeadlessHost& host = session.host();
  EXPECT_EQ(host.log_control_shown, 1);
  EXPECT_EQ(host.terminated, 0);
  EXPECT_FALSE(session.experiment().status().input_enabled);
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), 1234);
  EXPECT_TRUE(params::Read(keys::kRunningDualTask));
  const std::string logs = session.program_folder() + "07/Logs/";
  // "Save log" saves the run's own log, named after its start, and the participant's latest.
  EXPECT_EQ(LogFileName().rfind(logs + "07DualTaskLog-", 0), 0u) << LogFileName();
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_FALSE(fs::exists(LogFileName()));  // the operator saves it
  ASSERT_TRUE(SaveCurrentLog());
  EXPECT_TRUE(fs::exists(LogFileName()));
  EXPECT_EQ(ReadFile(logs + "07DualTaskLog.txt"), ReadFile(LogFileName()));
  EXPECT_FALSE(fs::is_empty(session.program_folder() + "07"));  // the result files
}

TEST(RunLifecycleTest, ScriptedStartHandsTheScoresBackAndEnds) {
  HeadlessSettings settings = ShortSession(0, 10);
  // A scripted session ends without an operator: the log is saved with no call to SaveCurrentLog,
  // the host is terminated instead of showing the log control, and the running flag is cleared.
  settings.scripted_start = true;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  const HeadlessHost& host = session.host();
  EXPECT_EQ(host.terminated, 1);
  EXPECT_EQ(host.log_control_shown, 0);
  // The nominal score lies midway between the bounds: (8 + 4) / 2 = 6.
  EXPECT_EQ(params::Read(keys::kResultsDualTaskNominalScore), 6);  // 10 s: bounds 8 and 4
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), session.experiment().ComputeScore());
  EXPECT_LT(session.experiment().ComputeScore(), 0);  // nobody answered
  EXPECT_FALSE(params::Read(keys::kRunningDualTask));
  const fs::path log = session.program_folder() + "07/Logs/07DualTaskLog.txt";
  ASSERT_TRUE(fs::exists(log));
  EXPECT_EQ(ReadFile(log), LogText());
  EXPECT_NE(LogText().find("Maximum deviation: 290.\r\n"), std::string::npos);
}

// A fresh store's empty user id writes every file, into the program folder itself.
TEST(RunLifecycleTest, AnEmptyUserIdKeepsItsFilesInTheProgramFolder) {
  HeadlessSettings settings = ShortSession(0, 2);
  settings.scripted_start = true;
  settings.user_id = "";
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_TRUE(session.host().messages.empty());
  const std::string folder = session.program_folder();
  for (const char* file :
       {"Events/Events.txt", "Track.txt", "Mem.txt", "Logs/MemCheck.txt", "Logs/DualTaskLog.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(folder + file)) << file;
  }
}

// The user id names a folder below the program folder; an id that would lead elsewhere keeps its
// files inside it all the same.
TEST(RunLifecycleTest, UnsafeUserIdsStayInsideTheProgramFolder) {
  const fs::path outside = fs::temp_directory_path() / "evilDualTaskLog.txt";
  fs::remove(outside);
  HeadlessSettings settings = ShortSession(0, 2);
  settings.scripted_start = true;
  settings.user_id = "../evil";
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  // The slash becomes an underscore, so the two dots are just part of one folder name and no
  // longer lead to the parent folder.
  EXPECT_EQ(session.experiment().settings().user_id, ".._evil");
  EXPECT_TRUE(fs::exists(session.program_folder() + ".._evil/Logs/.._evilDualTaskLog.txt"));
  EXPECT_FALSE(fs::exists(outside));
  // Beside the user's folder only the behavioural dataset, whose labels hold letters and digits.
  for (const auto& entry : fs::directory_iterator(session.program_folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == ".._evil" || name == "bids") << name;
  }
  for (const auto& entry : fs::directory_iterator(session.program_folder() + "bids")) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test. The search then starts at index 4, after "sub-", so it
    // covers the label alone.
    if (name.rfind("sub-", 0) == 0) {
      EXPECT_EQ(name.find_first_of("./_", 4), std::string::npos);
    }
  }
}

TEST(RunLifecycleTest, DisplaysTooSlowToPaceTrialsAreRefused) {
  // A rate of 0 and the highest whole rate below the limit; the end of this test shows that 10
  // itself is accepted.
  for (const uint32_t rate : {0u, 9u}) {
    HeadlessSettings settings = ShortSession(0, 3);
    settings.refresh_rate = rate;
    settings.scripted_start = true;
    HeadlessSession session(settings);
    session.Start();
    const HeadlessHost& host = session.host();
    EXPECT_TRUE(host.task_information.empty()) << rate;
    ASSERT_EQ(host.messages.size(), 1u) << rate;
    EXPECT_EQ(host.messages[0].caption, "Dual task error");
    EXPECT_EQ(host.messages[0].text,
              "The display reports a refresh rate of " + std::to_string(rate) +
                  " Hz. The dual task needs at least 10 Hz to pace its trials, so the session "
                  "cannot start.");
    EXPECT_EQ(host.terminated, 1);
    EXPECT_FALSE(params::Read(keys::kRunningDualTask));
    EXPECT_EQ(ProgramExitStatus(), ExitStatus::kCouldNotStart);
    EXPECT_FALSE(session.experiment().timer().Enabled());
  }
  // A display back end that cannot start leaves no refresh rate: its reason, then the refusal.
  HeadlessSettings broken = ShortSession(0, 3);
  broken.display_failure = "No display to time the task with";
  HeadlessSession refused(broken);
  // The back end's failure is already reported while the session is being built, so it is checked
  // before Start. Start then refuses because the rate is 0, although this session does not ask for
  // a scripted start.
  EXPECT_EQ(refused.experiment().status().refresh_rate, 0u);
  ASSERT_FALSE(refused.host().errors.empty());
  EXPECT_NE(refused.host().errors.back().find("No display to time the task with"),
            std::string::npos);
  refused.Start();
  EXPECT_TRUE(refused.host().task_information.empty());
  EXPECT_EQ(refused.host().terminated, 1);

  HeadlessSettings slow = ShortSession(0, 3);
  slow.refresh_rate = 10;
  HeadlessSession session(slow);
  session.Start();
  EXPECT_TRUE(session.RunToEnd());
}

// A port whose Open always throws, which puts the session on its failure path without hardware.
// Open repeats the stored name in the exception text, so the test can follow that text into the
// error box and the log.
class FailingSerialPort final : public SerialPort {
 public:
  void SetPort(const std::string& name) override { port_ = name; }
  const std::string& Port() const override { return port_; }
  bool Connected() const override { return false; }
  void Open() override { throw std::runtime_error("Cannot open " + port_ + ": no such device"); }
  void Close() override {}

 private:
  std::string port_;
};

TEST(RunLifecycleTest, ASerialPortThatWillNotOpenLeavesTheOtherAnswers) {
  // The settings hold only a pointer to the port, so it is declared before the session and
  // destroyed after it.
  FailingSerialPort port;
  HeadlessSettings settings = ShortSession(2, 3);
  settings.serial_port_id = "/dev/ttyUSB7";
  settings.serial_port = &port;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_FALSE(session.host().errors.empty());
  EXPECT_EQ(session.host().errors.back(), "Cannot open /dev/ttyUSB7: no such device");
  // A box the session goes on from: a scripted start must not end on it.
  EXPECT_EQ(session.host().error_kinds.back(), FailureKind::kSessionGoesOn);
  const std::string note =
      "Serial port /dev/ttyUSB7 could not be opened: Cannot open /dev/ttyUSB7: no such device; "
      "answers come from the keyboard and joystick only.\r\n";
  // Right after the line that names the build, which every run's log begins with.
  const std::size_t after_build = LogText().find("\r\n") + 2;
  EXPECT_EQ(LogText().rfind("Program: dualtask ", 0), 0u) << LogText();
  EXPECT_EQ(LogText().find(note), after_build) << LogText();
  // After 0.3 s the first trial is still open, so the key answers it and the count becomes 1: the
  // keyboard works without the port.
  session.Refreshes(30);
  session.experiment().input().KeyPress('.');
  EXPECT_EQ(session.experiment().Counters().trials_done, 1);
  session.Refreshes(500);
  ASSERT_EQ(session.RunsStarted(), 2);
  EXPECT_EQ(LogText().find(note), after_build);  // every run's log says so
  EXPECT_TRUE(session.RunToEnd());
}

}  // namespace
}  // namespace dualtask
