/*
 * Words the damage a journal reader found, from the counters and lost spans in Contents.
 * DamageText gives one sentence or more for each kind of damage, while RecoveryCountsLine
 * condenses the totals into a single line even for an intact journal. Both only read Contents and
 * write times through RunSeconds, so the same moment looks alike in either text.
 */
#include "recording/journal/damage_words.h"

#include <cstdio>

namespace dualtask::journal {

// Rounds to the nearest millisecond, so 4.5416 becomes "4.542". The L in the format requires
// Extended to be long double.
std::string RunSeconds(Extended value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3Lf", value);
  return text;
}

namespace {

std::string Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

// What the damage cost, in words; empty without damage.
std::string DamageText(const Contents& contents) {
  // Each kind of damage reported below needs its own test here, or a journal with that damage
  // alone would yield an empty text.
  if (contents.frames_skipped == 0 && contents.lost.empty() && contents.search_cut_at == 0 &&
      contents.frames_duplicated == 0 && contents.frames_reordered == 0 &&
      contents.headers_duplicated == 0 && !contents.header.rebuilt) {
    return {};
  }
  const uint32_t skipped = contents.frames_skipped;
  // Written for every damaged journal, so one with only duplicated frames begins with "0 damaged
  // frames were skipped".
  std::string text = "The journal was damaged: " + std::to_string(skipped) +
                     (skipped == 1 ? " damaged frame was" : " damaged frames were") +
                     " skipped to the next intact one.";
  if (contents.frames_duplicated > 0) {
    text += " " + std::to_string(contents.frames_duplicated) +
            " frame(s) of events found twice: the copies were dropped.";
  }
  if (contents.headers_duplicated > 0) {
    // The counter holds the copies beyond the first header, hence the added one: 2 copies read as
    // "found 3 times".
    text += " The header was found " + std::to_string(contents.headers_duplicated + 1) +
            " times: the copies were dropped.";
  }
  if (contents.header.rebuilt) {
    text += " The header was damaged or lost: " + Names(contents.header.from_name) +
            " were taken from the journal's name and folder";
    if (!contents.header.uncertain.empty()) {
      text += "; read from what was left of it, perhaps not as the run had them: " +
              Names(contents.header.uncertain);
    }
    if (!contents.header.unknown.empty()) {
      text += "; not known, the result files give a run's defaults for them: " +
              Names(contents.header.unknown);
    }
    text += ".";
  }
  if (contents.frames_reordered > 0) {
    text += " " + std::to_string(contents.frames_reordered) +
            " frame(s) of events found out of order: put back by their numbers.";
  }
  // Zero stands for a search that did not give up, so it is never printed as a position.
  if (contents.search_cut_at != 0) {
    text += " The search for intact frames gave up at byte " +
            std::to_string(contents.search_cut_at) +
            ": what follows was made by no run and is not read.";
  }
  for (const LostSpan& span : contents.lost) {
    if (span.to_known) {
      text += " " + std::to_string(span.events) + (span.events == 1 ? " event" : " events") +
              " between " + RunSeconds(span.from_time) + " s and " + RunSeconds(span.to_time) +
              " s lost.";
    } else {
      // The span has no known end, so no number of events is given here.
      text += " The events after " + RunSeconds(span.from_time) + " s lost.";
    }
  }
  return text;
}

std::string RecoveryCountsLine(const Contents& contents) {
  uint64_t lost = 0;
  bool after_last = false;
  Extended after = 0;
  for (const LostSpan& span : contents.lost) {
    lost += span.events;
    if (!span.to_known) {
      after_last = true;
      // With several open spans the last one in the list sets the time.
      after = span.from_time;
    }
  }
  const auto counted = [](uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string line =
      "Counted: " + counted(contents.events.size(), "event recovered", "events recovered") + "; " +
      counted(contents.frames_skipped, "damaged frame skipped", "damaged frames skipped");
  // Header copies are counted as frames here: 2 duplicated frames and 1 duplicated header give "3
  // frames found twice dropped".
  const uint64_t copies = uint64_t{contents.frames_duplicated} + contents.headers_duplicated;
  if (copies > 0) {
    line += ", " + counted(copies, "frame found twice dropped", "frames found twice dropped");
  }
  line += "; ";
  // The ending has three forms. Nothing lost gives "0 events lost"; only an open span gives "any
  // events after 4.542 s lost"; 75 counted events and an open span give "75 events lost, and any
  // after 4.542 s".
  if (lost > 0 || !after_last) line += counted(lost, "event lost", "events lost");
  if (after_last) {
    line += std::string(lost > 0 ? ", and any after " : "any events after ") + RunSeconds(after) +
            " s" + (lost > 0 ? "" : " lost");
  }
  return line + ".";
}

}  // namespace dualtask::journal
