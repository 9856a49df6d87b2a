/*
 * Turns the command line into a SimulationCommand, or into an error text for the first thing found
 * wrong. A table pairs each option that takes a value with a reader that checks the text and
 * stores it, and the parser calls these as it meets the options. Checks that span several options
 * wait until the parse is over, since options may come in any order. The options that shape a
 * sweep's results are also kept as text, so that they can go with a part file.
 */
#include "simulation/simulation_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "core/command_line.h"
#include "params/value_ranges.h"
#include "simulation/simulated_study.h"

namespace dualtask::simulation {
namespace {

// The text must be a number from end to end: "12x", "", " 5" and "+5" fail, as from_chars skips no
// blanks and takes no plus sign. A value too big for T fails too. from_chars does read "inf" and
// "nan", which isfinite then turns away; a NaN would pass both comparisons in Number.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return false;
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
  return true;
}

// Six significant digits with no trailing zeros: 6.5 prints as "6.5", where std::to_string would
// give "6.500000".
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

template <typename T>
std::string Bound(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return Decimal(value);
  } else {
    return std::to_string(value);
  }
}

// An option's reader: takes the value's text, returns an error text or "".
using Reader = std::function<std::string(const std::string&)>;

// Both bounds are allowed values. The target is written only after both checks, so a refused text
// leaves it as it was. The reader holds a reference to the target, which must outlive it, but its
// own copies of the bounds and the name.
template <typename T>
Reader Number(T& target, T low, T high, const std::string& name) {
  return [&target, low, high, name](const std::string& text) -> std::string {
    T value{};
    if (!ParseNumber(text, value)) return name + ": \"" + text + "\" is not a number";
    if (value < low || value > high) {
      return name + ": " + text + " is outside " + Bound(low) + " to " + Bound(high);
    }
    target = value;
    return "";
  };
}

// The bounds of an option that sets a stored value: the program's own range for that value.
template <typename T, typename Key>
T Low(const Key& key) {
  // Taking the bounds from RangeOf keeps the command line in step with the stored values' ranges;
  // the cast expects T to be able to hold the bound.
  return static_cast<T>(params::RangeOf(key).low);
}
template <typename T, typename Key>
T High(const Key& key) {
  return static_cast<T>(params::RangeOf(key).high);
}

}  // namespace

std::string SimulationUsage() {
  // The text ends at the first closing bracket followed directly by a quote, so that pair cannot
  // appear in it. The defaults here are typed by hand and have to follow the ones in the settings.
  return R"(Usage: dualtask-sim [options]
       dualtask-sim merge PART...
       dualtask-sim -h | --help | --version
Plays whole dual-task sessions on a simulated display with a simulated
participant and writes the files a real session writes (results and the saved
log) below --home, each marked as simulated, or sweeps one setting for
piloting. merge joins the part files of a sharded sweep and prints the table a
single run prints.

Session:
  --home DIR         folder for the files (default ./simulated)
  --user ID          user id (default SIM); with several sessions ID01, ID02,
                     ...
  --seed N           the same seed and options give the same files (default 1)
  --sessions N       sessions to play (default 1)
  --duration S       real run, seconds (default 600)
  --exercise S       exercise run, seconds; 0: none (default 30)
  --lambda L         instability (default 2.5)
  --gain G           input gain (default 1)
  --refresh HZ       display refresh rate (default 100)
  --scores           show the score bar ("DL" file names)
  --movements        record every tracking step (the event file's M lines and
                     the cursor trace), as "Remember movements" does
  --run N            run number of the file names (default none)
  --device D         keyboard, joystick or serial (default keyboard)
  --start TIME       the first session's start, local time, e.g.
                     2024-01-01T09:00 (default: the clock at the call, so a
                     participant's runs from calls one after the other follow
                     each other); give it to get the same files again
  --mix              play into a folder that holds runs of real participants
                     (refused otherwise: simulated data belong in a folder of
                     their own)

Participant:
  --delay S          tracking reaction delay, seconds (default 0.15)
  --gain-k K         hand pixels per pixel of cursor offset (default 1.5)
  --rate-k R         hand pixels per pixel/second of cursor speed (default 0)
  --noise PX         motor noise, standard deviation in pixels (default 2)
  --p-correct P      share of right answers (default 0.95)
  --rt-mu MS         reaction time, ex-Gaussian mu (default 500)
  --rt-sigma MS      ex-Gaussian sigma (default 60)
  --rt-tau MS        ex-Gaussian tau (default 180)
  --miss-rate P      share of probes left unanswered (default 0)

Piloting:
  --sweep NAME=FROM:TO:STEP
                     NAME lambda, gain or delay: plays the sessions at each
                     value, keeps no files and prints one CSV line per value
                     with the means over the sessions
  --jobs N           sessions of a sweep played at once (default: one per
                     processor, at most SLURM_CPUS_PER_TASK)
  --shard K/N        play only part K of N of the sweep and write it to a part
                     file; "slurm": the part of this task of a Slurm job array
                     (by its bounds and step); "slurm/N": part
                     SLURM_ARRAY_TASK_ID of N (an array 1-N, whose tasks can be
                     rerun alone)
  --part FILE        the part file (default sweep-part-K-of-N.txt)

Options:
  -h, --help         this text
  --version          the version, its package revision and the commit

Exit status:
  0  every session finished and its files were written (a sweep: its table)
  1  a session did not finish or ended with a message, or a part file could
     not be read or written
  2  wrong usage

Environment:
  SLURM_ARRAY_TASK_ID, SLURM_CPUS_PER_TASK
                     the task's part and processors under --shard slurm

Files:
  DIR/<user>/        each session's result files, log and report, as a real
                     session's
  sweep-part-K-of-N.txt
                     a sharded sweep's part, for merge

Examples:
  dualtask-sim --sessions 4 --duration 300 --home pilot
  dualtask-sim --sweep lambda=2:6.5:0.5 --sessions 4
)";
}

// Works in stages: read the options, settle the defaults, then check the values that depend on
// each other. A failure sets command.error and returns, with the fields of later stages not yet
// filled in, so callers must look at error before using the rest.
SimulationCommand ParseSimulationCommand(const std::vector<std::string>& arguments) {
  using namespace params::keys;
  SimulationCommand command;
  SimulationSettings& s = command.settings;
  ParticipantSettings& p = s.participant;
  constexpr double kHuge = 1e9;
  int32_t sessions = 1;
  // Held in 32 bits though the settings take 16: 70000 then reaches the range check instead of
  // failing as "not a number".
  uint32_t duration = s.duration;
  uint32_t exercise = s.exercise;
  std::string device_name = "keyboard";
  std::string sweep_text;
  std::string shard_text;
  // 0 stands for no --jobs, as the option itself takes nothing below 1.
  int32_t jobs = 0;

  // The readers refer to the locals above, so the parse has to finish before this function
  // returns. Device, sweep and shard are only stored as text here; they are read after the parse.
  const std::map<std::string, Reader> readers = {
      {"--home",
       [&](const std::string& v) -> std::string {
         // An empty name would pass for the current folder, as HomeWithSlash makes it "./".
         if (v.empty()) return "--home: empty folder name";
         s.home = v;
         return "";
       }},
      {"--user",
       [&](const std::string& v) -> std::string {
         if (v.empty()) return "--user: empty id";
         s.user = v;
         return "";
       }},
      {"--seed", Number<uint64_t>(s.seed, 0, std::numeric_limits<uint64_t>::max(), "--seed")},
      {"--sessions", Number<int32_t>(sessions, 1, 10000, "--sessions")},
      // A pilot needs a real run: the stored value's legacy 0 (a run that stops after its first
      // second) is no choice here.
      {"--duration", Number<uint32_t>(duration, std::max(1u, Low<uint32_t>(kDurationDualTask)),
                                      High<uint32_t>(kDurationDualTask), "--duration")},
      {"--exercise", Number<uint32_t>(exercise, Low<uint32_t>(kDurationExerciseTask),
                                      High<uint32_t>(kDurationExerciseTask), "--exercise")},
      {"--lambda", Number<double>(s.lambda, Low<double>(kDualTaskLambda),
                                  High<double>(kDualTaskLambda), "--lambda")},
      {"--gain",
       Number<double>(s.gain, Low<double>(kDualTaskGain), High<double>(kDualTaskGain), "--gain")},
      {"--refresh", Number<uint32_t>(s.refresh, 10, 1000, "--refresh")},
      {"--run", Number<int32_t>(s.run, 0, 1'000'000, "--run")},
      {"--device",
       [&](const std::string& v) -> std::string {
         device_name = v;
         return "";
       }},
      {"--delay", Number<double>(p.tracking.delay_seconds, 0, 10, "--delay")},
      {"--gain-k", Number<double>(p.tracking.gain_k, -kHuge, kHuge, "--gain-k")},
      {"--rate-k", Number<double>(p.tracking.rate_k, -kHuge, kHuge, "--rate-k")},
      {"--noise", Number<double>(p.tracking.noise_pixels, 0, 10000, "--noise")},
      {"--p-correct", Number<double>(p.memory.p_correct, 0, 1, "--p-correct")},
      {"--rt-mu", Number<double>(p.memory.rt_mu_ms, 0, 100000, "--rt-mu")},
      {"--rt-sigma", Number<double>(p.memory.rt_sigma_ms, 0, 100000, "--rt-sigma")},
      {"--rt-tau", Number<double>(p.memory.rt_tau_ms, 0, 100000, "--rt-tau")},
      {"--miss-rate", Number<double>(p.memory.miss_rate, 0, 1, "--miss-rate")},
      {"--sweep",
       [&](const std::string& v) -> std::
                                     string {
                                       sweep_text = v;
                                       return "";
                                     }},
      {"--start",
       [&](const std::string& v) -> std::
                                     string {
                                       const std::optional<DateTime> start = ParseStartTime(v);
                                       if (!start)
                                         return "--start: \"" + v +
                                                "\" is not a time like 2024-01-01T09:00";
                                       s.start = *start;
                                       return "";
                                     }},
      {"--jobs", Number<int32_t>(jobs, 1, 4096, "--jobs")},
      {"--shard",
       [&](const std::string& v) -> std::
                                     string {
                                       shard_text = v;
                                       return "";
                                     }},
      {"--part",
       [&](const std::string& v) -> std::
                                     string {
                                       if (v.empty()) return "--part: empty file name";
                                       command.part_path = v;
                                       return "";
                                     }},
  };
  // Options that say how a sweep is run, not what it finds: a part file does not keep them.
  const auto shapes_results = [](const std::string& option) {
    // With "--seed 7 --jobs 4", sweep_arguments gets "--seed" and "7" and nothing of --jobs.
    return option != "--jobs" && option != "--shard" && option != "--part" && option != "--start";
  };

  cli::OptionParser parser({"dualtask-sim", ""});
  // Flags do not pass through the loop below, so --scores has to add itself to sweep_arguments.
  parser.Flag("--scores", [&] {
    s.scores = true;
    command.sweep_arguments.push_back("--scores");
  });
  parser.Flag("--movements", [&] { s.movements = true; });
  parser.Flag("--mix", [&] { s.mix = true; });
  for (const auto& [name, reader] : readers) {
    parser.Value(name, "a value", [&, name, reader](const std::string& value) -> std::string {
      if (std::string error = reader(value); !error.empty()) return error;
      // An option and its value are kept as two entries, and only once the reader has taken the
      // value.
      if (shapes_results(name)) {
        command.sweep_arguments.push_back(name);
        command.sweep_arguments.push_back(value);
      }
      return "";
    });
  }
  // Help and version are the tool's to answer; here they are options it does not know.
  const cli::OptionParser::Outcome outcome = parser.Parse(arguments, nullptr, nullptr);
  if (outcome.exit_status) {
    command.error = outcome.error;
    return command;
  }
  if (!outcome.operands.empty()) {
    command.error = "unexpected \"" + outcome.operands.front() + "\"";
    return command;
  }
  command.jobs = jobs;
  // A start of 0 means none was given. The clock is read once, here, so repeating the call later
  // without --start gives another start time.
  if (s.start == 0) s.start = LocalClockNow();

  s.sessions = sessions;
  // The casts lose nothing only while the upper bounds of the two duration ranges fit in 16 bits.
  s.duration = static_cast<uint16_t>(duration);
  s.exercise = static_cast<uint16_t>(exercise);
  if (const auto device = ParseResponseDevice(device_name)) {
    p.device = *device;
  } else {
    command.error = "--device: \"" + device_name + "\" is not keyboard, joystick or serial";
    return command;
  }
  // The trapezoidal step divides by 2N - λ: at or beyond it the cursor's dynamics are undefined.
  const double updates = static_cast<double>(s.refresh >> 1);
  if (!sweep_text.empty()) {
    command.sweep = ParseSweep(sweep_text, &command.error);
    if (!command.sweep) return command;
    // 2 * updates is the refresh rate rounded down to an even number: 100 at 100 Hz, but 74 at 75
    // Hz, as 75 >> 1 is 37. The limit itself is refused. Comparing the two ends covers the steps
    // between only if from is not above to.
    if (command.sweep->name == "lambda" &&
        (command.sweep->from <= 0 || command.sweep->to >= 2 * updates)) {
      command.error = "--sweep: lambda must stay above 0 and below " + Decimal(2 * updates);
      return command;
    }
    // The same limits as --delay, whose reader the sweep's values do not pass through.
    if (command.sweep->name == "delay" && (command.sweep->from < 0 || command.sweep->to > 10)) {
      command.error = "--sweep: delay must stay within 0 to 10 seconds";
      return command;
    }
  }
  // A shard is a part of a sweep, so the sweep has to be settled first; --part alone is refused
  // because only a sharded sweep writes a part file.
  if (!shard_text.empty() || !command.part_path.empty()) {
    if (!command.sweep) {
      command.error = "--shard and --part go with --sweep only";
      return command;
    }
    if (shard_text.empty()) {
      command.error = "--part needs --shard";
      return command;
    }
    command.shard = ParseShard(shard_text, &command.error);
    if (!command.shard) return command;
    // The default name is built from the shard, so it has to wait until ParseShard has read the
    // text.
    if (command.part_path.empty()) command.part_path = DefaultPartFileName(*command.shard);
  }
  // Applies to a plain run, to a sweep of another setting, where lambda stays fixed, and to a
  // sweep of lambda as well. With --refresh 10 the limit is 10, so a lambda of 10 is refused and
  // 9.5 passes. As the last check, it needs no return of its own.
  if (s.lambda >= 2 * updates) {
    command.error = "--lambda must be below " + Decimal(2 * updates) + " at " +
                    std::to_string(s.refresh) + " Hz";
  }
  return command;
}

}  // namespace dualtask::simulation
