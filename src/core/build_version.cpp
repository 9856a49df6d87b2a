/*
 * Returns two build macros as views and joins them into the one text that --version prints.
 */
#include "core/build_version.h"

#include "build_version_values.h"

namespace dualtask {

std::string_view ProgramVersion() {
  return DUALTASK_BUILD_VERSION;
}

std::string_view ProgramCommit() {
  return DUALTASK_BUILD_COMMIT;
}

std::string ProgramBuild() {
  return std::string(ProgramVersion()) + " (commit " + std::string(ProgramCommit()) + ")";
}

}  // namespace dualtask
