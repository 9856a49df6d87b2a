// A session whose polling thread wakes late now and then (1, 3 and 20 frames) on a display that
// numbers its frames writes the same result files as one that was never late: the refreshes it
// missed are caught up, so trial phases, tracking steps and the run's seconds keep the display's
// pace. Only its log's timing line tells the two apart.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "timing/headless_timer_rig.h"

namespace dualtask {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Stall {
  uint64_t refresh;  // of the run
  uint64_t frames_late;
};

// Plays a 6-second real run with movements recorded, a participant who moves the mouse and
// answers outside the stalls (what happens during a stall truly happens at another time), the
// polling thread woken late at the stalls when `late`, and returns the run's files by name.
std::vector<std::pair<std::string, std::string>> PlaySession(const std::vector<Stall>& stalls,
                                                             bool late) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 6;
  settings.remember_movements = true;
  HeadlessSession session(settings);
  session.Start();
  timing::HeadlessTimerRig& rig = session.timer_rig();
  const uint64_t run_start = rig.display().FrameAt(rig.clock().Ticks());
  for (const Stall& stall : stalls) {
    if (late) rig.display().DelayReading(run_start + stall.refresh, stall.frames_late);
  }
  auto in_stall = [&](uint64_t refresh) {
    for (const Stall& stall : stalls) {
      if (refresh + 2 >= stall.refresh && refresh <= stall.refresh + stall.frames_late + 2) {
        return true;
      }
    }
    return false;
  };
  std::vector<HeadlessInput> inputs;
  for (uint64_t r = 1; r < 900; r += 7) {
    if (in_stall(r)) continue;
    inputs.push_back(
        {0, r, HeadlessInput::Kind::MouseX, static_cast<int32_t>(400 + (r * 37) % 200)});
  }
  for (const uint64_t r : {140u, 300u, 380u, 520u, 610u}) {
    if (!in_stall(r)) inputs.push_back({0, r, HeadlessInput::Kind::KeyPress, r % 20 ? '.' : 'n'});
  }
  session.Schedule(inputs);
  EXPECT_TRUE(session.RunToEnd(5000));
  const std::string folder = session.program_folder();
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name :
       {"07/Events/07Events.txt", "07/07Track.txt", "07/07Mem.txt", "07/Logs/07MemCheck.txt",
        "bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.tsv",
        "bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.json",
        "bids/sub-07/beh/sub-07_task-dualtask_run-1_recording-tracking_physio.tsv.gz",
        "bids/sub-07/beh/sub-07_task-dualtask_run-1_recording-cursor_physio.tsv.gz"}) {
    files.emplace_back(name, ReadFile(folder + name));
  }
  // An operator start keeps its log in memory until the operator saves it.
  files.emplace_back("DualTaskLog", LogText());
  return files;
}

// The files' lines in order, equal apart from numbers that differ by at most two units of the
// ninth decimal: a caught-up update's moment (its frame's start plus the update line's offset)
// is computed in nanoseconds, while the simulated clock reads in thirds of one, so the printed
// nanosecond may round the other way. Returns the first line that differs more, or "".
std::string FirstRealDifference(const std::string& a, const std::string& b) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  for (;;) {
    const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
    if (!more_a && !more_b) return "";
    if (more_a != more_b) return more_a ? line_a : line_b;
    if (line_a == line_b) continue;
    std::istringstream cells_a(line_a), cells_b(line_b);
    std::string cell_a, cell_b;
    while (std::getline(cells_a, cell_a, '\t')) {
      if (!std::getline(cells_b, cell_b, '\t')) return line_a + " | " + line_b;
      if (cell_a == cell_b) continue;
      char* end_a = nullptr;
      char* end_b = nullptr;
      const double x = std::strtod(cell_a.c_str(), &end_a);
      const double y = std::strtod(cell_b.c_str(), &end_b);
      if (*end_a != '\0' || *end_b != '\0' || std::fabs(x - y) > 2.5e-9) {
        return line_a + " | " + line_b;
      }
    }
    if (std::getline(cells_b, cell_b, '\t')) return line_a + " | " + line_b;
  }
}

std::string TimingLine(const std::string& log) {
  const size_t at = log.find("Timing: ");
  return at == std::string::npos ? "" : log.substr(at, log.find_first_of("\r\n", at) - at);
}

TEST(LateWakeSession, WritesTheSameResultFilesAsAnOnTimeSession) {
  const std::vector<Stall> stalls{{150, 1}, {303, 3}, {420, 20}};
  const auto on_time = PlaySession(stalls, false);
  const auto late = PlaySession(stalls, true);
  ASSERT_EQ(on_time.size(), late.size());
  for (size_t i = 0; i < on_time.size(); ++i) {
    SCOPED_TRACE(on_time[i].first);
    ASSERT_FALSE(on_time[i].second.empty());
    if (on_time[i].first == "DualTaskLog") {
      // Same refreshes, nothing missed; the late session says what it caught up.
      const std::string a = TimingLine(on_time[i].second);
      const std::string b = TimingLine(late[i].second);
      EXPECT_NE(a.find(", 0 missed refresh boundaries, 0 caught up"), std::string::npos) << a;
      EXPECT_NE(b.find(", 0 missed refresh boundaries, 24 caught up (largest lateness 200.0 ms)"),
                std::string::npos)
          << b;
      EXPECT_EQ(a.substr(0, a.find(" refreshes seen")), b.substr(0, b.find(" refreshes seen")));
      EXPECT_EQ(late[i].second.find("ERROR"), std::string::npos) << late[i].second;
      EXPECT_EQ(late[i].second.find("Extreme accuracy"), std::string::npos) << late[i].second;
      continue;
    }
    if (on_time[i].first.ends_with("_beh.json")) {
      EXPECT_NE(on_time[i].second.find("\"CaughtUp\": 0,"), std::string::npos);
      EXPECT_NE(late[i].second.find("\"CaughtUp\": 24,"), std::string::npos);
      continue;
    }
    EXPECT_EQ(FirstRealDifference(on_time[i].second, late[i].second), "");
  }
}

}  // namespace
}  // namespace dualtask
