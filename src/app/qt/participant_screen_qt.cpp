/*
 * Links Qt's screens to the choice of the participant's screen. Qt's list is copied into plain
 * descriptions, the choice is made on those, and its index is turned back into a QScreen; geometry
 * leaves here either in Qt's coordinates or scaled to device pixels.
 */
#include "app/qt/participant_screen_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace dualtask {

ScreenArea AreaOf(const QScreen& screen) {
  const QRect g = screen.geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

display::ScreenFacts FactsOf(const QScreen& screen) {
  // Qt counts in device-independent pixels; the kernel's modes and CRTC places are device pixels.
  const double ratio = screen.devicePixelRatio();
  const QRect g = screen.geometry();
  display::ScreenFacts facts;
  facts.name = screen.name().toStdString();
  // Each value is scaled and rounded by itself: at a ratio of 1.5 a left edge of 1280 becomes
  // 1920, and a width of 1707, exactly 2560.5, becomes 2561, as lround rounds halves away from
  // zero.
  facts.left = static_cast<int32_t>(std::lround(g.x() * ratio));
  facts.top = static_cast<int32_t>(std::lround(g.y() * ratio));
  facts.width = static_cast<int32_t>(std::lround(g.width() * ratio));
  facts.height = static_cast<int32_t>(std::lround(g.height() * ratio));
  facts.reported_hz = screen.refreshRate();
  facts.window_system = QGuiApplication::platformName().toStdString();
  return facts;
}

std::vector<ScreenDescription> DescribeQtScreens() {
  std::vector<ScreenDescription> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back(
        {screen->name().toStdString(), AreaOf(*screen), screen->refreshRate(), screen == primary});
  }
  return screens;
}

QtParticipantScreen ChooseQtParticipantScreen(std::string_view requested, int32_t stored_left,
                                              int32_t stored_top) {
  const std::vector<ScreenDescription> screens = DescribeQtScreens();
  const ParticipantScreenChoice choice =
      ChooseParticipantScreen(screens, requested, stored_left, stored_top);
  QtParticipantScreen result;
  if (choice.index < 0) {
    result.error = choice.error;
    return result;
  }
  // The index counts in the order of DescribeQtScreens, which walks this same list, so that
  // function must neither skip nor sort screens.
  result.screen = QGuiApplication::screens().at(choice.index);
  result.log_line =
      "Participant screen: " + DescribeScreen(screens[static_cast<std::size_t>(choice.index)]) +
      " (" + choice.reason + ")";
  return result;
}

void PutOnScreen(QWidget& window, QScreen* screen) {
  // A null screen leaves the window where it is.
  if (screen == nullptr || window.screen() == screen) return;
  window.setScreen(screen);
}

}  // namespace dualtask
