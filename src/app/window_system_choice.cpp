/*
 * Decides between X11, Wayland, keeping Qt's platform and refusing, from a set of facts alone, so
 * the same facts give the same choice. Platforms forced by name are settled first; then a Wayland
 * compositor that can host the task wins, then a reachable X display, and a refusal comes last.
 * Each choice carries a line of text that gives the platform or the reason for refusing.
 * WindowSystemEnvironment and TakeWaylandProbe fill in part of the facts beforehand.
 */
#include "app/window_system_choice.h"

#include <cstdlib>

namespace dualtask {

namespace {

// An unset variable and an empty one give the same result, so the checks below need only empty().
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A prefix is enough because Qt's variable may hold more than the bare name, such as
// "wayland-egl". Searching backwards from position 0 compares only the start of the text.
bool Starts(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

WindowSystemChoice Refuse(std::string why) {
  return {WindowSystemChoice::Kind::kRefuse, "", std::move(why)};
}

// A named Wayland compositor is enough for the XWayland wording, even if the X server was not
// recognised as XWayland.
std::string ThroughX(const WindowSystemFacts& f) {
  if (f.x_is_xwayland || !f.wayland_display.empty()) {
    return "Window system: X11 through XWayland on '" + f.x_display + "'" +
           (f.wayland_display.empty() ? std::string()
                                      : " (Wayland compositor '" + f.wayland_display + "')") +
           ": refresh events follow the compositor, which the display back end says how far "
           "it can trust";
  }
  return "Window system: X11 on '" + f.x_display + "'";
}

}  // namespace

WindowSystemChoice ChooseWindowSystem(const WindowSystemFacts& f) {
  const std::string& asked = f.requested;
  // The comparison is exact, so "XCB" is refused as well.
  if (!asked.empty() && asked != "auto" && asked != "xcb" && asked != "wayland") {
    return Refuse("DUALTASK_PLATFORM='" + asked + "' is not understood; use auto, xcb or wayland.");
  }
  // A Qt platform that is no window system at all (offscreen, minimal) was set on purpose.
  if (asked.empty() && !f.qt_platform.empty() && !Starts(f.qt_platform, "xcb") &&
      !Starts(f.qt_platform, "wayland")) {
    return {WindowSystemChoice::Kind::kKeep, "",
            "Window system: Qt platform '" + f.qt_platform + "' (QT_QPA_PLATFORM)"};
  }
  // Forced by name: DUALTASK_PLATFORM, or Qt's own variable when that is unset or auto.
  const bool by_us = asked == "xcb" || asked == "wayland";
  // The program's own variable wins: with DUALTASK_PLATFORM=xcb and QT_QPA_PLATFORM=wayland the
  // result is "xcb". With "auto" and "offscreen" the result is empty, and the choice goes on by
  // what is available.
  const std::string forced = by_us                              ? asked
                             : Starts(f.qt_platform, "wayland") ? "wayland"
                             : Starts(f.qt_platform, "xcb")     ? "xcb"
                                                                : "";
  const std::string forced_by = by_us ? "DUALTASK_PLATFORM" : "QT_QPA_PLATFORM";
  if (forced == "wayland") {
    if (f.wayland_display.empty()) {
      return Refuse(forced_by +
                    "=wayland, but no Wayland compositor is named (WAYLAND_DISPLAY is not set).");
    }
    std::string note =
        "Window system: native Wayland on '" + f.wayland_display + "' (" + forced_by + ")";
    // A forced Wayland session is not refused for what the compositor lacks; the gap is only added
    // to the note.
    if (!f.wayland_hosts_task && f.pointer_needed && !f.wayland_missing.empty()) {
      note += "; the compositor lacks " + f.wayland_missing;
    }
    return {WindowSystemChoice::Kind::kWayland, "wayland", note};
  }
  // Describes a failure, so it is used only on paths where the X display is not reachable.
  const std::string x_part = f.x_display.empty()
                                 ? "no X display is set (DISPLAY)"
                                 : "the X display '" + f.x_display + "' cannot be opened";
  if (forced == "xcb") {
    if (f.x_reachable)
      return {WindowSystemChoice::Kind::kXcb, "xcb", ThroughX(f) + " (" + forced_by + ")"};
    return Refuse("No window system for the task: " + x_part + ".");
  }
  // A compositor that hosts the task is taken even if X is reachable. One that does not is taken
  // only when no pointer is needed and X cannot be reached; with X reachable, control falls
  // through to the X choice below.
  if (!f.wayland_display.empty() && (f.wayland_hosts_task || !f.pointer_needed)) {
    if (f.wayland_hosts_task) {
      return {WindowSystemChoice::Kind::kWayland, "wayland",
              "Window system: native Wayland on '" + f.wayland_display +
                  "' (the compositor has presentation feedback, pointer constraints and relative "
                  "pointer)"};
    }
    if (!f.x_reachable) {
      return {WindowSystemChoice::Kind::kWayland, "wayland",
              "Window system: native Wayland on '" + f.wayland_display + "' (" + x_part + ")"};
    }
  }
  if (f.x_reachable) {
    std::string note = ThroughX(f);
    if (!f.wayland_display.empty() && !f.wayland_missing.empty()) {
      note += "; not native Wayland: the compositor lacks " + f.wayland_missing;
    }
    return {WindowSystemChoice::Kind::kXcb, "xcb", note};
  }
  // Reached only when the pointer is needed, the compositor cannot host the task and X is not
  // reachable.
  if (!f.wayland_display.empty()) {
    return Refuse(
        "Only a Wayland session is available ('" + f.wayland_display + "'), and " + x_part +
        ", and the compositor lacks " +
        (f.wayland_missing.empty() ? std::string("what the task needs") : f.wayland_missing) +
        ": the task's pointer could not be held on its line. Start XWayland (or let "
        "the compositor start it) and set DISPLAY.");
  }
  return Refuse("No window system for the task: " + x_part + ".");
}

// Overwrites both fields together, so the verdict and the list of what is missing come from the
// same probe.
void TakeWaylandProbe(const display::WaylandCompositorProbe& probe, WindowSystemFacts& f) {
  f.wayland_hosts_task = probe.HostsTheTask();
  f.wayland_missing = probe.Missing();
}

// Reads only the four variables; whether X can be reached and what the compositor offers has to be
// filled in before ChooseWindowSystem is called.
WindowSystemFacts WindowSystemEnvironment() {
  WindowSystemFacts f;
  f.requested = Env("DUALTASK_PLATFORM");
  f.qt_platform = Env("QT_QPA_PLATFORM");
  f.x_display = Env("DISPLAY");
  f.wayland_display = Env("WAYLAND_DISPLAY");
  return f;
}

}  // namespace dualtask
