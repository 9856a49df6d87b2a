/*
 * Exports hand-built event lists into temporary folders and compares the dataset files left there
 * with exact text or fragments of it. A run goes from an event builder through sample sources and
 * run facts into the export, whose result gives the run index, the trial table's path and an error
 * text. Later tests call the smaller parts directly: display descriptions, acquisition times, cell
 * and JSON text, and the scans table. Exports into one folder build on one another, since indices
 * and table rows depend on what is already there.
 */
#include "export/bids/run_export.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "export/bids/json_text.h"
#include "export/bids/labels.h"
#include "export/bids/scans_file.h"
#include "export/bids/text_cells.h"
#include "recording/result_files_fixture.h"

namespace dualtask::bids {
namespace {

namespace fs = std::filesystem;
using test::Clock;
using test::EventListBuilder;
using test::ReadFile;
using test::TempFolder;

// Decompresses the whole file in chunks of 4096 bytes. A file that cannot be opened gives a text
// that no expected table equals, so the comparison fails with a readable message instead of a
// crash.
std::string ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return "<missing>";
  std::string text;
  char buffer[4096];
  // gzread returns the bytes it delivered, 0 at the end and a negative number on an error, so the
  // count must be signed for the loop to stop on both.
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  gzclose(file);
  return text;
}

// Two trials whose numbers the expected tables below are worked out from. Changing a time or a
// count here changes the literal text in several tests.
EventListBuilder ShortRun() {
  EventListBuilder b;
  b.Start(0.0, Clock(9, 0, 0));
  // A digit of 0 is the probe going away. The first probe goes at 0.9 with its answer, so it lasts
  // 0.9 - 0.25 = 0.65 s, and the response time is the same 0.65 s.
  b.Probe(0.25, 5).Move(0.26, -3, 4).Key(0.9, '>', true);
  // The second movement is added after events at 0.9 although its own time is 0.28; the cursor
  // trace has it as its second row.
  b.Result(0.9, Clock(9, 0, 1), 1, 1, 0, 1, 1, 0, 0).Probe(0.9, 0).Move(0.28, 7, -2);
  // The last numbers give the tracking row its statistics: 10 / 2 = 5.0000 is the mean, and the
  // square root of 58 / 2 = 29 is 5.3852.
  b.Tracking('U', 1.0, Clock(9, 0, 1), 1, 0, 0, 1, 2, 4, 10, 58);
  // An unanswered trial: the probe is shown for 4.05 - 2.55 = 1.5 s, and the result comes 0.4 s
  // after it goes, when the answer window closes.
  b.Probe(2.55, 3).Probe(4.05, 0).Result(4.45, Clock(9, 0, 5), 2, 0, 1, 0, 1, 1, 0);
  b.Finish(5.0, Clock(9, 0, 5));
  return b;
}

// The facts about a run that do not come from its event list or sources. The session id adds a
// folder level and a part to the file names; the movements flag decides whether a cursor trace is
// written.
BidsRunInfo Info() {
  BidsRunInfo info;
  info.session_id = "2";
  info.remember_movements = true;
  info.display_back_end = "DRM vblank timing on card0";
  info.locked_to_monitor = true;
  info.instructions = "Onthoud de cijfers.";
  return info;
}

TEST(BidsRunExportTest, WritesTheRunItsSidecarsAndTheDatasetFiles) {
  TempFolder folder;
  // The builder is a named variable because the sources are given the address of its list; it has
  // to live until the export has returned.
  EventListBuilder events = ShortRun();
  const ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  const BidsRunResult result = ExportBidsRun(sources, Info());
  // A failed export ends the test here with its error text, rather than as a series of missing
  // files below.
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.run_index, 3);  // the run number, free so far

  const std::string root = folder.path() + "bids/";
  const std::string run = root + "sub-07/ses-2/beh/sub-07_ses-2_task-dualtask_run-3";
  EXPECT_EQ(result.beh_path, run + "_beh.tsv");
  // The whole table is compared, so column order, six decimals and n/a for the unanswered trial's
  // response, time and key are all fixed. Onsets count from the run's start.
  EXPECT_EQ(ReadFile(run + "_beh.tsv"),
            "trial\tonset\tduration\tprobe\tin_memory_set\tresponse\tresponse_time\t"
            "response_class\tkey\tnominal_score\tscore\ttracking_errors\n"
            "1\t0.250000\t0.650000\t5\t1\tyes\t0.650000\tHIT\t>\t0\t1\t0\n"
            "2\t2.550000\t1.500000\t3\t0\tn/a\tn/a\tMISS2\tn/a\t1\t0\t0\n");
  // The compressed recordings hold rows only, without a header line; the column names are in the
  // JSON file beside them.
  EXPECT_EQ(ReadGzip(run + "_recording-tracking_physio.tsv.gz"),
            "1.000000\t1\t5.0000\t5.3852\t0\t2\n");
  EXPECT_EQ(ReadGzip(run + "_recording-cursor_physio.tsv.gz"),
            "0.260000\t-3\t4\n0.280000\t7\t-2\n");

  // Looks for fragments, so the order of the members is free but the spacing after a colon is not.
  // The opening quote matters: without it, Score would also be found inside NominalScore. The
  // score of -1 comes from the sample sources, not from the last trial, whose score is 0.
  const std::string sidecar = ReadFile(run + "_beh.json");
  for (const char* member : {"\"TaskName\": \"dualtask\"",
                             "\"Instructions\": \"Onthoud de cijfers.\"",
                             "\"UserId\": \"07\"",
                             "\"SessionId\": \"2\"",
                             "\"RunNumber\": 3",
                             "\"Lambda\": 2.5",
                             "\"Gain\": 1.5e-06",
                             "\"RefreshRate\": 60",
                             "\"TrackingTaskWidth\": 580",
                             "\"MemorySet\": [4, 1, 8, 5]",
                             "\"Score\": -1",
                             "\"NominalScore\": 20",
                             "\"ScoreExtremes\": [0, 40]",
                             "\"ScoresShown\": true",
                             "\"Simulated\": false",
                             "\"DisplayBackEnd\": \"DRM vblank timing on card0\"",
                             "\"LockedToMonitor\": true",
                             "\"probe\": 1.5",
                             "\"answer_window\": 0.4",
                             "\"earliest_answer\": 0.2",
                             "\"response_class\": {",
                             "\"MISS2\": \"no answer",
                             "\"Units\": \"s\""}) {
    EXPECT_NE(sidecar.find(member), std::string::npos) << member;
  }
  const std::string trace = ReadFile(run + "_recording-cursor_physio.json");
  // The frequency is not taken from the spacing of the rows: two movements 0.02 s apart would give
  // 50.
  EXPECT_NE(trace.find("\"SamplingFrequency\": 30"), std::string::npos) << trace;
  // The trace starts at its first movement, not at the run's start or its first probe.
  EXPECT_NE(trace.find("\"StartTime\": 0.26"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"Columns\": [\"time\", \"cursor_offset\", \"input_offset\"]"),
            std::string::npos);

  // The file name is relative to the session folder, so it begins with beh/. The start is the
  // list's wall clock at 9:00, and the block is n/a in a folder that holds no files of the lab.
  EXPECT_EQ(
      ReadFile(root + "sub-07/ses-2/sub-07_ses-2_scans.tsv"),
      "filename\tacq_time\tsimulated\tlegacy_run\tlegacy_stem\tlegacy_tag\tlegacy_block\n"
      "beh/sub-07_ses-2_task-dualtask_run-3_beh.tsv\t2024-02-29T09:00:00.000000\tno\t3\t07T3\t"
      "DL\tn/a\n");
  EXPECT_TRUE(fs::exists(root + "sub-07/ses-2/sub-07_ses-2_scans.json"));
  EXPECT_EQ(ReadFile(root + "participants.tsv"),
            "participant_id\tuser_id\tsimulated\nsub-07\t07\tno\n");
  EXPECT_NE(ReadFile(root + "dataset_description.json").find("\"BIDSVersion\""), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "README"));
  EXPECT_TRUE(fs::exists(root + "participants.json"));
  // The lab's own files are not written by the export.
  EXPECT_FALSE(fs::exists(folder.path() + "07"));
}

// Five exports go into one dataset and then others under a second participant. The steps depend on
// their order, since the indices taken so far decide the next one.
TEST(BidsRunExportTest, ARunUnderTheSameLabelsTakesTheNextIndexAndLeavesTheFirstAlone) {
  TempFolder folder;
  EventListBuilder events = ShortRun();
  ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  BidsRunInfo info = Info();
  info.remember_movements = false;  // no trace, even though the list holds movements
  ASSERT_TRUE(ExportBidsRun(sources, info).ok);
  const std::string root = folder.path() + "bids/";
  const std::string beh = root + "sub-07/ses-2/beh/";
  const std::string first = ReadFile(beh + "sub-07_ses-2_task-dualtask_run-3_beh.tsv");
  EXPECT_FALSE(fs::exists(beh + "sub-07_ses-2_task-dualtask_run-3_recording-cursor_physio.tsv.gz"));
  // An edited description is the operator's: it stays.
  std::ofstream(root + "dataset_description.json", std::ios::trunc) << "{\"Name\": \"Mine\"}\n";

  // A different score makes the second run's files distinguishable from the first's, so that an
  // overwrite would show.
  sources.final_score = 17;
  EXPECT_EQ(ExportBidsRun(sources, info).run_index, 4);
  // With run number 0 the search begins at 1. Runs 3 and 4 exist by now, so three exports get 1, 2
  // and then 5, filling the gap before passing over the taken indices.
  sources.run_number = 0;
  EXPECT_EQ(ExportBidsRun(sources, info).run_index, 1);
  EXPECT_EQ(ExportBidsRun(sources, info).run_index, 2);
  EXPECT_EQ(ExportBidsRun(sources, info).run_index, 5);

  // Compared with the text read before the other exports: a later run must not touch a table that
  // is already there.
  EXPECT_EQ(ReadFile(beh + "sub-07_ses-2_task-dualtask_run-3_beh.tsv"), first);
  EXPECT_NE(ReadFile(beh + "sub-07_ses-2_task-dualtask_run-4_beh.json").find("\"Score\": 17"),
            std::string::npos);
  EXPECT_EQ(ReadFile(root + "dataset_description.json"), "{\"Name\": \"Mine\"}\n");
  const std::string scans = ReadFile(root + "sub-07/ses-2/sub-07_ses-2_scans.tsv");
  EXPECT_EQ(std::count(scans.begin(), scans.end(), '\n'), 6);  // the header and five runs
  EXPECT_NE(scans.find("\nbeh/sub-07_ses-2_task-dualtask_run-5_beh.tsv\t2024-02-29T09:00:00"),
            std::string::npos);
  // Five runs of one participant still give a single row.
  EXPECT_EQ(ReadFile(root + "participants.tsv"),
            "participant_id\tuser_id\tsimulated\nsub-07\t07\tno\n");

  // Another participant without a session gets a row of their own and a folder without one.
  sources.user_id = "pp\t12";
  // Without a session id, both the ses- folder and the ses- part of the file names disappear.
  info.session_id.clear();
  const BidsRunResult other = ExportBidsRun(sources, info);
  ASSERT_TRUE(other.ok) << other.error;
  // The id holds a tab, which cannot stand in a folder name's label or a table cell. The label
  // replaces it in the paths, while the participants table keeps the id with the tab turned into a
  // space.
  const std::string label = LabelOf("pp\t12");
  EXPECT_EQ(other.beh_path,
            root + "sub-" + label + "/beh/sub-" + label + "_task-dualtask_run-1_beh.tsv");
  EXPECT_EQ(ReadFile(root + "participants.tsv"),
            "participant_id\tuser_id\tsimulated\nsub-07\t07\tno\nsub-" + label + "\tpp 12\tno\n");

  // At the largest run number the next run finds no index and says so, instead of wrapping.
  sources.run_number = std::numeric_limits<int32_t>::max();
  // The largest index is still free for this participant and is used as it is. The second export
  // would have to go one higher, which an int32_t cannot hold.
  EXPECT_EQ(ExportBidsRun(sources, info).run_index, sources.run_number);
  const BidsRunResult none = ExportBidsRun(sources, info);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.error.find("no free run index"), std::string::npos) << none.error;
}

// A plain file already has the name of the dataset folder, so creating the folder fails. The
// failure has to arrive in the result, because an exception leaving the export would fail the
// test.
TEST(BidsRunExportTest, AFolderThatCannotBeMadeIsReportedNotThrown) {
  TempFolder folder;
  std::ofstream(folder.path() + "bids") << "a file where the dataset would go";
  EventListBuilder events = ShortRun();
  const BidsRunResult result =
      ExportBidsRun(test::SampleSources(folder.path(), &events.list(), nullptr), Info());
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("cannot create folder"), std::string::npos) << result.error;
}

// Where the trial table's onsets come from when the run's frames were presented: the frames'
// completions when they fit the run's probes (with a column of refreshes late), otherwise the
// refresh events with the reason in the sidecar; a run whose frames were painted says nothing.
TEST(BidsRunExportTest, ProbeOnsetsFromPresentedFramesOrTheReasonTheyAreNot) {
  // Builds the onsets of a run; without a reason they count as presented. The reason is tested for
  // being empty before it is moved from, so these lines must keep their order.
  const auto presented = [](std::vector<PresentedProbe> probes, std::string because = {}) {
    PresentedOnsets onsets;
    onsets.presented = because.empty();
    onsets.probes = std::move(probes);
    onsets.run_start_monotonic_ns = 1234567890123;
    onsets.refresh_onsets_because = std::move(because);
    return onsets;
  };
  // Takes two times for one probe: the refresh event the run counted it at, and the later
  // completion of the frame that showed it.
  const auto shown = [](double refresh_onset, double onset, int32_t digit, int64_t late) {
    PresentedProbe probe;
    probe.refresh_onset_s = refresh_onset;
    probe.onset_s = onset;
    probe.digit = digit;
    probe.refreshes_late = late;
    return probe;
  };
  // The completions come 17.5 ms and 34 ms after their refresh events. At 60 Hz a refresh takes
  // about 16.7 ms, so the second is one refresh later than the first, which agrees with its count
  // of 1.
  const std::vector<PresentedProbe> both = {shown(0.25, 0.2675, 5, 0), shown(2.55, 2.584, 3, 1)};
  const std::string header =
      "trial\tonset\tduration\tprobe\tin_memory_set\tresponse\tresponse_time\tresponse_class\t"
      "key\tnominal_score\tscore\ttracking_errors";
  // The same rows as for a run without presented frames: when the completions are not used, none
  // of their times may appear in the table.
  const std::string refresh_rows =
      "1\t0.250000\t0.650000\t5\t1\tyes\t0.650000\tHIT\t>\t0\t1\t0\n"
      "2\t2.550000\t1.500000\t3\t0\tn/a\tn/a\tMISS2\tn/a\t1\t0\t0\n";
  // The fragments that must be absent matter as much as those that must be present: a sidecar may
  // not describe presented onsets beside a table that holds refresh onsets.
  struct Case {
    const char* what;
    PresentedOnsets onsets;
    bool recovered;  // no refresh counts: read back from a journal
    std::string table;
    std::vector<std::string> in_sidecar;
    std::vector<std::string> not_in_sidecar;
  };
  // In the first case the onset moves from 0.25 to 0.2675, so the response time becomes 0.9 -
  // 0.2675 = 0.6325 s, while the duration stays 0.65 s. In the third the two probes are swapped:
  // the first has digit 3 at 2.55 where the run has digit 5 at 0.25, so the completions are
  // refused for the whole run.
  const Case cases[] = {
      {"presented",
       presented(both),
       false,
       header + "\trefreshes_late\n" +
           "1\t0.267500\t0.650000\t5\t1\tyes\t0.632500\tHIT\t>\t0\t1\t0\t0\n" +
           "2\t2.584000\t1.500000\t3\t0\tn/a\tn/a\tMISS2\tn/a\t1\t0\t0\t1\n",
       {"\"ProbeOnsets\": \"presented frame completions\"",
        "\"RunStartMonotonicClock\": 1234.567890123", "\"refreshes_late\": {",
        "the completion of the first presented frame", "From the probe's presented onset"},
       {"ProbeOnsetsNote"}},
      {"presented for part of the run",
       presented({both[0]}, "1 of the run's 2 probes had no completion"),
       false,
       header + "\n" + refresh_rows,
       {"\"ProbeOnsets\": \"refresh events\"",
        "the refresh events the run counted them at: 1 of the run's 2 probes had no completion."},
       {"refreshes_late", "RunStartMonotonicClock", "presented frame"}},
      {"onsets that are not the run's",
       presented({both[1], both[0]}),
       false,
       header + "\n" + refresh_rows,
       {"\"ProbeOnsets\": \"refresh events\"", "presented onset 1 is not the run's probe 1"},
       {"refreshes_late"}},
      {"recovered",
       PresentedOnsets{},
       true,
       header + "\n" + refresh_rows,
       {"\"ProbeOnsets\": \"refresh events\"", "recovered from its journal"},
       {"refreshes_late"}},
      {"painted",
       PresentedOnsets{},
       false,
       header + "\n" + refresh_rows,
       {},
       {"ProbeOnsets", "refreshes_late", "RunStartMonotonicClock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    EventListBuilder events = ShortRun();
    ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
    sources.display_back_end = "present";
    // The refresh counts are what separates the last two cases, whose onsets are both empty:
    // without counts the run is described as recovered, with them as painted.
    if (!c.recovered) sources.refreshes = ResultSources::RefreshCounts{300, 0, 0, 0};
    sources.presented = c.onsets;
    const BidsRunResult result = ExportBidsRun(sources, Info());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(result.beh_path), c.table);
    // Cuts the four characters of .tsv from the path, since the sidecar has the same name with
    // .json.
    const std::string sidecar =
        ReadFile(result.beh_path.substr(0, result.beh_path.size() - 4) + ".json");
    for (const std::string& member : c.in_sidecar) {
      EXPECT_NE(sidecar.find(member), std::string::npos) << member << "\n" << sidecar;
    }
    for (const std::string& member : c.not_in_sidecar) {
      EXPECT_EQ(sidecar.find(member), std::string::npos) << member << "\n" << sidecar;
    }
  }
}

// A compositor the frames went through makes the onsets its copy's; the server's own vblank
// counts go with the run.
TEST(BidsRunExportTest, TheCompositorAndTheServersVblanksInTheSidecar) {
  PresentedOnsets onsets;
  onsets.presented = true;
  PresentedProbe first;
  first.refresh_onset_s = 0.25;
  first.onset_s = 0.2675;
  first.digit = 5;
  // Copies the first probe and then replaces the three values set above; a field added to the
  // first is inherited by the second unless it is set here too.
  PresentedProbe second = first;
  second.refresh_onset_s = 2.55;
  second.onset_s = 2.584;
  second.digit = 3;
  onsets.probes = {first, second};
  // The sidecar gives the jump time in seconds: 116,700,000 ns becomes 0.1167.
  timing::ServerVblankCounts vblanks;
  vblanks.reports = 1790;
  vblanks.jumps = 3;
  vblanks.unreported = 4;
  vblanks.jump_ns = 116'700'000;
  // Both cases have the same onsets and vblank counts, so the differences in the sidecar come from
  // the compositor alone. Its absence is recorded as none, but brings no note about the onsets.
  const struct {
    const char* compositor;
    bool through;
    std::vector<std::string> in_sidecar;
    std::vector<std::string> not_in_sidecar;
  } cases[] = {
      {"xcompmgr",
       true,
       {"\"ProbeOnsets\": \"presented frame completions at the compositor\"",
        "went through a compositor (xcompmgr)", "\"Compositor\": \"xcompmgr\"",
        "\"ServerVblanks\": {", "\"CounterJumps\": 3", "\"Unreported\": 4",
        "\"JumpDuration\": 0.1167"},
       {}},
      {"none",
       false,
       {"\"ProbeOnsets\": \"presented frame completions\"", "\"Compositor\": \"none\""},
       {"at the compositor", "ProbeOnsetsNote"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compositor);
    TempFolder folder;
    EventListBuilder events = ShortRun();
    ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
    sources.display_back_end = "present";
    sources.refreshes = ResultSources::RefreshCounts{300, 0, 0, 0};
    sources.presented = onsets;
    sources.compositor = c.compositor;
    sources.through_compositor = c.through;
    sources.server_vblanks = vblanks;
    const BidsRunResult result = ExportBidsRun(sources, Info());
    ASSERT_TRUE(result.ok) << result.error;
    const std::string sidecar =
        ReadFile(result.beh_path.substr(0, result.beh_path.size() - 4) + ".json");
    for (const std::string& member : c.in_sidecar) {
      EXPECT_NE(sidecar.find(member), std::string::npos) << member << "\n" << sidecar;
    }
    for (const std::string& member : c.not_in_sidecar) {
      EXPECT_EQ(sidecar.find(member), std::string::npos) << member << "\n" << sidecar;
    }
  }
}

// The name is the first line after its prefix, and later lines are left out of it. An empty
// description stands for the simulated display, which is not locked; in the last case the second
// line says that the refreshes are not locked.
TEST(BidsRunExportTest, DisplayFactsFromTheBackEndsDescription) {
  struct Case {
    const char* description;
    const char* back_end;
    bool locked;
  };
  const Case cases[] = {
      {"", "simulated display", false},
      {"Display back end: DRM vblank timing on /dev/dri/card0 (CRTC 41), 60 Hz",
       "DRM vblank timing on /dev/dri/card0 (CRTC 41), 60 Hz", true},
      {"Display back end: clock model at 60 Hz, 806 lines per frame\nRefresh events are not "
       "locked to the monitor: the beam is modelled from the system clock",
       "clock model at 60 Hz, 806 lines per frame", false},
  };
  for (const Case& c : cases) {
    BidsRunInfo info;
    DescribeDisplay(c.description, info);
    EXPECT_EQ(info.display_back_end, c.back_end);
    EXPECT_EQ(info.locked_to_monitor, c.locked) << c.description;
  }
}

TEST(BidsScansTest, AcquisitionTimesFromTheWallClock) {
  const std::pair<DateTime, std::string> cases[] = {
      {Clock(9, 5, 3.042), "2024-02-29T09:05:03.042000"},
      {Clock(23, 59, 59.9996), "2024-03-01T00:00:00.000000"},  // rounds into the next day
      {0.0, "1899-12-30T00:00:00.000000"},
      {25569.5, "1970-01-01T12:00:00.000000"},
      {std::nan(""), ""},
      {1e12, ""},
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(AcquisitionTimeText(when), text) << when;
}

TEST(BidsTextTest, CellsAndJsonStringsCannotBreakTheirFiles) {
  // Quotes, backslashes and control characters are escaped, and a byte that is not valid UTF-8
  // becomes the replacement character, so the file stays valid JSON.
  const std::pair<std::string, std::string> json[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\tb\r\nc\x01", "\"a\\tb\\r\\nc\\u0001\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // valid UTF-8 stays
      {"\xe9t\xe9", "\"\\ufffdt\\ufffd\""},            // a stray Latin-1 byte does not
  };
  for (const auto& [text, expected] : json) EXPECT_EQ(JsonString(text), expected);

  // Visible characters stand for themselves; blanks and bytes outside ASCII are written as
  // numbers. Where char is signed, 0xE9 is -23, so the code has to be taken as an unsigned byte to
  // give 233.
  const std::pair<char, std::string> keys[] = {
      {'>', ">"},       {'<', "<"},       {'.', "."},        {'q', "q"},
      {' ', "code-32"}, {'\t', "code-9"}, {'\r', "code-13"}, {static_cast<char>(0xE9), "code-233"},
  };
  for (const auto& [key, expected] : keys) EXPECT_EQ(KeyText(key), expected);

  // An empty cell becomes n/a, and tabs and line ends become spaces, since they would otherwise
  // start a new cell or row.
  EXPECT_EQ(CellText(""), "n/a");
  EXPECT_EQ(CellText("a\tb\nc"), "a b c");
  // The value rounds to zero at six decimals and must lose its minus sign with it.
  EXPECT_EQ(FixedText(-0.0000001, 6), "0.000000");
  EXPECT_EQ(FixedText(-1.25, 2), "-1.25");
  // The product is too large for a double and becomes infinity, which has no decimal text.
  EXPECT_EQ(FixedText(1e300 * 1e10, 2), "n/a");
  EXPECT_EQ(ShortestText(0.1), "0.1");
}

}  // namespace
}  // namespace dualtask::bids

namespace dualtask::bids {
namespace {

// Rows go in the order of the runs' starts, whatever the order of their export (a run recovered
// after a later one was exported): before the first row that started later, rows without a
// start passed over; the rows already there keep their bytes and their order.
TEST(BidsScansTest, RowsFollowTheRunsStartsWhateverTheOrderOfExport) {
  const auto entry = [](const char* file, DateTime start) {
    ScansEntry e;
    e.beh_file = file;
    e.start = start;
    return e;
  };
  // Day 45292 is 1 January 2024; nine hours are 9/24 of a day.
  const DateTime nine = 45292.0 + 9.0 / 24.0;
  const DateTime minute = 1.0 / (24 * 60);
  // In the last case r1 goes before r2, the first row with a later start. The row x has no start
  // to compare with, so it neither stops the search nor moves.
  const struct {
    const char* what;
    std::vector<ScansEntry> exported;
    std::vector<const char*> rows;  // the files, in the table's order
  } cases[] = {
      {"in start order", {entry("r1", nine), entry("r2", nine + minute)}, {"r1", "r2"}},
      {"an earlier run last", {entry("r2", nine + minute), entry("r1", nine)}, {"r1", "r2"}},
      {"between two",
       {entry("r1", nine), entry("r3", nine + 2 * minute), entry("r2", nine + minute)},
       {"r1", "r2", "r3"}},
      {"a row without a start stays where it was",
       {entry("r2", nine + minute), entry("x", 0), entry("r1", nine)},
       {"r1", "r2", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // Added one at a time, because the place of a row is decided by the rows already in the table.
    for (const ScansEntry& e : c.exported) ASSERT_TRUE(AddScansRow(folder.path(), "sub-07", e));
    std::istringstream table(ReadFile(folder.path() + "sub-07_scans.tsv"));
    std::vector<std::string> files;
    std::string line;
    // Drops the header line, so that only file names are collected.
    std::getline(table, line);
    while (std::getline(table, line)) files.push_back(line.substr(0, line.find('\t')));
    // The expected names are turned into strings first; as char pointers they would be compared by
    // address.
    EXPECT_EQ(files, std::vector<std::string>(c.rows.begin(), c.rows.end()));
    // Nothing is left beside the table by its replacement.
    EXPECT_FALSE(fs::exists(folder.path() + ".sub-07_scans.tsv.new"));
  }
}

// A scans table begun by an older program keeps its columns; a new one links each run to the
// lab's files, with its block counted in the event file written before the dataset.
TEST(BidsScansTest, RowsFollowTheTablesHeaderAndNameTheResultFilesBlock) {
  TempFolder folder;
  const std::string old_table = folder.path() + "sub-07_scans.tsv";
  // The temporary stream closes at the end of the statement, so the table is complete on disk
  // before a row is added.
  std::ofstream(old_table, std::ios::binary) << "filename\tacq_time\nbeh/a_beh.tsv\tn/a\n";
  ScansEntry entry;
  entry.beh_file = "beh/b_beh.tsv";
  entry.simulated = true;
  entry.legacy_run = 3;
  entry.legacy_stem = "07T3";
  ASSERT_TRUE(AddScansRow(folder.path(), "sub-07", entry));
  ASSERT_TRUE(AddScansRow(folder.path(), "sub-07", entry));  // named already: left alone
  // The new row fills only the two columns this header has. Its simulated flag and legacy values
  // have no column here and are dropped.
  EXPECT_EQ(ReadFile(old_table), "filename\tacq_time\nbeh/a_beh.tsv\tn/a\nbeh/b_beh.tsv\tn/a\n");
  EXPECT_FALSE(fs::exists(folder.path() + "sub-07_scans.json"));

  // Another label in the same folder has no table yet, so the same entry now begins one with the
  // full header, and a JSON file describing the columns.
  ASSERT_TRUE(AddScansRow(folder.path(), "sub-08", entry));
  EXPECT_EQ(ReadFile(folder.path() + "sub-08_scans.tsv"),
            "filename\tacq_time\tsimulated\tlegacy_run\tlegacy_stem\tlegacy_tag\tlegacy_block\n"
            "beh/b_beh.tsv\tn/a\tyes\t3\t07T3\tn/a\tn/a\n");
  EXPECT_NE(ReadFile(folder.path() + "sub-08_scans.json").find("\"legacy_block\": {"),
            std::string::npos);

  std::ofstream(folder.path() + "events.txt", std::ios::binary)
      << "Parameters.\r\n  QAV index           : 3\r\n\r\n1\t0.000000000\tS\t9:00:00.000\r\n"
         "\r\nParameters.\r\n  QAV index           : 3\r\n\r\n";
  // Counts the parameter headings: the text has two, and the event row between them adds nothing.
  EXPECT_EQ(ResultFileBlocks(folder.path() + "events.txt"), 2);
  // A file that does not exist counts as having no blocks rather than as an error.
  EXPECT_EQ(ResultFileBlocks(folder.path() + "missing.txt"), 0);
  // A name that points at a device is not read: /dev/full never ends and has no line ends.
  EXPECT_EQ(ResultFileBlocks("/dev/full"), 0);
}

}  // namespace
}  // namespace dualtask::bids
