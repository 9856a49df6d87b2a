#include "export/bids/kept_run_indices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/journal/recovery_runs_fixture.h"

namespace dualtask::bids {
namespace {

using test::kMinute;
using test::kNine;

// Runs cut off (their journals waiting for a recovery) at the given starts, and what a run that
// ends at `start` keeps free for them in participant 07's dataset.
TEST(KeptRunIndicesTest, EachEarlierWaitingRunKeepsTheIndexItWouldHaveTaken) {
  const struct {
    const char* what;
    std::vector<test::RunPlan> waiting;
    bool first_index_taken;  // the dataset holds run-1 already
    DateTime start;          // of the run that ends
    std::vector<int32_t> kept;
  } cases[] = {
      {"two earlier runs",
       {{.start = kNine}, {.start = kNine + kMinute}},
       false,
       kNine + 2 * kMinute,
       {1, 2}},
      {"one earlier, one later",
       {{.start = kNine}, {.start = kNine + kMinute}},
       false,
       kNine + kMinute / 2,
       {1}},
      {"none earlier", {{.start = kNine + kMinute}}, false, kNine, {}},
      {"the first index taken by a run that ended",
       {{.start = kNine}, {.start = kNine + kMinute}},
       true,
       kNine + 2 * kMinute,
       {2, 3}},
      {"an earlier run of another session",
       {{.start = kNine, .session_id = "2"}},
       false,
       kNine + kMinute,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    for (const test::RunPlan& run : c.waiting) test::PlayAndCut(folder.path(), run);
    const std::string beh = folder.path() + "bids/sub-07/beh/";
    std::filesystem::create_directories(beh);
    if (c.first_index_taken) {
      std::ofstream(beh + "sub-07_task-dualtask_run-1_beh.tsv") << "trial\n";
    }
    ResultSources sources;
    sources.program_folder = folder.path();
    sources.user_id = "07";
    EXPECT_EQ(KeptRunIndices(sources, beh, "sub-07", "", c.start), c.kept);
    // The run that ends takes the next index beside them.
    const int32_t own = NextFreeRunIndexBeside(beh, "sub-07", 1, c.kept);
    EXPECT_EQ(own, static_cast<int32_t>(c.kept.size()) + (c.first_index_taken ? 1 : 0) + 1);
  }
}

}  // namespace
}  // namespace dualtask::bids
