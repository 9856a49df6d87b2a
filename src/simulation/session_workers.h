#pragma once

#include <functional>

#include "simulation/session_measures.h"

namespace dualtask::simulation {

// How many sessions a sweep plays at once when the user does not say: one per processor this
// process may run on, and no more than a Slurm task was given (SLURM_CPUS_PER_TASK): without CPU
// binding a task's affinity is the whole machine, shared with the other tasks on it.
int DefaultJobs(const std::function<const char*(const char*)>& environment);
int DefaultJobs();

// Plays sessions 0 .. count-1 with `play` on up to `jobs` worker processes and hands each
// outcome to `done` on the calling thread, in any order. Sessions share the program's log and
// the window's state, which are single-threaded by design, so each worker is a process of its
// own rather than a thread. With one job (or one session) everything runs in this process.
// Throws std::runtime_error when a worker fails or dies; the message says which session.
void PlayOnWorkers(int count, int jobs, const std::function<SessionMeasures(int)>& play,
                   const std::function<void(int, const SessionMeasures&)>& done);

}  // namespace dualtask::simulation
