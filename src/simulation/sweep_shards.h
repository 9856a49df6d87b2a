#pragma once

#include <cstdlib>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "simulation/simulation_run.h"

namespace dualtask::simulation {

// Part `index` (from 1) of `count` equal parts of a sweep's sessions, for a cluster's job array or
// several machines. Parts are contiguous runs of the sweep's session order (SweepSessionCount).
struct Shard {
  int index = 1;
  int count = 1;
};

// "K/N" with 1 <= K <= N; "slurm": the job array's task among the array's bounds and step
// (SLURM_ARRAY_TASK_ID, _MIN, _MAX, _STEP; 0- or 1-based), refused for an array of one task, which
// cannot tell its part; "slurm/N": part SLURM_ARRAY_TASK_ID of N, so that rerunning one task of
// `--array=1-N` alone plays its part again. Read through `environment` (getenv by default).
using EnvironmentReader = std::function<const char*(const char*)>;
std::optional<Shard> ParseShard(
    const std::string& text, std::string* error,
    const EnvironmentReader& environment = [](const char* name) -> const char* {
      return std::getenv(name);
    });

// The sessions [first, end) of the shard among `sessions`.
struct SessionRange {
  int first = 0;
  int end = 0;
};
SessionRange ShardSessions(const Shard& shard, int sessions);

// The part file's default name in the current folder.
std::string DefaultPartFileName(const Shard& shard);

// Plays the shard's sessions on `jobs` workers and writes them to `path` with the sweep's options
// in their normal form (CanonicalSweepArguments), so that the parts can be joined later without
// being told the settings again, with `program` (name, version and commit of the build that
// played them) and a checksum of everything above it. The file is written under a temporary name
// and renamed when complete: a job killed half-way leaves no part that looks whole. Throws on
// failure.
void RunSweepShard(const SimulationSettings& settings, const Sweep& sweep, const Shard& shard,
                   int jobs, const std::string& program, const std::string& path);

// What the parts of one sweep hold together: the arguments they were played with and every
// session's measures in the sweep's order.
struct JoinedParts {
  std::vector<std::string> arguments;
  std::string program;
  std::vector<SessionMeasures> measures;
};
// Reads and joins part files. Throws std::runtime_error when a file cannot be read or is not a
// complete part, when its checksum does not match its rows, when the parts come from different
// sweeps or different programs, or when a session is missing or appears twice; the message names
// the file or the sessions.
JoinedParts JoinSweepParts(const std::vector<std::string>& paths);

// dualtask-sim merge PART...: prints the sweep's table on `out` and its note on `err`, the same
// bytes a single unsharded run prints; returns the exit status.
int MergeSweepPartsCommand(const std::vector<std::string>& paths, std::ostream& out,
                           std::ostream& err);

}  // namespace dualtask::simulation
