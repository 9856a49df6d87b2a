#include "platform/display/drm_output_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dualtask::display {
namespace {

DrmModeInfo Output(const char* connector, int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t hz,
                   const char* device = "/dev/dri/card0") {
  DrmModeInfo o;
  o.device = device;
  o.connector = connector;
  o.x = x;
  o.y = y;
  o.hdisplay = w;
  o.vdisplay = h;
  o.vrefresh = hz;
  return o;
}

ScreenFacts Screen(const char* name, int32_t left, int32_t top, int32_t w, int32_t h) {
  ScreenFacts s;
  s.name = name;
  s.left = left;
  s.top = top;
  s.width = w;
  s.height = h;
  return s;
}

TEST(DrmOutputChoice, NamesOfTheWindowSystemAndTheKernel) {
  struct Case {
    const char* window_system;
    const char* kernel;
    bool same;
  };
  const Case cases[] = {
      {"HDMI-1", "HDMI-A-1", true},
      {"HDMI1", "HDMI-A-1", true},
      {"HDMI-A-1", "HDMI-A-1", true},
      {"eDP-1", "eDP-1", true},
      {"DP-1", "DP-1", true},
      {"DVI-D-1", "DVI-D-1", true},
      {"DP-1", "DP-2", false},
      {"HDMI-1", "HDMI-A-11", false},
      {"HDMI-2", "HDMI-A-1", false},
      {"DP-1", "eDP-1", false},
      {"", "DP-1", false},
      {"HDMI-1", "HDMI-B-1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameOutputName(c.window_system, c.kernel), c.same)
        << c.window_system << " / " << c.kernel;
  }
}

// The lab computer: a 60 Hz office monitor on DisplayPort and the participant's 144 Hz monitor on
// HDMI to its right; the kernel names the HDMI connector HDMI-A-1.
const std::vector<DrmModeInfo> kLab = {Output("DP-1", 0, 0, 1920, 1080, 60),
                                       Output("HDMI-A-1", 1920, 0, 2560, 1440, 144)};

TEST(DrmOutputChoice, TheOutputThatShowsTheScreenIsChosen) {
  struct Case {
    const char* what;
    ScreenFacts screen;
    std::vector<DrmModeInfo> outputs;
    int index;
    const char* matched_by;
  };
  const Case cases[] = {
      {"second monitor", Screen("HDMI-1", 1920, 0, 2560, 1440), kLab, 1, "name and geometry"},
      {"office monitor", Screen("DP-1", 0, 0, 1920, 1080), kLab, 0, "name and geometry"},
      // A driver with its own names (0-based, spelled out): the geometry alone decides.
      {"own names",
       Screen("DisplayPort-0", 1920, 0, 2560, 1440),
       {Output("DP-1", 0, 0, 1920, 1080, 60), Output("DP-2", 1920, 0, 2560, 1440, 144)},
       1,
       "geometry"},
      // A compositor's desktop coordinates are not the CRTC's: the name alone decides.
      {"scaled desktop", Screen("HDMI-A-1", 1280, 0, 1280, 720), kLab, 1, "name"},
      // A monitor turned on its side: the desktop is the mode's size turned round.
      {"portrait", Screen("HDMI-1", 1920, 0, 1440, 2560), kLab, 1, "name and geometry"},
      // Cloned outputs share the place; the name tells them apart.
      {"clones",
       Screen("HDMI-1", 0, 0, 1920, 1080),
       {Output("DP-1", 0, 0, 1920, 1080, 60), Output("HDMI-A-1", 0, 0, 1920, 1080, 60)},
       1,
       "name and geometry"},
      // A second graphics card: the outputs of all devices take part.
      {"second card",
       Screen("HDMI-1", 1920, 0, 2560, 1440),
       {Output("eDP-1", 0, 0, 1920, 1080, 60),
        Output("HDMI-A-1", 1920, 0, 2560, 1440, 144, "/dev/dri/card1")},
       1,
       "name and geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DrmOutputChoice choice = ChooseDrmOutput(c.screen, c.outputs);
    EXPECT_EQ(choice.index, c.index) << choice.refusal;
    EXPECT_EQ(choice.matched_by, c.matched_by);
    EXPECT_TRUE(choice.refusal.empty());
  }
}

TEST(DrmOutputChoice, WhenItCannotTellItRefusesAndSaysWhy) {
  struct Case {
    const char* what;
    ScreenFacts screen;
    std::vector<DrmModeInfo> outputs;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"no lit output", Screen("HDMI-1", 0, 0, 1920, 1080), {}, {"no DRM output is lit"}},
      {"nothing matches",
       Screen("screen", 0, 0, 1024, 768),
       kLab,
       {"no DRM output has the name or the geometry", "\"screen\" 1024x768+0+0",
        "DP-1 on /dev/dri/card0 (CRTC 0) 1920x1080+0+0 at 60 Hz",
        "HDMI-A-1 on /dev/dri/card0 (CRTC 0) 2560x1440+1920+0 at 144 Hz"}},
      // The name points at one output, the geometry at another (a driver that numbers its
      // connectors its own way).
      {"name and geometry disagree",
       Screen("HDMI-1", 0, 0, 1920, 1080),
       {Output("DP-1", 0, 0, 1920, 1080, 60), Output("HDMI-A-1", 1920, 0, 1920, 1080, 144)},
       {"disagree", "by name it is HDMI-A-1", "by geometry DP-1"}},
      {"clones without the name",
       Screen("XWAYLAND0", 0, 0, 1920, 1080),
       {Output("DP-1", 0, 0, 1920, 1080, 60), Output("HDMI-A-1", 0, 0, 1920, 1080, 60)},
       {"several DRM outputs show the geometry", "none has its name"}},
      {"the same name on two cards",
       Screen("HDMI-1", 5000, 0, 800, 600),
       {Output("HDMI-A-1", 0, 0, 1920, 1080, 60),
        Output("HDMI-A-1", 0, 0, 1920, 1080, 60, "/dev/dri/card1")},
       {"several DRM outputs have the name", "/dev/dri/card1"}},
      {"the same name and place on two cards",
       Screen("HDMI-1", 0, 0, 1920, 1080),
       {Output("HDMI-A-1", 0, 0, 1920, 1080, 60),
        Output("HDMI-A-1", 0, 0, 1920, 1080, 60, "/dev/dri/card1")},
       {"by name and geometry", "cannot be told"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DrmOutputChoice choice = ChooseDrmOutput(c.screen, c.outputs);
    EXPECT_EQ(choice.index, -1);
    for (const char* text : c.says) {
      EXPECT_NE(choice.refusal.find(text), std::string::npos) << choice.refusal;
    }
  }
}

}  // namespace
}  // namespace dualtask::display
