#pragma once

// What stands between a top-level X window and the screen: a compositing manager (the owner of
// the screen's _NET_WM_CM_S<n> selection), whether it was asked to leave the window alone
// (_NET_WM_BYPASS_COMPOSITOR = 1, which most desktop compositors honour for full-screen windows)
// and whether the window is still redirected to an off-screen copy. A redirected window's frames
// complete when the compositor's copy has them, not when the screen shows them.

#include <cstdint>
#include <optional>
#include <string>

namespace dualtask::display {

// Whether the X display of DISPLAY opens, and whether it is an XWayland server, found with a
// connection of its own that is closed again.
struct XDisplayProbe {
  bool reachable = false;
  bool xwayland = false;
};
XDisplayProbe ProbeXDisplay();

struct CompositingFacts {
  std::string selection;  // "_NET_WM_CM_S0"
  bool managed = false;   // somebody owns the selection
  std::string manager;    // its name as its window gives it; empty when it gives none
  bool bypass_asked = false;
  // Composite names the window's pixmap only while the window is redirected; nullopt when the
  // server or this build cannot tell.
  std::optional<bool> redirected;
  bool xwayland = false;  // the server is XWayland: the Wayland compositor draws every window
};

// Sets _NET_WM_BYPASS_COMPOSITOR = 1 on the top-level window `window` of the display of
// DISPLAY; false when the display cannot be opened.
bool AskCompositorBypass(uint32_t window);

// The facts for `window` (a top-level window, or a window inside one) on the display of DISPLAY;
// nullopt when the display cannot be opened.
std::optional<CompositingFacts> ProbeCompositing(uint32_t window);

// "Compositing: xcompmgr owns _NET_WM_CM_S0; the participant window asked to bypass it and is
// still redirected: ..." for the log.
std::string DescribeCompositing(const CompositingFacts& facts);
// The compositor's name for the data files: the manager's name, "a compositing manager" for one
// without a name, empty without one.
std::string CompositorName(const CompositingFacts& facts);
// The window's frames are not shown by the X server itself: redirected by a compositing
// manager, or drawn by the Wayland compositor that XWayland hands them to.
bool FramesGoThroughCompositor(const CompositingFacts& facts);

}  // namespace dualtask::display
