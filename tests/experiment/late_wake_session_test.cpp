// A session whose polling thread wakes late now and then (1, 3 and 20 frames) on a display that
// numbers its frames writes the same result files as one that was never late: the refreshes it
// missed are caught up, so trial phases, tracking steps and the run's seconds keep the display's
// pace. Only its log's timing line tells the two apart.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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
// answers outside the stalls (what happens during a stall truly happens at another time), and
// returns the run's files by name.
std::vector<std::pair<std::string, std::string>> PlaySession(const std::vector<Stall>& stalls) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 6;
  settings.remember_movements = true;
  HeadlessSession session(settings);
  session.Start();
  timing::HeadlessTimerRig& rig = session.timer_rig();
  const uint64_t run_start = rig.display().FrameAt(rig.clock().Ticks());
  for (const Stall& stall : stalls) {
    rig.display().DelayReading(run_start + stall.refresh, stall.frames_late);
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
    inputs.push_back({0, r, HeadlessInput::Kind::MouseX, static_cast<int32_t>(400 + (r * 37) % 200)});
  }
  for (const uint64_t r : {140u, 300u, 380u, 520u, 610u}) {
    if (!in_stall(r)) inputs.push_back({0, r, HeadlessInput::Kind::KeyPress, r % 20 ? '.' : 'n'});
  }
  session.Schedule(inputs);
  EXPECT_TRUE(session.RunToEnd(5000));
  const std::string folder = session.program_folder() + "07/";
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"Events/07Events.txt", "07Track.txt", "07Mem.txt", "Logs/07MemCheck.txt",
                           "Logs/07DualTaskLog.txt"}) {
    files.emplace_back(name, ReadFile(folder + name));
  }
  return files;
}

std::string TimingLine(const std::string& log) {
  const size_t at = log.find("Timing: ");
  return at == std::string::npos ? "" : log.substr(at, log.find('\r', at) - at);
}

TEST(LateWakeSession, WritesTheSameResultFilesAsAnOnTimeSession) {
  const auto on_time = PlaySession({});
  const auto late = PlaySession({{150, 1}, {303, 3}, {420, 20}});
  ASSERT_EQ(on_time.size(), late.size());
  for (size_t i = 0; i < on_time.size(); ++i) {
    SCOPED_TRACE(on_time[i].first);
    ASSERT_FALSE(on_time[i].second.empty());
    if (on_time[i].first.ends_with("DualTaskLog.txt")) {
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
    EXPECT_TRUE(on_time[i].second == late[i].second) << "the files differ";
  }
}

}  // namespace
}  // namespace dualtask
