/*
 * Feeds keys and pointer motion from the display back end's Wayland surface to the key_pressed and
 * pointer_moved callbacks. A socket notifier on the surface's input descriptor wakes TakeInput,
 * which stamps key presses and adds relative motion to x_. Confine sets the line that bounds x_
 * and locks the pointer, while MoveTo sets x_ outright.
 */
#include "platform/qt/wayland_participant_input.h"

#ifdef DUALTASK_HAVE_WAYLAND
#include <xkbcommon/xkbcommon-keysyms.h>
#endif

#include <algorithm>

#include "platform/display/wayland_display.h"
#include "platform/display/wayland_surface.h"

namespace dualtask {

std::unique_ptr<WaylandParticipantInput> WaylandParticipantInput::Start() {
  auto surface = display::RunningWaylandSurface();
  if (!surface) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WaylandParticipantInput>(new WaylandParticipantInput(std::move(surface)));
}

std::string WaylandParticipantInput::StartProblem() {
  const auto surface = display::RunningWaylandSurface();
  return surface ? StartProblem(surface->facts()) : std::string();
}

std::string WaylandParticipantInput::StartProblem(const display::WaylandFacts& facts) {
  if (facts.pointer_constraints && facts.relative_pointer) return {};
  std::string missing;
  // When both are absent the names are joined with "and"; an empty compositor name is left out of
  // the message together with its quotes.
  if (!facts.pointer_constraints) missing = "pointer constraints (zwp_pointer_constraints_v1)";
  if (!facts.relative_pointer) {
    if (!missing.empty()) missing += " and ";
    missing += "relative pointer (zwp_relative_pointer_manager_v1)";
  }
  return "The Wayland compositor " +
         (facts.compositor.empty() ? std::string() : "'" + facts.compositor + "' ") + "lacks " +
         missing +
         ": it cannot lock the pointer to the participant's surface, and the tracking task never "
         "runs with a free pointer, so the session cannot start.";
}

WaylandParticipantInput::WaylandParticipantInput(std::shared_ptr<display::WaylandSurface> surface)
    : surface_(std::move(surface)) {
  notifier_ = std::make_unique<QSocketNotifier>(surface_->input_fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { TakeInput(); });
}

WaylandParticipantInput::~WaylandParticipantInput() {
  // The notifier goes first so that no wake-up reaches TakeInput during the teardown; the pointer
  // is then given back unlocked and with its cursor shown.
  notifier_.reset();
  if (locked_) surface_->UnlockPointer();
  surface_->ShowCursor(true);
}

// Digits and letters run consecutively in both numberings, so an offset is enough: XKB_KEY_c is 2
// past XKB_KEY_a and gives Qt::Key_A + 2, Qt::Key_C. Both letter cases share one Qt code. A build
// without Wayland gives 0 for every key.
int WaylandParticipantInput::QtKey(uint32_t keysym) {
#ifndef DUALTASK_HAVE_WAYLAND
  (void)keysym;
  return 0;
#else
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9)
    return Qt::Key_0 + static_cast<int>(keysym - XKB_KEY_0);
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) {
    return Qt::Key_0 + static_cast<int>(keysym - XKB_KEY_KP_0);
  }
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z)
    return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_a);
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
    return Qt::Key_A + static_cast<int>(keysym - XKB_KEY_A);
  switch (keysym) {
    case XKB_KEY_Left:
      return Qt::Key_Left;
    case XKB_KEY_Up:
      return Qt::Key_Up;
    case XKB_KEY_Right:
      return Qt::Key_Right;
    case XKB_KEY_Down:
      return Qt::Key_Down;
    case XKB_KEY_Escape:
      return Qt::Key_Escape;
    case XKB_KEY_Return:
      return Qt::Key_Return;
    case XKB_KEY_KP_Enter:
      return Qt::Key_Enter;
    case XKB_KEY_space:
      return Qt::Key_Space;
    case XKB_KEY_BackSpace:
      return Qt::Key_Backspace;
    case XKB_KEY_Tab:
      return Qt::Key_Tab;
    case XKB_KEY_Delete:
      return Qt::Key_Delete;
    default:
      return 0;
  }
#endif
}

void WaylandParticipantInput::TakeInput() {
  for (const display::WaylandInput& input : surface_->TakeInput()) {
    switch (input.kind) {
      case display::WaylandInput::Kind::kKey: {
        if (!input.pressed) break;
        // Mapped before the callback is checked, so the time mapping takes in each press even
        // while nobody listens.
        const ResponseStamp stamp = key_times_.Map(input.time_ms, MonotonicNowNs());
        Qt::KeyboardModifiers modifiers;
        if ((input.modifiers & display::WaylandInput::kShift) != 0) modifiers |= Qt::ShiftModifier;
        if ((input.modifiers & display::WaylandInput::kControl) != 0) {
          modifiers |= Qt::ControlModifier;
        }
        if ((input.modifiers & display::WaylandInput::kAlt) != 0) modifiers |= Qt::AltModifier;
        if ((input.modifiers & display::WaylandInput::kLogo) != 0) modifiers |= Qt::MetaModifier;
        if (key_pressed) {
          // A key that QtKey does not know arrives as code 0, still with its text and stamp.
          key_pressed(QtKey(input.keysym), static_cast<int>(modifiers.toInt()), input.text, stamp);
        }
        break;
      }
      case display::WaylandInput::Kind::kMotion: {
        // Without a line, motion is dropped and x_ stays where it was.
        if (!line_) break;
        // Along the line only, and never off its ends, as the pointer in the one-line window.
        const double right = std::max<double>(line_->left, line_->right - 1);
        const double moved = std::clamp(x_ + input.dx, static_cast<double>(line_->left), right);
        // The fraction stays in x_, so slow movement adds up: from 150.2, a step of 0.5 gives
        // 150.7 and no call, and the next gives 151.2 and reports 151.
        const bool whole_pixel_changed = static_cast<int32_t>(moved) != static_cast<int32_t>(x_);
        x_ = moved;
        if (whole_pixel_changed && pointer_moved) pointer_moved(static_cast<int32_t>(x_));
        break;
      }
      case display::WaylandInput::Kind::kButton:
        break;
    }
  }
}

bool WaylandParticipantInput::Confine(const ScreenRect* rect, std::string& why) {
  if (rect == nullptr) {
    line_.reset();
    if (locked_) surface_->UnlockPointer();
    locked_ = false;
    return true;
  }
  // The line is kept even when the lock fails, so motion goes on moving x_ within it; the caller
  // learns of the failure from the result.
  line_ = *rect;
  // Pulls the old position into the new line without calling pointer_moved.
  x_ = std::clamp<double>(x_, rect->left, std::max(rect->left, rect->right - 1));
  // A lock already held is kept, so a second Confine only changes the bounds and leaves `why`
  // untouched.
  if (!locked_) locked_ = surface_->LockPointer(why);
  return locked_;
}

// The height is ignored because only x_ is tracked. Unlike motion, this reports the position even
// when it has not changed; without a line, x is taken unclamped.
void WaylandParticipantInput::MoveTo(int32_t x, int32_t) {
  x_ = line_ ? std::clamp<double>(x, line_->left, std::max(line_->left, line_->right - 1)) : x;
  if (pointer_moved) pointer_moved(static_cast<int32_t>(x_));
}

void WaylandParticipantInput::SetVisible(bool visible) {
  surface_->ShowCursor(visible);
}

}  // namespace dualtask
