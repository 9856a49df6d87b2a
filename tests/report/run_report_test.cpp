/*
 * Plays short runs in a headless session and checks the report made from them against the
 * session's own counters, against a second report rebuilt from the event file, and by the files
 * left in the participant's Logs folder. Played tests take their settings from ShortRealRun and
 * must finish RunToEnd before they collect sources or read files. Where the saving itself matters,
 * RecordingOutput takes the place of the real output: Save and ShowSaved note what they were
 * asked, and the test compares those notes afterwards.
 */
#include "report/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "experiment/session.h"
#include "recording/answer_classes.h"
#include "recording/result_files.h"
#include "recording/result_files_fixture.h"
#include "report/legacy_result_reader.h"

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

// Answers every third trial with yes, the next with no, and lets the third run out (MISS2).
void AnswerTrials(HeadlessSession& session, int trials) {
  constexpr uint64_t kTrialRefreshes = 230;  // 2.3 s at 100 Hz
  for (int k = 0; k < trials; ++k) {
    if (k % 3 == 2) continue;
    // The press lands 50 refreshes, half a second, into its own stretch of 230. For k = 4 that is
    // refresh 4 * 230 + 50 = 970, and 4 % 3 = 1 picks the comma.
    session.Schedule(
        {0, kTrialRefreshes * k + 50, HeadlessInput::Kind::KeyPress, k % 3 == 0 ? '.' : ','});
  }
}

// Durations are in seconds; tests that need no long run lower dual_task_duration afterwards. With
// scripted false the run counts as started by an operator, which decides whether the saved page is
// shown.
HeadlessSettings ShortRealRun(bool movements, bool scripted) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 40;
  settings.remember_movements = movements;
  settings.scripted_start = scripted;
  return settings;
}

// The report of a played session agrees with the session's own counters, and the report drawn
// later from its event file is the same report.
TEST(RunReportTest, ReportOfAPlayedRunMatchesItsCountersAndItsEventFile) {
  for (bool movements : {true, false}) {
    SCOPED_TRACE(movements ? "movements recorded" : "movements not recorded");
    HeadlessSession session(ShortRealRun(movements, true));
    // 20 stretches of 2.3 s make 46 s, enough to cover the 40 s run. The presses are queued before
    // Start so that they are in place when the run plays.
    AnswerTrials(session, 20);
    session.Start();
    ASSERT_TRUE(session.RunToEnd());

    const ResultSources sources = session.experiment().CollectResultSources();
    const SessionReport live = BuildSessionReport(ReportInputsFrom(sources), *sources.events);
    const Session& experiment = session.experiment();
    EXPECT_EQ(static_cast<int32_t>(live.trials.size()), experiment.Counters().trials_done);
    EXPECT_EQ(live.classes[kHit].count, experiment.Counters().hit_count);
    EXPECT_EQ(live.classes[kCorrectRejection].count, experiment.Counters().correct_rejection_count);
    EXPECT_EQ(live.classes[kFalseAlarm].count, experiment.Counters().false_alarm_count);
    EXPECT_EQ(live.classes[kMiss1].count, experiment.Counters().incorrect_count);
    EXPECT_EQ(live.classes[kMiss2].count, experiment.Counters().missing_count);
    // The trials left unanswered must have produced misses, or the MISS2 comparison would pass on
    // 0 == 0.
    EXPECT_GT(experiment.Counters().missing_count, 0);
    EXPECT_EQ(live.errors.size(), experiment.Counters().tracking_errors);
    // AnswerTrials schedules answers but no steering, so errors pile up; more than five gives the
    // side checks here and below real entries to compare.
    EXPECT_GT(experiment.Counters().tracking_errors, 5u);
    EXPECT_EQ(live.movements_recorded, movements);
    // The side is non-zero exactly when movements were recorded; a run without them leaves every
    // side at 0.
    for (const BoundaryError& e : live.errors) EXPECT_EQ(e.side != 0, movements);
    EXPECT_NEAR(live.header.duration_seconds, 40.0, 2.5);
    // On the simulated display every update comes on time (the first second's mean also holds
    // the short wait from the run's start to its first update).
    ASSERT_TRUE(live.largest_interval.has_value());
    // Two refreshes at 100 Hz are 0.02 s; the margin of half a millisecond is far below the 0.01 s
    // that one late refresh would add.
    EXPECT_NEAR(*live.largest_interval, 0.02, 0.0005);
    EXPECT_EQ(live.late_intervals, 0);

    const LegacyRun run =
        ReadLastRun(sources.program_folder + "07/Events/" + EventFileName(sources));
    // The same builder runs on both inputs, so a difference between the reports points at what was
    // written to the event file or read back from it.
    const SessionReport later = BuildSessionReport(run.inputs, run.events);
    EXPECT_EQ(later.header.run_number, live.header.run_number);
    EXPECT_EQ(later.header.refresh_rate, live.header.refresh_rate);
    EXPECT_EQ(later.header.maximum_deviation, live.header.maximum_deviation);
    EXPECT_EQ(later.header.memory_set, live.header.memory_set);
    EXPECT_EQ(later.header.score, live.header.score);
    EXPECT_EQ(later.header.nominal_score, live.header.nominal_score);
    EXPECT_DOUBLE_EQ(later.header.lambda, live.header.lambda);
    EXPECT_EQ(later.header.participant, "07");
    EXPECT_EQ(later.header.date_time, live.header.date_time);
    EXPECT_NEAR(later.header.duration_seconds, live.header.duration_seconds, 1e-6);
    ASSERT_EQ(later.trials.size(), live.trials.size());
    for (std::size_t i = 0; i < live.trials.size(); ++i) {
      EXPECT_EQ(later.trials[i].answer_class, live.trials[i].answer_class) << i;
      EXPECT_EQ(later.trials[i].probe, live.trials[i].probe) << i;
      EXPECT_EQ(later.trials[i].reaction_ms, live.trials[i].reaction_ms) << i;
    }
    ASSERT_EQ(later.errors.size(), live.errors.size());
    for (std::size_t i = 0; i < live.errors.size(); ++i) {
      EXPECT_EQ(later.errors[i].side, live.errors[i].side) << i;
    }
    EXPECT_EQ(later.offsets.size(), live.offsets.size());
    EXPECT_EQ(later.update_intervals.size(), live.update_intervals.size());
    ASSERT_EQ(later.seconds.size(), live.seconds.size());
    for (std::size_t i = 0; i < live.seconds.size(); ++i) {
      // The margin grows with the value: 1e-9 for an rms of 0, 1e-7 for an rms of 99.
      EXPECT_NEAR(later.seconds[i].rms, live.seconds[i].rms, 1e-9 * (1 + live.seconds[i].rms));
    }
    EXPECT_EQ(later.hit_rate, live.hit_rate);
  }
}

// Records what the run asked of its report output.
class RecordingOutput final : public SessionReportOutput {
 public:
  bool save_succeeds = true;
  bool write_files = false;  // the page's files, holding the run's start
  std::vector<std::string> saved;
  std::vector<std::string> shown;
  bool event_file_was_there = false;
  std::string event_file;

  // The path is noted first, so a failed save counts as an attempt too. The event file is looked
  // up during the call because afterwards nobody could tell which came first.
  bool Save(SessionReport& report, const std::string& png_path) override {
    saved.push_back(png_path);
    if (save_succeeds && write_files) {
      // The run's start in the text makes the files of two runs differ, which lets a test tell
      // whose copy it reads.
      std::ofstream(png_path, std::ios::binary) << "png of " << report.header.date_time;
      // Dropping four characters assumes a path ending in .png: 07Report.png becomes 07Report.pdf.
      std::ofstream(png_path.substr(0, png_path.size() - 4) + ".pdf", std::ios::binary)
          << "pdf of " << report.header.date_time;
    }
    event_file_was_there = fs::exists(event_file);
    trials = report.trials.size();
    last = report;
    return save_succeeds;
  }
  // Needs an earlier Save: back() on an empty list is undefined.
  void ShowSaved() override { shown.push_back(saved.back()); }
  std::size_t trials = 0;
  SessionReport last;
};

TEST(RunReportTest, TheRunSavesItsReportAfterTheResultFilesAndShowsItOnlyToAnOperator) {
  struct Case {
    bool scripted;
    bool save_succeeds;
    bool shown;
  };
  // A scripted run is not shown even when saved, an operator's run is shown when saved, and a
  // failed save shows nothing.
  const Case cases[] = {{true, true, false}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "scripted " << c.scripted << ", saved " << c.save_succeeds);
    // Declared before the session, which gets a pointer to it through the settings, so that it is
    // destroyed later.
    RecordingOutput output;
    output.save_succeeds = c.save_succeeds;
    HeadlessSettings settings = ShortRealRun(false, c.scripted);
    settings.dual_task_duration = 5;
    settings.report_output = &output;
    HeadlessSession session(settings);
    // Set after construction, which gives the program folder, and before Start, since Save looks
    // for this file during the run.
    output.event_file = session.program_folder() + "07/Events/07Events.txt";
    session.Start();
    ASSERT_TRUE(session.RunToEnd());

    ASSERT_EQ(output.saved.size(), 1u);
    // The run's own report, named after its start.
    EXPECT_EQ(output.saved[0], session.program_folder() + "07/Logs/07Report-20240101-090001.png");
    EXPECT_TRUE(fs::is_directory(session.program_folder() + "07/Logs"));
    EXPECT_TRUE(output.event_file_was_there);
    EXPECT_EQ(output.trials, static_cast<std::size_t>(session.experiment().Counters().trials_done));
    EXPECT_EQ(output.shown.size(), c.shown ? 1u : 0u);
  }
}

// Each run keeps its own report; the latest names get a copy of the run's unless a run with a
// later start has its own report there (a run played with an earlier clock after it).
TEST(RunReportTest, EachRunKeepsItsOwnReportAndTheLatestNamesFollowTheLatestStart) {
  test::TempFolder folder;
  const auto play = [&](DateTime start) {
    RecordingOutput output;
    output.write_files = true;
    HeadlessSettings settings = ShortRealRun(false, true);
    settings.program_folder = folder.path();
    settings.dual_task_duration = 3;
    settings.wall_clock_start = start;
    settings.report_output = &output;
    HeadlessSession session(settings);
    session.Start();
    EXPECT_TRUE(session.RunToEnd());
  };
  // Whole numbers are days and fractions the time of day: 9 / 24 = 0.375 is nine o'clock, and
  // adding 1 / 24 moves the start to ten.
  const DateTime nine = 45292.0 + 9.0 / 24.0;
  const std::string logs = folder.path() + "07/Logs/";
  play(nine + 1.0 / 24.0);  // 10:00
  const std::string ten_png = test::ReadFile(logs + "07Report-20240101-100001.png");
  // Empty contents would let the comparisons below pass with nothing copied.
  ASSERT_FALSE(ten_png.empty());
  EXPECT_EQ(test::ReadFile(logs + "07Report.png"), ten_png);
  EXPECT_EQ(test::ReadFile(logs + "07Report.pdf"),
            test::ReadFile(logs + "07Report-20240101-100001.pdf"));
  play(nine);  // 9:00, after it
  EXPECT_FALSE(test::ReadFile(logs + "07Report-20240101-090001.png").empty());
  // The nine o'clock run was played last but starts earlier, so the latest name keeps the ten
  // o'clock page.
  EXPECT_EQ(test::ReadFile(logs + "07Report.png"), ten_png);
  play(nine + 2.0 / 24.0);  // 11:00
  EXPECT_EQ(test::ReadFile(logs + "07Report.png"),
            test::ReadFile(logs + "07Report-20240101-110001.png"));
}

TEST(RunReportTest, WhatTheRunKnowsBeyondItsFilesReachesTheReport) {
  HeadlessSettings settings = ShortRealRun(false, true);
  settings.dual_task_duration = 3;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  const ResultSources sources = session.experiment().CollectResultSources();

  RecordingOutput output;
  ASSERT_FALSE(MakeRunReport(sources, &output).empty());
  EXPECT_EQ(output.last.timing.source, "operator log");
  EXPECT_EQ(output.last.timing.late_updates, 0);
  EXPECT_TRUE(output.last.header.display_back_end.empty());

  RunReportExtras facts;
  facts.session_id = "S2";
  facts.display_back_end = "drm";
  facts.display_locked = true;
  // Filled by position: missed refreshes 3, late updates 1, largest gap 0.05, source, caught up 2,
  // largest lateness 0.03.
  facts.timing = TimingFacts{3, 1, 0.05, "timer", 2, 0.03};
  ASSERT_FALSE(MakeRunReport(sources, &output, facts).empty());
  EXPECT_EQ(output.last.header.display_back_end, "drm");
  EXPECT_EQ(output.last.header.session, "S2 (07)");
  EXPECT_EQ(output.last.header.display_locked, true);
  EXPECT_EQ(output.last.timing.missed_refreshes, 3);
  EXPECT_EQ(output.last.timing.late_updates, 1);
  EXPECT_EQ(output.last.timing.largest_gap, 0.05);
  EXPECT_EQ(output.last.timing.caught_up, 2);
  EXPECT_EQ(output.last.timing.largest_lateness, 0.03);

  // No output means no report and an empty result.
  EXPECT_TRUE(MakeRunReport(sources, nullptr).empty());
}

TEST(RunReportTest, TheReportNameTakesTheResultFilesNameParts) {
  struct Case {
    std::string user;
    std::string run_tag;
    bool training;
    std::string score_tag;
    std::string expected;  // below the program folder
  };
  // The name is user, run tag, Trn for training, Report and score tag, so 07, T3 and DL give
  // 07T3ReportDL. An empty user also drops its folder level. No case sets a start, and no name
  // carries a time stamp.
  const Case cases[] = {
      {"07", "T3", false, "DL", "07/Logs/07T3ReportDL.png"},
      {"ab", "", true, "", "ab/Logs/abTrnReport.png"},
      {"", "T1", false, "", "Logs/T1Report.png"},
  };
  for (const Case& c : cases) {
    const std::string folder =
        (fs::temp_directory_path() / ("report-name-" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(folder);
    ResultSources s;
    s.program_folder = folder;
    s.user_id = c.user;
    s.run_tag = c.run_tag;
    s.training = c.training;
    s.score_tag = c.score_tag;
    EXPECT_EQ(SessionReportPath(s), folder + c.expected);
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace dualtask::report
