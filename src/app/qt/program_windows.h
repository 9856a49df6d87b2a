#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/frame_presenter.h"
#include "experiment/onset_ledger.h"
#include "experiment/program_end.h"
#include "experiment/session.h"
#include "platform/system/program_folder.h"
#include "trigger/marker_link.h"

namespace dualtask {

class QtHost;
class TForm4;
class ExperimentWindow;
class PointerConfinement;
namespace report {
class QtReportOutput;
}
namespace screens {
class TfrmOperatorInstruction;
class TfrmUserInstruction;
}  // namespace screens

// The program's windows, created in the entry's order and wired to each other and to the host.
class ProgramWindows final : public EntryWindows {
 public:
  ProgramWindows(QtHost& host, EventList& events, std::vector<std::string> arguments,
                 ProgramPlaces places, timing::TimerPlatform& timer_platform,
                 SerialPort& serial_port, JoystickCapture& joystick,
                 FramePresenter* frame_presenter);
  ~ProgramWindows() override;

  void CreateLogControl() override;
  void CreateOperatorDialog() override;
  void CreateUserInstruction() override;
  void CreateExperimentWindow() override;
  void SetRunNumber(int32_t run_number) override;
  void SetInstructionShowScores(bool show_scores) override;
  void ShowOperatorDialog() override;
  void ShowUserInstruction() override;
  bool SessionCanStart() override;

  // True while a run goes on in the experiment window.
  bool RunInProgress() const;
  // A stop signal reached the main thread (see Session::StopForSignal); returns the status a
  // second signal ends the process with.
  ExitStatus StopForSignal(const std::string& signal_name);
  // The display is gone: the run stops as on a signal, but at once (no trial can start again).
  void StopForLostDisplay();

  // Destroys the windows (the experiment window first, which stops its timer) while the
  // application object still exists.
  void Destroy();

 private:
  QtHost& host_;
  EventList& events_;
  std::vector<std::string> arguments_;
  ProgramPlaces places_;  // the program folder and, installed, the shared one
  std::string program_folder_;
  timing::TimerPlatform& timer_platform_;
  SerialPort& serial_port_;
  JoystickCapture& joystick_;
  FramePresenter* frame_presenter_;

  std::unique_ptr<TForm4> log_control_;
  std::unique_ptr<screens::TfrmOperatorInstruction> operator_dialog_;
  std::unique_ptr<screens::TfrmUserInstruction> user_instruction_;
  std::unique_ptr<ExperimentWindow> experiment_window_;
  std::unique_ptr<report::QtReportOutput> report_output_;  // outlives the model that uses it
  std::unique_ptr<trigger::MarkerLink> markers_;           // likewise
  // Between the model and the markers: the presented probe onsets (outlives the window).
  std::unique_ptr<OnsetLedger> onset_ledger_;
  PointerConfinement* pointer_ = nullptr;  // owned by the experiment window
  Session* session_ = nullptr;             // the session, as the window paints it
  std::unique_ptr<Session> session_owner_;
};

}  // namespace dualtask
