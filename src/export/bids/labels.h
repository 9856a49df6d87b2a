#pragma once

// Names inside the dataset: participant and session labels, the run index, the file names.

#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask::bids {

// The label an id gets in the dataset. Labels may hold only letters and digits: an id made of
// nothing else is its own label ("07" stays "07"); any other id keeps its letters and digits and
// gets "x" and eight hexadecimal digits of a hash of the whole id, so that "a-1" and "a_1" do not
// share a participant. The original id is kept beside the label.
std::string LabelOf(std::string_view id);

// "sub-07" and, for a non-empty session label, "sub-07_ses-2": the start of every file name of
// that participant and session.
std::string SubjectSessionPrefix(std::string_view subject_label, std::string_view session_label);

// The task label of every run.
inline constexpr std::string_view kTaskLabel = "dualtask";

// "sub-07[_ses-2]_task-dualtask_run-<index>": every file of one run starts with it.
std::string RunPrefix(std::string_view subject_session_prefix, int32_t run_index);
// "sub-07[_ses-2]_task-dualtask_acq-exercise_run-<index>": the exercise run before run <index>.
std::string ExerciseRunPrefix(std::string_view subject_session_prefix, int32_t run_index);

// The smallest run index at or above `first` that no file in `beh_folder` uses yet for this
// participant and session. Runs are never overwritten: a run that comes again under the same
// labels and run number goes to the next free index. 0 when every index from `first` up to the
// largest one is taken.
int32_t NextFreeRunIndex(const std::string& beh_folder, std::string_view subject_session_prefix,
                         int32_t first);

}  // namespace dualtask::bids
