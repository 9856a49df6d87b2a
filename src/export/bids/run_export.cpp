/*
 * Writes one run's results into the dataset as a set of files that share a run index.
 * ExportBidsRun prepares the folders and the dataset's common files, settles the index by creating
 * the trial table, and then adds the scans row, the sidecar, the recordings and the event files.
 * The other functions build text or JSON in memory, and each table has to agree with its sidecar
 * in columns and order. Where the probe onsets come from is decided once and handed to the trial
 * table, the sidecar and the event file, so they tell the same times. Until the trial table is in
 * place a failure ends the export; after that, failures are gathered and the remaining files are
 * still tried.
 */
#include "export/bids/run_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/build_version.h"
#include "export/bids/dataset_files.h"
#include "export/bids/json_text.h"
#include "export/bids/kept_run_indices.h"
#include "export/bids/labels.h"
#include "export/bids/marker_events.h"
#include "export/bids/run_events.h"
#include "export/bids/run_tables.h"
#include "export/bids/scans_file.h"
#include "export/bids/sidecar_column.h"
#include "export/bids/text_cells.h"
#include "recording/frames_table.h"
#include "timing/phase_lengths.h"

namespace dualtask::bids {
namespace {

// `presented`: the onsets are presented frames' completions, and a column says how late each was.
std::string TrialTable(const std::vector<TrialRow>& rows, bool presented) {
  // The cells below follow this order, and AddTrialColumns describes the same names; a new column
  // has to go into all three places.
  std::string text =
      "trial\tonset\tduration\tprobe\tin_memory_set\tresponse\tresponse_time\tresponse_class\tkey\t"
      "nominal_score\tscore\ttracking_errors";
  // The optional column comes last, so the other columns keep their positions with or without it.
  text += presented ? "\trefreshes_late\n" : "\n";
  for (const TrialRow& r : rows) {
    text += std::to_string(r.trial);
    text += '\t' + FixedText(r.onset, kTimeDecimals);
    text += '\t' + (r.duration ? FixedText(*r.duration, kTimeDecimals) : std::string(kMissing));
    text += '\t' + std::to_string(r.probe);
    text += r.in_memory_set ? "\t1" : "\t0";
    // The first test asks whether there was an answer at all and the second which one it was, so a
    // trial without an answer does not read as "no".
    text += '\t' +
            (r.response_yes ? std::string(*r.response_yes ? "yes" : "no") : std::string(kMissing));
    text += '\t' +
            (r.response_time ? FixedText(*r.response_time, kTimeDecimals) : std::string(kMissing));
    text += '\t' + std::string(AnswerClassLabel(r.answer_class));
    text += '\t' + (r.key ? KeyText(*r.key) : std::string(kMissing));
    text += '\t' + std::to_string(r.nominal_score);
    text += '\t' + std::to_string(r.score);
    text += '\t' + std::to_string(r.tracking_errors);
    if (presented) {
      text += '\t' + (r.refreshes_late ? std::to_string(*r.refreshes_late) : std::string(kMissing));
    }
    text += '\n';
  }
  return text;
}

// Where the run's probe onsets come from, when its frames were presented (or meant to be): the
// presented onsets that fit the run, or why its onsets are the refresh events'. Neither for a run
// whose frames were painted, whose sidecar says nothing of it.
struct ProbeOnsetSource {
  // Points into the ResultSources it was made from, so it must not outlive them. It is set only
  // while refresh_because is empty.
  const PresentedOnsets* presented = nullptr;
  // Put in the middle of a sentence by AddProbeOnsetSource, which adds the full stop itself.
  std::string refresh_because;
  bool through_compositor = false;
  std::string compositor;
};

// Presented onsets are taken only when PresentedOnsetsMismatch has nothing against them; otherwise
// its text becomes the reason. Without presented onsets, a reason the run gave itself goes before
// the one inferred from its back end and its lack of refresh counts.
ProbeOnsetSource ProbeOnsetSourceOf(const ResultSources& s, const EventList& events) {
  ProbeOnsetSource source;
  source.through_compositor = s.through_compositor;
  source.compositor = s.compositor;
  if (s.presented.presented) {
    source.refresh_because = PresentedOnsetsMismatch(events, s.presented);
    if (source.refresh_because.empty()) source.presented = &s.presented;
  } else if (!s.presented.refresh_onsets_because.empty()) {
    source.refresh_because = s.presented.refresh_onsets_because;
  } else if (s.display_back_end == "present" && !s.refreshes) {
    // Only the timer's own account is missing from a run read back from its journal; the
    // presented onsets are journaled by the run's end, which this run did not reach.
    source.refresh_because =
        "the run was recovered from its journal, cut off before the run's end recorded the "
        "presented onsets";
  }
  return source;
}

// The compositor case is tested first, because the plain presented case would match it as well and
// drop the note about the later screen time. When there is neither an onset source nor a reason,
// the sidecar gets no members from here.
void AddProbeOnsetSource(const ProbeOnsetSource& source, JsonValue& d) {
  if (source.presented != nullptr && source.through_compositor) {
    d.Add("ProbeOnsets", "presented frame completions at the compositor");
    d.Add("ProbeOnsetsNote",
          "The participant's frames went through a compositor (" + source.compositor +
              "): each completion is when the frame reached the compositor's copy, not the "
              "screen, which shows it later by the compositor's own delay.");
    // Nanoseconds become seconds: 2500000000 is written as 2.5.
    d.Add("RunStartMonotonicClock",
          static_cast<double>(source.presented->run_start_monotonic_ns) / 1e9);
  } else if (source.presented != nullptr) {
    d.Add("ProbeOnsets", "presented frame completions");
    d.Add("RunStartMonotonicClock",
          static_cast<double>(source.presented->run_start_monotonic_ns) / 1e9);
  } else if (!source.refresh_because.empty()) {
    d.Add("ProbeOnsets", "refresh events");
    d.Add("ProbeOnsetsNote",
          "The participant's frames were presented, but the probe onsets are "
          "the refresh events the run counted them at: " +
              source.refresh_because + ".");
  }
}

// Every column's description, as members of the trial table's sidecar. `presented`: the onsets
// are presented frames' completions.
void AddTrialColumns(JsonValue& d, bool presented) {
  d.Add("trial", Column("Trial number", "The trial's number in the run, counting from 1."));
  if (presented) {
    d.Add("onset",
          Column("Probe onset",
                 "Time the probe digit appeared on the screen, from the start of the run (the "
                 "moment the run's timer was started): the completion of the first presented "
                 "frame that showed it, as the X server stamped it (the refresh's time stamp on "
                 "CLOCK_MONOTONIC), carried into the run's clock. RunStartMonotonicClock is the "
                 "run's start on CLOCK_MONOTONIC.",
                 "s"));
  } else {
    d.Add("onset", Column("Probe onset",
                          "Time the probe digit appeared, from the start of the run (the moment "
                          "the run's timer was started).",
                          "s"));
  }
  d.Add("duration", Column("Probe duration",
                           "How long the probe digit was shown: from the refresh that showed it "
                           "to the one that hid it; n/a when the run ended first.",
                           "s"));
  d.Add("probe", Column("Probe digit", "The digit shown, 1 to 9."));
  // Add returns a reference to the value stored in the sidecar, so the levels added through it
  // land there; a copy would lose them.
  JsonValue& member = d.Add("in_memory_set", Column("Probe in memory set",
                                                    "Whether the probe is one of the four "
                                                    "memorised digits."));
  JsonValue levels = JsonValue::MakeObject();
  levels.Add("1", "the probe is in the memory set");
  levels.Add("0", "the probe is not in the memory set");
  member.Add("Levels", levels);
  JsonValue& response =
      d.Add("response", Column("Response", "The answer that counted for the trial."));
  // Starts from an empty object again, so the levels of the column before do not carry over into
  // this one.
  levels = JsonValue::MakeObject();
  levels.Add("yes", "the participant answered that the probe is in the memory set");
  levels.Add("no", "the participant answered that the probe is not in the memory set");
  response.Add("Levels", levels);
  d.Add("response_time",
        Column("Response time",
               presented ? "From the probe's presented onset to the answer being registered; n/a "
                           "when no answer counted."
                         : "From the probe's onset to the answer being registered; n/a when no "
                           "answer counted.",
               "s"));
  JsonValue& answer_class =
      d.Add("response_class", Column("Response class", "The trial's classification."));
  levels = JsonValue::MakeObject();
  levels.Add("HIT", "yes, and the probe is in the memory set");
  levels.Add("CR", "correct rejection: no, and the probe is not in the memory set");
  levels.Add("FA", "false alarm: yes, but the probe is not in the memory set");
  levels.Add("MISS1", "no, but the probe is in the memory set");
  levels.Add("MISS2", "no answer before the answer window closed");
  answer_class.Add("Levels", levels);
  d.Add("key", Column("Response key",
                      "The response code that answered: '>' (yes button or down arrow), '<' (no "
                      "button or left arrow), or a typed character ('.' is yes, any other is "
                      "no). Characters that are not printable are written as code-<byte value>."));
  d.Add("nominal_score",
        Column("Nominal score so far", "The nominal score when the trial was registered."));
  d.Add("score", Column("Score", "The participant's score after the trial."));
  d.Add("tracking_errors", Column("Tracking errors so far",
                                  "Boundary errors of the tracking task from the run's start up "
                                  "to the trial's registration."));
  // The same condition adds the column in TrialTable, so it is described exactly when it is there.
  if (presented) {
    d.Add("refreshes_late",
          Column("Refreshes late",
                 "Refreshes between the one the probe's frame was meant for (the next after the "
                 "refresh event that showed the probe) and the one it completed at; 0: on "
                 "time."));
  }
}

// The text has no header row: the names stand in the Columns member of SecondSidecar, which has to
// list them in the order written here.
std::string SecondTable(const std::vector<SecondRow>& rows) {
  std::string text;
  for (const SecondRow& r : rows) {
    text += FixedText(r.time, kTimeDecimals);
    text += '\t' + std::to_string(r.second);
    // The two error measures are optional, and a second without a value gets the missing mark
    // instead of a 0 that would read as perfect tracking.
    text += '\t' + (r.aae ? FixedText(*r.aae, 4) : std::string(kMissing));
    text += '\t' + (r.rms ? FixedText(*r.rms, 4) : std::string(kMissing));
    text += '\t' + std::to_string(r.errors);
    text += '\t' + std::to_string(r.samples);
    text += '\n';
  }
  return text;
}

JsonValue SecondSidecar(const std::vector<SecondRow>& rows) {
  JsonValue d = JsonValue::MakeObject();
  // One row stands for one second of tracking, hence a frequency of 1.
  d.Add("SamplingFrequency", 1);
  // Taking the front of an empty list is undefined, so a run without a completed second starts at
  // 0.
  d.Add("StartTime", rows.empty() ? 0.0 : rows.front().time);
  d.Add("Columns", JsonValue::Array{"time", "second", "aae", "rms", "tracking_errors", "samples"});
  d.Add("time", Column("Time", "End of the second, from the start of the run.", "s"));
  d.Add("second", Column("Second", "Seconds of tracking completed."));
  d.Add("aae", Column("Average absolute error",
                      "Mean absolute distance of the cursor from the centre over the second, "
                      "boundary errors included; n/a for a second without tracking steps.",
                      "pixel"));
  d.Add("rms", Column("Root mean square error",
                      "Root mean square distance of the cursor from the centre over the second.",
                      "pixel"));
  d.Add("tracking_errors",
        Column("Boundary errors", "Times the cursor reached the boundary during the second."));
  d.Add("samples", Column("Samples", "Tracking steps during the second."));
  return d;
}

// The trace is most of a long run's export (tens of thousands of rows): its numbers go straight
// into the text, without a string per cell.
std::string TraceTable(const std::vector<TraceRow>& rows) {
  // Room for the longest row: 32 characters for the time, 12 for each offset and three separators
  // make 59, below the 64 set aside. Wider cells or another column need this number raised, since
  // the separators are written without a bounds check.
  std::string text(rows.size() * 64, '\0');
  char* out = text.data();
  for (const TraceRow& r : rows) {
    // The limit is half of the sixth decimal: -3e-7 would round to zero and keep its minus sign,
    // while -6e-7 still prints as -0.000001.
    const double time = std::fabs(r.time) < 5e-7 ? 0.0 : r.time;  // no "-0.000000"
    const auto written =
        std::to_chars(out, out + 32, time, std::chars_format::fixed, kTimeDecimals);
    // A time that does not fit in 32 characters leaves the write position where it was, and the
    // missing mark takes its place.
    if (written.ec == std::errc()) {
      out = written.ptr;
    } else {
      out = std::copy(kMissing.begin(), kMissing.end(), out);
    }
    *out++ = '\t';
    // Twelve characters hold any 32-bit integer, the longest being -2147483648 with 11.
    out = std::to_chars(out, out + 12, r.cursor_offset).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + 12, r.input_offset).ptr;
    *out++ = '\n';
  }
  // Cuts off the unused rest of the buffer, which would otherwise end the table with zero bytes.
  // With no rows this leaves an empty text.
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

// The rows hold times but no rate, so the caller passes the rate in. As in SecondSidecar, Columns
// stands in for the header the table lacks.
JsonValue TraceSidecar(const std::vector<TraceRow>& rows, double steps_per_second) {
  JsonValue d = JsonValue::MakeObject();
  d.Add("SamplingFrequency", steps_per_second);
  d.Add("StartTime", rows.empty() ? 0.0 : rows.front().time);
  d.Add("Columns", JsonValue::Array{"time", "cursor_offset", "input_offset"});
  d.Add("time", Column("Time", "Time of the tracking step, from the start of the run.", "s"));
  d.Add("cursor_offset", Column("Cursor offset",
                                "The cursor's position relative to the centre, rounded to whole "
                                "pixels.",
                                "pixel"));
  d.Add(
      "input_offset",
      Column("Input offset", "The participant's input (pointer or joystick) in pixels.", "pixel"));
  return d;
}

JsonValue RunSidecar(const ResultSources& s, const BidsRunInfo& info,
                     std::string_view subject_label, std::string_view session_label,
                     const ProbeOnsetSource& onsets) {
  JsonValue d = JsonValue::MakeObject();
  d.Add("TaskName", kTaskLabel);
  d.Add("TaskDescription",
        "Dual task: compensatory tracking (keep an unstable cursor on the centre line) while "
        "answering, for every probe digit shown, whether it is one of four memorised digits.");
  d.Add("Instructions", info.instructions);
  d.Add("UserId", s.user_id);
  d.Add("SessionId", info.session_id);
  d.Add("ParticipantLabel", subject_label);
  d.Add("SessionLabel", session_label);
  d.Add("RunNumber", static_cast<int64_t>(s.run_number));
  d.Add("Training", s.training);
  // Whether scores were shown is read from the score tag: an empty tag means they were not.
  d.Add("ScoresShown", !s.score_tag.empty());
  d.Add("Simulated", info.simulated);
  d.Add("Lambda", s.lambda);
  d.Add("Gain", s.gain);
  d.Add("RefreshRate", s.refresh_rate);
  // Half the refresh rate, rounded down: 60 gives 30 and 75 gives 37. ExportBidsRun uses the same
  // halving for the cursor recording's sampling frequency, so the two have to change together.
  d.Add("TrackingStepsPerSecond", static_cast<int64_t>(s.refresh_rate >> 1));
  d.Add("TrackingTaskWidth", static_cast<int64_t>(s.tracking_task_width));
  d.Add("MaximumDeviation", static_cast<int64_t>(s.maximum_deviation));
  d.Add("ScreenSize", JsonValue::Array{static_cast<int64_t>(s.screen.width),
                                       static_cast<int64_t>(s.screen.height)});
  d.Add("RunDuration", static_cast<int64_t>(s.run_duration));
  // Phases are whole refreshes, so at rates that are not multiples of 10 they are a little short
  // of their nominal 1.5, 0.4, 0.3 and 0.1 s.
  const timing::PhaseLengths phases = timing::PhaseLengthsFor(s.refresh_rate);
  JsonValue durations = JsonValue::MakeObject();
  // Turns a count of refreshes into seconds, so 90 refreshes at 60 Hz give 1.5. A rate of 0 gives
  // null, since the division would yield an infinity or a NaN, which JSON has no number for.
  const auto seconds = [&](int32_t refreshes) {
    return s.refresh_rate == 0 ? JsonValue(nullptr)
                               : JsonValue(static_cast<double>(refreshes) / s.refresh_rate);
  };
  durations.Add("probe", seconds(phases.probe));
  durations.Add("answer_window", seconds(phases.answer));
  durations.Add("feedback", seconds(phases.feedback));
  durations.Add("pause", seconds(phases.pause));
  // The difference of the two counts is written, not earliest_answer itself: were they 90 and 72
  // at 60 Hz, the value would be 18 / 60 = 0.3 s.
  durations.Add("earliest_answer", seconds(phases.probe - phases.earliest_answer));
  d.Add("TrialPhaseDurations", durations);
  JsonValue::Array digits;
  for (const int32_t digit : s.memory_set) digits.emplace_back(static_cast<int64_t>(digit));
  d.Add("MemorySet", digits);
  d.Add("Score", static_cast<int64_t>(s.final_score));
  d.Add("NominalScore", static_cast<int64_t>(s.nominal_score));
  d.Add("ScoreExtremes", JsonValue::Array{static_cast<int64_t>(s.score_lower_bound),
                                          static_cast<int64_t>(s.score_upper_bound)});
  d.Add("PointsPerAnswer", static_cast<int64_t>(s.points_per_answer));
  d.Add("TrackingErrorPenalty", static_cast<int64_t>(s.tracking_error_penalty));
  d.Add("TrialsDone", static_cast<int64_t>(s.trials_done));
  d.Add("MemoryErrors", static_cast<int64_t>(s.memory_errors));
  d.Add("TrackingErrors", static_cast<int64_t>(s.tracking_errors));
  // The back end's name and the lock come from the run info, which DescribeDisplay fills from the
  // display's description.
  d.Add("DisplayBackEnd", info.display_back_end);
  // Null stands for a lock that is not known, which a plain false would hide.
  d.Add("LockedToMonitor",
        info.locked_to_monitor ? JsonValue(*info.locked_to_monitor) : JsonValue(nullptr));
  if (s.refreshes) {
    JsonValue refreshes = JsonValue::MakeObject();
    refreshes.Add("OnTime", static_cast<int64_t>(s.refreshes->on_time));
    refreshes.Add("CaughtUp", static_cast<int64_t>(s.refreshes->caught_up));
    refreshes.Add("Lost", static_cast<int64_t>(s.refreshes->lost));
    refreshes.Add("LargestLateness", s.refreshes->largest_lateness_s);
    d.Add("Refreshes", refreshes);
  } else {
    // The member is there even without counts, so a reader can tell "not recorded" from a run that
    // lost no refreshes.
    d.Add("Refreshes", JsonValue(nullptr));
  }
  if (!s.compositor.empty()) d.Add("Compositor", s.compositor);
  // Unlike Refreshes, this block is left out altogether when the run has no such counts.
  if (s.server_vblanks) {
    const timing::ServerVblankCounts& v = *s.server_vblanks;
    JsonValue server = JsonValue::MakeObject();
    server.Add("Reports", static_cast<int64_t>(v.reports));
    server.Add("CounterJumps", static_cast<int64_t>(v.jumps));
    server.Add("Unreported", static_cast<int64_t>(v.unreported));
    server.Add("JumpDuration", static_cast<double>(v.jump_ns) / 1e9);
    server.Add("Description",
               "The display server's own vblank reports during the run: where its frame counter "
               "rose by more than one between two reports (refreshes it skipped or did not "
               "report), how many refreshes those jumps passed over, and the time between the "
               "reports on either side of them (s).");
    d.Add("ServerVblanks", server);
  }
  // Falls back to the running program's build when the info names no version; ExportBidsRun does
  // the same for the dataset's identity.
  d.Add("SoftwareVersion", info.program_version.empty() ? ProgramBuild() : info.program_version);
  AddProbeOnsetSource(onsets, d);
  if (!s.presented.frames.empty()) {
    // The lab's own record of the run's frames lies outside the dataset: named, not linked, so
    // nothing in the dataset points at a file the validator would look for.
    d.Add("FramesTable", FramesTableName(s));
    d.Add("FramesTableNote",
          "Every frame of the participant's window that completed during the run (its refresh, "
          "time stamp, mode and what it changed) is listed in the program folder's file "
          "FramesTable, beside the run's log; a probe's onset here is its frame's run_time "
          "there.");
  }
  // The same test chooses the table's form in ExportBidsRun, so descriptions and columns match.
  AddTrialColumns(d, onsets.presented != nullptr);
  return d;
}

// The run's row of the scans table, with what finds it among the lab's result files: their names'
// parts, and its block in them (the run's files were written before the dataset's, so it is the
// event file's last).
ScansEntry ScansEntryOf(const ResultSources& s, const BidsRunInfo& info, const std::string& run,
                        DateTime start) {
  ScansEntry entry;
  // Relative to the folder that holds the scans table, which is the parent of "beh/".
  entry.beh_file = "beh/" + run + "_beh.tsv";
  entry.start = start;
  entry.simulated = info.simulated;
  entry.legacy_run = s.run_number;
  entry.legacy_stem = ResultFileStem(s);
  entry.legacy_tag = s.score_tag;
  entry.legacy_block =
      ResultFileBlocks(s.program_folder + s.user_id + "/Events/" + EventFileName(s));
  return entry;
}

// Serves the failures that end the export before the run has a trial table; later ones are
// collected in ExportBidsRun's list instead.
BidsRunResult Fail(std::string error) {
  BidsRunResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

// Progress may be null, and each of its callbacks may be empty. The index it reports as taken lets
// a second export of the same run complete the first one's files instead of making another run. A
// failure after the trial table is written still returns the run's index and path along with the
// error.
BidsRunResult ExportBidsRun(const ResultSources& sources, const BidsRunInfo& info,
                            OutputProgress* progress) {
  // Stands in for a missing event list, so the code below can use a reference without testing for
  // null. It is made once and not destroyed, and being const it can be shared by several calls.
  static const EventList* const empty = new EventList();
  const EventList& events = sources.events != nullptr ? *sources.events : *empty;

  std::string root =
      info.dataset_folder.empty() ? sources.program_folder + "bids/" : info.dataset_folder;
  // Every path below is made by plain joining, and the told paths are cut at the root's length, so
  // the root has to end in a slash.
  if (!root.empty() && root.back() != '/') root.push_back('/');
  const std::string subject = LabelOf(sources.user_id);
  // An empty session id means no session: neither the folders nor the file names get a "ses-"
  // part.
  const std::string session = info.session_id.empty() ? std::string() : LabelOf(info.session_id);
  // For user "07" and session "2" this builds "sub-07/ses-2/beh/" below the root.
  std::string beh = root + "sub-" + subject + "/";
  if (!session.empty()) beh += "ses-" + session + "/";
  beh += "beh/";

  std::error_code error;
  // Folders that exist already are no error here, and with the error code a failure is returned to
  // the caller instead of thrown.
  std::filesystem::create_directories(beh, error);
  if (error) return Fail("cannot create folder \"" + beh + "\": " + error.message());
  DatasetIdentity identity;
  identity.program_version = info.program_version.empty() ? ProgramBuild() : info.program_version;
  if (!EnsureDatasetFiles(root, identity)) {
    return Fail("cannot write the dataset's description files in \"" + root + "\"");
  }
  // The original id goes along with the label, because the label alone may not give it back.
  if (!EnsureParticipantRow(root, subject, sources.user_id, info.simulated)) {
    return Fail("cannot add the participant to \"" + root + "participants.tsv\"");
  }

  const std::string prefix = SubjectSessionPrefix(subject, session);
  const ProbeOnsetSource onsets = ProbeOnsetSourceOf(sources, events);
  // Built before the index is known, since the text is needed both to recognise an earlier export
  // and to claim a new index. The same run has to yield the same bytes each time: a time of export
  // or an index in this table would stop a cut-off run from being found.
  const std::string trial_table = TrialTable(
      CollectTrialRows(events, sources.memory_set, onsets.presented), onsets.presented != nullptr);
  // Each file is told by its path below the dataset's folder.
  const auto told = [&](const std::string& path) {
    // With the root "/data/bids/", the file "/data/bids/sub-07/beh/x" is told as "sub-07/beh/x".
    // Only paths that begin with the root may be passed in.
    if (progress != nullptr && progress->wrote) progress->wrote(path.substr(root.size()));
  };

  // A run whose export was cut off is found by the index its end was taking and by its trial
  // table, the first file written: an index another run took meanwhile holds other trials.
  int32_t index = 0;
  std::string run;
  bool completing = false;
  // An index of 0 means none was recorded, and one above the 32-bit signed range would turn
  // negative in the cast.
  if (progress != nullptr && progress->taken > 0 &&
      progress->taken <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    const std::string candidate = RunPrefix(prefix, static_cast<int32_t>(progress->taken));
    // Binary mode keeps the bytes as they are on disk, which the comparison below relies on.
    std::ifstream in(beh + candidate + "_beh.tsv", std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A table that could not be opened leaves the stream failed, and the run is then exported as a
    // new one.
    if (in.good() || in.eof()) {
      // Equal bytes show that the table is this run's own; one that differs in a single trial
      // belongs to another run, and a new index is sought.
      if (found == trial_table && !found.empty()) {
        index = static_cast<int32_t>(progress->taken);
        run = candidate;
        completing = true;
      }
    }
  }
  // The run's start, as the lab's event file gives it.
  DateTime start = 0;
  // Records count from 1, so the last one is at count itself. The first start event with a nonzero
  // clock is taken; without one, start stays 0.
  for (uint32_t k = 1; k <= events.count && start == 0; ++k) {
    if (events.records[k].kind == 'S') start = events.records[k].wall.wall_clock;
  }
  if (!completing) {
    // The participant's runs that started earlier and wait for a recovery keep their indices.
    const std::vector<int32_t> kept = KeptRunIndices(sources, beh, prefix, session, start);
    // The trial table is created first and exclusively: it claims the run index, so two programs
    // finishing at once can never write into the same run. The index is told before it is
    // taken, so that a run cut off right after taking it is found there.
    index = NextFreeRunIndexBeside(beh, prefix, sources.run_number, kept);
    // Each failed write moves on to a higher index, as another program may have created the table
    // since the search. A folder that cannot be written fails the same way, so the loop gives up
    // after 101 tries.
    for (int attempt = 0;; ++attempt) {
      if (index <= 0) return Fail("no free run index in \"" + beh + "\"");
      run = RunPrefix(prefix, index);
      if (progress != nullptr && progress->taking) progress->taking(static_cast<uint32_t>(index));
      if (WriteNewFile(beh + run + "_beh.tsv", trial_table)) break;
      // The test for the largest index also keeps the index + 1 below from overflowing.
      if (attempt == 100 || index == std::numeric_limits<int32_t>::max()) {
        return Fail("cannot write \"" + beh + run + "_beh.tsv\"");
      }
      // Searching from the same index could return it again when the write failed without leaving
      // a file.
      index = NextFreeRunIndexBeside(beh, prefix, index + 1, kept);
    }
    // Told only when the table was written now; a run being completed had it before.
    told(beh + run + "_beh.tsv");
  }
  // A file of the run; one a completed run has already is whole (files get their names only
  // once written) and stays.
  const auto put = [&](const std::string& name, std::string_view bytes, bool gzip) {
    const std::string path = beh + name;
    std::error_code missing;
    // This holds only for a run being completed. For a new run a file of that name is no reason to
    // skip, and the write is left to succeed or fail. A skipped file counts as success but is not
    // told, since nothing was written.
    if (completing && std::filesystem::exists(path, missing)) return true;
    if (!(gzip ? WriteNewGzipFile(path, bytes) : WriteNewFile(path, bytes))) return false;
    told(path);
    return true;
  };

  BidsRunResult result;
  result.run_index = index;
  result.beh_path = beh + run + "_beh.tsv";
  result.completed = completing;
  // Names of what could not be written; a table and its sidecar share one entry.
  std::vector<std::string> failed;

  // Drops the last folder: "sub-07/ses-2/beh/" becomes "sub-07/ses-2/", or "sub-07/" when there is
  // no session.
  const std::string session_folder = beh.substr(0, beh.size() - std::string("beh/").size());
  // This does not go through put, because the scans table is shared by the session's runs: an
  // existing file is the normal case and must not be skipped.
  if (!AddScansRow(session_folder, prefix, ScansEntryOf(sources, info, run, start))) {
    failed.push_back(prefix + "_scans.tsv");
  } else {
    told(session_folder + prefix + "_scans.tsv");
  }

  JsonValue sidecar = RunSidecar(sources, info, subject, session, onsets);
  // The counts have to be added before the sidecar is turned into text on the next line.
  if (sources.markers.in_use) AddMarkerCounts(sources.markers, sidecar);
  if (!put(run + "_beh.json", sidecar.Text(), false)) failed.push_back(run + "_beh.json");

  const std::vector<SecondRow> seconds = CollectSecondRows(events);
  const std::string tracking = run + "_recording-tracking_physio";
  // The sidecar is tried only once its table is in place, so a failed table does not leave a
  // description without data.
  if (!put(tracking + ".tsv.gz", SecondTable(seconds), true) ||
      !put(tracking + ".json", SecondSidecar(seconds).Text(), false)) {
    failed.push_back(tracking);
  }

  const std::vector<TraceRow> trace = CollectTraceRows(events);
  // The cursor's path is exported only when the run info asks for it, and a run without tracking
  // steps gets no empty recording.
  if (info.remember_movements && !trace.empty()) {
    const std::string cursor = run + "_recording-cursor_physio";
    // At a refresh rate of 0 or 1 the halving gives 0; the sidecar then gets 1, so its sampling
    // frequency stays positive.
    const double steps_per_second = static_cast<double>(sources.refresh_rate >> 1);
    if (!put(cursor + ".tsv.gz", TraceTable(trace), true) ||
        !put(cursor + ".json",
             TraceSidecar(trace, steps_per_second > 0 ? steps_per_second : 1).Text(), false)) {
      failed.push_back(cursor);
    }
  }

  {
    // Holds pointers to the events, the onsets and the markers, all of which live until the
    // function returns. Null markers make the event table leave out the marker columns, so they
    // are passed only when a marker output was in use.
    const RunEventSources event_sources{
        .events = &events,
        .refresh_rate = sources.refresh_rate,
        .presented = onsets.presented,
        .markers = sources.markers.in_use ? &sources.markers : nullptr};
    const std::string events_name = run + "_events";
    if (!put(events_name + ".tsv", RunEventTable(event_sources), false) ||
        !put(events_name + ".json", RunEventSidecar(event_sources).Text(), false)) {
      failed.push_back(events_name);
    }
  }
  // The exercise's file takes the index of the run it came before, which ties the two together; it
  // is written only when the exercise had markers.
  if (sources.markers.in_use && !sources.markers.exercise_rows.empty()) {
    // The recorder saw the exercise's markers too; they belong to this run's session.
    const std::string events = ExerciseRunPrefix(prefix, index) + "_events";
    if (!put(events + ".tsv", MarkerEventTable(sources.markers.exercise_rows), false) ||
        !put(events + ".json", MarkerEventSidecar(sources.markers, true).Text(), false)) {
      failed.push_back(events);
    }
  }

  // A single missing file makes the result not ok, though the files already written stay in place.
  result.ok = failed.empty();
  for (const std::string& name : failed) {
    // The names are joined into one message: "a" and "b" give "cannot write a, b".
    result.error += (result.error.empty() ? "cannot write " : ", ") + name;
  }
  return result;
}

// Splits the display's description into the back end's name and the lock to the monitor. An empty
// description stands for a simulated display, which has no monitor to lock to.
void DescribeDisplay(std::string_view description, BidsRunInfo& info) {
  if (description.empty()) {
    info.display_back_end = "simulated display";
    info.locked_to_monitor = false;
    return;
  }
  // Without a line break, find gives npos and the whole description counts as the first line.
  std::string_view first = description.substr(0, description.find('\n'));
  constexpr std::string_view kLead = "Display back end: ";
  // "Display back end: present" is stored as "present". A line shorter than the lead, or with
  // other words in front, is kept whole, since substr stops at the line's end.
  if (first.substr(0, kLead.size()) == kLead) first.remove_prefix(kLead.size());
  info.display_back_end = std::string(first);
  // The whole description is searched, not just its first line. The display counts as locked
  // unless the words "not locked" appear, so a change to that wording has to be made here too.
  info.locked_to_monitor = description.find("not locked") == std::string_view::npos;
}

}  // namespace dualtask::bids
