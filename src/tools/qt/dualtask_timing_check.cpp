// Checks a lab computer's timing before a study: opens the experiment's full-screen black window,
// runs the video timer as a run does (a video event every refresh, an update every second refresh
// from the screen's middle line) and reports what it measured. On a back end that presents (X
// Present, Wayland) it runs the task itself instead, played by the simulated participant, and
// reports how the task's own frames came back (or, with --test-picture, those of a test picture
// presented at every refresh).
//
//   dualtask-timing-check [--seconds N] [--json] [--plot FILE.png] [--frames FILE.tsv]
//                         [--test-picture] [--verbose]
//
// Exit status: 0 PASS, 1 FAIL, 2 when the check cannot run, 3 UNLOCKED (see the usage).

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/console_host.h"
#include "app/qt/participant_screen_qt.h"
#include "app/qt/task_check_session.h"
#include "app/qt/window_system_start.h"
#include "core/command_line.h"
#include "core/log.h"
#include "platform/display/check_frame_rows.h"
#include "platform/display/present_channel.h"
#include "platform/display/program_timer_platform.h"
#include "platform/display/task_frame_figures.h"
#include "platform/display/timing_check_frames.h"
#include "platform/display/wayland_display.h"
#include "platform/display/wayland_feedback.h"
#include "platform/display/wayland_surface.h"
#include "platform/display/x_compositing.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "platform/system/realtime_scheduling.h"
#include "platform/system/thread_cpu_time.h"
#include "report/qt/timing_check_plot.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"
#include "timing/time_stamp_counter.h"
#include "timing/timer_platform.h"
#include "timing/timing_check_report.h"

namespace {

using namespace dualtask;

constexpr int kCannotRun = 2;

constexpr const char* kName = "dualtask-timing-check";
constexpr const char* kUsage =
    R"(Usage: dualtask-timing-check [--seconds N] [--json] [--plot FILE.png]
                             [--frames FILE.tsv] [--test-picture] [--verbose]
       dualtask-timing-check -h | --help | --version
Checks a lab computer's display timing before a study: runs the video timer on
the display back end DUALTASK_DISPLAY chooses for N seconds in the experiment's
full-screen black window, prints what it measured, then its verdict:

Verdicts:
  PASS      refreshes locked to the monitor, none missed, no late update,
            interval SD at most 1 ms
  UNLOCKED  the same limits met, but the refreshes are modelled from the clock
            (the clock back end), the X server's vblank is simulated (present
            under Xvfb) or the Wayland compositor's presentation times are not
            the hardware's (wayland without vsync, hw_clock and
            hw_completion), so the monitor's own timing was not seen; on such a
            compositor its own irregular repaints (interval SD, late or
            discarded frames) are reported but do not fail the check
  FAIL      a missed refresh, a late update or an interval SD over 1 ms (on a
            compositor's own clock: a missed refresh, a late update, no frame
            shown, a frame never answered or time without feedback)

With DUALTASK_DISPLAY=present or wayland (or auto choosing either) the task
runs as in a real run, played by a simulated participant, and its own frames
are presented as a run presents them: probes at the refresh events, cursor
steps at the update events, feedback words. Frames presented, late, skipped
(discarded, on Wayland), the request to completion latency and the time
without vblank are reported, in all and by kind (probe onsets, cursor steps,
other), and a pass needs every probe onset and cursor step shown at the
refresh it was meant for. Every frame carries a square in the top left
corner, lit on every other frame, for a photodiode.

Options:
  --seconds N        how long to check (default 10)
  --json             print the measurements as JSON
  --plot FILE.png    draw the intervals with the nominal one, missed
                     refreshes and late updates (and the presented frames'
                     latency)
  --frames FILE.tsv  write a frames table (a row per presented frame, or per
                     refresh event on a back end that presents nothing) and
                     its sidecar FILE.json
  --test-picture     present a test picture (black, the corner square) at
                     every refresh instead of the task's frames: what the
                     display does at best
  --verbose          show every gap of more than 1.5 refreshes on standard
                     error
  -h, --help         this text
  --version          the version, its package revision and the commit

Exit status:
  0  PASS
  1  FAIL
  2  the check could not run (no reachable display, wrong usage)
  3  UNLOCKED

Environment:
  DUALTASK_DISPLAY  the display back end: auto, present, drm, wayland or
                    clock[:HZ[:LINES]]
  DUALTASK_SCREEN   the monitor to check, by name or number
  DISPLAY           the X display

Examples:
  dualtask-timing-check --seconds 20 --plot timing.png
  DUALTASK_DISPLAY=present dualtask-timing-check --json
)";

// The timer's clock and the monotonic clock read as close together as the machine allows.
struct ClockPair {
  double elapsed = 0;
  double monotonic = 0;
};

ClockPair ReadClockPair(const timing::THPVideoTimer& timer) {
  auto mono = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  ClockPair best;
  double width = 1e9;
  for (int i = 0; i < 32; ++i) {
    const double before = mono();
    const double elapsed = timer.ElapsedSeconds();
    const double after = mono();
    if (after - before < width) {
      width = after - before;
      best = {elapsed, before + (after - before) / 2};
    }
  }
  return best;
}

// The check's black window. While the check presents frames into it, Qt paints nothing there:
// its backing store would be flushed over the frames.
class CheckWindow final : public QWidget {
 public:
  void SetPresenting(bool presenting) {
    presenting_ = presenting;
    setAttribute(Qt::WA_PaintOnScreen, presenting);
  }
  QPaintEngine* paintEngine() const override {
    return presenting_ ? nullptr : QWidget::paintEngine();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!presenting_) QWidget::paintEvent(event);
  }

 private:
  bool presenting_ = false;
};

// Frames handed over at the check's end are waited for, a few refreshes at most.
void AwaitLastFrames(display::TimingCheckFrames& frames, double period_s) {
  const uint64_t until =
      timing::TimeStampCounter::MonotonicNanoseconds() + static_cast<uint64_t>(period_s * 4 * 1e9);
  frames.TakeCompletions();
  while (frames.waiting() > 0) {
    const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
    if (now >= until || !frames.frames().Healthy()) return;
    pollfd fd{frames.frames().fd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>((until - now) / 1'000'000) + 1);
    frames.TakeCompletions();
  }
}

// What stands between the check's window and the screen, for its notes and its verdict: the
// window is on the screen by now, so a compositor has had its chance to unredirect it.
std::string NoteCompositing(uint32_t window, timing::TimingCheckResult& result) {
  const auto facts = display::ProbeCompositing(window);
  if (!facts) return {};
  result.compositor = display::CompositorName(*facts);
  if (facts->xwayland) {
    result.unlocked_because =
        "the X server is XWayland: its vblank and the frames' completions come from the Wayland "
        "compositor, and only the compositor's own presentation feedback could prove they are "
        "the monitor's";
  } else if (display::FramesGoThroughCompositor(*facts)) {
    result.unlocked_because =
        "the window is redirected by " + display::CompositorName(*facts) +
        ": the completions are when the frames reached the compositor's copy, not the screen "
        "(turn the compositor off, or use one that unredirects full-screen windows)";
  }
  return display::DescribeCompositing(*facts);
}

// The frames the plot marks: the test picture's, or the task's.
std::vector<PresentedFrame> PlottedFrames(const display::TimingCheckFrames* test_picture,
                                          const std::vector<FrameRow>& task_frames) {
  if (test_picture != nullptr) return test_picture->answered();
  std::vector<PresentedFrame> frames;
  frames.reserve(task_frames.size());
  for (const FrameRow& row : task_frames) frames.push_back(display::PresentedFrameOf(row));
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool json = false;
  bool verbose = false;
  bool test_picture = false;
  std::string plot;
  std::string frames_table;
  const cli::OptionParser::Outcome outcome =
      cli::OptionParser({kName, kUsage})
          .Number("--seconds", seconds, 0.001, 24 * 3600)
          .Flag("--json", json)
          .Text("--plot", "a PNG file name", plot)
          .Text("--frames", "a file name", frames_table)
          .Flag("--verbose", verbose)
          .Flag("--test-picture", test_picture)
          .Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) return *outcome.exit_status;
  if (!outcome.operands.empty()) {
    return cli::UsageError(kName, "unexpected \"" + outcome.operands.front() + "\"");
  }

  // The check moves no pointer: native Wayland will do where nothing else is there.
  if (const WindowSystemChoice window_system = ChooseProgramWindowSystem(false);
      window_system.kind == WindowSystemChoice::Kind::kRefuse) {
    std::fprintf(stderr, "dualtask-timing-check: %s\n", window_system.note.c_str());
    return kCannotRun;
  }
  ApplyMainThreadScheduling();
  QApplication app(argc, argv);
  ConsoleHost host("dualtask-timing-check");
  SetLogHost(&host);

  // The participant's monitor as the program chooses it (DUALTASK_SCREEN); without a parameter
  // store there is no stored window placement to go by.
  const char* requested_screen = std::getenv("DUALTASK_SCREEN");
  const QtParticipantScreen participant =
      ChooseQtParticipantScreen(requested_screen != nullptr ? requested_screen : "", 0, 0);
  if (participant.screen == nullptr) {
    std::fprintf(stderr, "dualtask-timing-check: %s\n", participant.error.c_str());
    return kCannotRun;
  }

  if (!ProgramWindowSystemNote().empty()) {
    std::fprintf(stderr, "dualtask-timing-check: %s\n", ProgramWindowSystemNote().c_str());
  }
  const display::ScreenFacts screen = FactsOf(*participant.screen);
  const int height = screen.height > 0 ? screen.height : 768;
  QtMainThreadDispatcher dispatcher;
  display::PresentChannel presenting;
  auto platform = display::MakeProgramTimerPlatform(host, dispatcher, screen, &presenting);

  // A back end that presents shows the task's own frames, as a run presents them; the others (and
  // --test-picture) the check's black window.
  std::unique_ptr<TaskCheckSession> task;
  if (!test_picture) {
    // The run lasts longer than the check, its warm-up included: the check ends it.
    task = std::make_unique<TaskCheckSession>(participant.screen, *platform, presenting,
                                              static_cast<int>(std::ceil(seconds)) + 10);
    if (task->refresh_rate() == 0) return kCannotRun;  // the session said why
    if (!presenting.LatestVblank() && !display::RunningWaylandSurface()) task.reset();
  }
  CheckWindow window;
  if (!task) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setCursor(Qt::BlankCursor);
    PutOnScreen(window, participant.screen);
    // Without a window manager nobody makes the window full screen but the window itself.
    window.setGeometry(participant.screen->geometry());
    window.showFullScreen();
    QApplication::processEvents();
    if (QGuiApplication::platformName() == "xcb") {
      display::AskCompositorBypass(static_cast<uint32_t>(window.winId()));
    }
  }

  timing::TimingCheckResult result;
  std::string compositing;
  std::unique_ptr<display::TimingCheckFrames> presented;
  std::unique_ptr<QSocketNotifier> completions;
  std::unique_ptr<display::CheckFrameRows> frame_rows;
  std::vector<FrameRow> task_frames;  // the task's frames that came back, from the counting on
  uint64_t counting_from_ns = 0;
  bool on_wayland = false;
  uint64_t without_vblank_before_ns = 0;
  std::vector<double> times;
  std::vector<double> late_update_times;
  int64_t polling_tid = 0;
  double cpu = 0;
  ClockPair first, last;
  {
    std::unique_ptr<timing::THPVideoTimer> own_timer;
    if (!task) {
      own_timer = std::make_unique<timing::THPVideoTimer>(*platform);
      try {
        own_timer->SetTimePeriod(0);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "dualtask-timing-check: %s\n", error.what());
        return kCannotRun;
      }
    }
    timing::THPVideoTimer& timer = task ? task->timer() : *own_timer;
    const uint32_t hz = timer.VideoFrequency();
    if (hz == 0) {
      std::fprintf(stderr, "dualtask-timing-check: the display reports no refresh rate\n");
      return kCannotRun;
    }
    std::string why;
    if (task) {
      on_wayland = display::RunningWaylandSurface() != nullptr;
      if (!task->Start(why)) {
        std::fprintf(stderr, "dualtask-timing-check: the check cannot present the task: %s\n",
                     why.c_str());
        return kCannotRun;
      }
    } else if (auto own = display::OpenWaylandFrames(why)) {
      // The Wayland back end runs: its own surface on the participant's output shows the check's
      // frames, and Qt's window would only stand in front of it.
      window.hide();
      on_wayland = true;
      presented = std::make_unique<display::TimingCheckFrames>(std::move(own));
    } else if (presenting.LatestVblank()) {
      // The X Present back end runs: the window shows the check's own presented frames, made
      // at the size the window has once it is on the screen (full screen by then).
      const auto exposed_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while ((window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) &&
             std::chrono::steady_clock::now() < exposed_by) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      }
      QApplication::processEvents();
      const qreal ratio = window.devicePixelRatio();
      auto frames = presenting.OpenFrames(static_cast<uint32_t>(window.winId()),
                                          static_cast<int>(window.width() * ratio),
                                          static_cast<int>(window.height() * ratio), why);
      if (!frames) {
        std::fprintf(stderr, "dualtask-timing-check: the check cannot present frames: %s\n",
                     why.c_str());
        return kCannotRun;
      }
      window.SetPresenting(true);
      presented = std::make_unique<display::TimingCheckFrames>(std::move(frames));
    }
    if (presented) {
      completions =
          std::make_unique<QSocketNotifier>(presented->frames().fd(), QSocketNotifier::Read);
      QObject::connect(completions.get(), &QSocketNotifier::activated,
                       [&] { presented->TakeCompletions(); });
    }
    if (QGuiApplication::platformName() == "xcb") {
      compositing =
          NoteCompositing(task ? task->window_id() : static_cast<uint32_t>(window.winId()), result);
    }
    // The session sets its own: an update every second refresh, once the beam has passed the
    // cursor.
    if (!task) {
      timer.SetUpdateEventRefreshPeriods(2);
      timer.SetUpdateEventMinimumScanLine(static_cast<uint32_t>(height / 2));
    }
    times.reserve(static_cast<size_t>(seconds * hz * 1.2) + 16);
    frame_rows = std::make_unique<display::CheckFrameRows>(times.capacity());
    late_update_times.reserve(4096);
    // Counting starts once the window is on the screen and the first events were handled: what
    // comes before (the window system mapping the window, the first hand-offs) is the check's own
    // start, not the computer's timing. The check then runs for its full length from there.
    QEventLoop loop;
    bool counting = false;
    int handled = 0;
    double cpu_before = 0;
    const auto warm_up_ends = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto start_counting = [&] {
      counting = true;
      timer.RestartSummary();
      times.clear();
      late_update_times.clear();
      cpu_before = ThreadCpuSeconds(polling_tid);
      first = ReadClockPair(timer);
      counting_from_ns = timing::TimeStampCounter::MonotonicNanoseconds();
      if (presented) presented->Restart();
      if (presented || task) {
        without_vblank_before_ns = presenting.TimeWithoutVblankNs().value_or(0);
        timer.TakeSchedulingWarnings();  // the warm-up's
      }
      QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                         &QEventLoop::quit);
    };
    // With the task, the session's handlers (and its participant's) run first.
    auto task_refresh = timer.OnHighPrecisionVideoTimer;
    auto task_update = timer.OnHighPrecisionUpdate;
    timer.OnHighPrecisionVideoTimer = [&, task_refresh](const timing::VideoTimerEvent& event) {
      if (task) task_refresh(event);
      if (presented) {
        if (const auto vblank = presenting.LatestVblank()) {
          presented->PresentNext(*vblank, timing::TimeStampCounter::MonotonicNanoseconds());
        }
      }
      if (!counting) {
        constexpr int kFirstEvents = 3;
        const bool shown = task ? task->shown()
                                : on_wayland || (window.windowHandle() != nullptr &&
                                                 window.windowHandle()->isExposed());
        // A window system that never says the window is exposed does not hold the check up.
        if (++handled >= kFirstEvents &&
            (shown || std::chrono::steady_clock::now() >= warm_up_ends)) {
          start_counting();
        }
        return;
      }
      // When the handler ran: a caught-up refresh carries its frame's time, which would hide the
      // stall from the intervals.
      const Extended s = timer.ElapsedSeconds();
      if (verbose && !times.empty() && (s - times.back()) * hz > 1.5) {
        std::fprintf(stderr,
                     "gap of %.2f ms at %.3f s: lines %u->%u, %lld readings over %.2f ms, "
                     "longest pause between readings %.2f ms\n",
                     static_cast<double>(s - times.back()) * 1000, static_cast<double>(s),
                     event.previous_scan_line, event.scan_line,
                     static_cast<long long>(event.period.count),
                     static_cast<double>(event.period.sum_seconds) * 1000,
                     static_cast<double>(event.period.maximum_seconds_difference) * 1000);
      }
      times.push_back(static_cast<double>(s));
      if (!presented && !task) {
        frame_rows->Refresh(static_cast<double>(event.boundary_seconds),
                            {first.elapsed, first.monotonic});
      }
    };
    // Marked on the plot by when the handler ran, on the same time line as the intervals.
    timer.OnHighPrecisionUpdate = [&, task_update](const timing::VideoTimerEvent& event) {
      if (task) task_update(event);
      if (counting && event.periods_left < 0) {
        late_update_times.push_back(static_cast<double>(timer.ElapsedSeconds()));
      }
    };
    polling_tid = timer.Thread().PollingThreadId();

    if (!task) timer.SetEnabled(true);  // the session's run enabled its own
    // No refresh at all: the check ends with what it has (nothing) rather than waiting forever.
    QTimer::singleShot(10'000, &loop, [&] {
      if (!counting) loop.quit();
    });
    // A run that ended by itself before the check's time is up ends the check with what it has.
    QTimer ended_poll;
    if (task) {
      QObject::connect(&ended_poll, &QTimer::timeout, [&] {
        if (task->ended()) loop.quit();
      });
      ended_poll.start(100);
    }
    loop.exec();
    last = ReadClockPair(timer);
    uint64_t without_vblank_ns = 0;
    if (presented || task) {
      without_vblank_ns = presenting.TimeWithoutVblankNs().value_or(0) - without_vblank_before_ns;
    }
    if (verbose) {
      std::fprintf(stderr, "wake-up margin %llu ns, latest wake-up %llu ns after its time\n",
                   static_cast<unsigned long long>(timer.Thread().WakeMarginNs()),
                   static_cast<unsigned long long>(timer.Thread().WorstWakeLatenessNs()));
    }
    const std::string polling_scheduling = DescribeThreadScheduling(polling_tid);
    timer.SetEnabled(false);
    result.scheduling = "main " + DescribeThreadScheduling(0) + ", polling " + polling_scheduling;
    const double wall = last.monotonic - first.monotonic;
    cpu = wall > 0 ? (ThreadCpuSeconds(polling_tid) - cpu_before) / wall : 0;

    const timing::TimingSummary summary = timer.Summary();
    result.backend = summary.backend;
    result.locked = summary.locked;
    result.nominal_hz = hz;
    result.seconds = wall;
    result.missed = static_cast<long long>(summary.missed);
    result.caught_up = static_cast<long long>(summary.caught_up);
    result.largest_lateness_ms = summary.largest_lateness_s * 1000;
    result.late_updates = static_cast<long long>(summary.late_updates);
    result.server_vblanks = summary.server_vblanks;
    result.notes = timer.TimingReport();
    if (on_wayland) {
      if (const auto surface = display::RunningWaylandSurface()) {
        result.presentation_flags = display::FeedbackFlagsText(surface->latest_flags());
      }
    }
    if (!compositing.empty()) result.notes.push_back(compositing);
    if (presented || task) {
      // The watchdog's stretches without vblank, as a run's log has them.
      for (std::string& note : timer.TakeSchedulingWarnings()) result.notes.push_back(note);
    }
    if (task) {
      std::size_t unanswered = 0;
      for (const FrameRow& row : task->TakeFrames(1.0 / hz, unanswered)) {
        if (row.presented && row.handed_over_ns >= counting_from_ns) task_frames.push_back(row);
      }
      timing::PresentedCheckFigures figures = display::TaskFrameFiguresOf(task_frames, 0);
      figures.unanswered = static_cast<long long>(unanswered);
      figures.without_vblank_s = static_cast<double>(without_vblank_ns) / 1e9;
      result.presented = figures;
      frame_rows->TakeTaskFrames(task_frames, {first.elapsed, first.monotonic});
    }
    if (presented) {
      completions.reset();
      AwaitLastFrames(*presented, 1.0 / hz);
      timing::PresentedCheckFigures figures = presented->Figures();
      figures.without_vblank_s = static_cast<double>(without_vblank_ns) / 1e9;
      result.presented = figures;
      frame_rows->TakePresented(presented->answered(), {first.elapsed, first.monotonic});
    }
  }
  result.video_events = static_cast<long long>(times.size());
  if (times.size() > 1) {
    result.measured_hz = static_cast<double>(times.size() - 1) / (times.back() - times.front());
  }
  timing::FillIntervalStatistics(times, result);
  timing::UseServerIntervals(result);
  result.poll_cpu = cpu;
  const double mono_span = last.monotonic - first.monotonic;
  if (mono_span > 0) result.clock_ppm = ((last.elapsed - first.elapsed) / mono_span - 1) * 1e6;

  if (json) {
    std::fputs(timing::FormatTimingCheckJson(result).c_str(), stdout);
  } else {
    for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
    std::fputs(timing::FormatTimingCheckText(result).c_str(), stdout);
  }
  const timing::TimingVerdict verdict = timing::Verdict(result);
  if (!plot.empty()) {
    report::TimingCheckPlotData data;
    data.event_times = times;
    data.late_update_times = late_update_times;
    data.nominal_ms = 1000.0 / result.nominal_hz;
    data.verdict = verdict;
    data.backend = result.backend;
    if (result.presented) {
      data.presented = true;
      data.without_vblank_s = result.presented->without_vblank_s;
      // On the check's time line: the timer's clock, from the monotonic clock's.
      for (const PresentedFrame& frame : PlottedFrames(presented.get(), task_frames)) {
        report::PresentedPlotFrame point;
        point.time =
            first.elapsed + static_cast<double>(frame.requested_ns) / 1e9 - first.monotonic;
        point.skipped = frame.mode == PresentMode::kSkip;
        if (!point.skipped && frame.ust_ns > frame.requested_ns) {
          point.latency_ms = static_cast<double>(frame.ust_ns - frame.requested_ns) / 1e6;
        }
        point.refreshes_late = static_cast<long long>(frame.RefreshesLate());
        data.presented_frames.push_back(point);
      }
    }
    if (!report::RenderTimingCheckPlot(data).save(QString::fromStdString(plot), "PNG")) {
      std::fprintf(stderr, "dualtask-timing-check: the plot cannot be written to %s\n",
                   plot.c_str());
      return kCannotRun;
    }
  }
  if (!frames_table.empty() && !frame_rows->Write(frames_table)) {
    std::fprintf(stderr, "dualtask-timing-check: the frames table cannot be written to %s: %s\n",
                 frames_table.c_str(), std::strerror(errno));
    return kCannotRun;
  }
  return timing::VerdictExitStatus(verdict);
}
