#pragma once

#include <string>

namespace dualtask::display {

// What the Wayland compositor of WAYLAND_DISPLAY offers the task, asked over a short connection of
// its own: presentation feedback for the frames' times, pointer constraints and relative pointer
// for the hand, xdg-shell for a full-screen surface.
struct WaylandCompositorProbe {
  bool reachable = false;
  bool presentation = false;
  bool pointer_constraints = false;
  bool relative_pointer = false;
  bool xdg_shell = false;

  bool HostsTheTask() const {
    return reachable && presentation && pointer_constraints && relative_pointer && xdg_shell;
  }
  // "presentation feedback (wp_presentation) and relative pointer (...)", what HostsTheTask
  // misses; "no answer" when unreachable; empty when nothing is missing.
  std::string Missing() const;
};

// Nothing is reachable in a build without Wayland support.
WaylandCompositorProbe ProbeWaylandCompositor();

}  // namespace dualtask::display
