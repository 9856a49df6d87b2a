#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recording/event_list.h"
#include "simulation/session_measures.h"
#include "simulation/simulated_participant.h"

namespace dualtask::simulation {

// A series of simulated sessions: the task's parameters as a lab would store them, and the
// participant who sits them.
struct SimulationSettings {
  std::string home = "simulated";  // results and logs go below it
  std::string user = "SIM";
  uint64_t seed = 1;
  int sessions = 1;
  uint16_t duration = 600;
  uint16_t exercise = 30;
  double lambda = 2.5;
  double gain = 1.0;
  uint32_t refresh = 100;
  bool scores = false;     // the score bar, and "DL" in the file names
  int32_t run = 0;         // the run number of the file names; 0: none
  bool movements = false;  // every tracking step in the event file and the cursor trace, as
                           // "Remember movements" does
  ParticipantSettings participant;
  // The timer reads the simulated beam as a polling thread does instead of jumping from one due
  // event to the next: the same files, at several times the processor time (for comparisons).
  bool emulate_polling = false;
  // The first session's start; 0: SeriesWallClockStart(). The tool starts at the clock of its
  // call, so that a participant's runs from calls one after the other follow each other.
  DateTime start = 0;
  bool mix = false;  // play into a folder that holds a person's runs
};

struct SessionOutcome {
  std::string user_id;
  bool finished = false;
  SessionMeasures measures;
  // The message boxes and error boxes the session showed ("caption: text"): a result file that
  // could not be written, for instance. An operator would have seen them.
  std::vector<std::string> messages;
};

// The user id of session `index` (from 0) of the series: the id itself for a single session,
// otherwise the id followed by the session's number from 01 on.
std::string SessionUserId(const SimulationSettings& settings, int index);

// 2024-01-01 09:00, the first session's virtual start; later ones follow after the earlier ones'
// virtual time and a pause, so the same settings always give the same dates.
DateTime SeriesWallClockStart();

// Plays session `index` of the series to its end. With `write_files` its results and log are
// written below the home folder, otherwise below a temporary folder that is removed afterwards.
SessionOutcome RunSimulatedSession(const SimulationSettings& settings, int index, bool write_files,
                                   DateTime wall_clock_start, double* virtual_seconds = nullptr);

// Plays the whole series into the home folder.
std::vector<SessionOutcome> RunSimulatedSeries(const SimulationSettings& settings);

// The line the operator log of a simulated run starts with.
std::string SimulatedLogLine(const SimulationSettings& settings, int index);

// --sweep NAME=FROM:TO:STEP
struct Sweep {
  std::string name;  // lambda, gain or delay
  double from = 0;
  double to = 0;
  double step = 0;
};
std::optional<Sweep> ParseSweep(const std::string& text, std::string* error);
std::vector<double> SweepValues(const Sweep& sweep);
void ApplySweepValue(SimulationSettings& settings, const std::string& name, double value);

// The sweep's table: the series at each value (no files kept), one CSV line per value with the
// means over the sessions, printed as each value is done.
inline constexpr const char* kSweepHeader =
    "value,errors_per_minute,aae,rms,hit_rate,mean_rt_ms,score,nominal_score";
struct SweepRow {
  double value = 0;
  SessionMeasures mean;  // its integer score fields are left 0: the means are below
  double score = 0;
  double nominal_score = 0;
};
// The sweep's sessions in order, value by value: session t plays value t / sessions with the
// series' session t % sessions. Each is independent of the others, so they may run anywhere.
int SweepSessionCount(const SimulationSettings& settings, const Sweep& sweep);
SessionMeasures PlaySweepSession(const SimulationSettings& settings, const Sweep& sweep, int t);
// The row of one value from the measures of its sessions, in the series' order.
SweepRow SweepRowOf(double value, const SessionMeasures* sessions, int count);
// All rows from the measures of all the sweep's sessions (SweepSessionCount of them).
std::vector<SweepRow> SweepRowsOf(const SimulationSettings& settings, const Sweep& sweep,
                                  const std::vector<SessionMeasures>& measures);
// Plays the sessions on `jobs` worker processes (see session_workers.h); the table is the same
// bytes for any number of jobs. The sessions write no journal and make no disk syncs: their files
// are removed as soon as they are measured.
std::vector<SweepRow> RunSweep(const SimulationSettings& settings, const Sweep& sweep,
                               std::ostream* out, int jobs = 1);
std::string SweepLine(const SweepRow& row);

// Where the sweep's error rate first reaches `errors_per_minute`, interpolated between the two
// values around it; nothing when it never does (or already does at the first value).
std::optional<double> SweepKnee(const std::vector<SweepRow>& rows, double errors_per_minute);

}  // namespace dualtask::simulation
