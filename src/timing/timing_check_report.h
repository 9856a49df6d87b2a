#pragma once

// The figures of a lab computer's timing check and the two ways it prints them: a text for the
// operator and one JSON object for scripts.

#include <optional>
#include <string>
#include <vector>

#include "timing/server_vblank_counts.h"

namespace dualtask::timing {

// One kind of the task's frames as they came back.
struct FrameKindFigures {
  long long presented = 0;  // shown (copied or flipped)
  long long late = 0;       // shown one or more refreshes after the one they were meant for
  long long most_late = 0;  // refreshes
  long long skipped = 0;    // replaced by a newer frame before their refresh
};

// The task's frames by what they brought to the screen: a new probe digit (its onset), a cursor
// step (presented at the update events, between refresh events), and the rest (the first
// picture, feedback words, the probe going, the score bar).
struct TaskFrameFigures {
  FrameKindFigures probe_onsets;
  FrameKindFigures cursor_steps;
  FrameKindFigures other;
};

// What the check's presented frames showed (a back end that presents): the task's own frames as a
// run presents them, or a test picture handed over at every refresh, and how each came back.
struct PresentedCheckFigures {
  long long requested = 0;       // frames handed to the server
  long long presented = 0;       // shown (copied or flipped)
  long long late = 0;            // shown one or more refreshes after the one they were meant for
  long long most_late = 0;       // refreshes
  long long skipped = 0;         // replaced by a newer frame before their refresh
  long long held_back = 0;       // refreshes at which every buffer was still with the server
  long long unanswered = 0;      // no completion by the check's end
  double latency_median_ms = 0;  // request to completion, of the frames shown
  double latency_max_ms = 0;
  double without_vblank_s = 0;  // the back end found no vblank reports (paced by the clock)
  // The task's frames by kind; none: the frames were the test picture's.
  std::optional<TaskFrameFigures> by_kind;
};

struct TimingCheckResult {
  std::string backend;
  bool locked = false;
  double nominal_hz = 0;   // as the back end reports it
  double measured_hz = 0;  // from the video events' times
  double seconds = 0;      // the check's length
  long long video_events = 0;
  long long missed = 0;     // refreshes lost (a back end without frame numbers)
  long long caught_up = 0;  // refreshes delivered after their frame had ended
  double largest_lateness_ms = 0;
  long long late_updates = 0;
  double interval_mean_ms = 0;
  double interval_sd_ms = 0;
  double interval_max_ms = 0;
  double poll_cpu = 0;  // the polling thread's share of one core, 0 to 1
  std::string scheduling;
  double clock_ppm = 0;            // the time base against the monotonic clock over the check
  std::vector<std::string> notes;  // the run's log lines on its timing
  std::optional<PresentedCheckFigures> presented;  // only when the check presented frames
  // The display server's own vblank reports over the check (the X Present back end only). When
  // the check presented frames, the interval figures above are these reports' intervals.
  std::optional<ServerVblankCounts> server_vblanks;
  bool intervals_from_server = false;  // set by UseServerIntervals
  // What the desktop puts between the frames and the screen (a compositing manager that keeps the
  // window redirected, XWayland's Wayland compositor): the completions are not the screen's, so
  // the check cannot PASS. Empty: nothing known to stand between.
  std::string unlocked_because;
  std::string compositor;  // the compositing manager's name; empty: none known
  // The Wayland compositor's presentation feedback flags of the latest presented frame ("vsync,
  // hw_clock, ..." or "none"); empty: the frames did not come through a Wayland compositor.
  std::string presentation_flags;
};

// The interval figures from the server's own time stamps, when the check presented frames, the
// server's reports are known and its vblank is the monitor's: what the participant's frames were
// shown at, rather than when the check's handler ran.
void UseServerIntervals(TimingCheckResult& result);

// Interval statistics of successive event times (seconds): mean, sample standard deviation and
// maximum, in milliseconds; all 0 with fewer than two events (the SD needs three).
void FillIntervalStatistics(const std::vector<double>& event_seconds, TimingCheckResult& result);

// The pacing is within limits: no missed boundary, no late update, the interval SD at most 1 ms,
// and events seen at all; when the check presented frames, also every frame shown at the refresh
// it was meant for (none late, skipped, held back or unanswered, some shown), vblank reports
// throughout and no jump of the server's own counter. Of the task's frames only the probe onsets
// and the cursor steps need to be on time: the rest time nothing a run records.
bool WithinLimits(const TimingCheckResult& result);

// The frames' times are a Wayland compositor's own repaint clock (its feedback lacks vsync,
// hw_clock or hw_completion): their intervals, late and discarded frames and counter jumps are its
// timer's cadence, not the monitor's nor the program's.
bool CompositorTimed(const TimingCheckResult& result);
// What a run under such a compositor still must have: events and no missed boundary or late update
// (the program's own pacing), frames shown, every one answered, feedback throughout.
bool SurvivesCompositorClock(const TimingCheckResult& result);

// What the check proved. PASS needs refreshes locked to the monitor, nothing known to stand
// between the frames and the screen, and the pacing within limits.
// Refreshes that only a clock models (not locked) cannot show the monitor's timing: within limits
// they are UNLOCKED, never PASS. Pacing outside the limits is FAIL either way, except where the
// times are a compositor's own clock: UNLOCKED whenever the run survives it, its irregularity
// reported, since the limits would only measure the compositor's timer.
enum class TimingVerdict { kPass, kFail, kUnlocked };
TimingVerdict Verdict(const TimingCheckResult& result);
bool Passes(const TimingCheckResult& result);    // the verdict is PASS
const char* VerdictName(TimingVerdict verdict);  // "PASS", "FAIL", "UNLOCKED"
// The tool's exit status: 0 PASS, 1 FAIL, 3 UNLOCKED (2 is the check that could not run).
int VerdictExitStatus(TimingVerdict verdict);

std::string FormatTimingCheckText(const TimingCheckResult& result);
// Exactly the keys backend, locked, refresh_hz, seconds, video_events, missed, caught_up,
// largest_lateness_ms, late_updates, interval_mean_ms, interval_sd_ms, interval_max_ms, poll_cpu,
// scheduling, clock_ppm, verdict, pass (true for PASS only); when the check presented frames also
// presented (an object: requested, frames, late, most_late_refreshes, skipped, held_back,
// unanswered, latency_median_ms, latency_max_ms, picture: "task" or "test square", and for the
// task's frames by_kind: probe_onsets, cursor_steps and other, each an object of frames, late,
// most_late_refreshes and skipped) and without_vblank_s, and when the server's own
// vblanks are known server_vblanks (an object: reports, counter_jumps, unreported, jump_ms,
// interval_mean_ms, interval_sd_ms, interval_max_ms), compositor, presentation_flags and
// unlocked_because when known, before verdict.
std::string FormatTimingCheckJson(const TimingCheckResult& result);

}  // namespace dualtask::timing
