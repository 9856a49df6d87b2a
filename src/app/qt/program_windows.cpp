/*
 * Builds the program's windows and the session behind them, joins them through callbacks, and
 * takes them down again in a fixed order. The windows reach the session through session_, which
 * stays null until CreateExperimentWindow has run, so the creation steps must follow
 * StartProgram's order before a run number is set or a screen is shown. Stops by signal or lost
 * display are passed to the session when there is one. Many callbacks capture this object or a
 * bare window pointer, which is why Destroy clears and releases things step by step.
 */
#include "app/qt/program_windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <exception>

#include "app/qt/participant_screen_qt.h"
#include "app/qt/qt_host.h"
#include "app/qt/window_system_start.h"
#include "experiment/qt/experiment_window.h"
#include "export/standard_outputs.h"
#include "platform/display/x_compositing.h"
#include "platform/qt/input_event_stamps.h"
#include "platform/qt/pointer_confinement.h"
#include "platform/qt/wayland_participant_input.h"
#include "platform/serial/serial_port_list.h"
#include "platform/system/wall_clock.h"
#include "platform/trigger/trigger_output_factory.h"
#include "recording/qt/log_control.h"
#include "report/qt/report_window.h"
#include "screens/operator_dialog.h"
#include "screens/task_information.h"
#include "screens/user_instruction.h"

namespace dualtask {

// The objects taken by reference stay the caller's and must outlive this one. program_folder_ is
// read from the member places_, because the parameter has been moved from by then; this needs
// places_ to be declared before program_folder_ in the class, as members are initialised in
// declaration order.
ProgramWindows::ProgramWindows(QtHost& host, EventList& events, std::vector<std::string> arguments,
                               ProgramPlaces places, timing::TimerPlatform& timer_platform,
                               SerialPort& serial_port, JoystickCapture& joystick,
                               FramePresenter* frame_presenter)
    : host_(host),
      events_(events),
      arguments_(std::move(arguments)),
      places_(std::move(places)),
      program_folder_(places_.program_folder),
      timer_platform_(timer_platform),
      serial_port_(serial_port),
      joystick_(joystick),
      frame_presenter_(frame_presenter) {}

ProgramWindows::~ProgramWindows() {
  Destroy();
}

void ProgramWindows::CreateLogControl() {
  log_control_ = std::make_unique<TForm4>();
  host_.show_log_control = [this] {
    log_control_->show();
    // At the run's end the report comes beside it: the log control takes the screen's top left
    // corner, so that the page can have the rest.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      log_control_->move(screen->availableGeometry().topLeft());
    }
    log_control_->raise();
    log_control_->activateWindow();
  };
}

void ProgramWindows::CreateOperatorDialog() {
  screens::OperatorDialogEnvironment environment;
  environment.host = &host_;
  // The dialog is made before the session, so the pointer is tested when the callback runs, not
  // when it is set; a flag that comes before the session exists is dropped.
  environment.set_experiment_show_scores = [this](bool flag) {
    if (session_ != nullptr) session_->SetShowScores(flag);
  };
  environment.serial_ports = [] { return serial::EnumerateSerialPorts(); };
  environment.arguments = arguments_;
  environment.program_folder = program_folder_;
  operator_dialog_ = std::make_unique<screens::TfrmOperatorInstruction>(std::move(environment));
}

void ProgramWindows::CreateUserInstruction() {
  screens::UserInstructionHandover handover;
  // These callbacks look session_ up at each call, as it is still null while they are made. Unlike
  // the operator dialog's, they do not test it, so the instruction screen must not use them before
  // CreateExperimentWindow has finished.
  handover.apply_parameters = [this] { session_->ApplyParameters(); };
  handover.set_show_scores = [this](bool flag) { session_->SetShowScores(flag); };
  handover.prepare_next_run = [this] { session_->PrepareNextRun(); };
  handover.picture_path = [this](const char* name) { return ProgramFilePath(places_, name); };
  user_instruction_ =
      std::make_unique<screens::TfrmUserInstruction>(&host_, program_folder_, std::move(handover));
  PutOnScreen(*user_instruction_, host_.participant_screen());
  if (operator_dialog_) operator_dialog_->SetInstructionScreen(user_instruction_.get());
}

void ProgramWindows::CreateExperimentWindow() {
  // The window comes before the session, because the session's environment below captures pointers
  // to it; SyncFromModel at the end waits until the session exists.
  experiment_window_ =
      std::make_unique<ExperimentWindow>(session_, std::make_unique<InputEventStamps>("keyboard"));
  experiment_window_->SetFramePresenter(frame_presenter_);
  experiment_window_->SetParticipantScreen(host_.participant_screen());
  // Destroy sets pointer_ to null right after the window is reset and deletes nothing itself, so
  // this pointer must not be used beyond the window's life.
  pointer_ = new PointerConfinement(experiment_window_.get());
  // On the Wayland back end's own surface the hand's pointer is locked there, and the keys and
  // its motion come from it.
  experiment_window_->SetSurfaceInputSource([this]() -> std::unique_ptr<SurfaceInput> {
    auto input = WaylandParticipantInput::Start();
    if (input) pointer_->UseWayland(input.get());
    return input;
  });
  host_.SetExperimentWindow(experiment_window_.get(), pointer_);
  host_.show_task_information = [this](std::string_view text,
                                       const std::array<int32_t, 4>& digits) {
    const ScreenArea screen = host_.ParticipantScreen();
    // The form lives on the stack for this one call and is gone when ShowModal returns.
    screens::TForm7 form({screen.width, screen.height}, experiment_window_.get());
    PutOnScreen(form, host_.participant_screen());
    form.move(screen.left, screen.top);
    form.ShowInstructionText(std::string(text));
    form.ShowMemorySet(digits);
    form.ShowModal();
  };

  report_output_ = std::make_unique<report::QtReportOutput>();
  report_output_->display_back_end =
      report::DisplayBackEndName(std::getenv("DUALTASK_DISPLAY"), report_output_->display_locked);
  report_output_->neighbour = [this]() -> QWidget* { return log_control_.get(); };

  markers_ = std::make_unique<trigger::MarkerLink>(
      [](const trigger::TriggerSettings& settings, std::string* reason) {
        return trigger::OpenTriggerOutput(settings, reason);
      });
  // The ledger keeps the session timer's time, and reads 0 while no session exists. It holds a
  // bare pointer to the markers, so Destroy releases the ledger first.
  onset_ledger_ = std::make_unique<OnsetLedger>(markers_.get(), [this] {
    return session_ != nullptr ? session_->timer().ElapsedSeconds() : 0.0;
  });
  experiment_window_->SetOnsetLedger(onset_ledger_.get());

  ExperimentEnvironment environment;
  environment.host = &host_;
  environment.onsets = onset_ledger_.get();
  environment.report_output = report_output_.get();
  environment.timer_platform = &timer_platform_;
  environment.serial_port = &serial_port_;
  environment.joystick = &joystick_;
  environment.program_folder = program_folder_;
  environment.error_sound_path = ProgramFilePath(places_, "DualTaskError.wav");
  environment.scripted_start = !arguments_.empty();
  environment.key_time_source = [window = experiment_window_.get()] { return window->KeySource(); };
  const bool on_x11 = QGuiApplication::platformName() == "xcb";
  if (on_x11) {
    // Asked before the window is first mapped, when compositors decide whether to redirect it.
    display::AskCompositorBypass(static_cast<uint32_t>(experiment_window_->winId()));
  }
  // Run anew at each call, so the notes describe the desktop of that moment. "none" means that the
  // probe answered but named no compositor; without an answer, or off X11, the compositor fields
  // keep their defaults.
  environment.desktop_notes = [pointer = pointer_, window = experiment_window_.get(), on_x11] {
    DesktopNotes notes;
    if (!ProgramWindowSystemNote().empty()) notes.lines.push_back(ProgramWindowSystemNote());
    if (on_x11) {
      if (const auto facts = display::ProbeCompositing(static_cast<uint32_t>(window->winId()))) {
        notes.lines.push_back(display::DescribeCompositing(*facts));
        notes.compositor = display::CompositorName(*facts);
        if (notes.compositor.empty()) notes.compositor = "none";
        notes.through_compositor = display::FramesGoThroughCompositor(*facts);
      }
    }
    if (std::string fault = pointer->Fault(); !fault.empty()) notes.faults.push_back(fault);
    return notes;
  };
  environment.now = [] { return LocalNow(); };
  environment.clock_seed = [] { return ClockSeed(); };
  environment.post_run_outputs = StandardPostRunOutputs();
  // session_owner_ holds the session's life, while session_ is the plain pointer the other methods
  // use and test; the two are set and cleared together.
  session_owner_ = std::make_unique<Session>(events_, std::move(environment));
  session_ = session_owner_.get();
  experiment_window_->SyncFromModel();
}

void ProgramWindows::SetRunNumber(int32_t run_number) {
  session_->SetRunNumber(run_number);
}

void ProgramWindows::SetInstructionShowScores(bool show_scores) {
  user_instruction_->SetShowScores(show_scores);
  // The start's checks name the result files as this run will name them ("DL").
  if (session_ != nullptr) session_->SetShowScores(show_scores);
}

void ProgramWindows::ShowOperatorDialog() {
  operator_dialog_->Show();
}

void ProgramWindows::ShowUserInstruction() {
  user_instruction_->Show();
}

bool ProgramWindows::SessionCanStart() {
  // What the instruction screen's Ok reads, read now: a value of the wrong form fails here, with
  // the box of any failed step, after which main ends the session.
  try {
    session_->ApplyParameters();
  } catch (const std::exception& error) {
    host_.ShowError(error.what(), FailureKind::kStepFailed);
    EndSessionThatCouldNotStart(host_, true);  // nothing more when the box's end did it
    return false;
  }
  // The first problem found is the one shown: the Wayland input is asked when the session itself
  // reports none.
  std::string problem = session_->StartProblem();
  if (problem.empty()) problem = WaylandParticipantInput::StartProblem();
  if (problem.empty()) return true;
  host_.ShowMessage(problem, "Dual task error", MessageKind::Error, MessageButtons::Ok);
  EndSessionThatCouldNotStart(host_, true);
  return false;
}

bool ProgramWindows::RunInProgress() const {
  return session_ != nullptr && session_->RunInProgress();
}

// The handler in main ends the process as soon as this returns, so nothing can be left to a later
// event: after the stop is recorded, the real run is stopped within this call.
void ProgramWindows::StopForLostDisplay() {
  StopForSignal("the loss of the display");
  if (session_ != nullptr) session_->StopRealRunNow();
}

// Without a session the ending is made here, and a start without arguments passes false for the
// scripted flag.
ExitStatus ProgramWindows::StopForSignal(const std::string& signal_name) {
  if (session_ != nullptr) return session_->StopForSignal(signal_name);
  TellStandardError(signal_name + " before the session began: no run took place.");
  EndSessionThatCouldNotStart(host_, !arguments_.empty());
  return ExitStatus::kCouldNotStart;
}

// Runs twice in a normal end, once from main and once from the destructor, so each step must bear
// being repeated on empty pointers. The host's callbacks go first, since they capture this object
// and the host outlives it.
void ProgramWindows::Destroy() {
  host_.SetExperimentWindow(nullptr, nullptr);
  host_.show_task_information = nullptr;
  host_.show_log_control = nullptr;
  // The model goes first: it stops and joins the timer's thread and releases the devices while
  // the window it paints into still exists.
  session_ = nullptr;
  session_owner_.reset();
  // Released before the log control, which its neighbour callback looks up.
  report_output_.reset();
  // The window's presenter hands its last probe onsets through the ledger to the markers.
  experiment_window_.reset();
  pointer_ = nullptr;
  onset_ledger_.reset();
  markers_.reset();
  user_instruction_.reset();
  operator_dialog_.reset();
  log_control_.reset();
}

}  // namespace dualtask
