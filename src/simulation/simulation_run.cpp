/*
 * Plays simulated participants through the headless task and turns what they did into a kept
 * series or a sweep table. RunSimulatedSession derives both random seeds and the user id from the
 * settings and the session's index, so a session depends on no other one. RunSimulatedSeries
 * chains sessions on a virtual clock and keeps their files, while the sweep functions number the
 * sessions value by value, keep no files and average each value's block into a row. RunSweep does
 * all of that in one call; PlaySweepSession and SweepRowsOf share its numbering, so that sessions
 * can also be played apart and put together later.
 */
#include "simulation/simulation_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "recording/disk_sync.h"
#include "report/legacy_result_reader.h"
#include "simulation/random_source.h"
#include "simulation/session_workers.h"

namespace dualtask::simulation {
namespace {

// Virtual time between two sessions of a series, as between two participants.
constexpr double kPauseBetweenSessions = 300;

// Keeps trailing zeros, so that a column has the same precision in every row: 2.5 with 2 decimals
// gives 2.50.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Six significant digits without trailing zeros: 2.5 stays 2.5 and 0.1234567 becomes 0.123457.
// Values that differ only beyond the sixth digit print alike, so this text is for reading, not for
// reading back.
std::string General(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The result ends in a slash in every case. An empty folder becomes the current one, because a
// slash added to nothing would name the root.
std::string FolderWithSlash(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

// With user SIM and 12 sessions, index 0 gives SIM01 and index 11 gives SIM12. The padding stops
// at two digits, so index 99 of a longer series gives SIM100.
std::string SessionUserId(const SimulationSettings& settings, int index) {
  if (settings.sessions <= 1) return settings.user;
  std::string number = std::to_string(index + 1);
  if (number.size() < 2) number.insert(0, 1, '0');
  return settings.user + number;
}

// A DateTime counts days, with the time of day as the fraction: 9 / 24 = 0.375 is nine in the
// morning.
DateTime SeriesWallClockStart() {
  return 45292.0 + 9.0 / 24.0;
}

// The seed named here is the series' own, not the ones derived from it: with the session's number
// it is what RunSimulatedSession needs to derive the same streams again.
std::string SimulatedLogLine(const SimulationSettings& settings, int index) {
  const ParticipantSettings& p = settings.participant;
  // The report tool knows a simulated run by this line's beginning.
  return std::string(report::kSimulatedRunLogLine) + ": seed " + std::to_string(settings.seed) +
         ", session " + std::to_string(index + 1) + " of " + std::to_string(settings.sessions) +
         "; tracking delay " + General(p.tracking.delay_seconds) + " s, K " +
         General(p.tracking.gain_k) + ", rate " + General(p.tracking.rate_k) + " s, noise " +
         General(p.tracking.noise_pixels) + " px; p(correct) " + General(p.memory.p_correct) +
         ", RT ex-Gaussian mu " + General(p.memory.rt_mu_ms) + " ms, sigma " +
         General(p.memory.rt_sigma_ms) + " ms, tau " + General(p.memory.rt_tau_ms) +
         " ms, misses " + General(p.memory.miss_rate) + "; answers by " +
         ResponseDeviceName(p.device);
}

// The participant is declared before the session and so outlives it, which matters because the
// session is given the participant's joystick or serial port and calls back into it on refreshes.
SessionOutcome RunSimulatedSession(const SimulationSettings& settings, int index, bool write_files,
                                   DateTime wall_clock_start, double* virtual_seconds) {
  ParticipantSettings participant_settings = settings.participant;
  // The participant's stream is the index itself and the task's, further down, is 1,000,000 plus
  // the index: session 3 draws from streams 3 and 1000003. The two cannot meet while the index
  // stays below a million. A swept value takes no part in this, so session 3 has the same seeds at
  // each value of a sweep.
  participant_settings.seed = StreamSeed(settings.seed, static_cast<uint64_t>(index));
  SimulatedParticipant participant(participant_settings, settings.refresh);

  HeadlessSettings h;
  h.refresh_rate = settings.refresh;
  h.exercise_duration = settings.exercise;
  h.dual_task_duration = settings.duration;
  h.lambda = settings.lambda;
  h.gain = settings.gain;
  h.show_scores = settings.scores;
  h.remember_movements = settings.movements;
  // A scripted start saves the log next to the results and ends by itself.
  h.scripted_start = true;
  h.simulated_participant = true;
  h.emulate_polling = settings.emulate_polling;
  h.user_id = SessionUserId(settings, index);
  // The cast keeps the low 32 bits of the derived seed.
  h.seed = static_cast<uint32_t>(StreamSeed(settings.seed, 1'000'000u + index));
  h.wall_clock_start = wall_clock_start;
  // A throwaway session has nothing to recover: its folder is removed once it is measured.
  h.journal = write_files;
  h.post_run_outputs = write_files;
  // Its measures come from the events in memory, so its files need not be written either; the
  // emulated polling still writes them, as every session did before (the benchmarks' floor).
  h.keep_results = write_files || settings.emulate_polling;
  // A program folder is set only for files that are kept; leaving it unset is what sends a
  // throwaway session to its temporary folder. create_directories accepts a folder that already
  // exists and throws when it cannot make one.
  if (write_files) {
    std::filesystem::create_directories(settings.home);
    h.program_folder = FolderWithSlash(settings.home);
  }
  // Answers by keyboard need no device to be handed over. The other two must be in the settings
  // before the session is constructed from them.
  switch (participant_settings.device) {
    case ResponseDevice::Keyboard:
      break;
    case ResponseDevice::Joystick:
      h.joystick = participant.joystick();
      break;
    case ResponseDevice::Serial:
      h.serial_port_id = "COM1";
      h.serial_port = participant.serial_port();
      break;
  }

  HeadlessSession session(h);
  // The window's creation reports that there is no sound device (the simulated display has none,
  // and the error feedback beeps instead); what is shown from here on is the session's own.
  const std::size_t creation_errors = session.host().errors.size();
  const std::string log_line = SimulatedLogLine(settings, index);
  int runs_marked = 0;
  // The log is emptied at every run's start: each run's log says that it was simulated.
  auto mark_run = [&](HeadlessSession& s) {
    // A changed count of started runs is the sign of a new run, so the line goes in once per run
    // however many refreshes follow, and not at all while the count is still 0.
    if (s.RunsStarted() != runs_marked && !s.Finished()) {
      runs_marked = s.RunsStarted();
      AddLogLine(log_line);
    }
  };
  // The run is marked before the participant reacts, so that the line stands ahead of anything
  // that reaction adds to the log.
  session.on_refresh = [&](HeadlessSession& s) {
    mark_run(s);
    participant.AfterRefresh(s);
  };
  // Set before the start, so that the first run already carries the number; 0 leaves the
  // experiment's own numbering alone.
  if (settings.run > 0) session.experiment().SetRunNumber(settings.run);
  session.Start();
  // Start may already have begun a run before any refresh could mark it. If it has not, this call
  // does nothing.
  mark_run(session);

  SessionOutcome outcome;
  outcome.user_id = h.user_id;
  outcome.finished = session.RunToEnd();
  // Measured here because the experiment belongs to the session, which is gone once this function
  // returns.
  outcome.measures = MeasureSession(session.experiment());
  for (const HeadlessHost::Message& message : session.host().messages) {
    outcome.messages.push_back(message.caption + ": " + message.text);
  }
  // Errors are taken from creation_errors on: with 1 error at creation and 3 at the end, the last
  // 2 are passed on. Message boxes, above, are taken from the beginning.
  const auto& errors = session.host().errors;
  outcome.messages.insert(outcome.messages.end(),
                          errors.begin() + static_cast<std::ptrdiff_t>(creation_errors),
                          errors.end());
  // Refreshes divided by the rate give the virtual length: 63000 refreshes at 100 per second are
  // 630 s.
  if (virtual_seconds != nullptr) {
    *virtual_seconds = static_cast<double>(session.TotalRefreshes()) / settings.refresh;
  }
  return outcome;
}

// The sessions have to be played in order, since each one's start depends on the virtual length of
// those before it.
std::vector<SessionOutcome> RunSimulatedSeries(const SimulationSettings& settings) {
  std::vector<SessionOutcome> outcomes;
  DateTime start = settings.start != 0 ? settings.start : SeriesWallClockStart();
  for (int i = 0; i < settings.sessions; ++i) {
    double seconds = 0;
    outcomes.push_back(RunSimulatedSession(settings, i, true, start, &seconds));
    // Seconds become a fraction of a day: after a session of 630 s the next starts 930 s later,
    // which adds 930 / 86400, about 0.0108.
    start += (seconds + kPauseBetweenSessions) / 86400.0;
  }
  return outcomes;
}

// On a refusal nothing is returned and the reason goes to *error, if there is one. On success
// *error is left as it was, so a caller must judge by the returned value and not by the text.
std::optional<Sweep> ParseSweep(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Sweep> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const auto equals = text.find('=');
  if (equals == std::string::npos) return fail("--sweep needs NAME=FROM:TO:STEP");
  Sweep sweep;
  sweep.name = text.substr(0, equals);
  if (sweep.name != "lambda" && sweep.name != "gain" && sweep.name != "delay") {
    return fail("--sweep: NAME must be lambda, gain or delay, not \"" + sweep.name + "\"");
  }
  const std::string range = text.substr(equals + 1);
  double values[3];
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // The last part runs to the end of the text, so a surplus colon stays in it: 1:3:0.5:2 leaves
    // "0.5:2", which the check below refuses.
    const std::size_t end = i < 2 ? range.find(':', at) : range.size();
    if (end == std::string::npos) return fail("--sweep needs NAME=FROM:TO:STEP");
    const std::string part = range.substr(at, end - at);
    std::size_t used = 0;
    try {
      // stod throws when it finds no number or one out of range, but stops quietly at the first
      // character it cannot use: for "2x" it reports 1 character used out of 2.
      values[i] = std::stod(part, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The order of the tests matters: after an exception used is 0, so one of the first two is
    // true and values[i], which was not assigned, is not read. The last test refuses "inf" and
    // "nan", which stod accepts.
    if (part.empty() || used != part.size() || !std::isfinite(values[i])) {
      return fail("--sweep: \"" + part + "\" is not a number");
    }
    at = end + 1;
  }
  sweep.from = values[0];
  sweep.to = values[1];
  sweep.step = values[2];
  if (!(sweep.step > 0)) return fail("--sweep: STEP must be above 0");
  if (sweep.to < sweep.from) return fail("--sweep: TO must not be below FROM");
  // Relies on the check above that STEP is not 0. The limit bounds the list that SweepValues
  // builds.
  if ((sweep.to - sweep.from) / sweep.step > 10000) return fail("--sweep: more than 10000 values");
  return sweep;
}

// Needs a step above 0 and an end not below the start, as ParseSweep ensures; equal ends give one
// value. From 0 to 0.3 by 0.1 the quotient comes out just under 3, and the 1e-9 lifts it over, so
// that the count is 4 and 0.3 is included.
std::vector<double> SweepValues(const Sweep& sweep) {
  std::vector<double> values;
  // Values are computed from the start, not summed, so that 0.1 steps do not drift; the end is
  // included when the steps reach it up to rounding.
  const auto count =
      static_cast<int64_t>(std::floor((sweep.to - sweep.from) / sweep.step + 1e-9)) + 1;
  for (int64_t i = 0; i < count; ++i) {
    values.push_back(sweep.from + static_cast<double>(i) * sweep.step);
  }
  return values;
}

// An unknown name changes nothing, so these names must stay in step with those ParseSweep accepts;
// otherwise a sweep would play the same settings in every row.
void ApplySweepValue(SimulationSettings& settings, const std::string& name, double value) {
  if (name == "lambda") {
    settings.lambda = value;
  } else if (name == "gain") {
    settings.gain = value;
  } else if (name == "delay") {
    settings.participant.tracking.delay_seconds = value;
  }
}

// The order of the columns must match kSweepHeader. The two scores come from the row itself,
// because the integer ones in its mean stay 0.
std::string SweepLine(const SweepRow& row) {
  const SessionMeasures& m = row.mean;
  return General(row.value) + "," + Fixed(m.errors_per_minute, 2) + "," + Fixed(m.aae, 2) + "," +
         Fixed(m.rms, 2) + "," + Fixed(m.hit_rate, 3) + "," + Fixed(m.mean_rt_ms, 1) + "," +
         Fixed(row.score, 1) + "," + Fixed(row.nominal_score, 1);
}

// A session count below 1 is taken as 1, as in the other functions that divide a sweep into
// sessions, so that their numbering agrees: 5 values with 4 sessions each make 20.
int SweepSessionCount(const SimulationSettings& settings, const Sweep& sweep) {
  return static_cast<int>(SweepValues(sweep).size()) * std::max(settings.sessions, 1);
}

// With 4 sessions per value, t = 9 plays value 2 with session 1; a t beyond the last value makes
// at() throw. Each session starts at the same virtual time, as it follows no other one.
SessionMeasures PlaySweepSession(const SimulationSettings& settings, const Sweep& sweep, int t) {
  const int sessions = std::max(settings.sessions, 1);
  SimulationSettings at = settings;
  ApplySweepValue(at, sweep.name, SweepValues(sweep).at(static_cast<std::size_t>(t / sessions)));
  return RunSimulatedSession(at, t % sessions, false, SeriesWallClockStart()).measures;
}

// Each session weighs the same in the means, however many trials it had. The trials and answered
// counts are not divided and stay totals. Scores are summed as doubles, so that the mean of 3 and
// 4 keeps its half.
SweepRow SweepRowOf(double value, const SessionMeasures* sessions, int count) {
  SweepRow row;
  row.value = value;
  SessionMeasures& sum = row.mean;
  double score = 0;
  double nominal = 0;
  for (int i = 0; i < count; ++i) {
    const SessionMeasures& m = sessions[i];
    sum.run_seconds += m.run_seconds;
    sum.errors_per_minute += m.errors_per_minute;
    sum.aae += m.aae;
    sum.rms += m.rms;
    sum.hit_rate += m.hit_rate;
    sum.proportion_correct += m.proportion_correct;
    sum.mean_rt_ms += m.mean_rt_ms;
    sum.trials += m.trials;
    sum.answered += m.answered;
    score += m.score;
    nominal += m.nominal_score;
  }
  // With no sessions the divisor is 1, which avoids dividing by zero.
  const double n = std::max(count, 1);
  sum.run_seconds /= n;
  sum.errors_per_minute /= n;
  sum.aae /= n;
  sum.rms /= n;
  sum.hit_rate /= n;
  sum.proportion_correct /= n;
  sum.mean_rt_ms /= n;
  row.score = score / n;
  row.nominal_score = nominal / n;
  return row;
}

std::vector<SweepRow> SweepRowsOf(const SimulationSettings& settings, const Sweep& sweep,
                                  const std::vector<SessionMeasures>& measures) {
  const int sessions = std::max(settings.sessions, 1);
  const std::vector<double> values = SweepValues(sweep);
  // Measures are matched to values by position alone, so a list of another length would give rows
  // the wrong sessions or read past its end.
  if (measures.size() != values.size() * static_cast<std::size_t>(sessions)) {
    throw std::invalid_argument("the sweep's measures do not match its values and sessions");
  }
  std::vector<SweepRow> rows;
  for (std::size_t v = 0; v < values.size(); ++v) {
    // Value v owns the block that starts at v * sessions: with 4 sessions, value 2 averages
    // measures 8 to 11.
    rows.push_back(SweepRowOf(values[v], measures.data() + v * sessions, sessions));
  }
  return rows;
}

std::vector<SweepRow> RunSweep(const SimulationSettings& settings, const Sweep& sweep,
                               std::ostream* out, int jobs) {
  // Lives until the function returns, so disk syncs stay off for the whole sweep.
  const DiskSyncsOff throwaway_files;
  const int sessions = std::max(settings.sessions, 1);
  const std::vector<double> values = SweepValues(sweep);
  const int count = SweepSessionCount(settings, sweep);
  std::vector<SessionMeasures> measures(static_cast<std::size_t>(count));
  std::vector<bool> played(static_cast<std::size_t>(count), false);
  std::vector<SweepRow> rows;
  if (out != nullptr) *out << kSweepHeader << "\n" << std::flush;
  // Rows are printed in order, each as soon as it and the ones before it are complete.
  std::size_t next_row = 0;
  // Takes results in any order but holds no lock, so its calls must come one at a time.
  auto done = [&](int t, const SessionMeasures& m) {
    measures[static_cast<std::size_t>(t)] = m;
    played[static_cast<std::size_t>(t)] = true;
    // One result can complete several rows: with 2 sessions per value, when session 0 and sessions
    // 2 to 5 are in and session 1 comes last, rows 0, 1 and 2 are all printed now.
    while (next_row < values.size()) {
      const std::size_t first = next_row * static_cast<std::size_t>(sessions);
      for (int i = 0; i < sessions; ++i) {
        if (!played[first + static_cast<std::size_t>(i)]) return;
      }
      rows.push_back(SweepRowOf(values[next_row], measures.data() + first, sessions));
      if (out != nullptr) *out << SweepLine(rows.back()) << "\n" << std::flush;
      ++next_row;
    }
  };
  PlayOnWorkers(
      count, jobs, [&](int t) { return PlaySweepSession(settings, sweep, t); }, done);
  return rows;
}

// Takes the first step that rises from below the rate to it or above it. With 1 error per minute
// at value 3 and 5 at value 4, a rate of 2 lies a quarter of the way, at 3.25.
std::optional<double> SweepKnee(const std::vector<SweepRow>& rows, double errors_per_minute) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double below = rows[i - 1].mean.errors_per_minute;
    const double above = rows[i].mean.errors_per_minute;
    // The strict comparison on one side means that above is greater than below, so the division
    // cannot be by zero.
    if (below < errors_per_minute && above >= errors_per_minute) {
      const double share = (errors_per_minute - below) / (above - below);
      return rows[i - 1].value + share * (rows[i].value - rows[i - 1].value);
    }
  }
  return std::nullopt;
}

}  // namespace dualtask::simulation
