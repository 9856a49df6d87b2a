#pragma once

// The run indices a run's export leaves free for the participant's runs that started before it
// and whose journals wait for a recovery: each keeps the index it would have taken had it ended
// (or the one its cut-off end recorded taking), so that run indices follow the runs' starts and
// no run's files are ever renamed when an earlier run is recovered after a later one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recording/result_files.h"

namespace dualtask::bids {

// The indices kept in `beh_folder` (prefix `subject_session_prefix`, session label
// `session_label`, empty for none) for the waiting runs of `sources`' participant that started
// before `start`, in the order of their starts.
std::vector<int32_t> KeptRunIndices(const ResultSources& sources, const std::string& beh_folder,
                                    std::string_view subject_session_prefix,
                                    const std::string& session_label, DateTime start);

// The smallest run index at or above `first` that no file in `beh_folder` uses and that is not
// kept; 0 when there is none.
int32_t NextFreeRunIndexBeside(const std::string& beh_folder,
                               std::string_view subject_session_prefix, int32_t first,
                               const std::vector<int32_t>& kept);

}  // namespace dualtask::bids
