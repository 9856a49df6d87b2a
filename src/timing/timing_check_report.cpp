/*
 * Judges the figures of one finished timing check and prints them, with the judgement, as operator
 * text or as a JSON object. The interval figures are computed from event times first and may then
 * be replaced by the display server's own; both steps must come before judging, because the limits
 * read the interval SD. The verdict first asks whose clock stamped the frames, then applies either
 * the full limits or the looser survival rule. Both printers derive the verdict afresh from the
 * same result, so text, JSON and exit status agree as long as the result is not changed between
 * them.
 */
#include "timing/timing_check_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/json_string.h"
#include "timing/simulated_vblank_note.h"
#include "timing/timing_summary.h"

namespace dualtask::timing {

namespace {

// JSON has no NaN or infinity.
std::string JsonNumber(double value, int decimals) {
  // NaN and both infinities become null, so a figure that could not be computed leaves the object
  // parseable. Finite values are rounded to the given decimals: 16.66666 with 3 gives 16.667.
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string ServerVblanksJson(const ServerVblankCounts& v) {
  std::string out = "{\"reports\": " + std::to_string(v.reports);
  out += ", \"counter_jumps\": " + std::to_string(v.jumps);
  out += ", \"unreported\": " + std::to_string(v.unreported);
  // Nanoseconds to milliseconds: a jump_ns of 16683000 prints as 16.683.
  out += ", \"jump_ms\": " + JsonNumber(static_cast<double>(v.jump_ns) / 1e6, 3);
  out += ", \"interval_mean_ms\": " + JsonNumber(v.interval_mean_ms, 4);
  out += ", \"interval_sd_ms\": " + JsonNumber(v.interval_sd_ms, 4);
  out += ", \"interval_max_ms\": " + JsonNumber(v.interval_max_ms, 4);
  return out + "}";
}

// "frames" counts the frames that were shown, not those requested; skipped frames are reported
// beside it, not within it.
std::string FrameKindJson(const FrameKindFigures& k) {
  return "{\"frames\": " + std::to_string(k.presented) + ", \"late\": " + std::to_string(k.late) +
         ", \"most_late_refreshes\": " + std::to_string(k.most_late) +
         ", \"skipped\": " + std::to_string(k.skipped) + "}";
}

// "Probe onsets:       12 shown, 0 late (up to 0 refreshes), 0 skipped", a line per kind.
std::string FrameKindLines(const TaskFrameFigures& kinds) {
  // The array borrows pointers into `kinds`, which outlives the loop. Each label is padded to 20
  // characters so that the figures line up with the rest of the text report.
  const std::pair<const char*, const FrameKindFigures*> lines[] = {
      {"Probe onsets:       ", &kinds.probe_onsets},
      {"Cursor steps:       ", &kinds.cursor_steps},
      {"Other task frames:  ", &kinds.other}};
  std::string out;
  char text[256];
  for (const auto& [label, k] : lines) {
    std::snprintf(text, sizeof text,
                  "%s%lld shown, %lld late (up to %lld refreshes), %lld skipped\n", label,
                  k->presented, k->late, k->most_late, k->skipped);
    out += text;
  }
  return out;
}

// How irregular the compositor's own clock was, which its times being its own do not judge.
std::string CompositorCadence(const TimingCheckResult& r) {
  // Chooses the wording alone; the verdict is settled elsewhere. The full limits are asked, not
  // just the SD, so an interval SD of 0.2 ms with one skipped probe onset still reads
  // "irregularly".
  const bool within = WithinLimits(r);
  char text[256];
  std::snprintf(text, sizeof text, "its repaints came %s: interval SD %.3f ms, largest %.3f ms",
                within ? "within the limits" : "irregularly", r.interval_sd_ms, r.interval_max_ms);
  std::string out = text;
  if (r.presented) {
    const PresentedCheckFigures& p = *r.presented;
    std::snprintf(text, sizeof text, ", %lld frames late, %lld discarded", p.late, p.skipped);
    out += text;
  }
  if (r.server_vblanks) {
    out += ", " + std::to_string(r.server_vblanks->jumps) + " counter jumps";
  }
  return out;
}

}  // namespace

// Call it after FillIntervalStatistics, which would overwrite these figures, and before the
// verdict, whose 1 ms limit then applies to the server's SD. If one condition fails, the result is
// left untouched. The test for zero intervals matters: without it, a server that reported too
// little would replace real figures with ones that rest on no interval.
void UseServerIntervals(TimingCheckResult& r) {
  // A simulated vblank (Xvfb) or XWayland's stamps are a timer's, whose jitter says nothing of
  // the monitor or of the program's pacing: the handler's intervals stay for those.
  if (!r.locked || !r.presented || !r.server_vblanks || r.server_vblanks->intervals == 0) return;
  r.interval_mean_ms = r.server_vblanks->interval_mean_ms;
  r.interval_sd_ms = r.server_vblanks->interval_sd_ms;
  r.interval_max_ms = r.server_vblanks->interval_max_ms;
  r.intervals_from_server = true;
}

// Takes two passes, since the deviations need the finished mean. Times of 0, 0.016 and 0.034 s
// give intervals of 16 and 18 ms: mean 17, largest 18, and SD sqrt((1 + 1) / 1) = 1.414 ms.
void FillIntervalStatistics(const std::vector<double>& t, TimingCheckResult& r) {
  // Cleared before the early return, so a result that is filled again cannot keep figures from an
  // earlier series.
  r.interval_mean_ms = r.interval_sd_ms = r.interval_max_ms = 0;
  // Also protects the subtraction below: size() is unsigned, and 0 - 1 would wrap to a huge count.
  if (t.size() < 2) return;
  const size_t n = t.size() - 1;
  double sum = 0, largest = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const double d = t[i] - t[i - 1];
    sum += d;
    largest = std::max(largest, d);
  }
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const double d = t[i] - t[i - 1] - mean;
    squares += d * d;
  }
  r.interval_mean_ms = mean * 1000;
  r.interval_max_ms = largest * 1000;
  // Dividing by n - 1 makes this the sample SD; a single interval would divide by zero, so it
  // reports 0.
  r.interval_sd_ms = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) * 1000 : 0;
}

bool WithinLimits(const TimingCheckResult& r) {
  // At least two events are required because a lone event has no interval, and its SD of 0 would
  // otherwise look perfect. An SD of exactly 1.0 ms still passes. Refreshes that were caught up
  // late are reported but not judged here.
  const bool paced =
      r.video_events > 1 && r.missed == 0 && r.late_updates == 0 && r.interval_sd_ms <= 1.0;
  if (!paced || !r.presented) return paced;
  const PresentedCheckFigures& p = *r.presented;
  const auto on_time = [](const FrameKindFigures& k) { return k.late == 0 && k.skipped == 0; };
  // With a breakdown by kind, the overall late and skipped totals are ignored: three late frames
  // of the `other` kind do not fail the check, while one late cursor step does. A test picture has
  // no kinds, so each of its frames counts.
  const bool timed_frames_on_time =
      p.by_kind ? on_time(p.by_kind->probe_onsets) && on_time(p.by_kind->cursor_steps)
                : p.late == 0 && p.skipped == 0;
  // Some frame must have been shown, or a check that displayed nothing would meet the zero counts
  // trivially. Held-back refreshes and unanswered frames count whatever the kind. Absent server
  // reports are no failure; a single counter jump is.
  return p.presented > 0 && timed_frames_on_time && p.held_back == 0 && p.unanswered == 0 &&
         p.without_vblank_s <= 0 && (!r.server_vblanks || r.server_vblanks->jumps == 0);
}

// The flags "none" are a non-empty string and so count as compositor feedback. A locked result is
// judged by the ordinary limits even when it carries flags.
bool CompositorTimed(const TimingCheckResult& r) {
  return !r.locked && !r.presentation_flags.empty();
}

// Drops the conditions that would measure the compositor's timer: interval SD, late, skipped and
// held-back frames, and counter jumps. An SD of 4 ms survives here, whereas one missed boundary or
// one unanswered frame does not.
bool SurvivesCompositorClock(const TimingCheckResult& r) {
  const bool paced = r.video_events > 1 && r.missed == 0 && r.late_updates == 0;
  if (!paced || !r.presented) return paced;
  const PresentedCheckFigures& p = *r.presented;
  return p.presented > 0 && p.unanswered == 0 && p.without_vblank_s <= 0;
}

TimingVerdict Verdict(const TimingCheckResult& r) {
  // Must come before the limits: a compositor's SD of 4 ms would otherwise end as FAIL instead of
  // UNLOCKED.
  if (CompositorTimed(r)) {
    return SurvivesCompositorClock(r) ? TimingVerdict::kUnlocked : TimingVerdict::kFail;
  }
  // Pacing is tested before locking, so an unlocked display outside the limits is FAIL, not
  // UNLOCKED. A locked one within them still drops to UNLOCKED when `unlocked_because` names a
  // reason.
  if (!WithinLimits(r)) return TimingVerdict::kFail;
  return r.locked && r.unlocked_because.empty() ? TimingVerdict::kPass : TimingVerdict::kUnlocked;
}

bool Passes(const TimingCheckResult& r) {
  return Verdict(r) == TimingVerdict::kPass;
}

// A value outside the enumerators falls through to "FAIL", and VerdictExitStatus likewise to 1, so
// an unexpected verdict never reads as success. The returned literals need no freeing.
const char* VerdictName(TimingVerdict verdict) {
  switch (verdict) {
    case TimingVerdict::kPass:
      return "PASS";
    case TimingVerdict::kUnlocked:
      return "UNLOCKED";
    case TimingVerdict::kFail:
      break;
  }
  return "FAIL";
}

int VerdictExitStatus(TimingVerdict verdict) {
  switch (verdict) {
    case TimingVerdict::kPass:
      return 0;
    case TimingVerdict::kUnlocked:
      return 3;
    case TimingVerdict::kFail:
      break;
  }
  return 1;
}

std::string FormatTimingCheckText(const TimingCheckResult& r) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "Display back end:   %s, %s\n"
                "Refresh rate:       %.0f Hz nominal, %.3f Hz measured\n"
                "Checked for:        %.1f s, %lld video events\n"
                "Video intervals:    mean %.3f ms, SD %.3f ms, largest %.3f ms%s\n"
                "Missed boundaries:  %lld\n"
                "Caught up late:     %lld (largest lateness %.1f ms)\n"
                "Late updates:       %lld\n"
                "Polling thread:     %.1f %% of a core\n"
                "Scheduling:         %s\n"
                "Clock agreement:    %+.1f ppm against the monotonic clock\n",
                r.backend.c_str(), r.locked ? "locked to the monitor" : "NOT locked to the monitor",
                r.nominal_hz, r.measured_hz, r.seconds, r.video_events, r.interval_mean_ms,
                r.interval_sd_ms, r.interval_max_ms,
                r.intervals_from_server ? " (between the server's vblank time stamps)" : "",
                r.missed, r.caught_up, r.largest_lateness_ms, r.late_updates, r.poll_cpu * 100,
                r.scheduling.c_str(), r.clock_ppm);
  // Copied out because `text` is reused for the presented frames. Strings of open length, such as
  // the flags and reasons, are appended to `out` directly and so are not bound by the buffer's
  // size.
  std::string out = text;
  if (r.presented) {
    const PresentedCheckFigures& p = *r.presented;
    std::snprintf(text, sizeof text,
                  "Presented frames:   %lld of %lld handed over, %lld late (up to %lld "
                  "refreshes), %lld skipped, %lld held back, %lld unanswered\n"
                  "Present latency:    request to completion median %.1f ms, max %.1f ms\n"
                  "Without vblank:     %.3f s\n",
                  p.presented, p.requested, p.late, p.most_late, p.skipped, p.held_back,
                  p.unanswered, p.latency_median_ms, p.latency_max_ms, p.without_vblank_s);
    out += text;
    if (p.by_kind) out += FrameKindLines(*p.by_kind);
  }
  if (r.server_vblanks) {
    out += "Server vblanks:     " + FormatServerVblanks(*r.server_vblanks) + "\n";
  }
  if (!r.presentation_flags.empty()) {
    out += "Feedback flags:     " + r.presentation_flags + "\n";
  }
  // A simulated vblank: neither a monitor's nor a compositor's (XWayland gives its own reason).
  // Said once: the back end's own lines, printed before, say it when the task's frames went
  // through its tally.
  const bool said = std::any_of(r.notes.begin(), r.notes.end(), [](const std::string& note) {
    // Matched as a prefix, so a note that continues with further details still counts as having
    // said it.
    return note.starts_with(kSimulatedVblankRounding);
  });
  if (r.presented && r.backend == "present" && !r.locked && r.unlocked_because.empty() && !said) {
    out += std::string(kSimulatedVblankRounding) + "\n";
  }
  switch (Verdict(r)) {
    case TimingVerdict::kPass:
      out += "PASS\n";
      break;
    case TimingVerdict::kUnlocked:
      // Asked before `unlocked_because`, in the same order as Verdict, because both may be set and
      // the compositor's clock is what decided the outcome.
      if (CompositorTimed(r)) {
        out +=
            "UNLOCKED (the Wayland compositor's presentation times are not the hardware's: "
            "its feedback has flags " +
            r.presentation_flags +
            ", lacking vsync, hw_clock or hw_completion, so this check cannot see the "
            "monitor's timing; " +
            CompositorCadence(r) + "; run it under the lab's compositor on the lab's monitor)\n";
      } else if (!r.unlocked_because.empty()) {
        out += std::string("UNLOCKED (the pacing") +
               (r.presented ? " and the presented frames are" : " is") + " within limits, but " +
               r.unlocked_because + ")\n";
      } else if (r.presented) {
        // Reached when the display is not locked and neither flags nor a reason explain it.
        // Presented frames then point to a simulated vblank, their absence to a clock model.
        out +=
            "UNLOCKED (the pacing and the presented frames are within limits, but this X "
            "server's vblank is simulated, not locked to a monitor: this check cannot see the "
            "monitor's timing; run it on the X server of the lab's monitor)\n";
      } else {
        out +=
            "UNLOCKED (the pacing is within limits, but the refreshes are modelled from the "
            "clock, not locked to the monitor: this check cannot see the monitor's timing; run it "
            "with DUALTASK_DISPLAY=drm)\n";
      }
      break;
    case TimingVerdict::kFail:
      if (CompositorTimed(r)) {
        out +=
            "FAIL (even on a compositor's own clock a run needs 0 missed, 0 late updates, "
            "frames shown, every one answered and feedback throughout; " +
            CompositorCadence(r) + ")\n";
        // Leaves the switch here, so the ordinary limits, which did not decide this failure, are
        // not printed as well.
        break;
      }
      if (!r.presented) {
        out += "FAIL (a pass needs 0 missed, 0 late and an interval SD of at most 1 ms)\n";
      } else if (r.presented->by_kind) {
        out +=
            "FAIL (a pass needs 0 missed, 0 late, an interval SD of at most 1 ms, every probe "
            "onset and cursor step of the task shown at the refresh it was meant for, vblank "
            "throughout and no jump of the server's counter)\n";
      } else {
        out +=
            "FAIL (a pass needs 0 missed, 0 late, an interval SD of at most 1 ms, every "
            "presented frame shown at its refresh, vblank throughout and no jump of the "
            "server's counter)\n";
      }
      break;
  }
  return out;
}

// Optional parts are left out rather than written as null, so a script must test for the key. Free
// text goes through JsonString; the verdict is one of three fixed words and needs no escaping.
std::string FormatTimingCheckJson(const TimingCheckResult& r) {
  std::string out = "{";
  out += "\"backend\": " + JsonString(r.backend);
  out += ", \"locked\": " + std::string(r.locked ? "true" : "false");
  // The measured rate; the nominal one appears in the text report but not here.
  out += ", \"refresh_hz\": " + JsonNumber(r.measured_hz, 3);
  out += ", \"seconds\": " + JsonNumber(r.seconds, 3);
  out += ", \"video_events\": " + std::to_string(r.video_events);
  out += ", \"missed\": " + std::to_string(r.missed);
  out += ", \"caught_up\": " + std::to_string(r.caught_up);
  out += ", \"largest_lateness_ms\": " + JsonNumber(r.largest_lateness_ms, 3);
  out += ", \"late_updates\": " + std::to_string(r.late_updates);
  out += ", \"interval_mean_ms\": " + JsonNumber(r.interval_mean_ms, 4);
  out += ", \"interval_sd_ms\": " + JsonNumber(r.interval_sd_ms, 4);
  out += ", \"interval_max_ms\": " + JsonNumber(r.interval_max_ms, 4);
  // Held to the documented range of 0 to 1, so a measured share of 1.02 prints as 1.0000. The text
  // report prints the share unclamped, as a percentage.
  out += ", \"poll_cpu\": " + JsonNumber(std::clamp(r.poll_cpu, 0.0, 1.0), 4);
  out += ", \"scheduling\": " + JsonString(r.scheduling);
  out += ", \"clock_ppm\": " + JsonNumber(r.clock_ppm, 2);
  if (r.presented) {
    const PresentedCheckFigures& p = *r.presented;
    out += ", \"presented\": {\"requested\": " + std::to_string(p.requested);
    out += ", \"frames\": " + std::to_string(p.presented);
    out += ", \"late\": " + std::to_string(p.late);
    out += ", \"most_late_refreshes\": " + std::to_string(p.most_late);
    out += ", \"skipped\": " + std::to_string(p.skipped);
    out += ", \"held_back\": " + std::to_string(p.held_back);
    out += ", \"unanswered\": " + std::to_string(p.unanswered);
    out += ", \"latency_median_ms\": " + JsonNumber(p.latency_median_ms, 3);
    out += ", \"latency_max_ms\": " + JsonNumber(p.latency_max_ms, 3);
    out += std::string(", \"picture\": ") + (p.by_kind ? "\"task\"" : "\"test square\"");
    if (p.by_kind) {
      out += ", \"by_kind\": {\"probe_onsets\": " + FrameKindJson(p.by_kind->probe_onsets);
      out += ", \"cursor_steps\": " + FrameKindJson(p.by_kind->cursor_steps);
      out += ", \"other\": " + FrameKindJson(p.by_kind->other) + "}";
    }
    // Closes "presented" first: `without_vblank_s` comes from the same struct but is a key of the
    // outer object.
    out += "}";
    out += ", \"without_vblank_s\": " + JsonNumber(p.without_vblank_s, 3);
  }
  if (r.server_vblanks) out += ", \"server_vblanks\": " + ServerVblanksJson(*r.server_vblanks);
  if (!r.compositor.empty()) out += ", \"compositor\": " + JsonString(r.compositor);
  if (!r.presentation_flags.empty()) {
    out += ", \"presentation_flags\": " + JsonString(r.presentation_flags);
  }
  if (!r.unlocked_because.empty()) {
    out += ", \"unlocked_because\": " + JsonString(r.unlocked_because);
  }
  out += ", \"verdict\": \"" + std::string(VerdictName(Verdict(r))) + "\"";
  out += ", \"pass\": " + std::string(Passes(r) ? "true" : "false");
  return out + "}\n";
}

}  // namespace dualtask::timing
