/*
 * Supplies the input for tests of the result files and the means to take the output apart. A test
 * fills an event list through the builder, hands it with a temporary folder to SampleSources, lets
 * the code under test write, and then reads the files named by SampleFilePaths. ReadFile, Lines
 * and Fields narrow the output from whole text to line to single field. Paths are joined by plain
 * concatenation, so a folder must end with a slash.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recording/answer_classes.h"
#include "recording/event_list.h"
#include "recording/result_files.h"
#include "support/fake_host.h"

namespace dualtask::test {

// Builds an event list the way the recorder fills it: events numbered from 1.
class EventListBuilder {
 public:
  EventListBuilder() : list_(std::make_unique<EventList>()) {}

  // The list stays owned by the builder, so the reference must not outlive it. It is not const, so
  // code under test can change the records in place.
  EventList& list() { return *list_; }

  // Like the other event methods it returns the builder, so calls chain. Records keep the order of
  // the calls; times are neither checked nor sorted.
  EventListBuilder& Start(Extended t, DateTime clock) {
    Add('S', t).wall.wall_clock = clock;
    return *this;
  }
  EventListBuilder& Finish(Extended t, DateTime clock) {
    Add('F', t).wall.wall_clock = clock;
    return *this;
  }
  // Digit 0 stands for the probe being hidden, so a probe shown from 2.8 to 4.3 s takes two calls.
  EventListBuilder& Probe(Extended t, int32_t digit) {
    Add('2', t).probe.digit = digit;
    return *this;
  }
  EventListBuilder& Key(Extended t, char character, bool valid) {
    EventRecord& e = Add('K', t);
    e.key.character = character;
    e.key.valid = valid;
    return *this;
  }
  EventListBuilder& Move(Extended t, int32_t cursor, int32_t input) {
    EventRecord& e = Add('M', t);
    e.movement.cursor_offset = cursor;
    e.movement.input_offset = input;
    return *this;
  }
  EventListBuilder& Result(Extended t, DateTime clock, int32_t trial, int32_t answer_class,
                           int32_t nominal, int32_t score, int32_t right, int32_t wrong,
                           int32_t tracking_errors) {
    EventRecord& e = Add('R', t);
    // Filled by position: the order must match the fields of the record, and a swap of two int32_t
    // values would still compile.
    e.result = {clock, trial, answer_class, nominal, score, right, wrong, tracking_errors};
    return *this;
  }
  EventListBuilder& Tracking(char kind, Extended t, DateTime clock, uint32_t second,
                             int32_t tracking_errors, int32_t memory_errors, int32_t trials,
                             uint16_t samples, Extended sum, Extended abs_sum,
                             Extended square_sum) {
    EventRecord& e = Add(kind, t);
    // Here second comes before clock, the reverse of the parameters, because the braces follow the
    // order of the record's fields.
    e.tracking = {second,  clock, tracking_errors, memory_errors, trials,
                  samples, sum,   abs_sum,         square_sum};
    return *this;
  }

 private:
  EventRecord& Add(char kind, Extended t) {
    // The count is raised first, so the first event lands in records[1] and count is also the
    // index of the last event. After Start and one Probe, count is 2 and the probe is records[2].
    EventRecord& e = list_->records[++list_->count];
    e.time = t;
    e.kind = kind;
    return e;
  }

  std::unique_ptr<EventList> list_;
};

// A fresh folder below the test's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "results-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters, so it needs the string's own writable
    // buffer.
    path_ = ::mkdtemp(pattern.data());
    // Lets callers append a file name directly to path().
    path_ += "/";
  }
  ~TempFolder() {
    // With an error code a failed removal is not thrown out of the destructor; it is ignored.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string, not a
  // failure.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a CR LF text, without their ends; fails the test on a bare LF or CR.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // The rest after the last CR LF is reported and dropped: "a\r\nb" gives only "a". Empty text
    // gives no lines and no failure.
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end with CR LF";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Empty fields are kept, so column numbers hold: "a\t\tb" gives three fields, and an empty line
// gives one empty field.
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // At the last field tab is npos, and substr cuts the too large length to what is left.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// 2024-02-29 at 9:05:03.042 and times after it.
inline DateTime Clock(int hours, int minutes, double seconds) {
  // Whole days plus the fraction of the day: Clock(9, 0, 0) is 45351 + 32400 / 86400 = 45351.375.
  return 45351.0 + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

// Sources of a plausible short run of user 07, run 3, with scores shown.
inline ResultSources SampleSources(const std::string& program_folder, const EventList* events,
                                   Host* host) {
  ResultSources s;
  // The events and the host are borrowed as pointers, so both must live until the files are
  // written.
  s.events = events;
  s.program_folder = program_folder;
  s.user_id = "07";
  s.run_tag = "T3";
  s.training = false;
  s.score_tag = "DL";
  s.run_number = 3;
  s.maximum_deviation = 290;
  s.tracking_task_width = 580;
  s.refresh_rate = 60;
  s.screen = {1280, 1024};
  s.run_duration = 120;
  s.score_lower_bound = 0;
  s.score_upper_bound = 40;
  s.nominal_score = 20;
  s.points_per_answer = 1;
  s.tracking_error_penalty = 2;
  s.lambda = 2.5;
  s.gain = 0.0000015;
  // Probe 4 is in this set and probe 9 is not, which fits the hit and the correct rejection of the
  // golden run.
  s.memory_set = {4, 1, 8, 5};
  s.final_score = -1;
  // The class counts below add up to this: 1 hit, 1 correct rejection and 1 missing make 3. Change
  // them together.
  s.trials_done = 3;
  s.memory_errors = 1;
  s.hit_count = 1;
  s.false_alarm_count = 0;
  s.correct_rejection_count = 1;
  s.incorrect_count = 0;
  s.missing_count = 1;
  s.unclassified_count = 0;
  s.tracking_errors = 2;
  s.inter_error_sum = 10;
  s.inter_error_square_sum = 52;
  s.now = Clock(9, 12, 30.5);
  s.host = host;
  return s;
}

// The four files of SampleSources below `program_folder`.
inline std::vector<std::string> SampleFilePaths(const std::string& program_folder) {
  // The names repeat the user id, run tag and score tag of SampleSources ("07", "T3", "DL"), so a
  // change there must be made here too.
  return {program_folder + "07/Events/07T3EventsDL.txt", program_folder + "07/07T3TrackDL.txt",
          program_folder + "07/07T3MemDL.txt", program_folder + "07/Logs/07T3MemCheckDL.txt"};
}

}  // namespace dualtask::test
