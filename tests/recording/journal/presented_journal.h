#pragma once

// A journal kept as the run's end leaves it after recording its presented frames, read back as a
// recovery reads it: what the journal's presented-frame records must survive to the bit.

#include <string>

#include "experiment/session.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/run_journal.h"
#include "recording/presented_onsets.h"
#include "recording/result_files_fixture.h"

namespace dualtask::test {

inline journal::Contents KeptJournalOfPresented(const ResultSources& sources,
                                                const PresentedOnsets& onsets) {
  TempFolder folder;
  const std::string path = folder.path() + "run.journal";
  {
    journal::RunJournal journal(path, sources, {});
    journal::Contents refused;
    refused.problem = "the journal could not be finished in a test folder";
    if (!journal.Finish()) return refused;
    journal.RecordPresented(onsets);
    if (!journal.BeginOutputs({})) return refused;
    journal.Keep();
  }
  return journal::ReadJournal(path);
}

}  // namespace dualtask::test
