#include "experiment/form1.h"

#include <cmath>
#include <exception>
#include <utility>

#include "core/log.h"
#include "core/participant_screen.h"
#include "experiment/user_id.h"
#include "experiment/window_placement.h"
#include "params/parameter_store.h"
#include "params/value_ranges.h"
#include "sound/direct_sound_interface.h"
#include "sound/wave_file.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask {

namespace keys = params::keys;

TForm1::TForm1(EventList& events, ExperimentEnvironment environment)
    : env(std::move(environment)),
      Recorder(events, StopRequested,
               {.host = env.host,
                .now = env.now,
                .onsets = env.onsets,
                .recorded = [this] { PublishToJournal(); },
                // Keys typed while the question shows are recorded at their own time.
                .question_opens = [this] { handled_event_seconds_ = -1; }}),
      MemoryTask({.host = env.host,
                  .view = &View,
                  .random = &random_,
                  .recorder = &Recorder,
                  .onsets = env.onsets,
                  .exercise = &Exercise,
                  .elapsed = [this] { return Elapsed(); },
                  .scores =
                      [this] {
                        return MemorySearch::ResultScores{RunScore.nominal_so_far(), ComputeScore(),
                                                          TrackingTask.errors.count};
                      }}),
      TrackingTask({.host = env.host,
                    .view = &View,
                    .random = &random_,
                    .recorder = &Recorder,
                    .onsets = env.onsets,
                    .exercise = &Exercise,
                    .answers = &MemoryTask.counts,
                    .elapsed = [this] { return Elapsed(); }}) {
  HPVideoTimer1 = std::make_unique<timing::THPVideoTimer>(*env.timer_platform);
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
  // The port and the timer outlive nothing that points back here.
  if (env.serial_port != nullptr) {
    env.serial_port->OnCTSChange = nullptr;
    env.serial_port->OnDSRChange = nullptr;
  }
  HPVideoTimer1.reset();
}

// The timer's saved settings, applied in the order the window loads them; the two setters that
// log write their lines (value 0) here.
void TForm1::ApplyTimerDesignSettings() {
  auto& timer = *HPVideoTimer1;
  timer.SetFrequency(1);
  timer.SetTimePeriod(1);
  timer.SetThreadPriority(timing::TThreadPriority::tpLowest);
  timer.SetEnabled(false);
  timer.SetVersion("1.2V");
  // Each handler records with the time its event carries (see handled_event_seconds_).
  struct EventTime {
    Extended& slot;
    Extended outer;
    EventTime(Extended& s, Extended seconds) : slot(s), outer(s) { slot = seconds; }
    ~EventTime() { slot = outer; }
  };
  // The answer window times the refresh when it was seen (a caught-up one at its own frame), not
  // when the main thread got to it, since answers are judged against it by their own stamps.
  timer.OnHighPrecisionVideoTimer = [this](uint32_t, uint32_t, Extended seconds, int64_t, int64_t,
                                           Extended, int64_t, int64_t, Extended, int64_t) {
    const EventTime at(handled_event_seconds_, seconds);
    OnRefresh(HPVideoTimer1->Thread().DeliveredRefreshSeconds());
  };
  timer.SetVideoFrequency(0);
  timer.SetUpdateEventRefreshPeriods(0);
  timer.SetUpdateEventMinimumScanLine(0);
  timer.OnHighPrecisionUpdate = [this](uint32_t, uint32_t, int32_t periods_left, Extended seconds,
                                       Extended, Extended) {
    const EventTime at(handled_event_seconds_, seconds);
    OnUpdate(periods_left);
  };
}

void TForm1::FormCreate() {
  ApplyTimerDesignSettings();

  InputEnabled = true;
  RunNumber = 0;
  RunTagPrefix = "T";

  LoadErrorSoundFile();

  if (env.joystick != nullptr) {
    env.joystick->Capture(joystick_id_, 100, true, [this](uint32_t wparam, ResponseStamp stamp) {
      Input.JoystickButtonUp(wparam, stamp);
    });
  }
  if (env.serial_port != nullptr) {
    env.serial_port->OnCTSChange = [this](ResponseStamp stamp) { Input.SerialCtsChange(stamp); };
    env.serial_port->OnDSRChange = [this](ResponseStamp stamp) { Input.SerialDsrChange(stamp); };
  }

  FirstShow = true;
  View.exercise_banner.visible = false;

  // Video mode. A display back end that cannot start leaves the refresh rate at 0, and the session
  // is refused with a message when it would begin.
  try {
    HPVideoTimer1->SetTimePeriod(0);
  } catch (const std::exception& error) {
    env.host->ShowError(error.what(), FailureKind::kStepFailed);
  }
  HPVideoTimer1->SetUpdateEventRefreshPeriods(2);
  RefreshRate = HPVideoTimer1->VideoFrequency();

  TrackingTask.cursor.pointer_x = -1;
}

void TForm1::LoadErrorSoundFile() {
  TDirectSoundBuffer*& error_sound = TrackingTask.error_sound;
  error_sound = nullptr;
  TrackingTask.error_tone = nullptr;
  bool have_device = false;
  try {
    InitErrorSound(nullptr);
    have_device = true;
    WaveFormat format{};
    error_sound =
        LoadErrorSound(env.error_sound_path.empty() ? env.program_folder + "DualTaskError.wav"
                                                    : env.error_sound_path,
                       format);
  } catch (const std::exception& error) {
    error_sound = nullptr;
    env.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
  }
  if (error_sound != nullptr) return;
  // Without the sound the tracking task beeps: a short tone on the same device, so it is heard at
  // a known pitch and length. Only without a device does the window system's bell stand in, and
  // the bell may be silent, so the operator is told.
  if (have_device) {
    try {
      TrackingTask.error_tone = LoadTone(1000, 20);
      return;
    } catch (const std::exception& error) {
      env.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    }
  }
  start_notes_.push_back(
      "No audio device for the error sound: boundary errors ring the system bell, which may be "
      "silent.");
}

void TForm1::FormDestroy() {
  if (env.joystick != nullptr) env.joystick->Release(joystick_id_);
}

void TForm1::FormResize() {
  View.exercise_banner.width = ClientWidth;
  WindowChanged();
}

void TForm1::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    FormShow();
  } else {
    env.host->SetExperimentWindowVisible(false);
  }
}

void TForm1::FormShow() {
  if (FirstShow) {
    FirstShow = false;
    OpenSerialPort(params::Read(keys::kDualTaskSerialPortId));
    Maximized = false;
    // The window's place counts from the participant's screen, so its lines are that monitor's
    // scan lines.
    const ScreenArea screen = env.host->ParticipantScreen();
    if (ShowMaximized) {
      Left = 0;
      Top = 0;
      Width = screen.width;
      Height = screen.height;
    } else {
      // Counted from the participant's screen, then fitted to it: a window nobody can see, or
      // one too big to paint, would still record a valid run.
      WindowPlacement wanted;
      wanted.width = params::Read(keys::kWindowWidth);
      wanted.height = params::Read(keys::kWindowHeight);
      const int32_t stored_left = params::Read(keys::kWindowLeft);
      const int32_t stored_top = params::Read(keys::kWindowTop);
      const ScreenPoint place = PlacementOnScreen(stored_left, stored_top, screen);
      wanted.left = place.x;
      wanted.top = place.y;
      const WindowPlacement area{0, 0, screen.width, screen.height};
      const WindowPlacement fitted = FitWindowToScreen(wanted, area);
      if (!(fitted == wanted)) start_notes_.push_back(PlacementChangedNote(wanted, fitted, area));
      Left = fitted.left;
      Top = fitted.top;
      Width = fitted.width;
      Height = fitted.height;
    }
    Border = ShowWindowless ? WindowBorder::None : WindowBorder::Single;
    ClientWidth = Width;
    FormResize();
    View.right_boundary.left = View.cursor.left + TrackingTaskWidth / 2;
    View.left_boundary.left = View.cursor.left - TrackingTaskWidth / 2;
    CentreTaskDisplay();
  }
  WindowChanged();
  // Shown before the run starts: the pointer can be confined only to a window on the screen.
  env.host->SetExperimentWindowVisible(true);
  StartRun();
}

void TForm1::CentreTaskDisplay() {
  const auto dx =
      static_cast<int32_t>(std::floor((Width - View.cursor.width) / 2.0 - View.cursor.left));
  const auto dy =
      static_cast<int32_t>(std::floor((Height - View.cursor.height) / 2.0 - View.cursor.top));
  for (Control* control : {&View.cursor, &View.left_boundary, &View.right_boundary, &View.top_mark,
                           &View.bottom_mark, &View.digit, &View.feedback}) {
    control->left += dx;
    control->top += dy;
  }
  TrackingTask.cursor.centre_x = (View.left_boundary.left + View.right_boundary.left) / 2;
  TrackingTask.cursor.maximum_deviation = View.right_boundary.left - View.cursor.left;
  WindowChanged();
}

void TForm1::OpenSerialPort(const std::string& name) {
  SerialPort* port = env.serial_port;
  serial_port_note_.clear();
  if (port == nullptr) return;
  if (name.empty()) {
    if (port->Connected()) port->Close();
    return;
  }
  port->SetPort(name);
  if (port->Connected()) return;
  try {
    port->Open();
  } catch (const std::exception& error) {
    // The session goes on without the response box: the keyboard and the joystick still answer.
    // Every run's log repeats the note, since each run starts with an empty log.
    env.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    serial_port_note_ = "Serial port " + name + " could not be opened: " + error.what() +
                        "; answers come from the keyboard and joystick only.";
    AddLogLine(serial_port_note_);
  }
}

void TForm1::ApplyParameters() {
  SetUserId(params::Read(keys::kSessionUserId));
  SetSessionId(params::Read(keys::kSessionSessionId));
  SetTraining(params::Read(keys::kSessionTraining));
  // A duration or width of the wrong form or out of range fails here, before the participant sees
  // anything, instead of playing a run of another length or shape.
  SetDualTaskDuration(params::ReadInRange(keys::kDurationDualTask));
  SetExerciseDuration(params::ReadInRange(keys::kDurationExerciseTask));
  SetTrackingTaskWidth(params::ReadInRange(keys::kDualTaskDistance));
  SetRememberMovements(params::Read(keys::kDualTaskRememberMovements));
  SetShowWindowless(params::Read(keys::kWindowShowWindowless));
  SetShowMaximized(params::Read(keys::kWindowShowMaximized));
}

void TForm1::SetUserId(const std::string& text) {
  UserId = NormaliseUserId(text);
}
void TForm1::SetSessionId(const std::string& text) {
  SessionId = text;
}
void TForm1::SetTraining(bool flag) {
  Training = flag;
}

void TForm1::SetDualTaskDuration(uint16_t seconds) {
  if (seconds != 0) DualTaskDuration = seconds;
}

void TForm1::SetExerciseDuration(uint16_t seconds) {
  ExerciseDuration = seconds;
  SetExercise(seconds > 0);
}

void TForm1::SetExercise(bool flag) {
  Exercise = flag;
  View.exercise_banner.visible = flag;
  WindowChanged();
}

void TForm1::SetTrackingTaskWidth(uint16_t pixels) {
  TrackingTaskWidth = pixels;
}
void TForm1::SetRememberMovements(bool flag) {
  RememberMovements = flag;
}
void TForm1::SetShowWindowless(bool flag) {
  ShowWindowless = flag;
}
void TForm1::SetShowMaximized(bool flag) {
  ShowMaximized = flag;
}
void TForm1::SetShowScores(bool flag) {
  ShowScores = flag;
}
void TForm1::SetRunNumber(int32_t n) {
  RunNumber = n;
}
void TForm1::SetMemorySet(const std::array<int32_t, 4>& digits) {
  MemoryTask.memory_set = digits;
}

uint16_t TForm1::CurrentRunDuration() const {
  return Exercise ? ExerciseDuration : DualTaskDuration;
}

std::string TForm1::RunTag() const {
  return RunNumber > 0 ? RunTagPrefix + std::to_string(RunNumber) : std::string();
}

std::string TForm1::ScoreTag() const {
  return ShowScores ? "DL" : "";
}

double TForm1::Elapsed() const {
  if (handled_event_seconds_ >= 0) return static_cast<double>(handled_event_seconds_);
  return HPVideoTimer1->ElapsedSeconds();
}

void TForm1::WindowChanged() {
  env.host->ExperimentWindowChanged();
}

}  // namespace dualtask
