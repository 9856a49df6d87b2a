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
  // Why the pointer is not held on its line, once it was confined and placed; empty when it is
  // (an X11 grab or the Wayland compositor's lock holds it, or the window system placed it where
  // it was put and puts it back).
  std::string Fault() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool GrabOnX11(const ScreenRect& rect);
  void ReleaseX11();

  QWidget* window_;
  std::optional<ScreenRect> clip_;
  bool hidden_ = false;
  bool x11_grabbed_ = false;
  bool grab_refused_ = false;  // an X11 grab was asked for and refused
  int grab_status_ = 0;        // the server's answer to it
  bool placed_ = true;         // the latest MoveTo put the pointer where it was asked to
  uint32_t line_window_ = 0;
  WaylandParticipantInput* wayland_ = nullptr;
  std::string wayland_fault_;  // why the compositor did not lock it
};

}  // namespace dualtask
