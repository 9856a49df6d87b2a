#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "simulation/memory_responder.h"
#include "simulation/simulated_devices.h"
#include "simulation/tracking_operator.h"

namespace dualtask {
class HeadlessSession;
class Session;
struct EventList;
}  // namespace dualtask

namespace dualtask::simulation {

enum class ResponseDevice { Keyboard, Joystick, Serial };

std::optional<ResponseDevice> ParseResponseDevice(const std::string& name);
const char* ResponseDeviceName(ResponseDevice device);

struct ParticipantSettings {
  TrackingOperatorSettings tracking;
  MemoryResponderSettings memory;
  ResponseDevice device = ResponseDevice::Keyboard;
  uint64_t seed = 1;
};

// What a participant at the screen goes by: the session it acts on, its event list (where a probe
// appears), the runs started so far, the digits the latest information screen showed, and the
// rectangle the pointer is held to (none: the window's width).
struct ParticipantView {
  Session& experiment;
  const EventList& events;
  int runs_started = 0;
  std::optional<std::array<int32_t, 4>> memorised;
  std::optional<ScreenRect> clip;
};

// A participant at the simulated display: after every refresh period it looks at the window as a
// person would (the cursor's place, a probe appearing, the memory set on the information screen)
// and acts through the window's own entry points: the mouse, the keyboard, the joystick's buttons
// or the serial box's lines. It never writes the session's state.
class SimulatedParticipant {
 public:
  SimulatedParticipant(const ParticipantSettings& settings, uint32_t refresh_rate);

  // The devices the session must be built with for the joystick and serial answers to arrive.
  SerialPort* serial_port() { return &serial_port_; }
  JoystickCapture* joystick() { return &joystick_; }

  // To be called after every refresh period of the session: a headless one, or any other seen
  // through `view` (a session on a real display, paced by its own timer).
  void AfterRefresh(HeadlessSession& session);
  void AfterRefresh(const ParticipantView& view);

 private:
  struct PendingPress {
    double due;  // ElapsedSeconds
    bool yes;
    bool release;  // the serial box's second line change
  };

  void StartRun(const ParticipantView& view);
  void Track(const ParticipantView& view);
  void WatchProbes(const ParticipantView& view);
  void Press(Session& experiment, const PendingPress& press);

  ParticipantSettings settings_;
  uint32_t refresh_rate_;
  TrackingOperator hand_;
  MemoryResponder memory_;
  SimulatedSerialPort serial_port_;
  SimulatedJoystick joystick_;
  int run_ = 0;
  std::array<int32_t, 4> memorised_{};
  uint16_t events_read_ = 0;
  std::vector<PendingPress> presses_;
};

}  // namespace dualtask::simulation
