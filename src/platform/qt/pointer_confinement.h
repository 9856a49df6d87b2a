#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "core/host.h"

class QWidget;

namespace dualtask {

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
  // Why the pointer is not held on its line, once it was confined and placed; empty when it is
  // (an X11 grab holds it, or the window system placed it where it was put and puts it back).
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
  bool placed_ = true;         // the latest MoveTo put the pointer where it was asked to
  uint32_t line_window_ = 0;
};

}  // namespace dualtask
