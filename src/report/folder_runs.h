#pragma once

// Which runs a program folder holds: a person's or a simulated participant's. The simulator keeps
// its pilot data out of a lab's folder, and the program warns when a lab's folder holds them.

#include <string>

namespace dualtask::report {

struct FolderRuns {
  int real = 0;
  int simulated = 0;
};

// The runs of the result files below `program_folder` (every block of every participant's event
// file; a simulated run's parameters report says so) and the participants of its dataset
// (bids/participants.tsv) that have no result files there.
FolderRuns CountFolderRuns(const std::string& program_folder);

// Whether the dataset below `program_folder` lists a simulated participant; reads only
// bids/participants.tsv, so it is cheap enough for every start of the program.
bool DatasetHoldsSimulatedParticipants(const std::string& program_folder);

}  // namespace dualtask::report
