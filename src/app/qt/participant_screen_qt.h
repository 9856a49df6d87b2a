#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/participant_screen.h"
#include "platform/display/screen_facts.h"

class QScreen;
class QWidget;

namespace dualtask {

// The window system's screens, in its order (the numbers DUALTASK_SCREEN takes).
std::vector<ScreenDescription> DescribeQtScreens();

struct QtParticipantScreen {
  QScreen* screen = nullptr;  // nullptr: the start must stop with `error`
  std::string log_line;       // "Participant screen: HDMI-1 2560x1440+1920+0 144 Hz (why)"
  std::string error;
};

// Chooses the participant's screen among the application's screens (ChooseParticipantScreen).
QtParticipantScreen ChooseQtParticipantScreen(std::string_view requested, int32_t stored_left,
                                              int32_t stored_top);

// The screen's place on the desktop and its size, in the window system's coordinates.
ScreenArea AreaOf(const QScreen& screen);

// The screen as the display back ends see it: the monitor's name and device pixels.
display::ScreenFacts FactsOf(const QScreen& screen);

// Puts a top-level window on the screen. Screens of one desktop share its coordinates; a
// separate X screen needs the window made there.
void PutOnScreen(QWidget& window, QScreen* screen);

}  // namespace dualtask
