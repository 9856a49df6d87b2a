#pragma once

// The experiment program's own options. Its command line is otherwise a scripted start's
// SCORES [RUN [STORE]], and a study's SCORES never begins with "-": an argument that does is
// always taken as an option and never starts a session, so a mistyped -h must not set RUNNING in
// the lab's store.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"

namespace dualtask {

// The status to end with at once when the command line asks for -h, --help or --version or holds
// an option the program does not know (the answer is written); otherwise the session's arguments.
cli::OptionParser::Outcome ParseProgramOptions(const std::vector<std::string>& arguments,
                                               std::FILE* out = stdout, std::FILE* err = stderr);

// Seconds an error box of a scripted start waits for a click before it closes by itself (and a
// start that failed ends): DUALTASK_BOX_TIMEOUT when it holds a whole number from 1 to 86400,
// otherwise 60. Nobody may be at the screen when a study script starts the program.
int UnattendedBoxSeconds();

}  // namespace dualtask
