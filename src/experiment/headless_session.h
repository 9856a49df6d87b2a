#pragma once

// Plays whole sessions of the dual task without a window system: the session on
// the simulated display, a virtual clock that advances one refresh period at a time, and scripted
// inputs. The timer's events are delivered synchronously on the calling thread, so a 630-second
// session takes a fraction of a second and every run is reproducible from its seed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/headless_host.h"
#include "experiment/session.h"

namespace dualtask {

namespace timing {
class HeadlessTimerRig;
}

struct HeadlessSettings {
  uint32_t refresh_rate = 100;
  // The parameter store's values for the session (written into a fresh in-memory store).
  uint16_t exercise_duration = 30;
  uint16_t dual_task_duration = 600;
  double lambda = 2.5;
  double gain = 1.0;
  uint16_t tracking_task_width = 580;
  bool remember_movements = false;
  bool show_maximized = true;
  bool show_windowless = true;
  std::string user_id = "07";
  std::string session_id;
  std::string serial_port_id;
  // The instruction screen's flag.
  bool show_scores = false;
  bool scripted_start = false;
  // The inputs come from a simulated participant: the exported data are marked as simulated.
  bool simulated_participant = false;
  // Results and logs are written below this folder (ending in "/"); empty: a fresh folder below
  // the system's temporary folder, removed with the session.
  std::string program_folder;
  // The seed the clock would give: the same seed plays the same session.
  uint32_t seed = 1;
  // The virtual wall clock's date-time at the session's start; it moves on with the virtual time.
  DateTime wall_clock_start = 45292.0 + 9.0 / 24.0;  // 2024-01-01 09:00
  ScreenSize screen{1024, 768};
  // Non-empty: the display back end cannot start, for this reason.
  std::string display_failure;
  // The serial port to answer with; none: a port that opens and never changes its lines.
  SerialPort* serial_port = nullptr;
  // The joystick to capture; none: no joystick.
  JoystickCapture* joystick = nullptr;
  // Draws and saves the real run's report; none: no report.
  report::SessionReportOutput* report_output = nullptr;
  // Use an existing store instead of making a fresh in-memory one (the values above then are not
  // written).
  bool keep_current_store = false;
  // Journal the real run as the program does (into the program folder's user folder).
  bool journal = true;
  // Reads the simulated beam as a polling thread does, several times a frame. Otherwise the timer
  // jumps from one reading that can make an event due to the next: the same events at the same
  // times in the same order, for a fraction of the processor time.
  bool emulate_polling = false;
  // The outputs written after the result files (the BIDS run); a session whose files are thrown
  // away may leave them out.
  bool post_run_outputs = true;
  // False: the run's result files and log are not written at all (see ExperimentEnvironment).
  bool keep_results = true;
  // Learns of every onset (the trigger markers); none: nobody.
  OnsetObserver* onsets = nullptr;
};

// One scripted input, due at a refresh of a run (0 is the run's first refresh period). It is
// applied before that refresh's timer events.
struct HeadlessInput {
  enum class Kind { MouseX, KeyDown, KeyPress, JoystickButtonUp, SerialCts, SerialDsr };
  int run = 0;  // 0: the session's first run, 1: the second
  uint64_t refresh = 0;
  Kind kind = Kind::KeyPress;
  int32_t value = 0;  // client x, virtual key, character or the joystick's changed-button flags
};

class HeadlessSession {
 public:
  explicit HeadlessSession(HeadlessSettings settings = {});
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // The instruction screen's Ok: ApplyParameters, SetShowScores, PrepareNextRun. The host confirms
  // the task information screen at once, so the first run is running when this returns.
  void Start();

  // Plays one refresh period: the inputs due, then the timer's events of that period. When the
  // simulated polling thread wakes late (timer_rig().display().DelayReading), the refreshes it
  // catches up are played in the same call and counted as played.
  void Refresh();
  // Plays `count` refresh periods, stopping early when the session finishes.
  void Refreshes(uint64_t count);
  // Plays until the session has finished; false when `limit` refreshes did not suffice.
  bool RunToEnd(uint64_t limit = 10'000'000);

  // The real run has ended (the log control was shown or the program was told to end).
  bool Finished() const;
  // Runs started so far (1 during the first run, 2 during the second).
  int RunsStarted() const { return runs_started_; }
  // Refresh periods played since the current run started.
  uint64_t RefreshesInRun() const { return refreshes_in_run_; }
  uint64_t TotalRefreshes() const { return total_refreshes_; }

  void Schedule(const HeadlessInput& input);
  void Schedule(const std::vector<HeadlessInput>& inputs);

  // Called after every refresh period, for observers.
  std::function<void(HeadlessSession&)> on_refresh;

  Session& experiment() { return *experiment_; }
  // The run's event list (the session's, allocated with it).
  EventList& events() { return *events_; }
  HeadlessHost& host() { return host_; }
  timing::HeadlessTimerRig& timer_rig();
  const std::string& program_folder() const { return program_folder_; }

 private:
  struct Rig;
  void ApplyDueInputs();
  void OnRunStarted();

  HeadlessSettings settings_;
  HeadlessHost host_;
  std::string program_folder_;
  bool owns_program_folder_ = false;
  std::unique_ptr<EventList> events_;
  std::unique_ptr<Rig> rig_;
  std::unique_ptr<Session> experiment_;
  std::vector<HeadlessInput> inputs_;  // sorted by (run, refresh)
  std::size_t next_input_ = 0;
  int runs_started_ = 0;
  uint64_t refreshes_in_run_ = 0;
  uint64_t total_refreshes_ = 0;
};

}  // namespace dualtask
