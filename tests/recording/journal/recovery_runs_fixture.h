#pragma once

// Real runs of the program for the recovery tests: played to their end, cut off part-way, or
// killed at a chosen moment of their end in a child process, then recovered as dualtask-recover
// does; and the files a participant's folder then holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/headless_session.h"
#include "experiment/run_journal_link.h"
#include "export/standard_outputs.h"
#include "recording/journal/recovery.h"
#include "recording/result_files_fixture.h"

namespace dualtask::test {

inline constexpr DateTime kRecoveryTime = 45300.5;
inline constexpr DateTime kNine = 45292.0 + 9.0 / 24.0;  // 2024-01-01 9:00
inline constexpr DateTime kMinute = 1.0 / (24.0 * 60.0);

// Participant 07's result files and latest log, below the program folder.
inline const char* const kResultFiles[] = {"07/Events/07EventsDL.txt", "07/07TrackDL.txt",
                                           "07/07MemDL.txt", "07/Logs/07MemCheckDL.txt"};
inline const char* const kLatestLog = "07/Logs/07DualTaskLog.txt";
// The start of the name of each run's own log, which its start completes.
inline const char* const kOwnLog = "07/Logs/07DualTaskLogDL-";

// One scripted run of participant 07: its seed, its length and its start on the wall clock.
struct RunPlan {
  uint32_t seed = 7;
  int seconds = 4;
  DateTime start = kNine;
  std::string session_id{};
};

inline HeadlessSettings RunSettings(const std::string& folder, const RunPlan& run) {
  HeadlessSettings settings;
  settings.program_folder = folder;
  settings.exercise_duration = 0;
  settings.dual_task_duration = run.seconds;
  settings.show_scores = true;
  settings.scripted_start = true;
  settings.seed = run.seed;
  settings.wall_clock_start = run.start;
  settings.session_id = run.session_id;
  return settings;
}

// Answers every 47 refreshes through the run.
inline void ScheduleAnswers(HeadlessSession& session, const RunPlan& run) {
  const uint64_t end = static_cast<uint64_t>(run.seconds) * 100;
  for (uint64_t r = 30; r < end; r += 47) {
    session.Schedule({0, r, HeadlessInput::Kind::KeyPress, r % 3 ? '.' : 'n'});
  }
}

inline void PlayToEnd(const std::string& folder, const RunPlan& run) {
  HeadlessSession session(RunSettings(folder, run));
  ScheduleAnswers(session, run);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
}

// A run whose program goes away 2 s into it: its journal stays.
inline void PlayAndCut(const std::string& folder, const RunPlan& run) {
  HeadlessSession session(RunSettings(folder, run));
  ScheduleAnswers(session, run);
  session.Start();
  session.Refreshes(200);
  ASSERT_FALSE(session.Finished());
}

// The moments the run's end tells the journal's hook of, in order: "stage name".
inline std::vector<std::string> EndMoments(const std::string& folder, const RunPlan& run) {
  std::vector<std::string> moments;
  RunJournalLink::SetOutputHookForTesting([&](std::string_view stage, std::string_view name) {
    moments.push_back(std::string(stage) + " " + std::string(name));
  });
  PlayToEnd(folder, run);
  RunJournalLink::SetOutputHookForTesting({});
  return moments;
}

// Where a run's end is cut off: at the `stop_at`-th moment its hook tells of (1 = the first).
struct Stop {
  int stop_at;
  // The output just written is then cut back by this many bytes, as a kill in the middle of its
  // write leaves it.
  std::uintmax_t cut_bytes = 0;
};

// Plays the run in a child process that kills itself at the stop. Returns what the hook was told
// there ("stage name"), empty when the end never got there.
inline std::string PlayAndKill(const std::string& folder, const RunPlan& run, const Stop& stop) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    int calls = 0;
    RunJournalLink::SetOutputHookForTesting([&](std::string_view stage, std::string_view name) {
      if (++calls != stop.stop_at) return;
      const std::string said = std::string(stage) + " " + std::string(name);
      if (stop.cut_bytes > 0) {
        const std::string path = folder + std::string(name);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - stop.cut_bytes);
      }
      if (::write(pipe_fds[1], said.data(), said.size()) < 0) ::_exit(3);
      ::raise(SIGKILL);
    });
    PlayToEnd(folder, run);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char said[512];
  const ssize_t n = ::read(pipe_fds[0], said, sizeof said);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && n > 0 ? std::string(said, static_cast<std::size_t>(n)) : "";
}

// dualtask-recover's loop: every journal below the folder, in recovery order.
inline std::vector<journal::RecoveryOutcome> RecoverAll(const std::string& folder) {
  std::vector<journal::RecoveryOutcome> outcomes;
  for (const std::string& path : journal::RecoveryOrder(journal::FindJournals(folder))) {
    outcomes.push_back(
        journal::RecoverJournal(path, folder, kRecoveryTime, nullptr, StandardPostRunOutputs()));
  }
  return outcomes;
}

// Every file below `folder` + `under`, by its path below `folder`, with its bytes.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder,
                                                     const std::string& under = "") {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + under, error)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), folder).string()] =
          ReadFile(entry.path().string());
    }
  }
  return files;
}

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace dualtask::test
