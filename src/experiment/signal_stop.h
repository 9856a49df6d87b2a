#pragma once

#include <string>

#include "experiment/program_end.h"

namespace dualtask {

class Session;

// What the program does when a signal asks it to end (the platform's StopSignals brings it to the
// main thread). A real run stops as Escape stops it, at the next trial start, so that the files
// hold whole trials; its end writes everything a normal end writes, the log saying that a signal
// stopped it, and the program ends with kNotAllWritten even when every file was written, since the
// run is shorter than asked. Before the real run nothing is written: the session ends as one
// that could not start. Once the real run's end is written the program only ends.
// Returns the status that a second signal should end the process with.
ExitStatus StopForSignal(Session& session, const std::string& signal_name);

}  // namespace dualtask
