#pragma once

// The timing check's run of the task: a real session in the participant's window, its pictures
// presented through the session's own presenter (probes at the refresh events, cursor steps at the
// update events, feedback words), played by the simulated participant, so that the check measures
// the frames a run hands over rather than a picture of its own. Every picture carries the corner
// square for a photodiode. Nothing is written: no result files, log, journal or stored value.

#include <QScreen>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/console_host.h"
#include "core/frame_presenter.h"
#include "core/host.h"
#include "recording/frame_rows.h"
#include "timing/hp_video_timer.h"
#include "timing/timer_platform.h"

namespace dualtask {

class ExperimentWindow;
class OnsetLedger;
class Session;
struct EventList;
namespace simulation {
class SimulatedParticipant;
}

class TaskCheckSession final : public Host {
 public:
  // `screen`: the participant's monitor; the session makes its timer on `platform` and presents
  // through `presenter`; its real run lasts `run_seconds` (the check usually ends it earlier).
  TaskCheckSession(QScreen* screen, timing::TimerPlatform& platform, FramePresenter& presenter,
                   int run_seconds);
  ~TaskCheckSession() override;

  // The refresh rate the session's timer found; 0: no display.
  uint32_t refresh_rate() const;
  // Starts the run, its task information confirmed at once; false with the reason when the
  // session did not start or its pictures are not presented.
  bool Start(std::string& why);
  // The session's timer: its handlers are the session's, then the participant's; a caller may
  // chain its own after them.
  timing::THPVideoTimer& timer();
  uint32_t window_id() const;
  // The participant's window is on the screen (or its frames on the Wayland back end's surface).
  bool shown() const;
  // The run ended by itself (its time was up).
  bool ended() const { return ended_; }

  // Waits a few refreshes for the completions of the frames still with the server, then gives
  // every frame that came back (in the order presented) and how many never did.
  std::vector<FrameRow> TakeFrames(double period_s, std::size_t& unanswered);

  // Host. Boxes and errors go to standard error; the pointer is left alone (the participant's hand
  // moves the cursor); the information screen is confirmed at once.
  MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageKind kind,
                            MessageButtons buttons) override;
  void ShowError(std::string_view text, FailureKind kind) override;
  void ShowPointer(bool) override {}
  void ClipPointer(const ScreenRect* rect) override;
  void SetPointerPos(int32_t, int32_t) override {}
  ScreenArea ParticipantScreen() override;
  void Beep(uint32_t, uint32_t) override {}
  void ShowTaskInformation(std::string_view, const std::array<int32_t, 4>& digits) override;
  void ExperimentWindowChanged() override;
  void SetExperimentWindowVisible(bool visible) override;
  bool PresentsFrames() override;
  void ShowLogControl() override { ended_ = true; }
  void Terminate() override { ended_ = true; }

 private:
  QScreen* screen_;
  ConsoleHost console_{"dualtask-timing-check"};
  std::unique_ptr<EventList> events_;
  std::unique_ptr<OnsetLedger> ledger_;
  Session* model_ = nullptr;  // what the window shows
  std::unique_ptr<ExperimentWindow> window_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<simulation::SimulatedParticipant> participant_;
  std::optional<std::array<int32_t, 4>> digits_;
  std::optional<ScreenRect> clip_;
  int runs_started_ = 0;
  bool ended_ = false;
};

}  // namespace dualtask
