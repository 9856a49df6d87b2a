#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/response_stamp.h"
#include "core/surface_input.h"
#include "platform/input/server_time_mapping.h"

namespace dualtask {

namespace display {
class WaylandSurface;
struct WaylandFacts;
}  // namespace display

// The input of the participant's own Wayland surface (see platform/display/wayland_surface.h) for
// the Qt program, whose window for the participant is then never shown by Qt: keys with the
// compositor's time stamps, mapped and checked as the X server's are, and the tracking hand. The
// hand's pointer is locked to the surface and its relative motion moves a pointer of ours along
// the confinement line, as the X server moves its pointer along the one-line window there: the
// same positions reach the task. Main thread only.
class WaylandParticipantInput final : public QObject, public SurfaceInput {
 public:
  // nullptr when no Wayland display back end runs.
  static std::unique_ptr<WaylandParticipantInput> Start();
  // Why a session cannot run on the Wayland back end's surface (its compositor cannot lock the
  // pointer, so the hand would move a free pointer); empty when it can or no such back end runs.
  static std::string StartProblem();
  // The same from the facts of a compositor's surface.
  static std::string StartProblem(const display::WaylandFacts& facts);
  ~WaylandParticipantInput() override;

  // Keeps the pointer on the line `rect` (the screen's coordinates, right exclusive) and locks the
  // compositor's pointer; nullptr frees it. False with the reason when the compositor cannot lock
  // it.
  bool Confine(const ScreenRect* rect, std::string& why);
  void MoveTo(int32_t x, int32_t y);
  void SetVisible(bool visible);

  // How the keys are timed, for the log, and whether that changed with the latest key.
  std::string KeySource() const override { return key_times_.Description("keyboard"); }
  bool KeySourceChanged() const override { return key_times_.Changed(); }

  // Qt's key code for an xkbcommon key symbol, for the keys the task acts on; 0 for others.
  static int QtKey(uint32_t keysym);

 private:
  explicit WaylandParticipantInput(std::shared_ptr<display::WaylandSurface> surface);
  void TakeInput();

  std::shared_ptr<display::WaylandSurface> surface_;
  std::unique_ptr<QSocketNotifier> notifier_;
  input::ServerTimeMapping key_times_{"Wayland compositor"};
  std::optional<ScreenRect> line_;
  double x_ = 0;
  bool locked_ = false;
};

}  // namespace dualtask
