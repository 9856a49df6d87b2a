#pragma once

// Every run a program folder holds, for a study's tables: each block of each participant's event
// file, which holds the run whole (parameters, results and every event), linked to its run in the
// folder's dataset where the dataset names it (scans.tsv's legacy columns), which adds the session
// and the probes' presented onsets.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/legacy_result_reader.h"

namespace dualtask::analysis {

// A run of the dataset, as its scans table names it.
struct DatasetRun {
  std::string session;  // the session label; empty without a session level
  int32_t run = 0;      // the BIDS run index
  std::string acq_time;
  bool simulated = false;
  // The trial table's refreshes_late by trial number, when its probes were presented.
  std::map<int32_t, int64_t> refreshes_late;
};

struct StudyRun {
  std::string participant;  // the user id, as the folder names it
  std::string stem;         // the result files' names: <stem>Events<tag>.txt ...
  std::string tag;
  int32_t block = 0;  // from 1, in the file's order
  std::string event_file;
  report::LegacyRun legacy;
  bool simulated = false;  // the files' own mark, or the dataset's
  std::optional<DatasetRun> dataset;
  // The memory search file's figures for each of the block's rows, which the event file does not
  // hold or holds only less exactly: nominal score, score and tracking errors so far, and the RT
  // in milliseconds (computed from the run's times before they were written to nine decimals).
  struct Scores {
    std::optional<int64_t> rt_ms;  // none where the file writes "?"
    int32_t nominal = 0;
    int32_t score = 0;
    int32_t tracking_errors = 0;
  };
  std::vector<Scores> scores;
};

// The runs below `program_folder` in the order of participants' folders, file names and blocks.
std::vector<StudyRun> ReadStudyRuns(const std::string& program_folder);

}  // namespace dualtask::analysis
