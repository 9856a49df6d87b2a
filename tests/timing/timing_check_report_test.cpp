// The timing check's interval statistics and its verdict.

#include "timing/timing_check_report.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "timing/simulated_vblank_note.h"

namespace dualtask::timing {
namespace {

// A change of the presented frames' figures and the verdict it must give.
struct PresentedCase {
  const char* what;
  // A plain function pointer, so a case's lambda can capture nothing and acts only on the figures
  // handed to it.
  void (*change)(PresentedCheckFigures&);
  TimingVerdict verdict;
};

// `good` must have its `presented` figures set, since they are dereferenced for each case. Every
// case starts from a new copy, so no change carries over to the next.
void ExpectPresentedVerdicts(const TimingCheckResult& good,
                             std::initializer_list<PresentedCase> cases) {
  for (const PresentedCase& c : cases) {
    TimingCheckResult r = good;
    c.change(*r.presented);
    EXPECT_EQ(Verdict(r), c.verdict) << c.what;
  }
}

TEST(TimingCheckReport, IntervalStatisticsOfEventTimes) {
  struct Case {
    std::vector<double> times;
    double mean, sd, max;
  };
  // Times are in seconds and the statistics in milliseconds. Fewer than two times leave no
  // interval and give zeros, and a single interval has an SD of 0. The SD divides by n - 1: for
  // 10, 20 and 10 ms the squared deviations add up to 66.67, halved 33.33, and the root is 5.7735.
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{1.0}, 0, 0, 0},
      {{1.0, 1.01}, 10, 0, 10},
      {{0, 0.010, 0.020, 0.030}, 10, 0, 10},
      // One missed refresh: intervals 10, 20, 10 ms.
      {{0, 0.010, 0.030, 0.040}, 40.0 / 3, 5.773503, 20},
  };
  for (const Case& c : cases) {
    TimingCheckResult r;
    FillIntervalStatistics(c.times, r);
    EXPECT_NEAR(r.interval_mean_ms, c.mean, 1e-6) << c.times.size();
    EXPECT_NEAR(r.interval_sd_ms, c.sd, 1e-6) << c.times.size();
    EXPECT_NEAR(r.interval_max_ms, c.max, 1e-6) << c.times.size();
  }
}

TEST(TimingCheckReport, PassNeedsLockedRefreshesNoMissNoLateUpdateAndAnSdOfAtMostOneMillisecond) {
  TimingCheckResult good;
  good.locked = true;
  good.video_events = 1000;
  // Exactly on the limit, which is inclusive: the unchanged result passes and 1.001 fails.
  good.interval_sd_ms = 1.0;
  struct Case {
    const char* what;
    void (*change)(TimingCheckResult&);
    TimingVerdict verdict;
  };
  // A result that is not locked can at best be UNLOCKED. The limits are still applied to it, so
  // the clock model with two misses is FAIL and not UNLOCKED.
  const Case cases[] = {
      {"locked, within limits", [](TimingCheckResult&) {}, TimingVerdict::kPass},
      {"a missed boundary", [](TimingCheckResult& r) { r.missed = 1; }, TimingVerdict::kFail},
      {"a late update", [](TimingCheckResult& r) { r.late_updates = 1; }, TimingVerdict::kFail},
      {"SD over 1 ms", [](TimingCheckResult& r) { r.interval_sd_ms = 1.001; },
       TimingVerdict::kFail},
      {"no events", [](TimingCheckResult& r) { r.video_events = 0; }, TimingVerdict::kFail},
      {"clock model within limits", [](TimingCheckResult& r) { r.locked = false; },
       TimingVerdict::kUnlocked},
      {"clock model with a miss",
       [](TimingCheckResult& r) {
         r.locked = false;
         r.missed = 2;
       },
       TimingVerdict::kFail},
  };
  for (const Case& c : cases) {
    TimingCheckResult r = good;
    c.change(r);
    EXPECT_EQ(Verdict(r), c.verdict) << c.what;
    // UNLOCKED is not a pass, although the limits were met.
    EXPECT_EQ(Passes(r), c.verdict == TimingVerdict::kPass) << c.what;
    const std::string name = VerdictName(c.verdict);
    // The verdict's name has to begin a line of the text, which the leading newline checks.
    EXPECT_NE(FormatTimingCheckText(r).find("\n" + name), std::string::npos) << c.what;
    EXPECT_NE(FormatTimingCheckJson(r).find("\"verdict\": \"" + name + "\""), std::string::npos)
        << c.what;
    EXPECT_NE(FormatTimingCheckJson(r).find(std::string("\"pass\": ") +
                                            (c.verdict == TimingVerdict::kPass ? "true" : "false")),
              std::string::npos)
        << c.what;
  }
  // Each verdict has a status of its own, apart from 2 (the check could not run).
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kPass), 0);
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kFail), 1);
  // Not zero, so a script that looks only at success or failure does not take an unlocked run for
  // a pass.
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kUnlocked), 3);
}

TEST(TimingCheckReport, PresentedFramesMustEachBeShownAtTheirRefreshWithVblankThroughout) {
  TimingCheckResult good;
  good.backend = "present";
  good.locked = true;
  good.video_events = 600;
  good.interval_sd_ms = 0.2;
  PresentedCheckFigures shown;
  // Every frame handed over was shown and the other counts stay at zero, so each case below breaks
  // one condition alone.
  shown.requested = shown.presented = 600;
  shown.latency_median_ms = 15.1;
  shown.latency_max_ms = 16.4;
  good.presented = shown;
  // A held back or unanswered frame fails the run even though `presented` still equals
  // `requested`. The stretch without vblank fails at 0.07 s.
  ExpectPresentedVerdicts(
      good,
      {
          {"every frame at its refresh", [](PresentedCheckFigures&) {}, TimingVerdict::kPass},
          {"one late", [](PresentedCheckFigures& p) { p.late = p.most_late = 1; },
           TimingVerdict::kFail},
          {"one skipped", [](PresentedCheckFigures& p) { p.skipped = 1; }, TimingVerdict::kFail},
          {"one held back", [](PresentedCheckFigures& p) { p.held_back = 1; },
           TimingVerdict::kFail},
          {"one unanswered", [](PresentedCheckFigures& p) { p.unanswered = 1; },
           TimingVerdict::kFail},
          {"none shown", [](PresentedCheckFigures& p) { p.presented = 0; }, TimingVerdict::kFail},
          {"a stretch without vblank", [](PresentedCheckFigures& p) { p.without_vblank_s = 0.07; },
           TimingVerdict::kFail},
      });
  // The server's own counter jumped: a refresh the participant's frames could not be shown at.
  TimingCheckResult jumped = good;
  // One jump over 33.3 ms is two refreshes of 16.7 ms with one of them unreported. The 600 reports
  // have 599 intervals between them.
  ServerVblankCounts server;
  server.reports = 600;
  server.jumps = 1;
  server.unreported = 1;
  server.jump_ns = 33'300'000;
  server.intervals = 599;
  server.interval_sd_ms = 0.9;
  server.interval_max_ms = 33.3;
  jumped.server_vblanks = server;
  // The handler's own figures are still within limits here, SD 0.2 ms and nothing late or missed,
  // so the failure comes from the server's jump alone.
  EXPECT_EQ(Verdict(jumped), TimingVerdict::kFail);
  // Its intervals replace the handler's: the largest is the jump's, not the handler's 17 ms.
  jumped.interval_max_ms = 17.0;
  // Has to run before the text is formatted: the text then gives the largest interval as 33.300 ms
  // and names the server's time stamps as its source.
  UseServerIntervals(jumped);
  EXPECT_EQ(jumped.interval_max_ms, 33.3);
  const std::string text = FormatTimingCheckText(jumped);
  EXPECT_NE(text.find("largest 33.300 ms (between the server's vblank time stamps)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Server vblanks:     the display server reported 600 vblanks, its counter "
                      "jumped 1 times"),
            std::string::npos)
      << text;
  // `jump_ms` is `jump_ns` divided by a million and written with three decimals, the intervals
  // with four. The mean is 0 only because this test does not set it.
  EXPECT_NE(FormatTimingCheckJson(jumped).find(
                "\"server_vblanks\": {\"reports\": 600, \"counter_jumps\": 1, \"unreported\": 1, "
                "\"jump_ms\": 33.300, \"interval_mean_ms\": 0.0000, \"interval_sd_ms\": 0.9000, "
                "\"interval_max_ms\": 33.3000}, \"verdict\": \"FAIL\""),
            std::string::npos)
      << FormatTimingCheckJson(jumped);
  // Without presented frames, or when the server's vblank is a timer's (Xvfb, XWayland), the
  // handler's intervals stay.
  TimingCheckResult painted = jumped;
  // The server's counts are still in the copy. Without presented frames they must not replace the
  // handler's intervals, so the 17 ms set below has to survive the call.
  painted.presented.reset();
  painted.interval_max_ms = 17.0;
  UseServerIntervals(painted);
  EXPECT_EQ(painted.interval_max_ms, 17.0);
  TimingCheckResult simulated = jumped;
  // Presented frames and server counts are both there; `locked` being false is enough to keep the
  // handler's intervals.
  simulated.locked = false;
  simulated.interval_max_ms = 17.0;
  UseServerIntervals(simulated);
  EXPECT_EQ(simulated.interval_max_ms, 17.0);
  // Locked refreshes, but something stands between the frames and the screen: UNLOCKED, with
  // the reason in the text and the JSON; outside the limits it is still FAIL.
  TimingCheckResult redirected = good;
  redirected.compositor = "xcompmgr";
  // `locked` stays true here: a reason in this field is by itself enough to turn a pass into
  // UNLOCKED. The text puts it word for word after "but the", or in full where it already begins
  // so, and the JSON gives it before the verdict.
  redirected.unlocked_because = "the window is redirected by xcompmgr";
  EXPECT_EQ(Verdict(redirected), TimingVerdict::kUnlocked);
  EXPECT_NE(FormatTimingCheckText(redirected)
                .find("UNLOCKED (the pacing and the presented frames are within limits, but the "
                      "window is redirected by xcompmgr)"),
            std::string::npos);
  EXPECT_NE(FormatTimingCheckJson(redirected)
                .find("\"compositor\": \"xcompmgr\", \"unlocked_because\": \"the window is "
                      "redirected by xcompmgr\", \"verdict\": \"UNLOCKED\""),
            std::string::npos);
  // The limits come before the reason: one late frame makes the redirected run FAIL.
  redirected.presented->late = 1;
  EXPECT_EQ(Verdict(redirected), TimingVerdict::kFail);

  // Under Xvfb the vblank is simulated: within limits it is UNLOCKED, and says why.
  TimingCheckResult xvfb = good;
  // No reason is given, so the text falls back on saying that the vblank is simulated. The
  // explanation of late frames is then printed even though this result has none.
  xvfb.locked = false;
  EXPECT_EQ(Verdict(xvfb), TimingVerdict::kUnlocked);
  EXPECT_NE(FormatTimingCheckText(xvfb).find("vblank is simulated"), std::string::npos);
  // Its late frames are explained; a monitor's or XWayland's are not blamed on that.
  EXPECT_NE(FormatTimingCheckText(xvfb).find("rounds its frame counter half a refresh early"),
            std::string::npos);
  EXPECT_EQ(FormatTimingCheckText(good).find("half a refresh"), std::string::npos);
  TimingCheckResult xwayland = xvfb;
  // Still not locked, but with a reason of its own, and that keeps the explanation about the
  // rounded frame counter out of the text.
  xwayland.unlocked_because = "the X server is XWayland";
  EXPECT_EQ(FormatTimingCheckText(xwayland).find("half a refresh"), std::string::npos);
}

// A compositor's own repaint clock (a headless compositor's timer) says nothing of the monitor or
// of the program: its irregular cadence makes the run UNLOCKED, reported, never FAIL; what the run
// cannot survive still fails it. With hardware flags the ordinary limits hold.
TEST(TimingCheckReport, CompositorTimedFramesAreUnlockedUnlessTheRunCannotSurvive) {
  // The figures break several ordinary limits at once: an SD of 4.7 ms, two late frames, one
  // skipped and one jump of the counter. The first case shows all of these excused together.
  TimingCheckResult irregular;
  irregular.backend = "wayland";
  irregular.locked = false;
  irregular.presentation_flags = "none";
  irregular.video_events = 70;
  irregular.interval_sd_ms = 4.7;
  irregular.interval_max_ms = 37.4;
  PresentedCheckFigures shown;
  shown.requested = 70;
  shown.presented = 69;
  shown.late = shown.most_late = 2;
  shown.skipped = 1;
  irregular.presented = shown;
  ServerVblankCounts server;
  server.reports = 69;
  server.jumps = 1;
  irregular.server_vblanks = server;
  struct Case {
    const char* what;
    void (*change)(TimingCheckResult&);
    TimingVerdict verdict;
  };
  // The changes are made on top of the irregular figures. A missed boundary, a late update or an
  // unanswered frame is therefore fatal even where late and skipped frames are excused. A single
  // video event already fails as too few, since it has no interval to measure.
  const Case cases[] = {
      {"irregular repaints, late and discarded frames", [](TimingCheckResult&) {},
       TimingVerdict::kUnlocked},
      {"a missed boundary", [](TimingCheckResult& r) { r.missed = 1; }, TimingVerdict::kFail},
      {"a late update", [](TimingCheckResult& r) { r.late_updates = 1; }, TimingVerdict::kFail},
      {"no events", [](TimingCheckResult& r) { r.video_events = 1; }, TimingVerdict::kFail},
      {"none shown", [](TimingCheckResult& r) { r.presented->presented = 0; },
       TimingVerdict::kFail},
      {"one unanswered", [](TimingCheckResult& r) { r.presented->unanswered = 1; },
       TimingVerdict::kFail},
      {"a stretch without feedback",
       [](TimingCheckResult& r) { r.presented->without_vblank_s = 0.2; }, TimingVerdict::kFail},
      {"hardware flags: the ordinary limits",
       [](TimingCheckResult& r) {
         // Once the times count as the hardware's, the excuse falls away and the same SD, late
         // frames and jump fail the run.
         r.locked = true;
         r.presentation_flags = "vsync, hw_clock, hw_completion";
       },
       TimingVerdict::kFail},
      {"an X server's simulated vblank keeps its limits",
       [](TimingCheckResult& r) {
         // `locked` is still false here, so it is not that alone which excuses irregular repaints;
         // an X server's simulated vblank is held to the ordinary limits.
         r.backend = "present";
         r.presentation_flags.clear();
       },
       TimingVerdict::kFail},
  };
  for (const Case& c : cases) {
    TimingCheckResult r = irregular;
    c.change(r);
    EXPECT_EQ(Verdict(r), c.verdict) << c.what;
  }
  // The excused figures are reported and not hidden. The frame counted in `skipped` is called
  // discarded in this text.
  const std::string text = FormatTimingCheckText(irregular);
  EXPECT_NE(text.find("Feedback flags:     none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("UNLOCKED (the Wayland compositor's presentation times are not the "
                      "hardware's: its feedback has flags none"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("its repaints came irregularly: interval SD 4.700 ms, largest 37.400 ms, 2 "
                      "frames late, 1 discarded, 1 counter jumps"),
            std::string::npos)
      << text;
  const std::string json = FormatTimingCheckJson(irregular);
  // The verdict follows the flags directly, so no `unlocked_because` is written when that field is
  // empty; the text draws its reason from the flags.
  EXPECT_NE(
      json.find("\"presentation_flags\": \"none\", \"verdict\": \"UNLOCKED\", \"pass\": false"),
      std::string::npos)
      << json;
  // Everything over a limit is put right below: SD, late and skipped frames, the frame count and
  // the jump. The largest interval stays at 37.4 ms and the run still passes, so the verdict sets
  // no limit of its own on that figure.
  TimingCheckResult hardware = irregular;
  hardware.locked = true;
  hardware.presentation_flags = "vsync, hw_clock, hw_completion, zero_copy";
  hardware.interval_sd_ms = 0.1;
  hardware.presented->late = hardware.presented->skipped = 0;
  hardware.presented->presented = 70;
  hardware.server_vblanks->jumps = 0;
  EXPECT_EQ(Verdict(hardware), TimingVerdict::kPass);
  EXPECT_NE(FormatTimingCheckJson(hardware).find(
                "\"presentation_flags\": \"vsync, hw_clock, hw_completion, zero_copy\""),
            std::string::npos);
}

TEST(TimingCheckReport, PresentedFiguresAppearOnlyWhenFramesWerePresented) {
  TimingCheckResult r;
  r.backend = "present";
  r.locked = true;
  PresentedCheckFigures p;
  p.requested = 300;
  p.presented = 296;
  p.late = 3;
  p.most_late = 2;
  p.skipped = 1;
  p.held_back = 4;
  p.unanswered = 0;
  // Chosen to show the precision of each output: the text rounds to one decimal and prints 16.2,
  // since 16.25 is exact in binary and the tie goes to the even digit, while the JSON keeps
  // 16.250.
  p.latency_median_ms = 16.25;
  p.latency_max_ms = 41.5;
  p.without_vblank_s = 0.1337;
  // Formatted before `presented` is set, to show that the lines and keys are left out altogether
  // and not written with zeros.
  const std::string plain_text = FormatTimingCheckText(r);
  const std::string plain_json = FormatTimingCheckJson(r);
  for (const char* absent : {"Presented", "latency", "vblank"}) {
    EXPECT_EQ(plain_text.find(absent), std::string::npos) << absent;
    EXPECT_EQ(plain_json.find(absent), std::string::npos) << absent;
  }
  r.presented = p;
  const std::string text = FormatTimingCheckText(r);
  EXPECT_NE(text.find("Presented frames:   296 of 300 handed over, 3 late (up to 2 refreshes), 1 "
                      "skipped, 4 held back, 0 unanswered\n"
                      "Present latency:    request to completion median 16.2 ms, max 41.5 ms\n"
                      "Without vblank:     0.134 s\nFAIL"),
            std::string::npos)
      << text;
  const std::string json = FormatTimingCheckJson(r);
  // Without a breakdown by kind the picture is named "test square"; the next test, which sets one,
  // expects "task". The time without vblank, 0.1337 s, is rounded to 0.134 and stands outside the
  // "presented" object.
  EXPECT_NE(
      json.find("\"clock_ppm\": 0.00, \"presented\": {\"requested\": 300, \"frames\": 296, "
                "\"late\": 3, \"most_late_refreshes\": 2, \"skipped\": 1, \"held_back\": 4, "
                "\"unanswered\": 0, \"latency_median_ms\": 16.250, \"latency_max_ms\": 41.500, "
                "\"picture\": \"test square\"}, "
                "\"without_vblank_s\": 0.134, \"verdict\": \"FAIL\""),
      std::string::npos)
      << json;
}

TEST(TimingCheckReport, TheTasksFramesPassOnTheirProbeOnsetsAndCursorStepsAlone) {
  TimingCheckResult good;
  good.backend = "present";
  good.locked = true;
  good.video_events = 600;
  good.interval_sd_ms = 0.2;
  PresentedCheckFigures task;
  task.requested = task.presented = 330;
  TaskFrameFigures kinds;
  // The kinds divide up the total: 4 + 290 + 36 = 330.
  kinds.probe_onsets.presented = 4;
  kinds.cursor_steps.presented = 290;
  kinds.other.presented = 36;
  // Having this breakdown changes the verdict: late and skipped frames then count by their kind
  // and not by the totals.
  task.by_kind = kinds;
  good.presented = task;
  // The cases change the total and the kind together, as a real count would. Five late frames and
  // one skipped among the others still pass, while a single late probe onset fails. Unanswered
  // frames are not divided by kind, so one of them fails the run whatever it showed.
  ExpectPresentedVerdicts(
      good, {
                {"every frame at its refresh", [](PresentedCheckFigures&) {}, TimingVerdict::kPass},
                // A feedback word or the probe going times nothing a run records.
                {"feedback words late",
                 [](PresentedCheckFigures& p) {
                   p.late = p.by_kind->other.late = 5;
                   p.skipped = p.by_kind->other.skipped = 1;
                 },
                 TimingVerdict::kPass},
                {"a late probe onset",
                 [](PresentedCheckFigures& p) { p.late = p.by_kind->probe_onsets.late = 1; },
                 TimingVerdict::kFail},
                {"a skipped probe onset",
                 [](PresentedCheckFigures& p) { p.skipped = p.by_kind->probe_onsets.skipped = 1; },
                 TimingVerdict::kFail},
                {"late cursor steps",
                 [](PresentedCheckFigures& p) { p.late = p.by_kind->cursor_steps.late = 210; },
                 TimingVerdict::kFail},
                {"a skipped cursor step",
                 [](PresentedCheckFigures& p) { p.skipped = p.by_kind->cursor_steps.skipped = 1; },
                 TimingVerdict::kFail},
                {"a frame never answered", [](PresentedCheckFigures& p) { p.unanswered = 1; },
                 TimingVerdict::kFail},
            });

  // On a simulated vblank the late cursor steps fail the check, and the text says why they come
  // late there, once: beside the back end's own line when that is among the notes.
  TimingCheckResult xvfb = good;
  xvfb.locked = false;
  // The total and its kind are raised together to stay consistent. `most_late` is set on the
  // cursor steps alone, and "up to 1 refreshes" in the text comes from there.
  xvfb.presented->late = xvfb.presented->by_kind->cursor_steps.late = 210;
  xvfb.presented->by_kind->cursor_steps.most_late = 1;
  const std::string text = FormatTimingCheckText(xvfb);
  EXPECT_NE(text.find("Probe onsets:       4 shown, 0 late (up to 0 refreshes), 0 skipped\n"
                      "Cursor steps:       290 shown, 210 late (up to 1 refreshes), 0 skipped\n"
                      "Other task frames:  36 shown, 0 late (up to 0 refreshes), 0 skipped\n"),
            std::string::npos)
      << text;
  // The verdict is FAIL and not UNLOCKED, and the explanation still has to appear, because late
  // cursor steps are what failed the run.
  EXPECT_NE(text.find(kSimulatedVblankRounding), std::string::npos) << text;
  EXPECT_NE(
      text.find("\nFAIL (a pass needs 0 missed, 0 late, an interval SD of at most 1 ms, every "
                "probe onset and cursor step of the task shown at the refresh it was meant "
                "for"),
      std::string::npos)
      << text;
  // The back end's note is the same sentence with a full stop. With it among the notes the
  // formatter leaves out its own copy, so a reader who sees both does not get the explanation
  // twice.
  xvfb.notes.push_back(std::string(kSimulatedVblankRounding) + ".");
  EXPECT_EQ(FormatTimingCheckText(xvfb).find(kSimulatedVblankRounding), std::string::npos);

  const std::string json = FormatTimingCheckJson(xvfb);
  // Every kind is written with the same four keys, zeros included, so a program reading the JSON
  // finds the same shape whether or not frames were late.
  EXPECT_NE(json.find("\"picture\": \"task\", \"by_kind\": {\"probe_onsets\": {\"frames\": 4, "
                      "\"late\": 0, \"most_late_refreshes\": 0, \"skipped\": 0}, "
                      "\"cursor_steps\": {\"frames\": 290, \"late\": 210, "
                      "\"most_late_refreshes\": 1, \"skipped\": 0}, \"other\": {\"frames\": 36, "
                      "\"late\": 0, \"most_late_refreshes\": 0, \"skipped\": 0}}}"),
            std::string::npos)
      << json;
}

TEST(TimingCheckReport, JsonEscapesTextAndNeverWritesNan) {
  TimingCheckResult r;
  // A quote and a trailing backslash: unescaped, the first would end the JSON string early and the
  // second would swallow its closing quote.
  r.backend = "clo\"ck\\";
  // Gives NaN, for which JSON has no number; printed as it is, it would make the whole report
  // unreadable to a strict parser, so `null` is expected.
  r.clock_ppm = 0.0 / 0.0;
  const std::string json = FormatTimingCheckJson(r);
  EXPECT_NE(json.find("\"backend\": \"clo\\\"ck\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"clock_ppm\": null"), std::string::npos) << json;
}

}  // namespace
}  // namespace dualtask::timing
