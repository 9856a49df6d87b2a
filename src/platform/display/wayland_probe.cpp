/*
 * Asks the compositor which of four interfaces it offers, over a connection opened and closed
 * within one call. ProbeWaylandCompositor passes its result as the registry listener's data,
 * Global sets a flag for each announced name it knows, and Missing turns the unset flags into
 * words. Without DUALTASK_HAVE_WAYLAND the probe answers with everything false, so Missing reports
 * no answer.
 */
#include "platform/display/wayland_probe.h"

#include <cstdlib>
#include <string_view>

#ifdef DUALTASK_HAVE_WAYLAND
#include <wayland-client.h>
#endif

namespace dualtask::display {

std::string WaylandCompositorProbe::Missing() const {
  if (!reachable) return "no answer from the compositor";
  std::string missing;
  auto add = [&](bool present, const char* what) {
    if (present) return;
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  add(presentation, "presentation feedback (wp_presentation)");
  add(pointer_constraints, "pointer constraints (zwp_pointer_constraints_v1)");
  add(relative_pointer, "relative pointer (zwp_relative_pointer_manager_v1)");
  add(xdg_shell, "xdg-shell (xdg_wm_base)");
  return missing;
}

#ifdef DUALTASK_HAVE_WAYLAND

namespace {

void Global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* probe = static_cast<WaylandCompositorProbe*>(data);
  const std::string_view name(interface);
  if (name == "wp_presentation") probe->presentation = true;
  if (name == "zwp_pointer_constraints_v1") probe->pointer_constraints = true;
  if (name == "zwp_relative_pointer_manager_v1") probe->relative_pointer = true;
  if (name == "xdg_wm_base") probe->xdg_shell = true;
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {Global, GlobalRemove};

}  // namespace

WaylandCompositorProbe ProbeWaylandCompositor() {
  WaylandCompositorProbe probe;
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || *socket == '\0') return probe;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return probe;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &probe);
  // One round trip is enough: the server announces its globals before it answers the sync, so the
  // flags are set by the time this returns. A negative count means the connection failed.
  probe.reachable = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return probe;
}

#else

WaylandCompositorProbe ProbeWaylandCompositor() {
  return {};
}

#endif

}  // namespace dualtask::display
