#pragma once

#include <QPointer>
#include <QScreen>
#include <functional>
#include <optional>

#include "core/host.h"

namespace dualtask {

class ExperimentWindow;
class PointerConfinement;

// The Qt program's side of the Host: message boxes, the pointer, the participant's screens.
class QtHost final : public Host {
 public:
  QtHost() = default;

  // Wired by main once the windows exist.
  void SetExperimentWindow(ExperimentWindow* window, PointerConfinement* pointer);
  // The screen the participant's windows go to; the primary screen until one is chosen or when
  // the chosen monitor has been unplugged.
  void SetParticipantScreen(QScreen* screen) { participant_screen_ = screen; }
  QScreen* participant_screen() const;
  std::function<void(std::string_view, const std::array<int32_t, 4>&)> show_task_information;
  std::function<void()> show_log_control;
  // Called after the error box of a failed step has been closed (never after one the session goes
  // on from): main ends a scripted start that cannot go on from here.
  std::function<void()> after_failed_step;
  // Above 0 (a scripted start): an error box closes by itself after this many seconds, so that a
  // study script never waits for a click that nobody gives.
  int unattended_box_seconds = 0;

  MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageKind kind,
                            MessageButtons buttons) override;
  void ShowError(std::string_view text, FailureKind kind) override;
  void ShowPointer(bool visible) override;
  void ClipPointer(const ScreenRect* rect) override;
  void SetPointerPos(int32_t x, int32_t y) override;
  ScreenArea ParticipantScreen() override;
  void Beep(uint32_t frequency_hz, uint32_t duration_ms) override;
  void ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) override;
  void ExperimentWindowChanged() override;
  void SetExperimentWindowVisible(bool visible) override;
  bool PresentsFrames() override;
  void ShowLogControl() override;
  void Terminate() override;

 private:
  // A box shown during a run needs a free, visible pointer; the run's confinement comes back after.
  class PointerReleasedForBox;

  // The core's pointer positions count from the participant's screen; the window system's from
  // the desktop's corner.
  ScreenRect ToDesktop(const ScreenRect& rect);

  QPointer<QScreen> participant_screen_;  // cleared when the monitor goes away
  ExperimentWindow* experiment_window_ = nullptr;
  PointerConfinement* pointer_ = nullptr;
  bool pointer_visible_ = true;
  std::optional<ScreenRect> clip_;
};

}  // namespace dualtask
