#pragma once

// The runs of a participant whose journals wait for a recovery, as far as their first frames
// tell: their parameters and their start. An output that numbers a participant's runs by their
// starts (the dataset's run index) keeps their places free, so that a run recovered later still
// gets its place among the others without any other run's files being renamed.

#include <string>
#include <vector>

#include "recording/journal/journal_format.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// The run's start as its journal's name gives it ("07DL-20240101-090007.journal" gives
// "20240101-090007"); empty when the name holds none.
std::string StampOfJournal(const std::string& path);

struct WaitingRun {
  std::string journal;    // its path
  DateTime start = 0;     // the wall-clock time of its "S" event
  ResultSources sources;  // its parameters and its counters (no events)
  // The places its end recorded taking (the dataset's run index), when its end had begun.
  std::vector<OutputPlace> places;
};

// The runs of participant `user_id` below `program_folder` whose journals wait for a recovery
// and that started before `start`, in the order of their starts. A journal a program holds (the
// caller's own run, one being recovered) or that ends complete is none; one that cannot be read,
// or whose first event (the start) is lost, is left out. Each journal is read as a recovery
// reads it, in time linear in its size (a few milliseconds for the largest a run can make); only
// the participant's own journal folder is looked at.
std::vector<WaitingRun> EarlierWaitingRuns(const std::string& program_folder,
                                           const std::string& user_id, DateTime start);

}  // namespace dualtask::journal
