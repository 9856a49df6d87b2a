#pragma once

// A study's tidy tables from its runs: one row per trial, per tracking second and per run, plain
// tab-separated text with a header line and "NA" for a missing value, which R's read.delim and
// pandas' read_csv(sep="\t") read in one call; and a codebook that says what every column holds.

#include <string>
#include <vector>

#include "analysis/study_runs.h"

namespace dualtask::analysis {

struct StudyTables {
  std::string trials;
  std::string seconds;
  std::string runs;
  std::string codebook;  // JSON: table, column, its description and unit
};

StudyTables BuildStudyTables(const std::vector<StudyRun>& runs);

// Writes trials.tsv, seconds.tsv, runs.tsv and codebook.json into `folder` (made when missing).
// False, with the reason, when one cannot be written.
bool WriteStudyTables(const StudyTables& tables, const std::string& folder, std::string* error);

}  // namespace dualtask::analysis
