/*
 * Works out which run indices a finishing run must leave alone for earlier runs still waiting.
 * KeptRunIndices goes through the waiting runs of the same session label and settles an index for
 * each, either the one its cut-off end recorded or the next free one. NextFreeRunIndexBeside does
 * that search against both the folder and the list built so far, so a run's index depends on the
 * runs handled before it.
 */
#include "export/bids/kept_run_indices.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "export/bids/labels.h"
#include "export/bids/run_export.h"
#include "recording/journal/waiting_runs.h"

namespace dualtask::bids {

int32_t NextFreeRunIndexBeside(const std::string& beh_folder,
                               std::string_view subject_session_prefix, int32_t first,
                               const std::vector<int32_t>& kept) {
  int32_t free = NextFreeRunIndex(beh_folder, subject_session_prefix, first);
  // The folder is asked again after each kept index: with 2 kept and 3 on disk, a search from 2
  // gives 4.
  while (free > 0 && std::find(kept.begin(), kept.end(), free) != kept.end()) {
    // Adding 1 to the largest index would overflow.
    if (free == std::numeric_limits<int32_t>::max()) return 0;
    free = NextFreeRunIndex(beh_folder, subject_session_prefix, free + 1);
  }
  return free;
}

std::vector<int32_t> KeptRunIndices(const ResultSources& sources, const std::string& beh_folder,
                                    std::string_view subject_session_prefix,
                                    const std::string& session_label, DateTime start) {
  std::vector<int32_t> kept;
  for (const journal::WaitingRun& waiting :
       journal::EarlierWaitingRuns(sources.program_folder, sources.user_id, start)) {
    const std::string& id = waiting.sources.session_id;
    // An empty id stays empty, as in ExportBidsRun, so runs without a session compare equal.
    if ((id.empty() ? std::string() : LabelOf(id)) != session_label) continue;
    // One whose end had begun taking its index keeps that one, unless its trial table is there
    // already (the run then holds it).
    uint32_t taken = 0;
    for (const journal::OutputPlace& place : waiting.places) {
      if (place.name == kBidsOutputName) taken = place.place;
    }
    if (taken > 0 && taken <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      const auto index = static_cast<int32_t>(taken);
      std::error_code missing;
      const std::string table = RunPrefix(subject_session_prefix, index) + "_beh.tsv";
      if (!std::filesystem::exists(beh_folder + table, missing)) kept.push_back(index);
      continue;
    }
    // The growing list is passed in, so two waiting runs numbered 1 get 1 and 2 in an empty
    // folder.
    const int32_t index = NextFreeRunIndexBeside(beh_folder, subject_session_prefix,
                                                 waiting.sources.run_number, kept);
    if (index > 0) kept.push_back(index);
  }
  return kept;
}

}  // namespace dualtask::bids
