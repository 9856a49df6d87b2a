#pragma once

// The experiment window's model: its controls' geometry, its fields and every operation of the
// session. The Qt window paints this model and forwards input to it; the headless runner drives it
// on a simulated display. Inputs come in through three entries: OnRefresh and OnUpdate from the
// timer, OnResponse (through Input) from the answer devices.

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
#include "experiment/response_input.h"
#include "experiment/run_journal_link.h"
#include "experiment/score.h"
#include "experiment/task_random.h"
#include "experiment/task_view.h"
#include "experiment/tracking.h"
#include "recording/onset_observer.h"
#include "recording/post_run_outputs.h"
#include "timing/hp_video_timer.h"

namespace dualtask {

namespace report {
class SessionReportOutput;
}

enum class WindowBorder { None, Single };

// Everything the experiment window needs from outside, handed in at creation.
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
  // Made from the real run after its result files, in this order (export/post_run_outputs.h).
  std::vector<PostRunOutput> post_run_outputs;
  // Learns of every onset of a run (the trigger markers); none: nobody.
  OnsetObserver* onsets = nullptr;
  // The log line on how key answers are timed; none: keys come without stamps.
  std::function<std::string()> key_time_source;
};

class TForm1 {
 public:
  // `events` is the run's event list, which outlives the window (it is allocated once).
  TForm1(EventList& events, ExperimentEnvironment environment);
  ~TForm1();  // FormDestroy, then the timer
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Window handlers.
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormDestroy();
  void FormMouseMove(int32_t x, int32_t y);

  // The timer's two events: every refresh, and every second refresh once the beam has passed the
  // cursor. `seconds`: the refresh's time on the run clock; below 0, the time it is handled.
  void OnRefresh(Extended seconds = -1);
  void OnUpdate(int32_t periods_left);

  // The participant's answers: the window, the joystick and the serial port hand their events to
  // Input, which maps them to one response code for OnResponse, or asks to stop (Escape). Answers
  // carry the time their input was stamped by the system, when the source has one.
  ResponseInput Input{[this](char code, ResponseStamp stamp) { OnResponse(code, stamp); },
                      [this] { OnStopRequest(); }};
  void OnResponse(char code, ResponseStamp stamp = {});
  void OnStopRequest();

  // Shows or hides the window; showing runs FormShow.
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }

  // Parameters and setters.
  void ApplyParameters();
  void SetUserId(const std::string& text);
  void SetSessionId(const std::string& text);
  void SetTraining(bool flag);
  void SetDualTaskDuration(uint16_t seconds);
  void SetExerciseDuration(uint16_t seconds);
  void SetExercise(bool flag);
  void SetTrackingTaskWidth(uint16_t pixels);
  void SetRememberMovements(bool flag);
  void SetShowWindowless(bool flag);
  void SetShowMaximized(bool flag);
  void SetShowScores(bool flag);
  void SetRunNumber(int32_t n);
  void SetMemorySet(const std::array<int32_t, 4>& digits);
  uint16_t CurrentRunDuration() const;
  std::string RunTag() const;
  std::string ScoreTag() const;
  void CentreTaskDisplay();
  void OpenSerialPort(const std::string& name);

  // Run lifecycle.
  void PrepareNextRun();
  void ShowTaskInformation(const std::string& text);
  void StartRun();
  void StopRun();
  // True while a run goes on (the timer is enabled).
  bool RunInProgress() const;

  // Score.
  int32_t ComputeScore() const;
  void PrepareScoreBar();
  void UpdateScore();
  void DrawScoreBar();

  // The window: outer placement, border, state, caption.
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 1272;
  int32_t Height = 808;
  // The client area's width. The core sets it to Width when it places the window; a host whose
  // border takes room corrects it and calls FormResize.
  int32_t ClientWidth = 1272;
  WindowBorder Border = WindowBorder::None;
  bool Maximized = true;
  std::string Caption = "Dual task";

  // The task's picture, which the window draws.
  TaskView View;

  std::unique_ptr<timing::THPVideoTimer> HPVideoTimer1;

  // Private fields of the window, in their order of declaration.
  bool FirstShow = false;
  bool InputEnabled = false;
  int32_t RunNumber = 0;
  std::string RunTagPrefix;
  bool Exercise = false;
  bool Training = false;
  bool RememberMovements = false;
  uint16_t DualTaskDuration = 0;
  uint16_t ExerciseDuration = 0;
  std::string SessionId;
  std::string UserId;
  bool ShowScores = false;
  bool ShowMaximized = false;
  bool ShowWindowless = false;
  uint16_t TrackingTaskWidth = 0;
  // The run's score constants and the bar's picture.
  Score RunScore;
  // The display's refresh rate (Hz) as the timer found it; 0: no display.
  uint32_t RefreshRate = 0;
  // The run ends at the next trial start (Escape, a full event list, a signal, the run's time).
  bool StopRequested = false;

  ExperimentEnvironment env;

  // The session's parts: the event list's recorder, and the two tasks, which record through it.
  EventRecorder Recorder;
  MemorySearch MemoryTask;
  Tracking TrackingTask;

 private:
  void ApplyTimerDesignSettings();
  void LoadErrorSoundFile();
  void EndRealRun();
  // UserId's log file in program folder/UserId/Logs/, the folders made when missing.
  std::string LogFilePath() const;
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
