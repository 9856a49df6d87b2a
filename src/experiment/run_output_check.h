#pragma once

#include <string>
#include <vector>

#include "recording/result_files.h"

namespace dualtask {

// A file the real run will write: its folder (ending in "/") and its name, with what it is for the
// messages.
struct PlannedFile {
  std::string folder;
  std::string name;
  std::string what;
};

// Every file the real run of these sources will write: the result files and the log, the run's
// journal, its files in the behavioural dataset and its report. A name that its writer lengthens
// while it writes (the report's save file) is given at its longest.
std::vector<PlannedFile> PlannedRunFiles(const ResultSources& sources);

// Asked before a run starts, so that a run whose results could not be kept is never played: every
// planned name fits the file system, every folder exists or can be made and takes new files, and
// the file system holding the journal has room for the journal of the longest run. "" when all is
// well; otherwise the reason, naming the path. Leaves nothing behind on the disk.
std::string RunOutputProblem(const ResultSources& sources);

}  // namespace dualtask
