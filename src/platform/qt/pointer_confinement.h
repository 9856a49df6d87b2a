#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "core/host.h"

class QWidget;

namespace dualtask {

class WaylandParticipantInput;

// Keeps the mouse pointer on one screen line during a run, and hidden. On X11 an active pointer
// grab confined to a one-line input-only window does it in the server, so no movement off the line
// ever reaches the window. Where that is not available (another window system, or the grab is
// refused) the pointer is put back on the line at every move instead.
class PointerConfinement final : public QObject {
 public:
  explicit PointerConfinement(QWidget* window);
  ~PointerConfinement() override;

  void SetVisible(bool visible);
  void Confine(const ScreenRect* rect);
  void MoveTo(int32_t x, int32_t y);
  // The window's input comes from the Wayland back end's own surface: the pointer is locked
  // there and moved along the line by its relative motion (`input` outlives this).
  void UseWayland(WaylandParticipantInput* input);
  bool on_wayland() const { return wayland_ != nullptr; }
  // Why the pointer cannot be confined where the window system cannot do it; empty otherwise.
  const std::string& fault() const { return fault_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool GrabOnX11(const ScreenRect& rect);
  void ReleaseX11();

  QWidget* window_;
  std::optional<ScreenRect> clip_;
  bool hidden_ = false;
  bool x11_grabbed_ = false;
  uint32_t line_window_ = 0;
  WaylandParticipantInput* wayland_ = nullptr;
  std::string fault_;
};

}  // namespace dualtask
