/*
 * Checks how a session sets itself up around the task: where the window and the parts of the task
 * display go, how stored parameters become settings, and how the sound and response devices are
 * connected. A session is constructed first, which already looks for the error sound and captures
 * the joystick. A test may then write to the parameter store or change the host's screen, and
 * Start places the window from what it finds. Tests of single settings skip Start and call
 * ApplyParameters or a setter instead. The fitting of a stored placement to the screen is also
 * tested alone, as a plain function.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "experiment/window_placement.h"
#include "params/parameter_store.h"
#include "sound/capture_audio.h"
#include "sound/direct_sound_interface.h"
#include "sound/software_sound.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

namespace keys = params::keys;

HeadlessSettings RealRunOnly() {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 60;
  return settings;
}

// The deviation is half the task width, rounded down, and the boundaries lie that far to each side
// of 507: width 580 gives 290, so 217 and 797. Width 581 gives the same numbers, and width 100
// gives 457 and 557.
TEST(WindowPlacementTest, MaximisedWindowCentresTheTaskDisplay) {
  struct Case {
    uint16_t width;
    int32_t left_boundary, right_boundary, maximum_deviation, centre_x;
  };
  for (const Case c : {Case{580, 217, 797, 290, 507}, Case{581, 217, 797, 290, 507},
                       Case{100, 457, 557, 50, 507}}) {
    HeadlessSettings settings = RealRunOnly();
    settings.tracking_task_width = c.width;
    HeadlessSession session(settings);
    session.Start();
    const Session& experiment = session.experiment();
    EXPECT_EQ(experiment.window().left, 0);
    EXPECT_EQ(experiment.window().top, 0);
    EXPECT_EQ(experiment.window().width, 1024);
    EXPECT_EQ(experiment.window().height, 768);
    EXPECT_EQ(experiment.window().border, WindowBorder::None);
    // The window covers the screen by its size and lack of a border, not through the window
    // system's maximised state.
    EXPECT_FALSE(experiment.window().maximized);
    // The cursor is 9 by 98 pixels and centred with halves dropped: (1024 - 9) / 2 gives 507 and
    // (768 - 98) / 2 gives 335, whatever the task width.
    EXPECT_EQ(experiment.view().cursor.left, 507);
    EXPECT_EQ(experiment.view().cursor.top, 335);
    EXPECT_EQ(experiment.view().left_boundary.left, c.left_boundary) << c.width;
    EXPECT_EQ(experiment.view().right_boundary.left, c.right_boundary) << c.width;
    EXPECT_EQ(SessionParts(session.experiment()).tracking.cursor.maximum_deviation,
              c.maximum_deviation)
        << c.width;
    EXPECT_EQ(SessionParts(session.experiment()).tracking.cursor.centre_x, c.centre_x) << c.width;
    // The companions keep their places relative to the cursor.
    EXPECT_EQ(experiment.view().top_mark.left, 507);
    EXPECT_EQ(experiment.view().top_mark.top, 335 - 58);
    EXPECT_EQ(experiment.view().bottom_mark.top, 335 + 97);
    EXPECT_EQ(experiment.view().digit.left, 507 - 18);
    EXPECT_EQ(experiment.view().feedback.left, 507 - 126);
    EXPECT_EQ(experiment.view().exercise_banner.width, 1024);
  }
}

TEST(WindowPlacementTest, StoredPlacementWithABorderAndThePointerLine) {
  HeadlessSettings settings = RealRunOnly();
  settings.show_maximized = false;
  settings.show_windowless = false;
  HeadlessSession session(settings);
  // These writes follow the construction of the session and precede Start, which places the window
  // from them.
  params::Write(keys::kWindowLeft, 100);
  params::Write(keys::kWindowTop, 50);
  params::Write(keys::kWindowWidth, 800);
  params::Write(keys::kWindowHeight, 600);
  session.Start();
  const Session& experiment = session.experiment();
  EXPECT_EQ(experiment.window().left, 100);
  EXPECT_EQ(experiment.window().top, 50);
  EXPECT_EQ(experiment.window().width, 800);
  EXPECT_EQ(experiment.window().height, 600);
  EXPECT_EQ(experiment.window().border, WindowBorder::Single);
  EXPECT_EQ(experiment.view().cursor.left, 395);  // floor((800 - 9) / 2)
  EXPECT_EQ(experiment.view().cursor.top, 251);
  // The pointer runs along the cursor's lowest screen line, across the window.
  EXPECT_EQ(experiment.cursor().bottom_line, 251 + 98 - 1 + 50);
  // The timer works with a screen line, so the window's top is part of it: 50 + 251 + 98 - 1 =
  // 398.
  EXPECT_EQ(experiment.timer().UpdateEventMinimumScanLine(), 398u);
  ASSERT_TRUE(session.host().clip.has_value());
  EXPECT_EQ(session.host().clip->left, 100);
  EXPECT_EQ(session.host().clip->right, 100 + 800 - 1);
  // Equal top and bottom hold the pointer on one line; the right edge above is inclusive, hence
  // the - 1.
  EXPECT_EQ(session.host().clip->top, 398);
  EXPECT_EQ(session.host().clip->bottom, 398);
  EXPECT_EQ(session.host().pointer_position, std::make_pair(100 + 395 + 4, 398));
  // The score bar sits 10 pixels from the top and right edges.
  EXPECT_EQ(experiment.view().score_bar.top, 10);
  EXPECT_EQ(experiment.view().score_bar.left, 800 - 25 - 10);  // 60 s: bar 25 pixels wide
}

// Size is settled before place: at least 400 each way, but no more than the screen. The place is
// then moved just far enough to bring the whole window onto the screen, so 640 x 480 at 900, 700
// goes to 1024 - 640 = 384 and 768 - 480 = 288.
TEST(WindowPlacementTest, StoredPlacementIsFittedToTheScreen) {
  const WindowPlacement screen{0, 0, 1024, 768};
  // The largest int32_t: adding a width to a left edge this close to it would overflow 32 bits.
  // The last case uses -big - 1, the smallest value.
  const int32_t big = 2147483647;
  const struct {
    WindowPlacement wanted;
    WindowPlacement fitted;
  } cases[] = {
      {{100, 50, 800, 600}, {100, 50, 800, 600}},         // fits: unchanged
      {{0, 0, 1024, 768}, {0, 0, 1024, 768}},             // the whole screen
      {{0, 0, 0, 0}, {0, 0, 400, 400}},                   // nobody would see a 1 x 1 window
      {{0, 0, 65535, 65535}, {0, 0, 1024, 768}},          // too big to paint
      {{900, 700, 640, 480}, {384, 288, 640, 480}},       // moved back onto the screen
      {{big - 10, big, 640, 480}, {384, 288, 640, 480}},  // no overflow near 2^31
      {{-big - 1, -500, 640, 480}, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    const WindowPlacement fitted = FitWindowToScreen(c.wanted, screen);
    EXPECT_EQ(fitted, c.fitted) << c.wanted.left << "," << c.wanted.top << " " << c.wanted.width
                                << "x" << c.wanted.height;
  }
  // A screen smaller than the minimum: the window takes the whole screen. A screen placed away
  // from the origin (a second monitor) keeps the window on it.
  EXPECT_EQ(FitWindowToScreen({0, 0, 0, 0}, {0, 0, 320, 240}), (WindowPlacement{0, 0, 320, 240}));
  // The window lies wholly left of this screen, so its left edge moves to 1920 while its size
  // stays.
  EXPECT_EQ(FitWindowToScreen({0, 0, 800, 600}, {1920, 0, 1280, 1024}),
            (WindowPlacement{1920, 0, 800, 600}));
}

// The first case is too small and grows to 400 x 400, the second lies far off the screen, and the
// third fits. A log line is expected for the first two and none for the third.
TEST(WindowPlacementTest, AChangedPlacementIsShownAndLogged) {
  const struct {
    int32_t left, top;
    uint16_t width, height;
    bool changed;
  } cases[] = {{10, 20, 0, 0, true}, {2147483000, 0, 640, 480, true}, {10, 20, 640, 480, false}};
  for (const auto& c : cases) {
    HeadlessSettings settings = RealRunOnly();
    settings.show_maximized = false;
    HeadlessSession session(settings);
    params::Write(keys::kWindowLeft, c.left);
    params::Write(keys::kWindowTop, c.top);
    params::Write(keys::kWindowWidth, c.width);
    params::Write(keys::kWindowHeight, c.height);
    session.Start();
    const Session& experiment = session.experiment();
    const WindowPlacement shown{experiment.window().left, experiment.window().top,
                                experiment.window().width, experiment.window().height};
    const WindowPlacement wanted{c.left, c.top, c.width, c.height};
    // This compares the session with the fitting function; the function's own numbers are checked
    // in the test above.
    EXPECT_EQ(shown, FitWindowToScreen(wanted, {0, 0, 1024, 768})) << c.left;
    const bool logged = LogText().find("Window placement from the store") != std::string::npos;
    EXPECT_EQ(logged, c.changed) << c.left << "\n" << LogText();
  }
}

// The participant's monitor right of a 1920-pixel primary: the window's place, its scan lines and
// the pointer count from that monitor's corner, whether the store holds the place on the desktop
// or on the monitor. Maximised, the window covers the monitor.
TEST(WindowPlacementTest, OnASecondScreenEverythingCountsFromItsCorner) {
  // A stored left of 2020 counts on the desktop and becomes 100 once the monitor's 1920 is taken
  // off; a stored 100 is already a place on the monitor. Both must end at the same window.
  struct Case {
    bool maximized;
    int32_t stored_left, stored_top;
    int32_t left, top, width, height;
  };
  const Case cases[] = {{false, 1920 + 100, 50, 100, 50, 800, 600},
                        {false, 100, 50, 100, 50, 800, 600},
                        {true, 1920 + 100, 50, 0, 0, 1280, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_left);
    HeadlessSettings settings = RealRunOnly();
    settings.show_maximized = c.maximized;
    HeadlessSession session(settings);
    // The host's screen is replaced before Start, so that the placement sees the second monitor.
    session.host().screen = {1280, 1024};
    session.host().screen_origin = {1920, 0};
    params::Write(keys::kWindowLeft, c.stored_left);
    params::Write(keys::kWindowTop, c.stored_top);
    params::Write(keys::kWindowWidth, 800);
    params::Write(keys::kWindowHeight, 600);
    session.Start();
    const Session& experiment = session.experiment();
    EXPECT_EQ(experiment.window().left, c.left);
    EXPECT_EQ(experiment.window().top, c.top);
    EXPECT_EQ(experiment.window().width, c.width);
    EXPECT_EQ(experiment.window().height, c.height);
    // The monitor's origin does not enter this sum. The 800 x 600 window gives 251 + 98 - 1 + 50 =
    // 398, and the maximised one on 1024 lines gives 463 + 98 - 1 = 560.
    const int32_t bottom_line =
        experiment.view().cursor.top + experiment.view().cursor.height - 1 + c.top;
    EXPECT_EQ(SessionParts(session.experiment()).tracking.cursor.bottom_line, bottom_line);
    EXPECT_EQ(experiment.timer().UpdateEventMinimumScanLine(), static_cast<uint32_t>(bottom_line));
    ASSERT_TRUE(session.host().clip.has_value());
    EXPECT_EQ(session.host().clip->left, c.left);
    EXPECT_EQ(session.host().clip->right, c.left + c.width - 1);
    EXPECT_EQ(session.host().pointer_position.first,
              c.left + experiment.view().cursor.left + experiment.view().top_mark.width / 2);
  }
}

// A write to the store during the exercise run must not move the display when the real run begins.
TEST(WindowPlacementTest, PlacementIsDoneOnceForBothRuns) {
  HeadlessSettings settings;
  settings.exercise_duration = 2;
  settings.dual_task_duration = 2;
  HeadlessSession session(settings);
  session.Start();
  const int32_t cursor_left = session.experiment().view().left_boundary.left;
  params::Write(keys::kDualTaskSerialPortId, "changed");
  session.Refreshes(500);
  // Without a second run the comparisons below would prove nothing, so this one is an assertion.
  ASSERT_EQ(session.RunsStarted(), 2);
  EXPECT_EQ(session.experiment().view().left_boundary.left, cursor_left);
  EXPECT_EQ(session.experiment().view().cursor.top, 335);
}

// A tag needs a run number above zero; 0 and negative numbers give an empty one.
TEST(WindowFieldsTest, RunAndScoreTags) {
  HeadlessSession session(RealRunOnly());
  Session& experiment = session.experiment();
  for (const auto& [run, tag] : {std::pair{3, "T3"}, {0, ""}, {-2, ""}, {12, "T12"}}) {
    experiment.SetRunNumber(run);
    EXPECT_EQ(experiment.settings().RunTag(), tag) << run;
  }
  experiment.SetShowScores(true);
  EXPECT_EQ(experiment.settings().ScoreTag(), "DL");
  experiment.SetShowScores(false);
  EXPECT_EQ(experiment.settings().ScoreTag(), "");
}

TEST(WindowFieldsTest, DurationsAndTheExerciseBanner) {
  HeadlessSession session(RealRunOnly());
  Session& experiment = session.experiment();
  // The store already holds 60 s here, but the settings stay at 0 until ApplyParameters or a
  // setter is called.
  EXPECT_EQ(experiment.settings().dual_task_duration, 0);  // nothing applied yet
  SessionParts(experiment).settings.SetDualTaskDuration(600);
  // A duration of 0 is ignored and the earlier value stays, both through the setter and through
  // the store below.
  SessionParts(experiment).settings.SetDualTaskDuration(0);
  EXPECT_EQ(experiment.settings().dual_task_duration, 600);
  params::Write(keys::kDurationDualTask, 0);
  experiment.ApplyParameters();
  EXPECT_EQ(experiment.settings().dual_task_duration, 600);

  // The banner follows the exercise the store asks for.
  params::Write(keys::kDurationExerciseTask, 30);
  // Unlike the real run's duration, an exercise duration of 0 has a meaning: it turns the exercise
  // off. The current run's duration then changes from the exercise's 30 s to the 600 s kept from
  // before.
  experiment.ApplyParameters();
  EXPECT_TRUE(experiment.settings().exercise);
  EXPECT_TRUE(experiment.view().exercise_banner.visible);
  EXPECT_EQ(experiment.settings().CurrentRunDuration(), 30);
  params::Write(keys::kDurationExerciseTask, 0);
  experiment.ApplyParameters();
  EXPECT_FALSE(experiment.settings().exercise);
  EXPECT_FALSE(experiment.view().exercise_banner.visible);
  EXPECT_EQ(experiment.settings().CurrentRunDuration(), 600);
}

// Values written after the session was constructed must reach the settings without a Start. The
// user id passes through its normalisation on the way, so 007 becomes 07.
TEST(WindowFieldsTest, ApplyParametersReadsTheCurrentStore) {
  HeadlessSession session(RealRunOnly());
  params::Write(keys::kSessionUserId, "007");
  params::Write(keys::kSessionSessionId, "S2");
  params::Write(keys::kSessionTraining, true);
  params::Write(keys::kDualTaskDistance, 400);
  params::Write(keys::kDualTaskRememberMovements, true);
  Session& experiment = session.experiment();
  experiment.ApplyParameters();
  EXPECT_EQ(experiment.settings().user_id, "07");
  EXPECT_EQ(experiment.settings().session_id, "S2");
  EXPECT_TRUE(experiment.settings().training);
  EXPECT_EQ(experiment.settings().tracking_task_width, 400);
  EXPECT_TRUE(experiment.settings().remember_movements);
  EXPECT_TRUE(experiment.settings().show_windowless);
  EXPECT_TRUE(experiment.settings().show_maximized);
}

TEST(WindowCreationTest, CreationReadsTheRefreshRateAndFallsBackToTheBeep) {
  HeadlessSettings settings = RealRunOnly();
  settings.refresh_rate = 75;
  HeadlessSession session(settings);
  const Session& experiment = session.experiment();
  EXPECT_EQ(session.experiment().status().refresh_rate, 75u);
  // Updates are paced by counting two refresh periods rather than by a time period, and the timer
  // stays off until the session starts.
  EXPECT_EQ(experiment.timer().TimePeriod(), 0);
  EXPECT_EQ(experiment.timer().UpdateEventRefreshPeriods(), 2u);
  EXPECT_FALSE(experiment.timer().Enabled());
  EXPECT_EQ(SessionParts(session.experiment()).tracking.cursor.pointer_x, -1);
  EXPECT_TRUE(experiment.status().input_enabled);
  EXPECT_EQ(experiment.settings().run_tag_prefix, "T");
  // No sound library in a headless session: the error is shown and the bell stands in.
  EXPECT_EQ(SessionParts(session.experiment()).tracking.error_sound, nullptr);
  ASSERT_EQ(session.host().errors.size(), 1u);
  // The failure is reported as one that lets the session continue, so a missing sound does not
  // stop a study.
  EXPECT_EQ(session.host().error_kinds[0], FailureKind::kSessionGoesOn);
  SessionParts(session.experiment()).tracking.PlayErrorFeedback();
  EXPECT_EQ(session.host().beeps, 1);
}

// The file is missing but the device works: the beep is a 1000 Hz tone of 20 ms on that device,
// never the window system's bell.
TEST(WindowCreationTest, WithoutTheErrorSoundFileTheBeepIsAToneOnTheSoundDevice) {
  constexpr uint32_t kRate = 48000;
  sound::CaptureAudioDriver driver({kRate, 1});
  sound::SoftwareSoundSystem system(driver);
  // The system must be bound before the session is constructed, because construction looks for the
  // error sound.
  sound::BindSoundSystem(&system);
  {
    HeadlessSession session(RealRunOnly());
    EXPECT_EQ(SessionParts(session.experiment()).tracking.error_sound, nullptr);
    ASSERT_EQ(session.host().errors.size(), 1u);
    EXPECT_NE(session.host().errors[0].find("DualTaskError.wav"), std::string::npos);
    EXPECT_EQ(session.host().error_kinds[0], FailureKind::kSessionGoesOn);
    SessionParts(session.experiment()).tracking.PlayErrorFeedback();
    EXPECT_EQ(session.host().beeps, 0);
    // A tenth of a second is five times the length of the tone, so a tone that ran on too long
    // would show.
    const std::vector<int16_t> played = driver.Render(kRate / 10);
    std::size_t last_sound = 0;
    int upward_crossings = 0;
    for (std::size_t i = 1; i < played.size(); ++i) {
      if (played[i] != 0) last_sound = i;
      if (played[i - 1] < 0 && played[i] >= 0) ++upward_crossings;
    }
    // 20 ms at 48 kHz is 960 frames, of 20 periods of 1000 Hz.
    EXPECT_GE(last_sound, 940u);
    EXPECT_LT(last_sound, 960u);
    // A period is 48 frames. A tone that begins at zero has no negative sample before its first
    // rise, so 19 crossings are as good as 20.
    EXPECT_GE(upward_crossings, 19);
    EXPECT_LE(upward_crossings, 20);
    session.Start();
    EXPECT_EQ(LogText().find("bell"), std::string::npos);
  }
  // The session in the block above is gone by now, and the sound is released while its system is
  // still bound and alive.
  sound::ReleaseErrorSound();
  sound::BindSoundSystem(nullptr);

  // Without a device the bell rings, and the log says so.
  HeadlessSession session(RealRunOnly());
  session.Start();
  SessionParts(session.experiment()).tracking.PlayErrorFeedback();
  EXPECT_EQ(session.host().beeps, 1);
  EXPECT_NE(LogText().find("No audio device for the error sound"), std::string::npos);
}

// Stands in for the joystick: it keeps the arguments and the handler it is given, so that a test
// can press a button by calling button_up itself.
class RecordingJoystick final : public JoystickCapture {
 public:
  bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
               JoystickButtonUp on_button_up) override {
    captured = {joystick_id, period_ms, changes_only};
    button_up = std::move(on_button_up);
    return true;
  }
  void Release(uint32_t joystick_id) override { released.push_back(joystick_id); }

  // The starting values differ from those the session passes, so a capture that never happened
  // cannot look like a correct one.
  std::tuple<uint32_t, uint32_t, bool> captured{99, 0, false};
  JoystickButtonUp button_up;
  std::vector<uint32_t> released;
};

TEST(WindowCreationTest, ResponseDevicesAreWiredToTheAnswerHandlers) {
  // Both devices are declared outside the block, so they outlive the session and can be examined
  // after its destructor has let go of them.
  RecordingJoystick joystick;
  NoSerialPort port;
  {
    HeadlessSettings settings = RealRunOnly();
    settings.joystick = &joystick;
    settings.serial_port = &port;
    settings.serial_port_id = "/dev/ttyS3";
    HeadlessSession session(settings);
    EXPECT_EQ(joystick.captured, std::make_tuple(0u, 100u, true));
    session.Start();
    EXPECT_EQ(port.Port(), "/dev/ttyS3");
    EXPECT_TRUE(port.Connected());
    // The refreshes bring the run into a trial, so that the first button press has something to
    // answer.
    session.Refreshes(25);
    ASSERT_TRUE(joystick.button_up);
    joystick.button_up(JOY_BUTTON2CHG, {});  // yes
    port.OnCTSChange({});                    // a second answer: recorded, not counted
    port.OnDSRChange({});
    // Three answers arrived, but the trial is completed by the first alone.
    EXPECT_EQ(session.experiment().Counters().trials_done, 1);
    const EventList& events = session.events();
    const auto& records = events.records;
    const uint16_t n = events.count;
    // The change on CTS is recorded as '<' and the one on DSR as '>', so the last two records
    // follow the order of the calls. The late answers are kept as events, and the one on CTS is
    // marked as not valid.
    EXPECT_EQ(records[n].key.character, '>');
    EXPECT_EQ(records[n - 1].key.character, '<');
    EXPECT_FALSE(records[n - 1].key.valid);
    EXPECT_TRUE(joystick.released.empty());
  }
  // Comparing the whole list shows one release, for the joystick that was captured.
  EXPECT_EQ(joystick.released, std::vector<uint32_t>{0});
  EXPECT_FALSE(port.OnCTSChange);  // the window is gone: its handlers too
}

}  // namespace
}  // namespace dualtask
