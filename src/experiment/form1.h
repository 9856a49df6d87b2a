#pragma once

// The experiment window's model: its controls' geometry, its fields and every operation of the
// session. The Qt window paints this model and forwards input to it; the headless runner drives it
// on a simulated display. The experiment module's owner implements the operations across the
// experiment, memsearch and recording folders, and may add members, but keeps these names.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/host.h"
#include "experiment/response_devices.h"
#include "experiment/run_journal_link.h"
#include "experiment/session_state.h"
#include "recording/onset_observer.h"
#include "timing/hp_video_timer.h"

namespace dualtask {

namespace report {
class SessionReportOutput;
}

// A control of the window's design: position and size in client pixels, visibility and caption.
struct Control {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool visible = true;
  std::string caption;
};

enum class WindowBorder { None, Single };

// The score bar's off-screen picture: width × height pixels, 0xRRGGBB each, row by row.
struct ScoreBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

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
  // Learns of every onset of a run (the trigger markers); none: nobody.
  OnsetObserver* onsets = nullptr;
  // The log line on how key answers are timed; none: keys come without stamps.
  std::function<std::string()> key_time_source;
};

class TForm1 {
 public:
  TForm1(SessionState& state, ExperimentEnvironment environment);
  ~TForm1();  // FormDestroy, then the timer
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Window handlers.
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormDestroy();
  void FormMouseMove(int32_t x, int32_t y);
  // Answers carry the time their input was stamped by the system, when the source has one.
  void FormKeyDown(uint16_t virtual_key, ResponseStamp stamp = {});
  void FormKeyPress(char character, ResponseStamp stamp = {});
  void MMJOY1BUTTONUP(uint32_t wparam, ResponseStamp stamp = {});
  void ComPort1CTSChange(ResponseStamp stamp = {});
  void ComPort1DSRChange(ResponseStamp stamp = {});
  // `seconds`: the refresh's time on the run clock; below 0, the time it is handled.
  void HPVideoTimer1HighPrecisionVideoTimer(Extended seconds = -1);
  void HPVideoTimer1HighPrecisionUpdate(int32_t periods_left);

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
  void ResetMemoryCounters();
  // True while a run goes on (the timer is enabled).
  bool RunInProgress() const;

  // Tracking task.
  void TrackingUpdate(Extended t);
  void StepCursor(Extended t);
  void PlayErrorFeedback();

  // Memory search and responses.
  std::array<int32_t, 4> ChooseMemorySet();
  void AdvanceMemorySearch();
  void PresentProbe();
  void HideProbe();
  void CloseAnswerWindow();
  void ShowFeedback();
  void EndFeedback();
  void ProcessKey(char code, ResponseStamp stamp = {});
  int32_t ClassifyAnswer(bool yes);
  void RegisterTrialResult();

  // Score.
  int32_t NetCorrectAnswers() const;
  int32_t ComputeScore() const;
  void PrepareScoreBar();
  void UpdateScore();
  void DrawScoreBar();

  // Event recorder.
  void ResetEventList();
  EventRecord& NewEvent(char kind, Extended seconds);
  void RecordSessionStart(Extended seconds);
  void RecordSessionEnd(Extended seconds);
  void RecordProbe(int32_t digit, Extended seconds);
  void RecordProbeHidden(Extended seconds);
  void RecordKey(char character, bool valid, Extended seconds);
  void RecordTrialResult(int32_t trial_number, int32_t answer_class, int32_t nominal_score_so_far,
                         int32_t score, Extended seconds);
  void RecordMovement(int32_t cursor_offset, int32_t input_offset, Extended seconds);
  void RecordTrackingEvent(char kind, uint32_t tracking_errors, int32_t memory_errors,
                           int32_t trials_done, Extended seconds);
  void AccumulateDeviation(double deviation);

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

  // Controls, at their design values.
  Control lblExercise{15, 0, 349, 40, false, "OPWARMSESSIE"};
  Control shpTop{442, 118, 9, 59, true, ""};
  Control shpBottom{442, 273, 9, 59, true, ""};
  Control shpRight{732, 176, 9, 98, true, ""};
  Control shpCursor{442, 176, 9, 98, true, ""};
  Control shpLeft{152, 176, 9, 98, true, ""};
  Control lblDigit{424, 16, 48, 97, false, "0"};
  Control lblResponseMemorySearchTask{316, 33, 265, 60, false, "0"};
  Control imgScore{384, 408, 169, 16, false, ""};
  Control lblInfo{48, 437, 0, 0, false, "lblInfo"};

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
  ScoreBitmap Score;  // ScoreBitmap
  uint16_t ScoreLowerBound = 0;
  uint16_t ScoreUpperBound = 0;
  uint16_t NominalScore = 0;
  uint16_t PointsPerAnswer = 0;
  uint16_t TrackingErrorPenalty = 0;

  SessionState& state;
  ExperimentEnvironment env;

 private:
  void ApplyTimerDesignSettings();
  void LoadErrorSoundFile();
  void EndRealRun();
  // UserId's log file in program folder/UserId/Logs/, the folders made when missing.
  std::string LogFilePath() const;
  // Ends the session before a run with the reason in a message box, as a session that could not
  // start.
  void RefuseSession(const std::string& reason);
  // A uniform integer in 0..range-1 from the program's pseudo-random generator.
  int32_t RandomBelow(int32_t range);
  // The run's clock for what is recorded: inside a timer handler the time of the refresh (or
  // update) being handled, otherwise the timer's clock now.
  double Elapsed() const;
  void WindowChanged();

  bool visible_ = false;
  // The program's pseudo-random generator: seeded from the clock by ChooseMemorySet, drawn by the
  // probes and the cursor restarts.
  std::mt19937 random_;
  // The full-list question is open: events recorded meanwhile (keys typed while it shows)
  // overwrite the last record without asking again.
  bool full_list_question_open_ = false;
  // Why the serial port is not in use, repeated in every run's log; empty when it is.
  std::string serial_port_note_;
  // Set-up decisions the operator must learn of (a window placement that was changed, the error
  // sound's stand-in), repeated in every run's log since each run starts with an empty one.
  std::vector<std::string> start_notes_;
  // The beep played when the error sound could not be loaded; owned by the sound device. None:
  // the host's bell.
  TDirectSoundBuffer* error_tone_ = nullptr;
  // The real run's journal: started before its first event, fed after every event.
  RunJournalLink journal_;
  // While a timer handler runs, the time its event carries: for a refresh the polling thread
  // caught up after a stall, its own frame's start, so trial phases, tracking steps and the
  // run's seconds keep the display's pace. Negative outside the handlers.
  Extended handled_event_seconds_ = -1;
};

}  // namespace dualtask
