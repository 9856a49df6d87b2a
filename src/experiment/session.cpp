#include "experiment/session.h"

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

Session::Session(EventList& events, ExperimentEnvironment environment)
    : env(std::move(environment)),
      Recorder(events, status.stop_requested,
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
                  .exercise = &settings.exercise,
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
                    .exercise = &settings.exercise,
                    .answers = &MemoryTask.counts,
                    .elapsed = [this] { return Elapsed(); }}) {
  Timer = std::make_unique<timing::THPVideoTimer>(*env.timer_platform);
  ConfigureTimer();
  status.input_enabled = true;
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
  View.exercise_banner.visible = false;

  // Video mode. A display back end that cannot start leaves the refresh rate at 0, and the session
  // is refused with a message when it would begin.
  try {
    Timer->SetTimePeriod(0);
  } catch (const std::exception& error) {
    env.host->ShowError(error.what(), FailureKind::kStepFailed);
  }
  Timer->SetUpdateEventRefreshPeriods(2);
  status.refresh_rate = Timer->VideoFrequency();

  TrackingTask.PointerMovedTo(-1);
}

Session::~Session() {
  if (env.joystick != nullptr) env.joystick->Release(joystick_id_);
  // The port and the timer outlive nothing that points back here.
  if (env.serial_port != nullptr) {
    env.serial_port->OnCTSChange = nullptr;
    env.serial_port->OnDSRChange = nullptr;
  }
  Timer.reset();
}

// The timer's first settings, applied in the order they always were; the two setters that log
// write their lines (value 0) here.
void Session::ConfigureTimer() {
  auto& timer = *Timer;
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
  timer.OnHighPrecisionVideoTimer = [this](const timing::VideoTimerEvent& event) {
    const EventTime at(handled_event_seconds_, event.seconds);
    OnRefresh(event.boundary_seconds);
  };
  timer.SetVideoFrequency(0);
  timer.SetUpdateEventRefreshPeriods(0);
  timer.SetUpdateEventMinimumScanLine(0);
  timer.OnHighPrecisionUpdate = [this](const timing::VideoTimerEvent& event) {
    const EventTime at(handled_event_seconds_, event.seconds);
    OnUpdate(event.periods_left);
  };
}

void Session::LoadErrorSoundFile() {
  sound::TDirectSoundBuffer*& error_sound = TrackingTask.error_sound;
  error_sound = nullptr;
  TrackingTask.error_tone = nullptr;
  bool have_device = false;
  try {
    sound::InitErrorSound(nullptr);
    have_device = true;
    sound::WaveFormat format{};
    error_sound = sound::LoadErrorSound(env.error_sound_path.empty()
                                            ? env.program_folder + "DualTaskError.wav"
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
      TrackingTask.error_tone = sound::LoadTone(1000, 20);
      return;
    } catch (const std::exception& error) {
      env.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    }
  }
  start_notes_.push_back(
      "No audio device for the error sound: boundary errors ring the system bell, which may be "
      "silent.");
}

void Session::OnResize() {
  View.exercise_banner.width = window.client_width;
  WindowChanged();
}

void Session::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    Show();
  } else {
    env.host->SetExperimentWindowVisible(false);
  }
}

void Session::Show() {
  if (first_show_) {
    first_show_ = false;
    OpenSerialPort(params::Read(keys::kDualTaskSerialPortId));
    window.maximized = false;
    // The window's place counts from the participant's screen, so its lines are that monitor's
    // scan lines.
    const ScreenArea screen = env.host->ParticipantScreen();
    if (settings.show_maximized) {
      window.left = 0;
      window.top = 0;
      window.width = screen.width;
      window.height = screen.height;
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
      window.left = fitted.left;
      window.top = fitted.top;
      window.width = fitted.width;
      window.height = fitted.height;
    }
    window.border = settings.show_windowless ? WindowBorder::None : WindowBorder::Single;
    window.client_width = window.width;
    OnResize();
    View.right_boundary.left = View.cursor.left + settings.tracking_task_width / 2;
    View.left_boundary.left = View.cursor.left - settings.tracking_task_width / 2;
    CentreTaskDisplay();
  }
  WindowChanged();
  // Shown before the run starts: the pointer can be confined only to a window on the screen.
  env.host->SetExperimentWindowVisible(true);
  StartRun();
}

void Session::CentreTaskDisplay() {
  const auto dx =
      static_cast<int32_t>(std::floor((window.width - View.cursor.width) / 2.0 - View.cursor.left));
  const auto dy = static_cast<int32_t>(
      std::floor((window.height - View.cursor.height) / 2.0 - View.cursor.top));
  for (Control* control : {&View.cursor, &View.left_boundary, &View.right_boundary, &View.top_mark,
                           &View.bottom_mark, &View.digit, &View.feedback}) {
    control->left += dx;
    control->top += dy;
  }
  TrackingTask.cursor.centre_x = (View.left_boundary.left + View.right_boundary.left) / 2;
  TrackingTask.cursor.maximum_deviation = View.right_boundary.left - View.cursor.left;
  WindowChanged();
}

void Session::OpenSerialPort(const std::string& name) {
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

void Session::ApplyParameters() {
  settings.user_id = NormaliseUserId(params::Read(keys::kSessionUserId));
  settings.session_id = params::Read(keys::kSessionSessionId);
  settings.training = params::Read(keys::kSessionTraining);
  // A duration or width of the wrong form or out of range fails here, before the participant sees
  // anything, instead of playing a run of another length or shape.
  settings.SetDualTaskDuration(params::ReadInRange(keys::kDurationDualTask));
  settings.SetExerciseDuration(params::ReadInRange(keys::kDurationExerciseTask));
  SetExercise(settings.exercise);
  settings.tracking_task_width = params::ReadInRange(keys::kDualTaskDistance);
  settings.remember_movements = params::Read(keys::kDualTaskRememberMovements);
  settings.show_windowless = params::Read(keys::kWindowShowWindowless);
  settings.show_maximized = params::Read(keys::kWindowShowMaximized);
}

// The banner says which run goes on.
void Session::SetExercise(bool flag) {
  settings.exercise = flag;
  View.exercise_banner.visible = flag;
  WindowChanged();
}

double Session::Elapsed() const {
  if (handled_event_seconds_ >= 0) return static_cast<double>(handled_event_seconds_);
  return Timer->ElapsedSeconds();
}

void Session::WindowChanged() {
  env.host->ExperimentWindowChanged();
}

}  // namespace dualtask
