/*
 * Checks how a start time's text becomes a day count, and when a folder with real participants'
 * runs turns a simulated series away. The second test fills one temporary folder step by step,
 * result files and dataset table, and asks for the refusal and the run counts as it grows, so its
 * steps depend on their order.
 */
#include "simulation/simulated_study.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "recording/result_files_fixture.h"
#include "report/folder_runs.h"

namespace dualtask::simulation {
namespace {

namespace fs = std::filesystem;

TEST(SimulatedStudy, StartTimesAreLocalDateTimes) {
  // Starts are days since 1899-12-30 with the time as a fraction of a day: 2024-01-01 is 45292,
  // and 29 February, 31 + 28 days later, is 45351. A nullopt marks text that must be refused.
  const struct {
    const char* text;
    std::optional<DateTime> start;
  } cases[] = {
      {"2024-01-01T09:00", 45292.0 + 9.0 / 24},
      {"2024-01-01 09:00:30", 45292.0 + (9 * 3600 + 30) / 86400.0},
      {"1899-12-30T00:00", 0.0},
      {"2024-02-29T23:59:59", 45351.0 + 86399 / 86400.0},
      {"2024-13-01T09:00", std::nullopt},
      {"2024-01-01", std::nullopt},
      {"2024-01-01T09:00x", std::nullopt},
      {"2024-01-01/09:00", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<DateTime> start = ParseStartTime(c.text);
    ASSERT_EQ(start.has_value(), c.start.has_value()) << c.text;
    if (start) {
      // A tolerance of 1e-9 day is under 0.1 ms, so a lost second fails.
      EXPECT_NEAR(*start, *c.start, 1e-9) << c.text;
    }
  }
  const DateTime now = LocalClockNow();
  EXPECT_GT(now, 45292.0);  // after 2024 began
}

// A person's run anywhere in the folder refuses the series, in the result files or only in the
// dataset; simulated runs do not, and --mix lets it through.
TEST(SimulatedStudy, AFolderWithAPersonsRunsIsRefusedUnlessMixed) {
  test::TempFolder folder;
  const auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(folder.path() + path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next check reads it.
    std::ofstream(folder.path() + path, std::ios::binary) << text;
  };
  SimulationSettings settings;
  settings.home = folder.path();
  EXPECT_FALSE(MixRefusal(settings));

  const std::string simulated_block =
      "Parameters.\r\n  QAV index           : 1\r\n"
      "  Simulated           : yes, a simulated participant (dualtask-sim), not a person\r\n\r\n";
  const std::string real_block = "Parameters.\r\n  QAV index           : 1\r\n\r\n";
  // Runs are counted by parameter block, not by file: these two blocks make two.
  write("SIM/Events/SIMT1Events.txt", simulated_block + "\r\n" + simulated_block);
  write("bids/participants.tsv", "participant_id\tuser_id\tsimulated\nsub-SIM\tSIM\tyes\n");
  EXPECT_FALSE(MixRefusal(settings));
  EXPECT_EQ(report::CountFolderRuns(folder.path()).simulated, 2);
  EXPECT_TRUE(report::DatasetHoldsSimulatedParticipants(folder.path()));

  // No result file holds a real run yet, so the one run refused comes from the row marked no.
  write("bids/participants.tsv",
        "participant_id\tuser_id\tsimulated\nsub-SIM\tSIM\tyes\nsub-12\t12\tno\n");
  const std::optional<std::string> refusal = MixRefusal(settings);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("1 run of real participants"), std::string::npos) << *refusal;
  settings.mix = true;
  EXPECT_FALSE(MixRefusal(settings));

  write("bids/participants.tsv", "participant_id\tuser_id\nsub-SIM\tSIM\n");
  // Two real runs and one simulated one join SIM's two, hence 2 and 3 below.
  write("07/Events/07EventsDL.txt", real_block + "\r\n" + real_block + "\r\n" + simulated_block);
  const report::FolderRuns runs = report::CountFolderRuns(folder.path());
  EXPECT_EQ(runs.real, 2);
  EXPECT_EQ(runs.simulated, 3);
  EXPECT_FALSE(report::DatasetHoldsSimulatedParticipants(folder.path()));
}

}  // namespace
}  // namespace dualtask::simulation
