// The participant's windows on the second of two monitors. The test program runs on Qt's offscreen
// platform with two screens: DP-1 (1920x1080, the primary) and HDMI-1 (1280x1024) to its right.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <string>

#include "app/qt/participant_screen_qt.h"
#include "app/qt/qt_host.h"
#include "experiment/headless_session.h"
#include "experiment/qt/experiment_window.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "platform/qt/input_event_stamps.h"
#include "qt/qt_test_application.h"
#include "screens/user_instruction.h"

namespace dualtask {
namespace {

namespace keys = params::keys;

class TwoScreensTest : public ::testing::Test {
 protected:
  // A failed assertion here also keeps the test body from running, so the tests can use lab_
  // without checking it for null.
  void SetUp() override {
    test::EnsureQtApplication();
    ASSERT_EQ(QGuiApplication::screens().size(), 2)
        << "QT_QPA_PLATFORM must name the two-screen offscreen configuration";
    // The monitor is found by its name, because its position in the list is not assumed. The
    // number is then derived from that position, counting from 0.
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen->name() == "HDMI-1") lab_ = screen;
    }
    ASSERT_NE(lab_, nullptr);
    lab_number_ = std::to_string(QGuiApplication::screens().indexOf(lab_));
    ASSERT_EQ(QGuiApplication::primaryScreen()->name(), "DP-1");
  }

  QScreen* lab_ = nullptr;  // the participant's monitor, right of the primary
  std::string lab_number_;  // the screen's number in the application's list
};

// A requested name or number decides by itself: "DP-1" wins although the stored left edge, 2000,
// lies on the other monitor. With no request the stored left edge decides: 2000 falls within 1920
// to 3199, so HDMI-1, and 100 falls on DP-1. An edge on neither monitor, such as -50, gives the
// primary.
TEST_F(TwoScreensTest, TheParticipantScreenIsChosenAmongTheApplicationsScreens) {
  struct Case {
    std::string requested;
    int32_t stored_left;
    const char* screen;
  };
  for (const Case& c :
       {Case{"HDMI-1", 0, "HDMI-1"}, Case{lab_number_, 0, "HDMI-1"}, Case{"DP-1", 2000, "DP-1"},
        Case{"", 2000, "HDMI-1"}, Case{"", 100, "DP-1"}, Case{"", -50, "DP-1"}}) {
    SCOPED_TRACE(c.requested + " " + std::to_string(c.stored_left));
    const QtParticipantScreen chosen = ChooseQtParticipantScreen(c.requested, c.stored_left, 10);
    ASSERT_NE(chosen.screen, nullptr) << chosen.error;
    EXPECT_EQ(chosen.screen->name(), c.screen);
    // A search backwards from position 0 can match only at the start, so this checks that the log
    // line begins with the screen's name.
    EXPECT_EQ(chosen.log_line.rfind(std::string("Participant screen: ") + c.screen, 0), 0u)
        << chosen.log_line;
  }
  // An unknown name gives no screen rather than a fallback. The error lists the screens there are,
  // each with its size and its offset on the desktop.
  const QtParticipantScreen unknown = ChooseQtParticipantScreen("HDMI-2", 0, 0);
  EXPECT_EQ(unknown.screen, nullptr);
  EXPECT_NE(unknown.error.find("DP-1 1920x1080+0+0 60 Hz (primary)"), std::string::npos)
      << unknown.error;
  // The entry starts with the number that is accepted as a request in the cases above.
  EXPECT_NE(unknown.error.find(lab_number_ + ": HDMI-1 1280x1024+1920+0"), std::string::npos)
      << unknown.error;
}

TEST_F(TwoScreensTest, TheDisplayBackEndsSeeTheChosenMonitor) {
  // The position is in desktop coordinates, so the left edge is the width of the primary, 1920,
  // and not 0.
  const display::ScreenFacts facts = FactsOf(*lab_);
  EXPECT_EQ(facts.name, "HDMI-1");
  EXPECT_EQ(facts.left, 1920);
  EXPECT_EQ(facts.top, 0);
  EXPECT_EQ(facts.width, 1280);
  EXPECT_EQ(facts.height, 1024);
  EXPECT_GT(facts.reported_hz, 0);
}

TEST_F(TwoScreensTest, ThePointerCountsFromTheParticipantsScreen) {
  QtHost host;
  host.SetParticipantScreen(lab_);
  const ScreenArea area = host.ParticipantScreen();
  EXPECT_EQ(area.left, 1920);
  EXPECT_EQ(area.width, 1280);
  // The host adds the screen's origin: 40 from the participant's left edge is 1960 on the desktop,
  // which is what the cursor reports.
  host.SetPointerPos(40, 300);
  EXPECT_EQ(QCursor::pos(lab_), QPoint(1920 + 40, 300));
}

// The experiment window paints a headless session's model: the session places it from the store
// as the program does, on a host whose participant screen is "HDMI-1".
TEST_F(TwoScreensTest, TheExperimentWindowStandsOnTheParticipantsScreen) {
  struct Case {
    bool maximized;
    int32_t stored_left;
    QRect geometry;
  };
  // A stored left edge of 2020 already lies on the participant's monitor and is kept. One of 100
  // lies on the primary and is moved over by the monitor's origin, again giving 2020. A maximized
  // window covers the whole monitor and ignores the stored size.
  for (const Case& c : {Case{false, 1920 + 100, QRect(1920 + 100, 50, 800, 600)},
                        Case{false, 100, QRect(1920 + 100, 50, 800, 600)},
                        Case{true, 0, QRect(1920, 0, 1280, 1024)}}) {
    SCOPED_TRACE(c.stored_left);
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 60;
    settings.show_maximized = c.maximized;
    HeadlessSession session(settings);
    // The headless host gets the size and origin of the real second screen, so the place the model
    // works out can be compared with the real window's geometry.
    session.host().screen = {1280, 1024};
    session.host().screen_origin = {1920, 0};
    // The placement is written before Start, so that the session finds it when it places the
    // window.
    params::Write(keys::kWindowLeft, c.stored_left);
    params::Write(keys::kWindowTop, 50);
    params::Write(keys::kWindowWidth, 800);
    params::Write(keys::kWindowHeight, 600);
    session.Start();

    Session* model = &session.experiment();
    ExperimentWindow window(model, std::make_unique<InputEventStamps>("keyboard"));
    // The screen and the model's state are given before the window is shown, so it first appears
    // where it belongs.
    window.SetParticipantScreen(lab_);
    window.SyncFromModel();
    window.show();
    EXPECT_EQ(window.geometry(), c.geometry);
    EXPECT_EQ(window.screen(), lab_);
    window.hide();
  }
}

TEST_F(TwoScreensTest, TheInstructionScreenStandsOnTheParticipantsScreen) {
  // The store lives in memory, so the values written below stay out of any saved settings. The
  // back end is set before the store is opened.
  params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
  params::OpenParameterStore("QAV");
  QtHost host;
  host.SetParticipantScreen(lab_);
  struct Case {
    bool maximized;
    QRect geometry;
  };
  for (const Case& c :
       {Case{false, QRect(1920 + 100, 50, 800, 600)}, Case{true, QRect(1920, 0, 1280, 1024)}}) {
    params::Write(keys::kWindowShowMaximized, c.maximized);
    // The left edge is on the primary, so the expected 2020 shows that the instruction screen
    // moves over as the experiment window does.
    params::Write(keys::kWindowLeft, 100);
    params::Write(keys::kWindowTop, 50);
    params::Write(keys::kWindowWidth, uint16_t{800});
    params::Write(keys::kWindowHeight, uint16_t{600});
    screens::TfrmUserInstruction screen(&host, "/nonexistent/", {});
    // The geometry comes from this call and the host's screen; the test itself does not show the
    // window.
    PutOnScreen(screen, host.participant_screen());
    EXPECT_EQ(screen.geometry(), c.geometry) << c.maximized;
    EXPECT_EQ(screen.screen(), lab_);
  }
}

}  // namespace
}  // namespace dualtask
