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
    : env_(std::move(environment)),
      recorder_(events, status_.stop_requested,
                {.host = env_.host,
                 .now = env_.now,
                 .onsets = env_.onsets,
                 .recorded = [this] { PublishToJournal(); },
                 // Keys typed while the question shows are recorded at their own time.
                 .question_opens = [this] { handled_event_seconds_ = -1; }}),
      memory_search_({.host = env_.host,
                      .view = &view_,
                      .random = &random_,
                      .recorder = &recorder_,
                      .onsets = env_.onsets,
                      .exercise = &settings_.exercise,
                      .elapsed = [this] { return Elapsed(); },
                      .scores =
                          [this] {
                            return MemorySearch::ResultScores{
                                score_.nominal_so_far(), ComputeScore(), tracking_.errors.count};
                          }}),
      tracking_({.host = env_.host,
                 .view = &view_,
                 .random = &random_,
                 .recorder = &recorder_,
                 .onsets = env_.onsets,
                 .exercise = &settings_.exercise,
                 .answers = &memory_search_.counts,
                 .elapsed = [this] { return Elapsed(); }}) {
  view_.score_bitmap = &score_.bitmap();
  timer_ = std::make_unique<timing::THPVideoTimer>(*env_.timer_platform);
  ConfigureTimer();
  status_.input_enabled = true;
  LoadErrorSoundFile();

  if (env_.joystick != nullptr) {
    env_.joystick->Capture(joystick_id_, 100, true, [this](uint32_t wparam, ResponseStamp stamp) {
      input_.JoystickButtonUp(wparam, stamp);
    });
  }
  if (env_.serial_port != nullptr) {
    env_.serial_port->OnCTSChange = [this](ResponseStamp stamp) { input_.SerialCtsChange(stamp); };
    env_.serial_port->OnDSRChange = [this](ResponseStamp stamp) { input_.SerialDsrChange(stamp); };
  }
  view_.exercise_banner.visible = false;

  // Video mode. A display back end that cannot start leaves the refresh rate at 0, and the session
  // is refused with a message when it would begin.
  try {
    timer_->SetTimePeriod(0);
  } catch (const std::exception& error) {
    env_.host->ShowError(error.what(), FailureKind::kStepFailed);
  }
  timer_->SetUpdateEventRefreshPeriods(2);
  status_.refresh_rate = timer_->VideoFrequency();

  tracking_.PointerMovedTo(-1);
}

Session::~Session() {
  if (env_.joystick != nullptr) env_.joystick->Release(joystick_id_);
  // The port and the timer outlive nothing that points back here.
  if (env_.serial_port != nullptr) {
    env_.serial_port->OnCTSChange = nullptr;
    env_.serial_port->OnDSRChange = nullptr;
  }
  timer_.reset();
}

// The timer's first settings, applied in the order they always were; the two setters that log
// write their lines (value 0) here.
void Session::ConfigureTimer() {
  auto& timer = *timer_;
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
  sound::TDirectSoundBuffer*& error_sound = tracking_.error_sound;
  error_sound = nullptr;
  tracking_.error_tone = nullptr;
  bool have_device = false;
  try {
    sound::InitErrorSound(nullptr);
    have_device = true;
    sound::WaveFormat format{};
    error_sound = sound::LoadErrorSound(env_.error_sound_path.empty()
                                            ? env_.program_folder + "DualTaskError.wav"
                                            : env_.error_sound_path,
                                        format);
  } catch (const std::exception& error) {
    error_sound = nullptr;
    env_.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
  }
  if (error_sound != nullptr) return;
  // Without the sound the tracking task beeps: a short tone on the same device, so it is heard at
  // a known pitch and length. Only without a device does the window system's bell stand in, and
  // the bell may be silent, so the operator is told.
  if (have_device) {
    try {
      tracking_.error_tone = sound::LoadTone(1000, 20);
      return;
    } catch (const std::exception& error) {
      env_.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    }
  }
  start_notes_.push_back(
      "No audio device for the error sound: boundary errors ring the system bell, which may be "
      "silent.");
}

void Session::PointerMovedTo(int32_t client_x) {
  tracking_.PointerMovedTo(client_x);
}

void Session::ClientWidthChanged(int32_t client_width) {
  window_.client_width = client_width;
  OnResize();
}

void Session::SetShowScores(bool show) {
  settings_.show_scores = show;
}

void Session::SetRunNumber(int32_t run_number) {
  settings_.run_number = run_number;
}

void Session::OnResize() {
  view_.exercise_banner.width = window_.client_width;
  WindowChanged();
}

void Session::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    Show();
  } else {
    env_.host->SetExperimentWindowVisible(false);
  }
}

void Session::Show() {
  if (first_show_) {
    first_show_ = false;
    OpenSerialPort(params::Read(keys::kDualTaskSerialPortId));
    window_.maximized = false;
    // The window's place counts from the participant's screen, so its lines are that monitor's
    // scan lines.
    const ScreenArea screen = env_.host->ParticipantScreen();
    if (settings_.show_maximized) {
      window_.left = 0;
      window_.top = 0;
      window_.width = screen.width;
      window_.height = screen.height;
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
      window_.left = fitted.left;
      window_.top = fitted.top;
      window_.width = fitted.width;
      window_.height = fitted.height;
    }
    window_.border = settings_.show_windowless ? WindowBorder::None : WindowBorder::Single;
    window_.client_width = window_.width;
    OnResize();
    view_.right_boundary.left = view_.cursor.left + settings_.tracking_task_width / 2;
    view_.left_boundary.left = view_.cursor.left - settings_.tracking_task_width / 2;
    CentreTaskDisplay();
  }
  WindowChanged();
  // Shown before the run starts: the pointer can be confined only to a window on the screen.
  env_.host->SetExperimentWindowVisible(true);
  StartRun();
}

void Session::CentreTaskDisplay() {
  const auto dx = static_cast<int32_t>(
      std::floor((window_.width - view_.cursor.width) / 2.0 - view_.cursor.left));
  const auto dy = static_cast<int32_t>(
      std::floor((window_.height - view_.cursor.height) / 2.0 - view_.cursor.top));
  for (Control* control : {&view_.cursor, &view_.left_boundary, &view_.right_boundary,
                           &view_.top_mark, &view_.bottom_mark, &view_.digit, &view_.feedback}) {
    control->left += dx;
    control->top += dy;
  }
  tracking_.cursor.centre_x = (view_.left_boundary.left + view_.right_boundary.left) / 2;
  tracking_.cursor.maximum_deviation = view_.right_boundary.left - view_.cursor.left;
  WindowChanged();
}

void Session::OpenSerialPort(const std::string& name) {
  SerialPort* port = env_.serial_port;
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
    env_.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    serial_port_note_ = "Serial port " + name + " could not be opened: " + error.what() +
                        "; answers come from the keyboard and joystick only.";
    AddLogLine(serial_port_note_);
  }
}

void Session::ApplyParameters() {
  settings_.user_id = NormaliseUserId(params::Read(keys::kSessionUserId));
  settings_.session_id = params::Read(keys::kSessionSessionId);
  settings_.training = params::Read(keys::kSessionTraining);
  // A duration or width of the wrong form or out of range fails here, before the participant sees
  // anything, instead of playing a run of another length or shape.
  settings_.SetDualTaskDuration(params::ReadInRange(keys::kDurationDualTask));
  settings_.SetExerciseDuration(params::ReadInRange(keys::kDurationExerciseTask));
  SetExercise(settings_.exercise);
  settings_.tracking_task_width = params::ReadInRange(keys::kDualTaskDistance);
  settings_.remember_movements = params::Read(keys::kDualTaskRememberMovements);
  settings_.show_windowless = params::Read(keys::kWindowShowWindowless);
  settings_.show_maximized = params::Read(keys::kWindowShowMaximized);
}

// The banner says which run goes on.
void Session::SetExercise(bool flag) {
  settings_.exercise = flag;
  view_.exercise_banner.visible = flag;
  WindowChanged();
}

double Session::Elapsed() const {
  if (handled_event_seconds_ >= 0) return static_cast<double>(handled_event_seconds_);
  return timer_->ElapsedSeconds();
}

void Session::WindowChanged() {
  env_.host->ExperimentWindowChanged();
}

}  // namespace dualtask
