/*
 * Gathers the environment and the results of probing the displays, has ChooseWindowSystem decide,
 * and puts the decision into the process environment, where Qt reads it when the application
 * object is made.
 */
#include "app/qt/window_system_start.h"

#include <cstdlib>

#include "platform/display/wayland_probe.h"
#include "platform/display/x_compositing.h"

namespace dualtask {

namespace {

std::string& Note() {
  static std::string note;
  return note;
}

}  // namespace

WindowSystemChoice ChooseProgramWindowSystem(bool pointer_needed) {
  WindowSystemFacts facts = WindowSystemEnvironment();
  facts.pointer_needed = pointer_needed;
  const display::XDisplayProbe x = display::ProbeXDisplay();
  facts.x_reachable = x.reachable;
  facts.x_is_xwayland = x.xwayland;
  if (!facts.wayland_display.empty()) {
    TakeWaylandProbe(display::ProbeWaylandCompositor(), facts);
  }
  WindowSystemChoice choice = ChooseWindowSystem(facts);
  if (choice.kind == WindowSystemChoice::Kind::kRefuse) return choice;
  // Overwrites a value already set. A choice to keep Qt's platform comes with an empty name and so
  // leaves the variable alone.
  if (!choice.qt_platform.empty()) setenv("QT_QPA_PLATFORM", choice.qt_platform.c_str(), 1);
  Note() = choice.note;
  return choice;
}

const std::string& ProgramWindowSystemNote() {
  return Note();
}

}  // namespace dualtask
