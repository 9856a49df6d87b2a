#pragma once

// Puts one run's block into a result file during a recovery, after looking at what the file
// already holds, so that a file never gets the same run twice and nothing another run wrote is
// cut away.

#include <cstdint>
#include <optional>
#include <string>

#include "recording/journal/journal_format.h"

namespace dualtask {
class Host;
}

namespace dualtask::journal {

struct BlockOutcome {
  enum class Kind {
    Wrote,         // the block was missing and is now on the disk
    Rewrote,       // a block the run's end left cut short was replaced by the whole one
    Found,         // the file holds the block already (the run's end wrote it)
    FoundChanged,  // the run's end completed it, but the file has changed since: left as it is
    // Another run's block is where this one was to begin (a run played after the kill): the
    // block was appended after everything the file holds.
    WroteAfterOthers,
    Conflict,  // other bytes follow where the block began: left alone
    Failed,    // the write failed (a box said why); the file is as it was
  } kind;
  OutputDone record;  // Wrote, Rewrote, WroteAfterOthers: what is now on the disk
  // WroteAfterOthers: a part of the block the run's end left cut short lies before the other
  // run's block, and stays there.
  bool part_left = false;
};

// `block` is the run's block as a new file holds it; an existing file gets it after one empty
// line. `begun` is where the run's end was to put it (none: at the file's end), `done` what the
// end recorded when it completed it. `cut_back_freely`: an earlier build's ledger says the bytes
// after `begun.start_size` are the end's own, whatever they are.
BlockOutcome RestoreBlock(const std::string& path, const std::string& block,
                          const std::optional<OutputBegun>& begun,
                          const std::optional<OutputDone>& done, bool cut_back_freely, Host* host);

// Whether the file at `path` still holds the block `done` records, at its place.
bool HoldsBlock(const std::string& path, const OutputDone& done);

// Replaces the file at `path` by `bytes` whole (a new file renamed over it, handed to the disk);
// on failure a box names the file and the reason, and the file is as it was.
bool ReplaceFile(const std::string& path, const std::string& bytes, Host* host);

// Appends `bytes` to the file at `path` (made when missing, its folders too) and hands them to
// the disk; on failure a box names the file and the reason, and what was appended is taken back.
bool AppendToFile(const std::string& path, const std::string& bytes, Host* host);

}  // namespace dualtask::journal
