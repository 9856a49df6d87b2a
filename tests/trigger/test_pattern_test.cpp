/*
 * Runs SendTestPattern on the fake output and checks the codes written, the count returned and the
 * lines reported. Both callbacks only store what they are given, so the pauses between codes cost
 * no time.
 */
#include "trigger/test_pattern.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "trigger/fake_trigger_output.h"

namespace dualtask::trigger {
namespace {

using std::chrono::milliseconds;

TEST(TestPatternTest, EachLineAloneThenAllWithResetsForPulses) {
  struct Case {
    milliseconds pulse;
    std::vector<WriteResult> script;
    std::vector<int> writes;
    // Counts codes, not resets: the pulsed case has 18 entries in writes but still 9 here.
    int written;
    std::size_t lines;
  };
  // Given as the third answer, this ends the pattern: 1 and 2 are written, and the failed code
  // still gets a line, hence 2 written but 3 lines.
  const WriteResult gone{WriteOutcome::kGone, ENODEV};
  const std::vector<Case> cases = {
      {milliseconds(0), {}, {1, 2, 4, 8, 16, 32, 64, 128, 255}, 9, 9},
      {milliseconds(5),
       {},
       {1, -1, 2, -1, 4, -1, 8, -1, 16, -1, 32, -1, 64, -1, 128, -1, 255, -1},
       9,
       9},
      {milliseconds(0), {WriteResult{}, WriteResult{}, gone}, {1, 2}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pulse.count());
    auto shared = std::make_shared<FakeTriggerOutput::Shared>();
    shared->script.assign(c.script.begin(), c.script.end());
    FakeTriggerOutput output(shared, c.pulse);
    std::vector<std::string> lines;
    std::vector<milliseconds> sleeps;
    const int written = SendTestPattern(
        output, milliseconds(300), [&](const std::string& line) { lines.push_back(line); },
        [&](milliseconds d) { sleeps.push_back(d); });
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(shared->writes, c.writes);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_NE(lines[0].find("D0 (parallel pin 2)"), std::string::npos) << lines[0];
    // Only a complete run has a ninth line, so the index is valid here alone.
    if (c.lines == 9) {
      EXPECT_NE(lines[8].find("255  all data lines"), std::string::npos);
    }
    if (c.written < 9) {
      EXPECT_NE(lines.back().find("NOT SENT"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace dualtask::trigger
