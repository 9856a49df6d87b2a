/*
 * Decides which lit DRM output carries the participant's screen by testing each output twice, by
 * connector name and by place and size, and sorting the indices into three lists: named, placed
 * and both. The lists are then judged from the strongest evidence down: a single output matching
 * both ways wins, and a single match of one kind counts only when the other kind found nothing.
 * Every other case ends in a refusal text with the index left at -1. It is pure computation on the
 * facts passed in; no device is opened and no state is kept between calls.
 */
#include "platform/display/drm_output_choice.h"

#include <cctype>
#include <cstdio>

namespace dualtask::display {

namespace {

// Reduces both spellings to one form: the kernel's "HDMI-A-1" becomes "HDMIA1" and then "HDMI1",
// which is also what X's "HDMI-1" and "hdmi1" give.
std::string Normalised(std::string_view name) {
  std::string text;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The kernel's HDMI type A connector; X calls it plain HDMI.
  if (text.rfind("HDMIA", 0) == 0) text.erase(4, 1);
  return text;
}

// The sign is written even for zero and above, so offsets join onto a size without a separator:
// 1920x1080 at (0, -1080) reads "1920x1080+0-1080".
std::string Signed(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%+d", static_cast<int>(v));
  return text;
}

std::string ScreenText(const ScreenFacts& screen) {
  return "\"" + (screen.name.empty() ? std::string("(unnamed)") : screen.name) + "\" " +
         std::to_string(screen.width) + "x" + std::to_string(screen.height) + Signed(screen.left) +
         Signed(screen.top);
}

// The corner must match exactly, the size either way round: a 1080x1920 screen matches a 1920x1080
// mode at the same corner.
bool SameGeometry(const ScreenFacts& screen, const DrmModeInfo& output) {
  if (screen.left != output.x || screen.top != output.y) return false;
  const auto w = static_cast<uint32_t>(screen.width);
  const auto h = static_cast<uint32_t>(screen.height);
  return (w == output.hdisplay && h == output.vdisplay) ||
         (w == output.vdisplay && h == output.hdisplay);
}

std::string OutputList(const std::vector<DrmModeInfo>& outputs, const std::vector<int>& which) {
  std::string text;
  for (const int i : which) {
    if (!text.empty()) text += "; ";
    text += DescribeDrmOutput(outputs[static_cast<std::size_t>(i)]);
  }
  return text;
}

std::vector<int> All(const std::vector<DrmModeInfo>& outputs) {
  std::vector<int> all;
  for (std::size_t i = 0; i < outputs.size(); ++i) all.push_back(static_cast<int>(i));
  return all;
}

}  // namespace

bool SameOutputName(std::string_view window_system_name, std::string_view connector) {
  // Two empty names would otherwise compare equal and count as a match.
  if (window_system_name.empty() || connector.empty()) return false;
  return Normalised(window_system_name) == Normalised(connector);
}

std::string DescribeDrmOutput(const DrmModeInfo& output) {
  return output.connector + " on " + output.device + " (CRTC " + std::to_string(output.crtc_id) +
         ") " + std::to_string(output.hdisplay) + "x" + std::to_string(output.vdisplay) +
         Signed(output.x) + Signed(output.y) + " at " + std::to_string(output.vrefresh) + " Hz";
}

DrmOutputChoice ChooseDrmOutput(const ScreenFacts& screen,
                                const std::vector<DrmModeInfo>& outputs) {
  DrmOutputChoice choice;
  const std::string wanted = "the participant's screen " + ScreenText(screen);
  if (outputs.empty()) {
    choice.refusal = "no DRM output is lit, so none can show " + wanted;
    return choice;
  }
  std::vector<int> named;
  std::vector<int> placed;
  std::vector<int> both;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const bool name = SameOutputName(screen.name, outputs[i].connector);
    const bool geometry = SameGeometry(screen, outputs[i]);
    if (name) named.push_back(static_cast<int>(i));
    if (geometry) placed.push_back(static_cast<int>(i));
    if (name && geometry) both.push_back(static_cast<int>(i));
  }
  if (both.size() == 1) {
    choice.index = both.front();
    choice.matched_by = "name and geometry";
    return choice;
  }
  // For example two cards, each with a lit HDMI-A-1 of the same mode at +0+0.
  if (both.size() > 1) {
    choice.refusal = "several DRM outputs match " + wanted + " by name and geometry (" +
                     OutputList(outputs, both) + "); it cannot be told which one shows it";
    return choice;
  }
  if (named.size() == 1 && placed.empty()) {
    choice.index = named.front();
    choice.matched_by = "name";
    return choice;
  }
  if (placed.size() == 1 && named.empty()) {
    choice.index = placed.front();
    choice.matched_by = "geometry";
    return choice;
  }
  // `both` is empty from here on, so name and geometry point at different outputs.
  if (!named.empty() && !placed.empty()) {
    choice.refusal = "the DRM outputs disagree about " + wanted + ": by name it is " +
                     OutputList(outputs, named) + ", by geometry " + OutputList(outputs, placed);
  } else if (named.size() > 1) {
    choice.refusal = "several DRM outputs have the name of " + wanted + " (" +
                     OutputList(outputs, named) + ") and none its geometry";
  } else if (placed.size() > 1) {
    choice.refusal = "several DRM outputs show the geometry of " + wanted + " (" +
                     OutputList(outputs, placed) + ") and none has its name";
  } else {
    // Neither list has an entry here, so the text names every lit output instead.
    choice.refusal = "no DRM output has the name or the geometry of " + wanted +
                     "; the lit outputs are " + OutputList(outputs, All(outputs));
  }
  return choice;
}

}  // namespace dualtask::display
