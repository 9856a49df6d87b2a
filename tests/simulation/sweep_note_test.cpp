// The note under a lambda sweep: where the tracking error shows the loss of control, where the
// error count does, and what the theory's λ is compared with.

#include "simulation/sweep_note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dualtask::simulation {
namespace {

std::vector<SweepRow> Rows(const std::vector<std::vector<double>>& table) {
  std::vector<SweepRow> rows;
  for (const std::vector<double>& line : table) {
    SweepRow row;
    row.value = line[0];
    row.mean.aae = line[1];
    row.mean.errors_per_minute = line[2];
    rows.push_back(row);
  }
  return rows;
}

TEST(SweepNoteTest, TheOnsetIsWhereTheTrackingErrorLeavesItsStableRange) {
  const struct {
    const char* what;
    std::vector<std::vector<double>> table;  // λ, AAE, errors per minute
    double onset;                            // NAN: none
  } cases[] = {
      {"a jump", {{3, 1, 0}, {4, 1, 0}, {5, 1000, 9}, {6, 100, 12}}, 4.5},
      // A noisy hand: the error already grows near the edge, the loss is the steepest step.
      {"a rise before the jump", {{2, 1, 0}, {3, 3, 0}, {4, 9, 0}, {5, 40, 9}, {6, 45, 9}}, 4.5},
      {"a stable sweep", {{2, 1, 0}, {3, 1.5, 0}, {4, 3, 0}}, NAN},
      {"lost from the start", {{5, 50, 5}, {6, 60, 8}}, NAN},
      {"one value", {{4, 1, 0}}, NAN},
  };
  for (const auto& c : cases) {
    const std::vector<SweepRow> rows = Rows(c.table);
    const auto onset = TrackingErrorOnset(rows);
    if (std::isnan(c.onset)) {
      EXPECT_FALSE(onset) << c.what;
    } else {
      ASSERT_TRUE(onset) << c.what;
      EXPECT_NEAR(onset->lambda, c.onset, 1e-9) << c.what;
      EXPECT_EQ(onset->below->value, 4) << c.what;
      EXPECT_EQ(onset->above->value, 5) << c.what;
    }
  }
}

TEST(SweepNoteTest, TheTheoryIsComparedWithTheOnsetAndNeverAsAShareOfZero) {
  SimulationSettings stiff;
  stiff.participant.tracking.gain_k = 2.5;
  SimulationSettings loose;
  loose.participant.tracking.gain_k = 0.9;
  ASSERT_GT(InstabilityLambda(LoopOf(stiff)), 0);
  ASSERT_EQ(InstabilityLambda(LoopOf(loose)), 0);
  // A stiff participant loses the cursor in swings that never reach the boundaries.
  const std::vector<SweepRow> swings =
      Rows({{2, 0.5, 0}, {2.5, 0.7, 0}, {3, 120, 0.1}, {3.5, 150, 0.4}});
  const std::string note = LambdaSweepNote(stiff, swings);
  EXPECT_NE(note.find("# tracking error: leaves its stable range between lambda 2.5 and 3 (AAE "
                      "0.70 to 120.00 px): onset 2.750 (-13.2 % of theory)"),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("of theory)\n# errors: the error rate never crosses 2 per minute"),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("compared with the tracking error's onset"), std::string::npos) << note;

  const std::string zero = LambdaSweepNote(loose, swings);
  EXPECT_NE(zero.find("is stable at no lambda above 0"), std::string::npos) << zero;
  EXPECT_EQ(zero.find("% of theory"), std::string::npos) << zero;

  const std::string calm = LambdaSweepNote(stiff, Rows({{2, 0.5, 0}, {3, 0.6, 0}}));
  EXPECT_NE(calm.find("no onset of instability"), std::string::npos) << calm;
  EXPECT_NE(calm.find("has no onset in the sweep to be compared with"), std::string::npos) << calm;
}

}  // namespace
}  // namespace dualtask::simulation
