/*
 * Runs a real session on an in-memory parameter store, with this object as the session's host. The
 * constructor builds the ledger, the window and then the session; Start hangs the simulated
 * participant behind the session's refresh handler and prepares the run. The session reports
 * digits, clip and run starts through the host calls, and the next refresh passes them on to the
 * participant. TakeFrames collects the presented frames from the ledger.
 */
#include "app/qt/task_check_session.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "experiment/onset_ledger.h"
#include "experiment/qt/experiment_window.h"
#include "experiment/session.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "platform/display/wayland_display.h"
#include "platform/display/x_compositing.h"
#include "platform/qt/input_event_stamps.h"
#include "platform/system/wall_clock.h"
#include "recording/event_list.h"
#include "simulation/simulated_participant.h"

namespace dualtask {

namespace keys = params::keys;

TaskCheckSession::TaskCheckSession(QScreen* screen, timing::TimerPlatform& platform,
                                   FramePresenter& presenter, int run_seconds)
    : screen_(screen), events_(std::make_unique<EventList>()) {
  // The session reads its settings from a store of its own: the lab's stored values stay as they
  // are, and the run is the program's default one, full screen.
  params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
  // Opened only after the backend has been replaced; in the other order these writes could reach
  // the stored values of the lab.
  params::OpenParameterStore("QAV");
  params::Write(keys::kDurationExerciseTask, 0);
  // Clamped before the narrowing to 16 bits: 70000 would wrap to 4464 but becomes 65535, and 0 or
  // less becomes 1.
  params::Write(keys::kDurationDualTask, static_cast<uint16_t>(std::clamp(run_seconds, 1, 65535)));
  params::Write(keys::kWindowShowMaximized, true);
  params::Write(keys::kWindowShowWindowless, true);

  // The ledger is needed by the window and the session, so it is made before both. Its clock looks
  // session_ up at each call and gives 0.0 while there is no session.
  ledger_ = std::make_unique<OnsetLedger>(
      nullptr, [this] { return session_ != nullptr ? session_->timer().ElapsedSeconds() : 0.0; });
  window_ =
      std::make_unique<ExperimentWindow>(model_, std::make_unique<InputEventStamps>("keyboard"));
  window_->SetFramePresenter(&presenter);
  window_->SetParticipantScreen(screen);
  window_->SetOnsetLedger(ledger_.get());
  window_->SetTestSquare(true);
  // winId() creates the native window without showing it, so there is an id to ask with before the
  // mapping.
  if (QGuiApplication::platformName() == "xcb") {
    // Asked before the window is first mapped, as the program's own window asks.
    display::AskCompositorBypass(static_cast<uint32_t>(window_->winId()));
  }

  ExperimentEnvironment environment;
  environment.host = this;
  environment.onsets = ledger_.get();
  environment.timer_platform = &platform;
  environment.journal = false;
  environment.keep_results = false;
  environment.simulated_participant = true;
  environment.now = [] { return LocalNow(); };
  environment.clock_seed = [] { return ClockSeed(); };
  session_ = std::make_unique<Session>(*events_, std::move(environment));
  // model_ is null while the window is built, because the session comes last; from here on it
  // names the session.
  model_ = session_.get();
  // The Wayland back end's own surface shows the frames: Qt's window only stands for the place.
  if (display::RunningWaylandSurface()) window_->setAttribute(Qt::WA_DontShowOnScreen, true);
}

// The order matters: the session goes while the window and the ledger it works with still exist,
// and the ledger goes last because both the others were given it. The participant, which the
// session's timer handler uses, is a member and outlives the session too.
TaskCheckSession::~TaskCheckSession() {
  window_->hide();
  model_ = nullptr;
  session_.reset();
  window_.reset();
  ledger_.reset();
}

uint32_t TaskCheckSession::refresh_rate() const {
  return session_->status().refresh_rate;
}

timing::THPVideoTimer& TaskCheckSession::timer() {
  return session_->timer();
}

uint32_t TaskCheckSession::window_id() const {
  return static_cast<uint32_t>(window_->winId());
}

// With the Wayland back end's surface, Qt's window is kept off the screen and its exposure says
// nothing, so the answer is true at once. Otherwise the native window must exist and be exposed;
// having called show() is not enough.
bool TaskCheckSession::shown() const {
  if (display::RunningWaylandSurface()) return true;
  return window_->windowHandle() != nullptr && window_->windowHandle()->isExposed();
}

// Meant to be called once: each call wraps the timer's handler again, and a second wrap would run
// the participant twice per refresh.
bool TaskCheckSession::Start(std::string& why) {
  simulation::ParticipantSettings settings;
  settings.seed = ClockSeed();
  participant_ =
      std::make_unique<simulation::SimulatedParticipant>(settings, session_->status().refresh_rate);
  // The participant looks and acts after each refresh, once the session has handled it.
  timing::THPVideoTimer& timer = session_->timer();
  // The capture copies the session's handler before the assignment replaces it. Calling that copy
  // first lets the participant act on the state this refresh has produced, with the digits and
  // clip known at that moment.
  timer.OnHighPrecisionVideoTimer =
      [this, session = timer.OnHighPrecisionVideoTimer](const timing::VideoTimerEvent& event) {
        session(event);
        participant_->AfterRefresh({.experiment = *session_,
                                    .events = *events_,
                                    .runs_started = runs_started_,
                                    .memorised = digits_,
                                    .clip = clip_});
      };
  session_->ApplyParameters();
  session_->PrepareNextRun();
  if (!session_->RunInProgress()) {
    why = "the task's run did not start";
    return false;
  }
  if (!window_->Presenting()) {
    why = "the participant's window is not presented at the refresh";
    return false;
  }
  return true;
}

// Waits at most four periods, about 67 ms at 60 Hz, and stops earlier once no frame is waiting.
// Events are processed meanwhile so that completions can arrive; the steady clock keeps the limit
// unaffected by changes to the system time.
std::vector<FrameRow> TaskCheckSession::TakeFrames(double period_s, std::size_t& unanswered) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(period_s * 4);
  while (window_->FramesWaiting() > 0 && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  unanswered = window_->FramesWaiting();
  return ledger_->TakePresentedOnsets().frames;
}

MessageResult TaskCheckSession::ShowMessage(std::string_view text, std::string_view caption,
                                            MessageKind kind, MessageButtons buttons) {
  return console_.ShowMessage(text, caption, kind, buttons);
}

void TaskCheckSession::ShowError(std::string_view text, FailureKind kind) {
  // What a run does without (the error sound, a response box) does not change its frames.
  if (kind == FailureKind::kSessionGoesOn) return;
  console_.ShowError(text, kind);
}

// Confines nothing: the rectangle is copied, still relative to the screen, for the participant to
// read at the next refresh. Null clears it.
void TaskCheckSession::ClipPointer(const ScreenRect* rect) {
  clip_ = rect != nullptr ? std::optional<ScreenRect>(*rect) : std::nullopt;
}

// Without a screen, a 1024 by 768 area at the origin stands in, so the size is never zero for want
// of one.
ScreenArea TaskCheckSession::ParticipantScreen() {
  const QRect g = screen_ != nullptr ? screen_->geometry() : QRect(0, 0, 1024, 768);
  return {g.left(), g.top(), g.width(), g.height()};
}

// Returns without waiting for anyone. The digits are what the participant has to memorise, and the
// rising count lets it tell one run from the next.
void TaskCheckSession::ShowTaskInformation(std::string_view, const std::array<int32_t, 4>& digits) {
  digits_ = digits;
  ++runs_started_;
}

// No null check is needed for calls from the session: the window is built before it and destroyed
// after it.
void TaskCheckSession::ExperimentWindowChanged() {
  window_->SyncFromModel();
}

void TaskCheckSession::SetExperimentWindowVisible(bool visible) {
  if (!visible) {
    window_->hide();
    return;
  }
  window_->SyncFromModel();
  window_->show();
  window_->raise();
}

bool TaskCheckSession::PresentsFrames() {
  return window_->Presenting();
}

}  // namespace dualtask
