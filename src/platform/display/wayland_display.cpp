/*
 * Runs the timing display on a Wayland compositor's presentation feedback. MakeWaylandDisplay
 * opens the surface, wraps it in a back end, waits for feedback to arrive and only then writes the
 * description from what was measured. While a back end exists it is registered in a guarded static
 * pointer, through which OpenWaylandFrames and RunningWaylandSurface find its surface. The surface
 * does the measuring; the back end translates its readings into the timer's interface and gathers
 * the notes.
 */
#include "platform/display/wayland_display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/display/present_tally.h"
#include "platform/display/wayland_feedback.h"
#include "platform/display/wayland_surface.h"

namespace dualtask::display {

namespace {

class WaylandDisplay;

// The back end that runs (one at a time in a program), for the participant's frames.
std::mutex& LiveGuard() {
  static std::mutex guard;
  return guard;
}
// Read and written only with LiveGuard held. It does not own the back end, whose destructor clears
// it.
WaylandDisplay*& Live() {
  static WaylandDisplay* live = nullptr;
  return live;
}

std::string HzText(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", hz);
  return text;
}

// Shares the surface with whoever took it through RunningWaylandSurface, so the surface can
// outlive the back end. The channel may be null and is not owned.
class WaylandDisplay final : public timing::DisplayBackEnd {
 public:
  WaylandDisplay(std::shared_ptr<WaylandSurface> surface, PresentChannel* channel)
      : surface_(std::move(surface)), channel_(channel) {
    {
      std::lock_guard<std::mutex> lock(LiveGuard());
      Live() = this;
    }
    if (channel_ != nullptr) {
      // The callback captures this object and reads surface_, so it must not be called once the
      // back end is gone; the destructor withdraws from the channel first.
      channel_->Started(this, [this] { return surface_->WithoutVblankInAllNs(); });
    }
  }
  ~WaylandDisplay() override {
    if (channel_ != nullptr) channel_->Withdraw(this);
    std::lock_guard<std::mutex> lock(LiveGuard());
    // Cleared only if it still points here: a back end made before this one was destroyed has put
    // itself in the slot and must stay there.
    if (Live() == this) Live() = nullptr;
  }

  uint32_t MonitorFrequency() override {
    const uint64_t period = surface_->period_ns();
    // Rounds to whole hertz: a period of 16,683,350 ns is 59.94 Hz and gives 60. A period of 0
    // gives 0 instead of a division by zero.
    return period > 0 ? static_cast<uint32_t>(std::llround(1e9 / static_cast<double>(period))) : 0;
  }
  uint32_t ScanLine() override { return surface_->ReadBeam().line; }
  std::optional<timing::FrameTiming> CurrentFrame() const override { return surface_->Frame(); }
  std::string Name() const override { return "wayland"; }
  bool LockedToMonitor() const override { return surface_->hardware(); }
  std::string Description() const override { return description_; }
  std::vector<std::string> TakeNotes() override {
    std::vector<std::string> notes = surface_->TakeNotes();
    // Read before the restart below, which would otherwise wipe the time this note is to tell.
    // Restarting at every call makes each note cover only the stretch since the previous one.
    const uint64_t without = surface_->WithoutVblankNs();
    if (without > 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Display: %.3f s without presentation feedback from the Wayland compositor "
                    "since the previous note (paced by the clock meanwhile)",
                    static_cast<double>(without) / 1e9);
      notes.emplace_back(text);
    }
    surface_->RestartWithoutVblank();
    if (channel_ != nullptr) {
      // Taking the summary happens inside the condition, so it is asked for once per call, and an
      // empty one adds no note.
      if (std::string presented = channel_->TakePresentedSummary(); !presented.empty()) {
        notes.push_back(std::move(presented));
      }
    }
    return notes;
  }

  std::optional<timing::ServerVblankCounts> ServerVblanks() const override {
    return surface_->ServerVblanks();
  }
  void RestartServerVblanks() override { surface_->RestartServerVblanks(); }

  WaylandSurface& surface() { return *surface_; }
  std::shared_ptr<WaylandSurface> shared_surface() const { return surface_; }
  void SetDescription(std::string description) { description_ = std::move(description); }

 private:
  std::shared_ptr<WaylandSurface> surface_;
  PresentChannel* channel_;
  std::string description_;
};

}  // namespace

bool WaylandSessionNamed() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as not set, while WAYLAND_SOCKET counts as soon as it exists,
  // whatever its value. This looks only at the environment and does not try to connect.
  return (socket != nullptr && *socket != '\0') || std::getenv("WAYLAND_SOCKET") != nullptr;
}

std::unique_ptr<timing::DisplayBackEnd> MakeWaylandDisplay(const ScreenFacts& screen,
                                                           PresentChannel* channel) {
  auto display = std::make_unique<WaylandDisplay>(WaylandSurface::Open(screen, channel), channel);
  WaylandSurface& surface = display->surface();
  const WaylandFacts& facts = surface.facts();
  // Must come before the description, which reads the measured period, the frame counter and the
  // latest flags from the surface. The back end is already registered by now; the throw destroys
  // it, and its destructor takes it out of the slot and the channel again.
  if (!surface.Prime(30, 1500)) {
    throw timing::DisplayError(
        "The Wayland display timing cannot start: the compositor presented nothing of the "
        "participant's surface within a second and a half.");
  }
  // The rate from the measured period, kept apart from the mode's own rate so that the description
  // shows both.
  const double measured = 1e9 / static_cast<double>(surface.period_ns());
  std::string output = "output " + facts.output;
  if (!facts.output_description.empty()) output += " (" + facts.output_description + ")";
  if (facts.mode_width > 0) {
    // The mode's refresh is in millihertz: 59940 is written as 59.940 Hz.
    output += ", mode " + std::to_string(facts.mode_width) + "x" +
              std::to_string(facts.mode_height) + " at " + HzText(facts.mode_refresh_mhz / 1000.0) +
              " Hz";
  }
  std::string description =
      "Display back end: Wayland presentation feedback of " + output + " from the compositor " +
      (facts.compositor.empty() ? std::string("(unnamed)") : "'" + facts.compositor + "'") +
      " on '" + facts.socket + "', its clock " + facts.clock_name + ", measured " +
      HzText(measured) + " Hz, the participant's surface " + std::to_string(facts.width) + "x" +
      std::to_string(facts.height) +
      (surface.counter_seen() ? ""
                              : ", no frame counter (counted "
                                "from the times)");
  description += facts.tearing_control
                     ? ", vsync presentation asked for (tearing control, wp_tearing_control_v1)"
                     : ", no tearing control (wp_tearing_control_v1) to ask for vsync presentation";
  const uint32_t flags = surface.latest_flags();
  // The flags are those of the latest feedback, so this sentence tells the state at the start and
  // is not rewritten if they change later.
  if (HardwareTimed(flags)) {
    description +=
        "; refresh events are locked to the monitor (the compositor's presentation "
        "times are the hardware's: " +
        FeedbackFlagsText(flags) + ")";
  } else {
    description +=
        "\nRefresh events are not locked to the monitor: the compositor's presentation times are "
        "not the hardware's (flags: " +
        FeedbackFlagsText(flags) +
        "; locked needs vsync, hw_clock and hw_completion), so they tell when the compositor "
        "finished its frame, not when the monitor showed it";
  }
  display->SetDescription(std::move(description));
  return display;
}

std::unique_ptr<PresentedFrames> OpenWaylandFrames(std::string& why) {
  // The lock is held until TakeFrames returns, so the back end's destructor cannot finish on
  // another thread in the meantime. `why` is set here when no back end runs; otherwise TakeFrames
  // receives it.
  std::lock_guard<std::mutex> lock(LiveGuard());
  if (Live() == nullptr) {
    why = "the Wayland display back end does not run";
    return nullptr;
  }
  return Live()->surface().TakeFrames(why);
}

std::shared_ptr<WaylandSurface> RunningWaylandSurface() {
  std::lock_guard<std::mutex> lock(LiveGuard());
  // The shared pointer is copied under the lock, so the caller's surface stays valid even if the
  // back end ends right afterwards; null when none runs.
  return Live() != nullptr ? Live()->shared_surface() : nullptr;
}

}  // namespace dualtask::display
