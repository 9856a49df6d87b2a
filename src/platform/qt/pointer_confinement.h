#pragma once

#include <QObject>
#include <optional>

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
};

}  // namespace dualtask
