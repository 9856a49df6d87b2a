/*
 * Asks the X server whether a window's frames reach the screen directly or pass through a
 * compositor, and puts the answer into words. Each probe opens an xcb connection of its own, waits
 * for its replies and closes it again, so calls share no state. ProbeCompositing gathers the
 * facts; the functions that name, describe or judge them only read the struct and never ask the
 * server. In a build without DUALTASK_HAVE_PRESENT the probes say only what the environment tells,
 * or nothing.
 */
#include "platform/display/x_compositing.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/xcb_freed.h"

#ifdef DUALTASK_HAVE_PRESENT
#include <xcb/randr.h>
#include <xcb/xcb.h>
#endif
#ifdef DUALTASK_HAVE_COMPOSITE
#include <xcb/composite.h>
#endif

namespace dualtask::display {

// XWayland comes first: whatever owns the selection there, the Wayland compositor is what draws
// the window.
std::string CompositorName(const CompositingFacts& f) {
  if (f.xwayland) return "the Wayland compositor (XWayland)";
  if (!f.managed) return {};
  return f.manager.empty() ? "a compositing manager" : f.manager;
}

// An unknown redirection (nullopt) counts as false here, so false does not prove that frames go
// straight to the screen.
bool FramesGoThroughCompositor(const CompositingFacts& f) {
  return f.xwayland || (f.redirected && *f.redirected);
}

std::string DescribeCompositing(const CompositingFacts& f) {
  std::string line = "Compositing: ";
  if (f.xwayland) {
    line +=
        "the X server is XWayland; the Wayland compositor draws the participant window, so "
        "frames complete when the compositor has them, which is not when the screen shows them";
    return line;
  }
  if (!f.managed) {
    line += "none (nobody owns " + f.selection + ")";
    // Redirection is looked at even without a manager, because an X client can redirect windows
    // without owning the selection.
    if (f.redirected && *f.redirected) {
      line +=
          ", yet the participant window is redirected: frames complete at an off-screen "
          "copy, not on the screen";
    } else if (f.redirected) {
      line += "; the participant window is not redirected";
    }
    return line;
  }
  line += (f.manager.empty() ? std::string("a compositing manager without a name") : f.manager) +
          " owns " + f.selection + "; the participant window " +
          (f.bypass_asked ? "asked to bypass it" : "did not ask to bypass it");
  if (!f.redirected) {
    line += ", and whether it is redirected cannot be told (no Composite extension)";
  } else if (*f.redirected) {
    line +=
        " and is still redirected: frames complete when they reach the compositor's copy, "
        "not the screen, and the compositor adds its own delay";
  } else {
    line += " and was unredirected: frames go to the screen directly";
  }
  return line;
}

#ifdef DUALTASK_HAVE_PRESENT

namespace {

// Costs a round trip. With only_if_exists the server creates nothing and answers XCB_ATOM_NONE for
// a name it does not know; a failed request gives the same value, so callers treat both as "not
// there".
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name, bool only_if_exists = false) {
  Freed<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c,
      xcb_intern_atom(c, only_if_exists ? 1 : 0, static_cast<uint16_t>(name.size()), name.c_str()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Reads at most 256 four-byte units, that is 1024 bytes; a longer text is cut there. A property
// that does not exist comes back with format 0, so the test for format 8 turns it into an empty
// string as well.
std::string TextProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return {};
  Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!reply || reply->format != 8) return {};
  const int length = xcb_get_property_value_length(reply.p);
  std::string text(static_cast<const char*>(xcb_get_property_value(reply.p)),
                   static_cast<std::size_t>(length));
  // WM_CLASS holds two names, each ended by a NUL: the second is the program's class.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    // For "a", NUL, "B", NUL the rest after the first NUL is "B", NUL, and the result is "B". For
    // "a", NUL the rest is empty and the result is "a".
    const std::string second = text.substr(nul + 1);
    text = second.empty() ? text.substr(0, nul) : second.substr(0, second.find('\0'));
  }
  return text;
}

// The window's ancestor that is a child of the root: the one a compositor redirects.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t window, xcb_window_t& root) {
  // Each level is a round trip, and the limit of 32 keeps the walk finite. A failed reply ends it
  // with the window reached so far; if that is the first reply, root keeps the caller's value.
  for (int depth = 0; depth < 32; ++depth) {
    Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return window;
    root = tree->root;
    // A parent of XCB_NONE means that the window is itself a root.
    if (tree->parent == tree->root || tree->parent == XCB_NONE) return window;
    window = tree->parent;
  }
  return window;
}

// Finds the screen's place in the connection's setup; a root that matches none, XCB_NONE included,
// gives 0.
int ScreenNumberOf(xcb_connection_t* c, xcb_window_t root) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int n = 0; it.rem > 0; ++n, xcb_screen_next(&it)) {
    if (it.data->root == root) return n;
  }
  return 0;
}

bool IsXwayland(xcb_connection_t* c, xcb_window_t root) {
  constexpr const char* kXwayland = "XWAYLAND";
  Freed<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(
      c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(kXwayland)), kXwayland),
      nullptr));
  if (extension && extension->present) return true;
  // XWayland before 23 has no such extension, but names its outputs XWAYLAND0, XWAYLAND1, ...
  Freed<xcb_randr_get_screen_resources_current_reply_t> resources(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return false;
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.p);
  for (int i = 0; i < resources->num_outputs; ++i) {
    Freed<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
    if (!info) continue;
    const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                           static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.p)));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("XWAYLAND", 0) == 0) return true;
  }
  return false;
}

}  // namespace

XDisplayProbe ProbeXDisplay() {
  XDisplayProbe probe;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return probe;
  // xcb_connect returns an object even when it fails, so the error is asked for separately and
  // xcb_disconnect is due in both cases.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) == 0) {
    probe.reachable = true;
    probe.xwayland = IsXwayland(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
  }
  xcb_disconnect(c);
  return probe;
}

// True means that the display opened, not that the window exists or that a compositor heeds the
// property.
bool AskCompositorBypass(uint32_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool open = xcb_connection_has_error(c) == 0;
  if (open) {
    const uint32_t bypass = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_BYPASS_COMPOSITOR"),
                        XCB_ATOM_CARDINAL, 32, 1, &bypass);
    // The server answers requests in order, so this reply arrives only after it has handled the
    // property change. Without the round trip the request could still sit in xcb's output buffer
    // when the connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  xcb_disconnect(c);
  return open;
}

std::optional<CompositingFacts> ProbeCompositing(uint32_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  CompositingFacts f;
  xcb_window_t root = XCB_NONE;
  // Must come before the next two steps: it fills in root, which the XWayland test and the screen
  // number need.
  const xcb_window_t top = TopLevel(c, window, root);
  f.xwayland = IsXwayland(c, root);
  // Every screen has a selection of its own: screen 0 gives "_NET_WM_CM_S0", screen 1
  // "_NET_WM_CM_S1".
  f.selection = "_NET_WM_CM_S" + std::to_string(ScreenNumberOf(c, root));
  Freed<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, Atom(c, f.selection)), nullptr));
  if (owner && owner->owner != XCB_NONE) {
    f.managed = true;
    // Tries the UTF-8 name first, then the older WM_NAME, then the class. If all are empty,
    // managed stays true with an empty manager, which the texts allow for.
    f.manager = TextProperty(c, owner->owner, Atom(c, "_NET_WM_NAME", true));
    if (f.manager.empty()) f.manager = TextProperty(c, owner->owner, XCB_ATOM_WM_NAME);
    if (f.manager.empty()) f.manager = TextProperty(c, owner->owner, XCB_ATOM_WM_CLASS);
  }
  // If the server does not know this atom, no client can have set the property, and bypass_asked
  // stays false.
  const xcb_atom_t bypass = Atom(c, "_NET_WM_BYPASS_COMPOSITOR", true);
  if (bypass != XCB_ATOM_NONE) {
    // The property is read from the window itself, where AskCompositorBypass sets it, while
    // redirection is tested on top. The two differ when a window manager has put the window inside
    // a frame.
    Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, bypass, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The type, format and length are checked before the value is read; xcb gives the length in
    // bytes, so one 32-bit value is 4.
    f.bypass_asked = reply && reply->format == 32 && xcb_get_property_value_length(reply.p) >= 4 &&
                     *static_cast<const uint32_t*>(xcb_get_property_value(reply.p)) == 1;
  }
#ifdef DUALTASK_HAVE_COMPOSITE
  const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
  if (composite != nullptr && composite->present) {
    // The Composite protocol wants the version negotiated before other requests; the answer itself
    // is not needed.
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // Naming the pixmap fails with BadMatch unless the window is redirected.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The checked form brings the error back here instead of into the event queue, and waits for
    // the server's verdict. No error means redirected.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap));
    f.redirected = error == nullptr;
    if (error == nullptr) {
      // The name holds a reference to the window's off-screen picture, so it is given back at
      // once; after an error no pixmap exists to free.
      xcb_free_pixmap(c, pixmap);
    } else {
      std::free(error);
    }
  }
#else
  (void)top;
#endif
  xcb_disconnect(c);
  return f;
}

#else

// Reachable means only that DISPLAY is set and not empty; no connection is tried, and xwayland
// stays false.
XDisplayProbe ProbeXDisplay() {
  // Without xcb the program cannot tell; Qt finds out.
  XDisplayProbe probe;
  const char* display = std::getenv("DISPLAY");
  probe.reachable = display != nullptr && *display != '\0';
  return probe;
}

bool AskCompositorBypass(uint32_t) {
  return false;
}

// Callers get the same answer as for a display that cannot be opened.
std::optional<CompositingFacts> ProbeCompositing(uint32_t) {
  return std::nullopt;
}

#endif

}  // namespace dualtask::display
