#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask {

enum class MessageKind { Information, Warning, Error, Confirmation };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

// What a failure shown in the error box means for the session, decided where the box is raised.
enum class FailureKind {
  // A step of the session did not happen (a store value of the wrong form, a display that cannot
  // start). Before a scripted start's run nothing else can make up for it: that start ends after
  // the box and tells its script so. During a run the run goes on.
  kStepFailed,
  // Something the session does without by design, with a stand-in: the response box's port
  // (keyboard and joystick still answer), the error sound (a tone), an instruction picture. The
  // session always goes on.
  kSessionGoesOn,
};

struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
};

// A screen's place on the desktop (the window system's global coordinates) and its size.
struct ScreenArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What only a window system can do for the Qt-free core. The Qt program implements it; tests and
// the headless runner implement it with fakes. Every call comes from the main thread. Calls that
// show a modal box or screen return only when the operator or participant has answered it.
class Host {
 public:
  virtual ~Host() = default;

  // A message box with a caption and buttons; returns the button pressed.
  virtual MessageResult ShowMessage(std::string_view text, std::string_view caption,
                                    MessageKind kind, MessageButtons buttons) = 0;
  // The platform's error box for a failure: one that reached the end of an event handler, or one
  // the session survives.
  virtual void ShowError(std::string_view text, FailureKind kind) = 0;

  // The mouse pointer, in coordinates of the participant's screen (0, 0 is its top-left corner).
  virtual void ShowPointer(bool visible) = 0;
  // Confines the pointer to the rectangle (right and bottom inclusive, as the window system takes
  // them); nullptr lifts the confinement.
  virtual void ClipPointer(const ScreenRect* rect) = 0;
  virtual void SetPointerPos(int32_t x, int32_t y) = 0;

  // The screen the participant sees the task on, chosen once at start-up. The experiment window's
  // placement in the core counts from its top-left corner, so a window line is also a scan line
  // of that monitor.
  virtual ScreenArea ParticipantScreen() = 0;

  // A short tone: the fallback when no error sound could be loaded.
  virtual void Beep(uint32_t frequency_hz, uint32_t duration_ms) = 0;

  // Shows the task information screen modally with the text and the four digits; returns once the
  // participant has confirmed it.
  virtual void ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) = 0;

  // The experiment window's model (its placement, border and controls) changed and must be applied
  // and painted again. Cheap: called after every change the participant can see.
  virtual void ExperimentWindowChanged() = 0;
  // Shows or hides the experiment window. The session starts its run itself once shown; the host
  // only maps or unmaps the window.
  virtual void SetExperimentWindowVisible(bool visible) = 0;
  // The experiment window's pictures go to the screen at the display's refresh (presented
  // frames), rather than whenever the window system paints them.
  virtual bool PresentsFrames() { return false; }

  // Shows the log control window (the end of the real run of an operator start).
  virtual void ShowLogControl() = 0;

  // Ends the application's message loop.
  virtual void Terminate() = 0;
};

}  // namespace dualtask
