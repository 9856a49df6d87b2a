#pragma once

// The outputs of a real run's end, named as its journal records them: the result files and the
// log by their paths below the program folder, the outputs made after the result files by their
// own names. The program's end and a recovery name them alike, so a recovery can tell which of
// them the end completed, and never touches a file outside this list.

#include <string>
#include <vector>

#include "recording/journal/journal_format.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// The four result files in the order they are written, below the program folder.
std::vector<std::string> ResultFileNames(const ResultSources& sources);
// The run's own log below the program folder (the participant's latest log for a run without a
// start event, as every run's was in journals of earlier builds).
std::string LogFileName(const ResultSources& sources);
// The run's own log for the run that started at `stamp` (the latest log when it is empty).
std::string LogFileName(const ResultSources& sources, const std::string& stamp);
// The participant's latest log below the program folder.
std::string LatestLogFileName(const ResultSources& sources);

// What the run's end is about to write below `program_folder`, with each file's present size,
// and the time of writing the files will give; `outputs` are the post-run outputs it makes.
OutputsBegun OutputsAboutToBeWritten(const ResultSources& sources,
                                     const std::string& program_folder,
                                     const std::vector<PostRunOutput>& outputs);

}  // namespace dualtask::journal
