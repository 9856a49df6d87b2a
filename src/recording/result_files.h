#pragma once

// The result files written at the end of the real run. The recording module's owner implements
// them and may add declarations, but keeps these signatures.

#include <array>
#include <cstdint>
#include <string>

#include "app/host.h"
#include "recording/event_list.h"
#include "timing/extended.h"

namespace dualtask {

class TForm1;

// Everything the files are made of, read once after the timer has stopped.
struct ResultSources {
  const EventList* events = nullptr;
  std::string program_folder;  // ends in "/"
  std::string user_id;
  std::string run_tag;    // RunTag(): "T3" or empty
  bool training = false;  // adds "Trn"
  std::string score_tag;  // ScoreTag(): "DL" or empty
  int32_t run_number = 0;
  int32_t maximum_deviation = 0;
  uint16_t tracking_task_width = 0;
  uint32_t refresh_rate = 0;
  ScreenSize screen{};
  uint16_t run_duration = 0;
  uint16_t score_lower_bound = 0;
  uint16_t score_upper_bound = 0;
  uint16_t nominal_score = 0;
  uint16_t points_per_answer = 0;
  uint16_t tracking_error_penalty = 0;
  double lambda = 0;
  double gain = 0;
  std::array<int32_t, 4> memory_set{};
  int32_t final_score = 0;  // ComputeScore()
  int32_t trials_done = 0;
  int32_t memory_errors = 0;
  int32_t hit_count = 0;
  int32_t false_alarm_count = 0;
  int32_t correct_rejection_count = 0;
  int32_t incorrect_count = 0;
  int32_t missing_count = 0;
  int32_t unclassified_count = 0;
  uint32_t tracking_errors = 0;
  Extended inter_error_sum = 0;
  Extended inter_error_square_sum = 0;
  DateTime now = 0;  // the time of writing
  Host* host = nullptr;  // the "I/O Error" boxes
};

// Collects the sources from the experiment window and its session state.
ResultSources CollectResultSources(const TForm1& form);

void WriteResultFiles(const ResultSources& sources);

// parent's subfolder `name` with a closing "/", made when missing; empty when impossible.
std::string EnsureSubfolder(const std::string& parent, const std::string& name);
bool FolderExists(const std::string& path);

}  // namespace dualtask
