/*
 * Turns participant and session ids into labels, builds file name prefixes from them, and looks
 * for a run index that a folder has free. The text SubjectSessionPrefix returns is what RunPrefix,
 * ExerciseRunPrefix and NextFreeRunIndex take. NextFreeRunIndex reads the folder but reserves
 * nothing, so another program may take the index it returns; the caller has to claim it by
 * creating a file.
 */
#include "export/bids/labels.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <vector>

namespace dualtask::bids {
namespace {

bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 32-bit FNV-1a. The result ends up in folder and file names, so a different hash would give an
// existing participant a new label.
uint32_t Fnv1a(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The run index of a file name that starts with "<prefix>_task-dualtask_run-", or -1.
int32_t RunIndexIn(std::string_view name, std::string_view run_start) {
  if (name.substr(0, run_start.size()) != run_start) return -1;
  int64_t index = 0;
  std::size_t i = run_start.size();
  const std::size_t first_digit = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    index = index * 10 + (name[i] - '0');
    // Tested after each digit, so index is at most 2147483647 before the next multiplication and
    // cannot overflow 64 bits.
    if (index > std::numeric_limits<int32_t>::max()) return -1;
    ++i;
  }
  if (i == first_digit || i == name.size() || name[i] != '_') return -1;
  return static_cast<int32_t>(index);
}

}  // namespace

std::string LabelOf(std::string_view id) {
  std::string label;
  // An empty id is not plain: it gets the hash alone, so a label is never empty.
  bool plain = !id.empty();
  for (const char c : id) {
    if (IsLetterOrDigit(c)) {
      label.push_back(c);
    } else {
      plain = false;
    }
  }
  if (plain) return label;
  char hash[16];
  std::snprintf(hash, sizeof hash, "x%08X", Fnv1a(id));
  return label + hash;
}

std::string SubjectSessionPrefix(std::string_view subject_label, std::string_view session_label) {
  std::string prefix = "sub-" + std::string(subject_label);
  if (!session_label.empty()) prefix += "_ses-" + std::string(session_label);
  return prefix;
}

std::string RunPrefix(std::string_view subject_session_prefix, int32_t run_index) {
  return std::string(subject_session_prefix) + "_task-" + std::string(kTaskLabel) + "_run-" +
         std::to_string(run_index);
}

std::string ExerciseRunPrefix(std::string_view subject_session_prefix, int32_t run_index) {
  return std::string(subject_session_prefix) + "_task-" + std::string(kTaskLabel) +
         "_acq-exercise_run-" + std::to_string(run_index);
}

int32_t NextFreeRunIndex(const std::string& beh_folder, std::string_view subject_session_prefix,
                         int32_t first) {
  if (first < 1) first = 1;
  const std::string run_start =
      std::string(subject_session_prefix) + "_task-" + std::string(kTaskLabel) + "_run-";
  // Indices in use at or above `first`, as a bitmap over the range a folder can plausibly hold.
  std::vector<bool> used;
  std::error_code error;
  for (std::filesystem::directory_iterator it(beh_folder, error), end; !error && it != end;
       it.increment(error)) {
    // Exercise files have "_acq-exercise" before "_run-", so they give -1 and occupy no index.
    const int32_t index = RunIndexIn(it->path().filename().string(), run_start);
    if (index < first) continue;
    const std::size_t slot = static_cast<std::size_t>(index - first);
    if (slot >= 1'000'000) continue;
    if (slot >= used.size()) used.resize(slot + 1, false);
    used[slot] = true;
  }
  // With first = 2 and indices 2, 3 and 5 in use, the bitmap is 1 1 0 1, the first gap is slot 2
  // and the result is 4.
  std::size_t slot = 0;
  while (slot < used.size() && used[slot]) ++slot;
  const int64_t index = int64_t{first} + static_cast<int64_t>(slot);
  return index > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(index);
}

}  // namespace dualtask::bids
