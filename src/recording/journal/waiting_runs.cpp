/*
 * Finds a participant's earlier runs that still need a recovery, by scanning one journal folder.
 * Each entry passes the cheap name test first, then the checks for a journal in use or already
 * complete, and only then is it read in full by `ReadWaitingRun`. What remains is sorted by start
 * time. `StampOfJournal` works apart from this, on the file name alone.
 */
#include "recording/journal/waiting_runs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>

#include "recording/journal/journal_format.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/recovery.h"

namespace dualtask::journal {
namespace {

// The run's parameters, start and places from its journal; false when it is not readable or
// its first event is no start.
bool ReadWaitingRun(const std::string& path, WaitingRun& run) {
  Contents contents = ReadJournal(path);
  // The start time comes from the first event, so a journal that lost it cannot be placed among
  // the others; a start that is not finite would also upset the comparisons and the sort.
  if (!contents.readable || contents.events.empty() || contents.events[0].kind != 'S' ||
      !std::isfinite(contents.events[0].wall.wall_clock)) {
    return false;
  }
  run.start = contents.events[0].wall.wall_clock;
  run.places = std::move(contents.places);
  run.sources = std::move(contents.sources);
  // The result outlives `contents`, so it must not carry a pointer to an event list.
  run.sources.events = nullptr;
  return true;
}

}  // namespace

std::string StampOfJournal(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The `min` keeps the unsigned subtraction from wrapping when the name is shorter than the
  // suffix.
  const std::size_t end = name.size() - std::min(name.size(), kFileSuffix.size());
  // 16 is the 15 characters of the stamp plus the "-" before it. For
  // "07DL-20240101-090007.journal" `end` is 20, the stamp starts at 5 and the dash is at 4.
  if (end < 16 || name.compare(end, std::string::npos, kFileSuffix) != 0) return {};
  const std::string stamp = name.substr(end - 15, 15);
  const bool digits = std::all_of(stamp.begin(), stamp.end(),
                                  [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
  return name[end - 16] == '-' && stamp[8] == '-' && digits ? stamp : std::string();
}

std::vector<WaitingRun> EarlierWaitingRuns(const std::string& program_folder,
                                           const std::string& user_id, DateTime start) {
  std::vector<WaitingRun> runs;
  if (start <= 0) return runs;
  // Only the participant's own journal folder is looked at: a run's end costs the same however
  // many participants the program folder holds.
  const std::filesystem::path folder =
      std::filesystem::path(program_folder) / user_id / std::string(kFolderName);
  std::error_code error;
  // With the error code given, a folder that cannot be opened yields an empty range, so a
  // participant without journals gets an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    if (name.size() <= kFileSuffix.size() ||
        name.compare(name.size() - kFileSuffix.size(), kFileSuffix.size(), kFileSuffix) != 0 ||
        JournalInUse(path) || EndsComplete(path)) {
      continue;
    }
    WaitingRun run;
    run.journal = path;
    // The journal's own user id must match as well as its folder, and a run with exactly the same
    // start does not count as earlier.
    if (!ReadWaitingRun(path, run) || run.sources.user_id != user_id || run.start >= start) {
      continue;
    }
    runs.push_back(std::move(run));
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const WaitingRun& a, const WaitingRun& b) { return a.start < b.start; });
  return runs;
}

}  // namespace dualtask::journal
