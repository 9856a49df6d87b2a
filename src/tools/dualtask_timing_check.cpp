// Checks a lab computer's timing before a study: opens the experiment's full-screen black window,
// runs the video timer as a run does (a video event every refresh, an update every second refresh
// from the screen's middle line) and reports what it measured.
//
//   dualtask-timing-check [--seconds N] [--json] [--plot FILE.png] [--verbose]
//
// Exit status: 0 PASS, 1 FAIL, 2 when the check cannot run.

#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/console_host.h"
#include "app/qt/participant_screen_qt.h"
#include "platform/display/program_timer_platform.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "platform/system/realtime_scheduling.h"
#include "platform/system/thread_cpu_time.h"
#include "recording/log.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"
#include "timing/timer_platform.h"
#include "timing/timing_check_report.h"

namespace {

using namespace dualtask;

// Shows a black full-screen window on the chosen monitor, runs the video timer inside a local
// event loop and notes when each video event was handled. After a short warm-up, start_counting
// clears the summary and the list of times and reads a first pair of clocks; a second pair is read
// when the loop ends. Times, timer summary, polling thread CPU use and clock pairs are gathered in
// one result, which is printed, plotted on request and judged for the exit status. The timer lives
// in an inner block, so it is destroyed before the report is made, while the window and platform
// it ran with still exist.
constexpr int kCannotRun = 2;

void Usage() {
  std::fprintf(stderr,
               "usage: dualtask-timing-check [--seconds N] [--json] [--plot FILE.png] [--verbose]\n"
               "Runs the video timer on the display back end DUALTASK_DISPLAY chooses for N\n"
               "seconds (default 10) and prints what it measured, then PASS or FAIL.\n"
               "--verbose shows every gap of more than 1.5 refreshes on standard error.\n"
               "Exit status: 0 PASS, 1 FAIL, 2 the check could not run.\n");
}

// The timer's clock and the monotonic clock read as close together as the machine allows.
struct ClockPair {
  // Both fields are in seconds. Only differences between two pairs are used, so the clocks need
  // not share a starting point.
  double elapsed = 0;
  double monotonic = 0;
};

// Brackets the timer reading between two monotonic readings 32 times and keeps the narrowest
// bracket, since a preemption in between widens it. The midpoint is then off by at most half the
// width: readings of 10.000000 and 10.000002 s give 10.000001 s, within 1 microsecond.
ClockPair ReadClockPair(const timing::THPVideoTimer& timer) {
  auto mono = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  ClockPair best;
  // Wider than any real bracket, so the first try is always taken and best is never left unset.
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

// Intervals between video events over time (top) and their histogram (bottom).
bool DrawPlot(const std::vector<double>& times, double nominal_ms, const std::string& path) {
  QImage image(1200, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  std::vector<double> intervals;
  // Times are in seconds and intervals in milliseconds. n times give n - 1 intervals, and
  // intervals[i - 1] is the one that ends at times[i].
  for (size_t i = 1; i < times.size(); ++i) intervals.push_back((times[i] - times[i - 1]) * 1000);
  // The range is at least twice the nominal interval, which puts the nominal line at mid-height in
  // a run without outliers. At 60 Hz that is 33.3 ms; a longest interval of 50 ms raises it to
  // 52.5 ms, leaving 5 % of room above.
  const double top_ms = std::max(
      nominal_ms * 2,
      intervals.empty() ? 1.0 : *std::max_element(intervals.begin(), intervals.end()) * 1.05);
  const QRect series(70, 40, 1100, 330);
  const QRect histogram(70, 450, 1100, 300);
  p.setPen(Qt::black);
  p.drawText(70, 25, "Interval between video events (ms) over the check (s)");
  p.drawText(70, 435, "Histogram of the intervals (ms)");
  p.drawRect(series);
  p.drawRect(histogram);
  // With fewer than two times there is no span, and 1 keeps x_of from dividing by zero.
  const double span = times.size() > 1 ? times.back() - times.front() : 1;
  auto x_of = [&](double t) {
    return series.left() + (t - (times.empty() ? 0 : times.front())) / span * series.width();
  };
  // Pixel rows grow downwards, so a longer interval is subtracted from the bottom edge.
  auto y_of = [&](double ms) { return series.bottom() - ms / top_ms * series.height(); };
  for (int k = 0; k <= 4; ++k) {
    const double ms = top_ms * k / 4;
    p.setPen(QColor(220, 220, 220));
    p.drawLine(QPointF(series.left(), y_of(ms)), QPointF(series.right(), y_of(ms)));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, y_of(ms) - 8, 65, 16), Qt::AlignRight, QString::number(ms, 'f', 1));
  }
  p.drawText(series.left(), series.bottom() + 18, "0");
  p.drawText(series.right() - 60, series.bottom() + 18, QString::number(span, 'f', 1) + " s");
  p.setPen(QPen(QColor(200, 60, 60), 1, Qt::DashLine));
  p.drawLine(QPointF(series.left(), y_of(nominal_ms)), QPointF(series.right(), y_of(nominal_ms)));
  p.setPen(QPen(QColor(30, 80, 180), 1));
  // Each segment joins two neighbouring intervals, each placed at the time it ended. Starting at 1
  // keeps intervals[i - 1] valid, and times[i + 1] exists because times has one element more than
  // intervals.
  for (size_t i = 1; i < intervals.size(); ++i) {
    p.drawLine(QPointF(x_of(times[i]), y_of(intervals[i - 1])),
               QPointF(x_of(times[i + 1]), y_of(intervals[i])));
  }
  // Bins of 0.1 ms across the same range.
  const int bins = std::clamp(static_cast<int>(std::ceil(top_ms / 0.1)), 10, 1100);
  std::vector<int> counts(static_cast<size_t>(bins), 0);
  for (const double ms : intervals) {
    // With a top of 33.3 ms and 334 bins, an interval of 20 ms falls into bin 200. The clamp keeps
    // the index inside the array at the ends of the range.
    counts[static_cast<size_t>(std::clamp(static_cast<int>(ms / top_ms * bins), 0, bins - 1))]++;
  }
  // At least 1, so that a plot without intervals does not divide by zero below.
  const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
  const double bar = static_cast<double>(histogram.width()) / bins;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 80, 180));
  for (int b = 0; b < bins; ++b) {
    if (counts[static_cast<size_t>(b)] == 0) continue;
    // Square root scale, so that single outliers stay visible next to the peak.
    const double h = std::sqrt(static_cast<double>(counts[static_cast<size_t>(b)]) / most) *
                     (histogram.height() - 4);
    p.drawRect(QRectF(histogram.left() + b * bar, histogram.bottom() - h, std::max(bar, 1.0), h));
  }
  p.setPen(Qt::black);
  for (int k = 0; k <= 4; ++k) {
    const double ms = top_ms * k / 4;
    const double x = histogram.left() + ms / top_ms * histogram.width();
    p.drawText(QRectF(x - 30, histogram.bottom() + 4, 60, 16), Qt::AlignCenter,
               QString::number(ms, 'f', 1));
  }
  p.drawText(histogram.right() - 300, histogram.top() + 18,
             QString("%1 intervals, height: square root of the count").arg(intervals.size()));
  // The painter has to be finished before its image is saved.
  p.end();
  return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool json = false;
  bool verbose = false;
  std::string plot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      // Refuses text without a number, trailing characters as in "10s", and anything outside the
      // range. Writing the range as a negated condition refuses NaN too, since every comparison
      // with it is false. The limit of one day also keeps the later conversion to int milliseconds
      // in range, at 86,400,000.
      if (end == argv[i] || *end != '\0' || !(seconds > 0 && seconds <= 24 * 3600)) {
        std::fprintf(stderr,
                     "dualtask-timing-check: --seconds needs a number of seconds above 0\n");
        return kCannotRun;
      }
    } else if (arg == "--plot" && i + 1 < argc) {
      plot = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      // --seconds or --plot as the last argument, without its value, ends up here as well.
      Usage();
      return kCannotRun;
    }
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

  QWidget window;
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, Qt::black);
  window.setPalette(palette);
  window.setCursor(Qt::BlankCursor);
  PutOnScreen(window, participant.screen);
  window.showFullScreen();
  QApplication::processEvents();

  const timing::ScreenFacts screen = FactsOf(*participant.screen);
  // The height is only needed for the middle scan line, so a screen that reports none gets a
  // stand-by height instead of stopping the check.
  const int height = screen.height > 0 ? screen.height : 768;
  QtMainThreadDispatcher dispatcher;
  auto platform = timing::MakeProgramTimerPlatform(host, dispatcher, screen);

  timing::TimingCheckResult result;
  std::vector<double> times;
  int64_t polling_tid = 0;
  double cpu = 0;
  ClockPair first, last;
  {
    timing::THPVideoTimer timer(*platform);
    try {
      timer.SetTimePeriod(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "dualtask-timing-check: %s\n", error.what());
      return kCannotRun;
    }
    const uint32_t hz = timer.VideoFrequency();
    // Zero cannot be used further on, where the rate is a divisor for the nominal interval.
    if (hz == 0) {
      std::fprintf(stderr, "dualtask-timing-check: the display reports no refresh rate\n");
      return kCannotRun;
    }
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(static_cast<uint32_t>(height / 2));
    // Room for 20 % more events than expected, so that the handler does not have to reallocate
    // during the measurement and cause a delay of its own. 10 s at 60 Hz reserves 736 entries.
    times.reserve(static_cast<size_t>(seconds * hz * 1.2) + 16);
    // Counting starts once the window is on the screen and the first events were handled: what
    // comes before (the window system mapping the window, the first hand-offs) is the check's own
    // start, not the computer's timing. The check then runs for its full length from there.
    QEventLoop loop;
    // Turns true once and stays so. Until then the handler records nothing, and the 10-second
    // guard may end the loop.
    bool counting = false;
    int handled = 0;
    double cpu_before = 0;
    const auto warm_up_ends = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Runs once, from the handler. The summary, the times, the CPU reading and the first clock
    // pair are all reset together so that they describe the same stretch, and only then is the
    // timer for the full length started.
    auto start_counting = [&] {
      counting = true;
      timer.RestartSummary();
      times.clear();
      // The thread id is captured by reference and filled in further down, before the timer is
      // enabled, so it is set by the time this runs.
      cpu_before = ThreadCpuSeconds(polling_tid);
      first = ReadClockPair(timer);
      QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                         &QEventLoop::quit);
    };
    timer.OnHighPrecisionVideoTimer = [&](uint32_t pl, uint32_t l, Extended, int64_t sc, int64_t,
                                          Extended sss, int64_t, int64_t, Extended msd, int64_t) {
      if (!counting) {
        constexpr int kFirstEvents = 3;
        const bool shown = window.windowHandle() != nullptr && window.windowHandle()->isExposed();
        // A window system that never says the window is exposed does not hold the check up.
        if (++handled >= kFirstEvents &&
            (shown || std::chrono::steady_clock::now() >= warm_up_ends)) {
          start_counting();
        }
        // Warm-up events are dropped, including the one that starts the counting.
        return;
      }
      // When the handler ran: a caught-up refresh carries its frame's time, which would hide the
      // stall from the intervals.
      const Extended s = timer.ElapsedSeconds();
      // Multiplying by the rate turns the gap into refreshes: 0.030 s at 60 Hz is 1.8 and is
      // reported, 0.020 s is 1.2 and is not.
      if (verbose && !times.empty() && (s - times.back()) * hz > 1.5) {
        std::fprintf(stderr,
                     "gap of %.2f ms at %.3f s: lines %u->%u, %lld readings over %.2f ms, "
                     "longest pause between readings %.2f ms\n",
                     static_cast<double>(s - times.back()) * 1000, static_cast<double>(s), pl, l,
                     static_cast<long long>(sc), static_cast<double>(sss) * 1000,
                     static_cast<double>(msd) * 1000);
      }
      times.push_back(static_cast<double>(s));
    };
    // Nothing is noted here; the number of late updates comes from the timer's summary after the
    // run.
    timer.OnHighPrecisionUpdate = [](uint32_t, uint32_t, int32_t, Extended, Extended, Extended) {};
    polling_tid = timer.Thread().PollingThreadId();

    timer.SetEnabled(true);
    // No refresh at all: the check ends with what it has (nothing) rather than waiting forever.
    QTimer::singleShot(10'000, &loop, [&] {
      // Once counting has begun this does nothing, and the timer from start_counting ends the
      // loop.
      if (!counting) loop.quit();
    });
    loop.exec();
    // Read straight after the loop, so that the reporting below does not lengthen the measured
    // span.
    last = ReadClockPair(timer);
    if (verbose) {
      std::fprintf(stderr, "wake-up margin %llu ns, latest wake-up %llu ns after its time\n",
                   static_cast<unsigned long long>(timer.Thread().WakeMarginNs()),
                   static_cast<unsigned long long>(timer.Thread().WorstWakeLatenessNs()));
    }
    // Described while the timer is still enabled, so it shows the scheduling the polling thread
    // had during the check.
    const std::string polling_scheduling = DescribeThreadScheduling(polling_tid);
    timer.SetEnabled(false);
    result.scheduling = "main " + DescribeThreadScheduling(0) + ", polling " + polling_scheduling;
    const double wall = last.monotonic - first.monotonic;
    // The share of one processor that polling took: 0.5 s of CPU time over 10 s gives 0.05.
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
    result.notes = timer.TimingReport();
  }
  result.video_events = static_cast<long long>(times.size());
  if (times.size() > 1) {
    // Events mark the ends of intervals, hence the minus one: 601 events over 10 s are 60 Hz.
    // Fewer than two events leave the field as it was.
    result.measured_hz = static_cast<double>(times.size() - 1) / (times.back() - times.front());
  }
  timing::FillIntervalStatistics(times, result);
  result.poll_cpu = cpu;
  const double mono_span = last.monotonic - first.monotonic;
  // How far the timer's clock runs from the monotonic one, in parts per million. 10.0001 s against
  // 10 s gives +10, so a positive figure means the timer's clock is the faster one.
  if (mono_span > 0) result.clock_ppm = ((last.elapsed - first.elapsed) / mono_span - 1) * 1e6;

  if (json) {
    std::fputs(timing::FormatTimingCheckJson(result).c_str(), stdout);
  } else {
    for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
    std::fputs(timing::FormatTimingCheckText(result).c_str(), stdout);
  }
  // The report has been printed by now, so a plot that cannot be saved loses no figures, but
  // status 2 then takes the place of the verdict.
  if (!plot.empty() && !DrawPlot(times, 1000.0 / result.nominal_hz, plot)) {
    std::fprintf(stderr, "dualtask-timing-check: the plot cannot be written to %s\n", plot.c_str());
    return kCannotRun;
  }
  return timing::Passes(result) ? 0 : 1;
}
