#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "recording/decimal_comma_locale.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

using test::Clock;

// A short run holding every kind of event: two tracking rows and an empty second, a hit answered
// while the probe was shown, a MISS2 after the probe was hidden, an invalid key followed by a
// correct rejection.
void BuildGoldenRun(test::EventListBuilder& b) {
  b.Start(0.000123456L, Clock(9, 5, 3.042))
      .Move(0.033333333L, 3, -2)
      .Probe(0.5L, 4)
      .Tracking('E', 0.9L, Clock(9, 5, 3.942), 0, 1, 0, 0, 13, -1.5L, 26.25L, 80.125L)
      .Tracking('U', 1.000004L, Clock(9, 5, 4.042), 1, 1, 0, 0, 2, 0.5L, 4.5L, 10.25L)
      .Key(1.234567L, '.', true)
      .Result(1.234567L, Clock(9, 5, 4.277), 1, kHit, 1, 1, 1, 0, 1)
      .Probe(2.0L, 0)
      .Tracking('U', 2.000001L, Clock(9, 5, 5.042), 2, 1, 0, 1, 0, 0, 0, 0)
      .Probe(2.8125L, 7)
      .Tracking('U', 3.000002L, Clock(9, 5, 6.042), 3, 1, 0, 1, 30, 3, 45.5L, 100.75L)
      .Probe(4.3125L, 0)
      .Result(4.7125L, Clock(9, 5, 7.755), 2, kMiss2, 2, 0, 1, 1, 1)
      .Probe(5.125L, 9)
      .Key(5.3L, 'x', false)
      .Key(5.625L, '<', true)
      .Result(5.625L, Clock(9, 5, 8.667), 3, kCorrectRejection, 3, 1, 2, 1, 1)
      .Move(5.7L, -12, 40)
      .Finish(6.0L, Clock(9, 5, 9.042));
}

// Parameter: whether a locale with a decimal comma is in force while writing (the files must not
// change).
class GoldenFiles : public ::testing::TestWithParam<bool> {};

// The files a lab's scripts read, byte for byte. Set DUALTASK_UPDATE_GOLDEN=1 to rewrite the
// expected files after a deliberate change of format, then read the difference line by line.
TEST_P(GoldenFiles, FourFilesMatchByteForByte) {
  std::optional<test::DecimalCommaLocale> comma;
  if (GetParam()) {
    comma.emplace();
    if (!comma->active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The short date follows the time locale by design; only the numbers are under test here.
    std::setlocale(LC_TIME, "C");
  }
  test::TempFolder folder;
  test::FakeHost host;
  test::EventListBuilder events;
  BuildGoldenRun(events);
  WriteResultFiles(test::SampleSources(folder.path(), &events.list(), &host));
  EXPECT_TRUE(host.messages.empty());

  const std::string golden = std::string(DUALTASK_TEST_DATA) + "/recording/golden/";
  const bool update = std::getenv("DUALTASK_UPDATE_GOLDEN") != nullptr && !GetParam();
  for (const std::string& path : test::SampleFilePaths(folder.path())) {
    const std::string relative = path.substr(folder.path().size());
    const std::string written = test::ReadFile(path);
    if (update) {
      std::filesystem::create_directories(std::filesystem::path(golden + relative).parent_path());
      std::ofstream(golden + relative, std::ios::binary) << written;
      continue;
    }
    const std::string expected = test::ReadFile(golden + relative);
    ASSERT_FALSE(expected.empty()) << "missing " << golden + relative;
    const auto written_lines = test::Lines(written);
    const auto expected_lines = test::Lines(expected);
    for (std::size_t i = 0; i < std::min(written_lines.size(), expected_lines.size()); ++i) {
      ASSERT_EQ(written_lines[i], expected_lines[i]) << relative << " line " << i + 1;
    }
    EXPECT_EQ(written_lines.size(), expected_lines.size()) << relative;
    EXPECT_TRUE(written == expected) << relative;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, GoldenFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DecimalComma" : "C"; });

}  // namespace
}  // namespace dualtask
