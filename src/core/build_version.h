#pragma once

// Which build of the program is running: a lab must be able to tell, from a participant's log,
// dataset or report and from every tool's --version, which build recorded or wrote it.

#include <string>
#include <string_view>

namespace dualtask {

// The package's version: the project's version and the package revision, as in "1.0-57".
std::string_view ProgramVersion();

// The commit the build was made from, abbreviated; "-dirty" follows it when the tree held
// uncommitted changes, and it is "unknown" for a build from sources without their history.
std::string_view ProgramCommit();

// Both in one text, as every output names the build: "1.0-57 (commit 1a2b3c4d5e6f)".
std::string ProgramBuild();

}  // namespace dualtask
