// What the log, the data and the check say of a desktop's compositing, from its facts.

#include "platform/display/x_compositing.h"

#include <gtest/gtest.h>

namespace dualtask::display {
namespace {

// Each set of facts is a copy of an earlier one with a few fields changed, so a field not set here
// keeps the value of the set it was copied from. Changing plain or kept therefore changes the
// cases built on them.
TEST(XCompositing, TheLogLineTheNameAndWhetherFramesGoThroughACompositor) {
  CompositingFacts plain;
  plain.selection = "_NET_WM_CM_S0";
  plain.redirected = false;
  CompositingFacts kept = plain;
  kept.managed = true;
  kept.manager = "xcompmgr";
  kept.bypass_asked = true;
  kept.redirected = true;
  CompositingFacts unredirected = kept;
  // managed stays true from kept: the selection has an owner, but one that gave no name, which
  // must read differently from no owner at all.
  unredirected.manager = "";
  unredirected.redirected = false;
  CompositingFacts unknown = kept;
  // Empties the optional, which is a different answer from false: not known, rather than known not
  // to be redirected.
  unknown.redirected.reset();
  CompositingFacts xwayland = plain;
  // redirected is still false from plain, yet frames are expected to go through a compositor:
  // XWayland alone decides it.
  xwayland.xwayland = true;
  const struct {
    const char* what;
    CompositingFacts facts;
    const char* line;
    const char* name;
    bool through;
  } cases[] = {
      {"plain X", plain,
       "Compositing: none (nobody owns _NET_WM_CM_S0); the participant window is not redirected",
       "", false},
      {"a compositor that keeps the window", kept,
       "Compositing: xcompmgr owns _NET_WM_CM_S0; the participant window asked to bypass it and is "
       "still redirected: frames complete when they reach the compositor's copy",
       "xcompmgr", true},
      {"a nameless compositor that let it go", unredirected,
       "Compositing: a compositing manager without a name owns _NET_WM_CM_S0; the participant "
       "window asked to bypass it and was unredirected",
       "a compositing manager", false},
      // Without Composite nobody can tell; the frames are not called the compositor's on a guess.
      {"no Composite extension", unknown, "whether it is redirected cannot be told", "xcompmgr",
       false},
      {"XWayland", xwayland, "Compositing: the X server is XWayland",
       "the Wayland compositor (XWayland)", true},
  };
  for (const auto& c : cases) {
    // Searches for a part of the description, so a row may give just the words that matter to it.
    EXPECT_NE(DescribeCompositing(c.facts).find(c.line), std::string::npos)
        << c.what << ": " << DescribeCompositing(c.facts);
    EXPECT_EQ(CompositorName(c.facts), c.name) << c.what;
    EXPECT_EQ(FramesGoThroughCompositor(c.facts), c.through) << c.what;
  }
}

}  // namespace
}  // namespace dualtask::display
