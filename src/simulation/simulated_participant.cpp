#include "simulation/simulated_participant.h"

#include <algorithm>
#include <cmath>

#include "experiment/headless_session.h"
#include "simulation/pixel_rounding.h"

namespace dualtask::simulation {
namespace {

constexpr uint16_t kVirtualKeyLeft = 37;
constexpr uint16_t kVirtualKeyDown = 40;
// A press on the serial box changes its line, and letting go changes it back.
constexpr double kSerialPressSeconds = 0.1;

}  // namespace

std::optional<ResponseDevice> ParseResponseDevice(const std::string& name) {
  if (name == "keyboard") return ResponseDevice::Keyboard;
  if (name == "joystick") return ResponseDevice::Joystick;
  if (name == "serial") return ResponseDevice::Serial;
  return std::nullopt;
}

const char* ResponseDeviceName(ResponseDevice device) {
  switch (device) {
    case ResponseDevice::Keyboard:
      return "keyboard";
    case ResponseDevice::Joystick:
      return "joystick";
    case ResponseDevice::Serial:
      return "serial";
  }
  return "keyboard";
}

SimulatedParticipant::SimulatedParticipant(const ParticipantSettings& settings,
                                           uint32_t refresh_rate)
    : settings_(settings),
      refresh_rate_(std::max<uint32_t>(refresh_rate, 1)),
      hand_(settings.tracking, refresh_rate_, StreamSeed(settings.seed, 1)),
      memory_(settings.memory, StreamSeed(settings.seed, 2)) {
  serial_port_.SetPort("COM1");
}

void SimulatedParticipant::AfterRefresh(HeadlessSession& session) {
  const auto& screens = session.host().task_information;
  AfterRefresh({.experiment = session.experiment(),
                .events = session.events(),
                .runs_started = session.RunsStarted(),
                .memorised = screens.empty() ? std::nullopt : std::optional(screens.back().digits),
                .clip = session.host().clip});
}

void SimulatedParticipant::AfterRefresh(const ParticipantView& view) {
  if (view.runs_started != run_) StartRun(view);
  if (!view.experiment.status().input_enabled) return;
  Track(view);
  WatchProbes(view);
  // A press lands on the refresh period nearest to when the hand makes it.
  if (presses_.empty()) return;
  const double now = view.experiment.timer().ElapsedSeconds();
  const double half_period = 0.5 / refresh_rate_;
  for (std::size_t i = 0; i < presses_.size();) {
    if (presses_[i].due <= now + half_period) {
      const PendingPress press = presses_[i];
      presses_.erase(presses_.begin() + static_cast<std::ptrdiff_t>(i));
      Press(view.experiment, press);
    } else {
      ++i;
    }
  }
}

void SimulatedParticipant::StartRun(const ParticipantView& view) {
  run_ = view.runs_started;
  // The digits are the ones the information screen showed before this run.
  if (view.memorised) memorised_ = *view.memorised;
  events_read_ = 0;
  presses_.clear();
  hand_.Forget();
}

void SimulatedParticipant::Track(const ParticipantView& view) {
  Session& experiment = view.experiment;
  const TrackingCursor& cursor = experiment.cursor();
  // A cursor stopped at a boundary is not tracked: the error sound tells the participant that
  // it will start again beside the centre, and the hand waits to see it there.
  if (cursor.restart) {
    hand_.Forget();
    hand_.See(std::nullopt);
    return;
  }
  hand_.See(experiment.view().cursor.left - cursor.centre_x);
  const std::optional<double> offset = hand_.HandOffset();
  if (!offset) return;
  // The pointer moves by whole pixels along the line it is confined to.
  int32_t x = cursor.pointer_centre_x + static_cast<int32_t>(RoundToPixel(*offset));
  if (const auto& clip = view.clip) {
    x = std::clamp(x, clip->left - experiment.window().left,
                   clip->right - experiment.window().left);
  } else {
    x = std::clamp(x, 0, experiment.window().client_width - 1);
  }
  experiment.PointerMovedTo(x);
}

void SimulatedParticipant::WatchProbes(const ParticipantView& view) {
  const EventList& events = view.events;
  // Only the main thread records events, and the session runs on it.
  const uint16_t count = events.count;
  for (; events_read_ < count;) {
    const EventRecord& e = events.records[++events_read_];
    if (e.kind != '2' || e.probe.digit <= 0) continue;
    const bool in_set =
        std::find(memorised_.begin(), memorised_.end(), e.probe.digit) != memorised_.end();
    const PlannedAnswer answer = memory_.Decide(in_set);
    if (answer.answers) {
      presses_.push_back({static_cast<double>(e.time) + answer.seconds, answer.yes, false});
    }
  }
}

void SimulatedParticipant::Press(Session& experiment, const PendingPress& press) {
  switch (settings_.device) {
    case ResponseDevice::Keyboard:
      experiment.input().KeyDown(press.yes ? kVirtualKeyDown : kVirtualKeyLeft);
      break;
    case ResponseDevice::Joystick:
      // The button answers when it is let go: the reaction time is the release's.
      joystick_.ReleaseButton(press.yes ? 2 : 1);
      break;
    case ResponseDevice::Serial:
      press.yes ? serial_port_.ToggleDsr() : serial_port_.ToggleCts();
      if (!press.release) {
        const double now = experiment.timer().ElapsedSeconds();
        presses_.push_back({now + kSerialPressSeconds, press.yes, true});
      }
      break;
  }
}

}  // namespace dualtask::simulation
