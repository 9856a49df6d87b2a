#pragma once

#include <cstdint>
#include <string>

namespace dualtask {

// What the parameter store and the instruction screen set for a session's runs.
struct RunSettings {
  std::string user_id;  // normalised: it names the participant's folder and result files
  std::string session_id;
  bool training = false;
  uint16_t dual_task_duration = 0;  // seconds
  uint16_t exercise_duration = 0;   // seconds; 0: no exercise run
  // The run going on (or about to start) is the exercise.
  bool exercise = false;
  uint16_t tracking_task_width = 0;  // pixels between the boundaries
  bool remember_movements = false;
  bool show_scores = false;
  bool show_maximized = false;
  bool show_windowless = false;
  // A scripted start's run number; 0: none, and no run tag.
  int32_t run_number = 0;
  std::string run_tag_prefix = "T";

  // A duration of 0 keeps the one there was: a real run cannot be empty.
  void SetDualTaskDuration(uint16_t seconds) {
    if (seconds != 0) dual_task_duration = seconds;
  }
  // The exercise runs first when it lasts at all.
  void SetExerciseDuration(uint16_t seconds) {
    exercise_duration = seconds;
    exercise = seconds > 0;
  }
  uint16_t CurrentRunDuration() const { return exercise ? exercise_duration : dual_task_duration; }
  // "T" and the run number in the result files' names; empty without a run number.
  std::string RunTag() const {
    return run_number > 0 ? run_tag_prefix + std::to_string(run_number) : std::string();
  }
  // "DL" in the result files' names when the scores were shown.
  std::string ScoreTag() const { return show_scores ? "DL" : ""; }
};

}  // namespace dualtask
