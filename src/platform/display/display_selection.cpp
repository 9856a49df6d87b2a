/*
 * Reads the DUALTASK_DISPLAY text into a choice and builds the timing back end for it. A back end
 * asked for by name is built directly, and its DisplayError reaches the caller; only the automatic
 * choice catches failures. It walks from Wayland, where that applies, over X Present and DRM to
 * the clock model, collecting the refusals so that the clock's description tells why the others
 * did not run.
 */
#include "platform/display/display_selection.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/display/clock_display.h"
#include "platform/display/drm_display.h"
#include "platform/display/present_display.h"
#include "platform/display/wayland_display.h"

namespace dualtask::display {

namespace {

[[noreturn]] void Refuse(std::string_view text, const std::string& detail) {
  throw timing::DisplayError(
      "DUALTASK_DISPLAY='" + std::string(text) + "' is not understood (" + detail +
      "); use auto, present, drm, wayland, or clock[:HZ[:LINES]] such as clock:60:806.");
}

// 60 becomes "60", while 59.94 becomes "59.940", so a fractional rate stays visible in the
// description.
std::string HzText(double hz) {
  char text[32];
  if (hz == std::floor(hz)) {
    std::snprintf(text, sizeof text, "%.0f", hz);
  } else {
    std::snprintf(text, sizeof text, "%.3f", hz);
  }
  return text;
}

std::unique_ptr<timing::DisplayBackEnd> MakeClock(double hz, uint32_t lines,
                                                  const ScreenFacts& screen,
                                                  const std::string& reason) {
  // Zero means not given: the screen's reported rate is used, or 60 Hz when it reports none.
  if (hz <= 0) hz = screen.reported_hz > 0 ? screen.reported_hz : 60.0;
  if (lines == 0) {
    std::string ignored;
    // The line total of the mode in use is preferred. Why DRM could not tell it does not matter
    // here, since an estimate follows.
    if (const auto mode = QueryDrmMode(screen, ignored)) {
      lines = mode->vtotal;
    } else {
      const int height = screen.height > 0 ? screen.height : 768;
      // Adds 5 % for the lines outside the picture: a height of 768 gives 806.4, rounded to 806.
      lines = static_cast<uint32_t>(std::lround(height * 1.05));
    }
  }
  std::string monitor;
  if (!screen.name.empty()) {
    monitor = " for the participant's screen \"" + screen.name + "\" (" +
              std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")";
  }
  std::string description = "Display back end: clock model at " + HzText(hz) + " Hz, " +
                            std::to_string(lines) + " lines per frame" + monitor + reason + "\n" +
                            "Refresh events are not locked to the monitor: the beam is modelled "
                            "from the system clock (Xvfb and some drivers report a placeholder "
                            "60 Hz)";
  return std::make_unique<ClockDisplay>(hz, lines, std::move(description));
}

}  // namespace

DisplayChoice ParseDisplayChoice(std::string_view text) {
  DisplayChoice choice;
  if (text.empty() || text == "auto") return choice;
  if (text == "drm") {
    choice.kind = DisplayChoice::Kind::kDrm;
    return choice;
  }
  if (text == "present") {
    choice.kind = DisplayChoice::Kind::kPresent;
    return choice;
  }
  if (text == "wayland") {
    choice.kind = DisplayChoice::Kind::kWayland;
    return choice;
  }
  // The character after "clock" must be a colon, so "clocks" is refused here rather than read as a
  // clock.
  if (text.substr(0, 5) != "clock" || (text.size() > 5 && text[5] != ':')) {
    Refuse(text, "unknown back end");
  }
  choice.kind = DisplayChoice::Kind::kClock;
  // Five characters are plain "clock", which keeps hz and lines at 0; six are "clock:" with
  // nothing after it.
  if (text.size() <= 6) {
    if (text.size() == 6) Refuse(text, "the refresh rate is missing after ':'");
    return choice;
  }
  std::string_view rest = text.substr(6);
  const auto colon = rest.find(':');
  const std::string hz_text(rest.substr(0, colon));
  char* end = nullptr;
  const double hz = std::strtod(hz_text.c_str(), &end);
  // The end check refuses trailing text such as "60Hz", and the negated range test also refuses
  // NaN, for which both comparisons are false.
  if (hz_text.empty() || end != hz_text.c_str() + hz_text.size() || !(hz >= 1 && hz <= 1000)) {
    Refuse(text, "the refresh rate must be a number of Hz between 1 and 1000");
  }
  choice.hz = hz;
  if (colon != std::string_view::npos) {
    const std::string_view lines_text = rest.substr(colon + 1);
    uint32_t lines = 0;
    auto [ptr, ec] =
        std::from_chars(lines_text.data(), lines_text.data() + lines_text.size(), lines);
    // An empty field gives an error code, and text after the digits, as in "806x", leaves ptr
    // short of the end.
    if (ec != std::errc() || ptr != lines_text.data() + lines_text.size() || lines < 102 ||
        lines > 100000) {
      // Fewer than 102 lines could never drop by more than 100: no refresh would be seen.
      Refuse(text, "the lines per frame must be a whole number from 102 to 100000");
    }
    choice.lines = lines;
  }
  return choice;
}

std::unique_ptr<timing::DisplayBackEnd> CreateChosenDisplay(const DisplayChoice& choice,
                                                            const ScreenFacts& screen,
                                                            PresentChannel* presenting) {
  switch (choice.kind) {
    case DisplayChoice::Kind::kPresent:
      return MakePresentDisplay(screen, presenting);
    case DisplayChoice::Kind::kDrm:
      return MakeDrmDisplay(screen);
    case DisplayChoice::Kind::kClock:
      return MakeClock(choice.hz, choice.lines, screen, " (DUALTASK_DISPLAY=clock)");
    case DisplayChoice::Kind::kWayland:
      return MakeWaylandDisplay(screen, presenting);
    case DisplayChoice::Kind::kAuto:
      // Only auto gets past the switch; the other kinds have returned or thrown.
      break;
  }
  std::string present_refused;
  if (screen.window_system.starts_with("wayland") && WaylandSessionNamed()) {
    try {
      return MakeWaylandDisplay(screen, presenting);
    } catch (const timing::DisplayError& error) {
      // Kept because the clock's description quotes it if X Present and DRM fail as well.
      present_refused = std::string(error.what()) + " ";
    }
  }
  try {
    return MakePresentDisplay(screen, presenting);
  } catch (const timing::DisplayError& error) {
    present_refused += error.what();
  }
  try {
    return MakeDrmDisplay(screen);
  } catch (const timing::DisplayError& error) {
    return MakeClock(0, 0, screen, " (" + present_refused + " " + error.what() + ")");
  }
}

}  // namespace dualtask::display
