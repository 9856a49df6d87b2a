/*
 * Holds the pointer on a one-pixel-high line by one of three means: the Wayland input's lock once
 * UseWayland has handed one in, a grab in the X server, or an event filter that puts the cursor
 * back. Confine records the line in clip_, which the later steps read: a window not yet visible
 * gets its grab from the filter at its Show event, and Fault stays empty while no line is set.
 * UseWayland has to come before Confine for the lock to be used.
 */
#include "platform/qt/pointer_confinement.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "platform/qt/wayland_participant_input.h"

namespace dualtask {
namespace {

xcb_connection_t* X11Connection() {
  // Null when Qt runs on another platform; GrabOnX11 and ReleaseX11 then return without doing
  // anything.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

PointerConfinement::PointerConfinement(QWidget* window) : QObject(window), window_(window) {
  window_->installEventFilter(this);
}

PointerConfinement::~PointerConfinement() {
  ReleaseX11();
}

void PointerConfinement::UseWayland(WaylandParticipantInput* input) {
  wayland_ = input;
}

void PointerConfinement::SetVisible(bool visible) {
  hidden_ = !visible;
  if (wayland_ != nullptr) wayland_->SetVisible(visible);
  window_->setCursor(visible ? Qt::ArrowCursor : Qt::BlankCursor);
}

void PointerConfinement::Confine(const ScreenRect* rect) {
  if (wayland_ != nullptr) {
    std::string why;
    wayland_fault_ = wayland_->Confine(rect, why) ? std::string() : why;
    clip_ = rect != nullptr ? std::optional<ScreenRect>(*rect) : std::nullopt;
    return;
  }
  // The old grab and line window go first, because GrabOnX11 overwrites line_window_ and the
  // earlier window would stay on the server.
  ReleaseX11();
  grab_refused_ = false;
  if (rect == nullptr) {
    clip_.reset();
    return;
  }
  clip_ = *rect;
  // The X server refuses a grab on a window that is not viewable, so a hidden one waits for
  // eventFilter.
  if (window_->isVisible()) GrabOnX11(*rect);
}

void PointerConfinement::MoveTo(int32_t x, int32_t y) {
  if (wayland_ != nullptr) {
    wayland_->MoveTo(x, y);
    return;
  }
  QCursor::setPos(window_->screen(), x, y);
  // A window system that cannot place the pointer (Wayland) leaves it where it was.
  placed_ = QCursor::pos(window_->screen()) == QPoint(x, y);
}

std::string PointerConfinement::Fault() const {
  if (wayland_ != nullptr) {
    if (!clip_ || wayland_fault_.empty()) return {};
    return "Pointer: the Wayland compositor did not lock the pointer to the participant's "
           "surface (" +
           wayland_fault_ + "): the run's tracking is not the task's";
  }
  if (!clip_ || x11_grabbed_) return {};
  const std::string platform = QGuiApplication::platformName().toStdString();
  if (!placed_) {
    return "Pointer: the window system (Qt platform '" + platform +
           "') cannot place the pointer, so the tracking task's pointer is neither placed nor "
           "held on the cursor's line: the run's tracking is not the task's";
  }
  if (grab_refused_) {
    // Indexed by the X grab status, 1 to 4. Status 0 is success and does not get here; -1, stored
    // when no reply came, takes the fallback text.
    static constexpr const char* kWhy[] = {"", "another program holds a grab",
                                           "the grab's time was stale",
                                           "the window is not viewable", "the pointer is frozen"};
    const std::string why =
        grab_status_ >= 1 && grab_status_ <= 4 ? kWhy[grab_status_] : "the server did not answer";
    return "Pointer: the X server refused to confine the pointer (" + why +
           "); it is put back on the cursor's line at every move instead";
  }
  return {};
}

bool PointerConfinement::GrabOnX11(const ScreenRect& rect) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  // The line window must stand on the root of the window's own X screen (a participant's monitor
  // may be a separate X screen).
  const auto window = static_cast<xcb_window_t>(window_->winId());
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (tree == nullptr) return false;
  const xcb_window_t root = tree->root;
  free(tree);

  // The right edge is exclusive: left 100 and right 1900 give 1800 pixels. An empty rectangle
  // still gives 1, since X rejects a window of zero width.
  const int32_t width = std::max<int32_t>(1, rect.right - rect.left);
  line_window_ = xcb_generate_id(connection);
  // Keeps the window manager from placing or decorating the line window, so it stands exactly
  // where it is created.
  const uint32_t override_redirect = 1;
  xcb_create_window(connection, 0, line_window_, root, static_cast<int16_t>(rect.left),
                    static_cast<int16_t>(rect.top), static_cast<uint16_t>(width), 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    &override_redirect);
  xcb_map_window(connection, line_window_);

  // The line window is mapped before this request because the server also refuses a grab whose
  // confining window is not viewable. Owner events are on (the 1), so the program's windows go on
  // getting their pointer events as usual.
  const auto cookie = xcb_grab_pointer(
      connection, 1, window,
      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, line_window_, XCB_NONE, XCB_CURRENT_TIME);
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(connection, cookie, nullptr);
  x11_grabbed_ = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  grab_refused_ = !x11_grabbed_;
  grab_status_ = reply != nullptr ? reply->status : -1;
  free(reply);
  if (!x11_grabbed_) {
    // Without a grab the line window has no use; the zeroed id keeps ReleaseX11 from destroying it
    // a second time.
    xcb_destroy_window(connection, line_window_);
    line_window_ = 0;
  }
  xcb_flush(connection);
  return x11_grabbed_;
}

void PointerConfinement::ReleaseX11() {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return;
  if (x11_grabbed_) xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
  if (line_window_ != 0) xcb_destroy_window(connection, line_window_);
  x11_grabbed_ = false;
  line_window_ = 0;
  xcb_flush(connection);
}

// Tries a missing grab again when the window is shown or activated, and until one succeeds
// corrects the pointer at each move. The event is always passed on, so the window still handles
// it.
bool PointerConfinement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && clip_ && wayland_ == nullptr) {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
      if (!x11_grabbed_) GrabOnX11(*clip_);
    } else if (event->type() == QEvent::MouseMove && !x11_grabbed_) {
      // Fallback: nothing confines the pointer, so put it back on the line.
      const QPoint global = QCursor::pos(window_->screen());
      // With left 100 and right 1900, x = 2000 becomes 1899. The inner max keeps the upper bound
      // from falling below the lower one for an empty rectangle, which std::clamp does not allow.
      const int x = std::clamp(global.x(), clip_->left, std::max(clip_->left, clip_->right - 1));
      // Setting the cursor causes a mouse move of its own; leaving a pointer that is already in
      // place alone keeps that from repeating.
      if (global.y() != clip_->top || x != global.x()) {
        QCursor::setPos(window_->screen(), x, clip_->top);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace dualtask
