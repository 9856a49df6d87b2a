// Whether the participant's Wayland surface can take the session: the tracking hand needs the
// pointer locked to it and its relative motion, or the session does not start.

#include "platform/qt/wayland_participant_input.h"

#include <gtest/gtest.h>

#include "platform/display/wayland_surface.h"

namespace dualtask {
namespace {

TEST(WaylandParticipantInput, ASessionStartsOnlyWhereTheCompositorCanLockThePointer) {
  struct Case {
    const char* what;
    const char* compositor;
    bool constraints;
    bool relative;
    const char* problem;  // "" when the session can start
  };
  const Case cases[] = {
      {"both", "weston", true, true, ""},
      {"no pointer constraints", "weston", false, true,
       "The Wayland compositor 'weston' lacks pointer constraints (zwp_pointer_constraints_v1): "},
      {"no relative pointer", "weston", true, false,
       "The Wayland compositor 'weston' lacks relative pointer "
       "(zwp_relative_pointer_manager_v1): "},
      {"neither, the compositor unknown", "", false, false,
       "The Wayland compositor lacks pointer constraints (zwp_pointer_constraints_v1) and "
       "relative pointer (zwp_relative_pointer_manager_v1): "},
  };
  for (const Case& c : cases) {
    display::WaylandFacts facts;
    facts.compositor = c.compositor;
    facts.pointer_constraints = c.constraints;
    facts.relative_pointer = c.relative;
    const std::string problem = WaylandParticipantInput::StartProblem(facts);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
      continue;
    }
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.what << ": " << problem;
    EXPECT_NE(problem.find("never runs with a free pointer, so the session cannot start."),
              std::string::npos)
        << c.what;
  }
  // No Wayland back end running: nothing to refuse here.
  EXPECT_EQ(WaylandParticipantInput::StartProblem(), "");
}

}  // namespace
}  // namespace dualtask
