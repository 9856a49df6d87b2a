#pragma once

// One participant's session: an optional exercise run, then the real run, each a dual task of
// memory search and tracking. The Qt window paints its picture (view()) and hands it input; the
// headless runner drives it on a simulated display. Inputs come in through few entries: OnRefresh
// and OnUpdate from the timer, input() from the answer devices, the pointer through
// PointerMovedTo.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/response_devices.h"
#include "experiment/event_recorder.h"
#include "experiment/memory_search.h"
#include "experiment/program_end.h"
#include "experiment/response_input.h"
#include "experiment/run_journal_link.h"
#include "experiment/run_settings.h"
#include "experiment/score.h"
#include "experiment/task_random.h"
#include "experiment/task_view.h"
#include "experiment/tracking.h"
#include "experiment/window_frame.h"
#include "recording/onset_observer.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"
#include "recording/run_counters.h"
#include "timing/hp_video_timer.h"

namespace dualtask {

namespace report {
class SessionReportOutput;
}

// Everything the session needs from outside, handed in at creation.
struct DesktopNotes {
  std::vector<std::string> lines;
  std::vector<std::string> faults;
  // The compositor the window's frames go through, for the data files; empty: none known.
  std::string compositor;
  // The frames complete at a compositor's copy (a redirected window, XWayland), not the screen.
  bool through_compositor = false;
};

struct ExperimentEnvironment {
  Host* host = nullptr;
  // Draws and saves the report of the real run once its result files are written; none: no report.
  report::SessionReportOutput* report_output = nullptr;
  timing::TimerPlatform* timer_platform = nullptr;
  SerialPort* serial_port = nullptr;
  JoystickCapture* joystick = nullptr;
  // The program folder, ending in "/": pictures and the error sound are read from it, results and
  // logs are written below it.
  std::string program_folder;
  // The error sound's file; empty: DualTaskError.wav in the program folder. An installed program
  // falls back to the copy its package installed.
  std::string error_sound_path;
  // True for a scripted start (the program had command-line arguments).
  bool scripted_start = false;
  // A simulated participant plays the session instead of a person; the exported data say so.
  bool simulated_participant = false;
  // The wall clock as a date-time (local time); the seed of the pseudo-random generator.
  std::function<DateTime()> now;
  std::function<uint32_t()> clock_seed;
  // Journal the real run into the participant's folder while it goes on (see RunJournal).
  bool journal = true;
  // Made from the real run after its result files, in this order (export/standard_outputs.h).
  std::vector<PostRunOutput> post_run_outputs;
  // False: nobody keeps the run's files (a sweep's session, measured from its events in memory), so
  // they are neither checked at the start nor written at the end, and neither is the log.
  bool keep_results = true;
  // Learns of every onset of a run (the trigger markers); none: nobody.
  OnsetObserver* onsets = nullptr;
  // The log line on how key answers are timed; none: keys come without stamps.
  std::function<std::string()> key_time_source;
  // What the run's desktop is (its window system, a compositor) and whether the pointer is held
  // on the cursor's line, asked at each run's start once the pointer is confined: the lines go to
  // the log, the faults to the error register. None: nothing to say (a headless session).
  std::function<DesktopNotes()> desktop_notes;
};

// What a session is doing, apart from its settings.
struct SessionStatus {
  // The display's refresh rate (Hz) as the timer found it; 0: no display.
  uint32_t refresh_rate = 0;
  // The run ends at its next trial start (Escape, a full event list, a signal, the run's time).
  bool stop_requested = false;
  // Answers and updates are taken; false once the session has ended or could not start.
  bool input_enabled = false;
};

class Session {
 public:
  // `events` is the run's event list, which outlives the session (it is allocated once).
  Session(EventList& events, ExperimentEnvironment environment);
  // Lets the devices go; the timer goes last.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The timer's two events: every refresh, and every second refresh once the beam has passed the
  // cursor. `seconds`: the refresh's time on the run clock; below 0, the time it is handled.
  void OnRefresh(Extended seconds = -1);
  void OnUpdate(int32_t periods_left);
  // The participant's answers: the window, the joystick and the serial port hand their events to
  // it, and it maps them to one response code, or asks to stop (Escape). Answers carry the time
  // their input was stamped by the system, when the source has one.
  ResponseInput& input() { return input_; }
  // The participant's hand: the pointer at `client_x` in the window's client area steers the
  // cursor.
  void PointerMovedTo(int32_t client_x);
  // The host placed the window, whose client area is `client_width` wide (its border takes room).
  void ClientWidthChanged(int32_t client_width);

  // Reads the session's settings from the parameter store.
  void ApplyParameters();
  // The instruction screen's "show scores", and the run number a scripted start gives.
  void SetShowScores(bool show);
  void SetRunNumber(int32_t run_number);
  // What would spoil the session, found before the participant sees anything: a display too slow
  // to pace the trials, or a run whose files could not all be written (see RunOutputProblem). ""
  // when nothing does. Asked again before every run, since the store may change meanwhile.
  std::string StartProblem() const;
  // Ends the real run now, with everything its end writes, instead of at the next trial's start:
  // what it runs in (its display) is gone.
  void StopRealRunNow();
  // The next run's information screen (a session refused says why instead); the run starts once
  // the participant has confirmed it.
  void PrepareNextRun();
  // What the program does when a signal asks it to end (the platform's StopSignals brings it to
  // the main thread). A real run stops as Escape stops it, at the next trial start, so that the
  // files hold whole trials; its end writes everything a normal end writes, the log saying that a
  // signal stopped it, and the program ends with kNotAllWritten even when every file was written,
  // since the run is shorter than asked. Before the real run nothing is written: the session ends
  // as one that could not start. Once the real run's end is written the program only ends.
  // Returns the status that a second signal should end the process with.
  ExitStatus StopForSignal(const std::string& signal_name);
  // True while a run goes on (the timer is enabled).
  bool RunInProgress() const;

  // The task's picture, with the score bar's, which the window draws, and where the window is.
  const TaskView& view() const { return view_; }
  const WindowFrame& window() const { return window_; }
  const RunSettings& settings() const { return settings_; }
  const SessionStatus& status() const { return status_; }
  // Where the cursor is meant to be and where the pointer that steers it is centred, and whether
  // it waits to restart after a boundary: what a simulated participant's hand goes by.
  const TrackingCursor& cursor() const { return tracking_.cursor; }
  // The run's timer, which the session owns for its whole life: a headless rig drives it, and
  // the hosts read its clock.
  timing::THPVideoTimer& timer() { return *timer_; }
  const timing::THPVideoTimer& timer() const { return *timer_; }
  // The run's score as it stands.
  int32_t ComputeScore() const;
  // The run's counters as they stand: the answers, the score and the tracking errors.
  RunCounters Counters() const;
  // Everything the result files are made of, as it stands (experiment/result_sources.cpp).
  ResultSources CollectResultSources() const;

 private:
  // The parts reached from tests (tests/support/session_parts.h), and nothing else.
  friend struct SessionParts;

  ResponseInput input_{[this](char code, ResponseStamp stamp) { OnResponse(code, stamp); },
                       [this] { OnStopRequest(); }};

  RunSettings settings_;
  WindowFrame window_;
  SessionStatus status_;
  // What the latest run's start learnt of its desktop (see ExperimentEnvironment::desktop_notes).
  DesktopNotes desktop_;
  ExperimentEnvironment env_;
  std::unique_ptr<timing::THPVideoTimer> timer_;

  // The parts: the task's picture, which the window draws; the score and its bar; the event
  // list's recorder; the two tasks, which record through it.
  TaskView view_;
  Score score_;
  EventRecorder recorder_;
  MemorySearch memory_search_;
  Tracking tracking_;

  // The host corrected window_.client_width, or a run's start placed the task.
  void OnResize();
  void ConfigureTimer();
  void LoadErrorSoundFile();
  void OnResponse(char code, ResponseStamp stamp);
  void OnStopRequest();
  // Showing the window the first time places it; every showing starts a run.
  void SetVisible(bool visible);
  void Show();
  void CentreTaskDisplay();
  void OpenSerialPort(const std::string& name);
  void SetExercise(bool flag);
  void ShowTaskInformation(const std::string& text);
  void StartRun();
  void StopRun();
  void PrepareScoreBar();
  void UpdateScore();
  void DrawScoreBar();
  void EndRealRun();
  // The user's log file in program folder/user/Logs/, the folders made when missing.
  // Ends the session before a run with the reason in a message box, as a session that could not
  // start.
  void RefuseSession(const std::string& reason);
  // The run's clock for what is recorded: inside a timer handler the time of the refresh (or
  // update) being handled, otherwise the timer's clock now.
  double Elapsed() const;
  void WindowChanged();
  // The event just recorded goes to the real run's journal with the counters after it.
  void PublishToJournal();

  bool visible_ = false;
  bool first_show_ = true;
  // Seeded from the clock by each memory set's choice, drawn by the probes and the cursor
  // restarts.
  TaskRandom random_;
  uint32_t joystick_id_ = 0;
  // Why the serial port is not in use, repeated in every run's log; empty when it is.
  std::string serial_port_note_;
  // Set-up decisions the operator must learn of (a window placement that was changed, the error
  // sound's stand-in), repeated in every run's log since each run starts with an empty one.
  std::vector<std::string> start_notes_;
  // The real run's journal: started before its first event, fed after every event.
  RunJournalLink journal_;
  // While a timer handler runs, the time its event carries: for a refresh the polling thread
  // caught up after a stall, its own frame's start, so trial phases, tracking steps and the
  // run's seconds keep the display's pace. Negative outside the handlers.
  Extended handled_event_seconds_ = -1;
};

}  // namespace dualtask
