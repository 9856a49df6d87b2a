#include "recording/journal/journal_format.h"

#include <gtest/gtest.h>

namespace dualtask::journal {
namespace {

// The header carries every parameter exactly, whatever characters a text holds; a header of
// another memory layout is refused rather than misread.
TEST(JournalFormatTest, HeaderCarriesTheParametersExactly) {
  ResultSources in;
  in.program_folder = "/lab/home/";
  in.user_id = "Jan\\de\nVries=1";
  in.run_tag = "T3";
  in.training = true;
  in.score_tag = "DL";
  in.run_number = -2;
  in.maximum_deviation = 290;
  in.tracking_task_width = 65535;
  in.refresh_rate = 144;
  in.screen = {1920, 1080};
  in.run_duration = 600;
  in.score_lower_bound = 26;
  in.score_upper_bound = 50;
  in.nominal_score = 38;
  in.points_per_answer = 1;
  in.tracking_error_penalty = 2;
  in.lambda = 0.1;
  in.gain = -1e-300;
  in.memory_set = {9, 1, 5, 3};
  const std::vector<std::string> lines = {"Dual task session started", "", "a\\nb\r"};

  const std::string payload = EncodeHeader(in, lines);
  ResultSources out;
  std::vector<std::string> out_lines;
  ASSERT_TRUE(DecodeHeader(payload, out, out_lines));
  EXPECT_EQ(out.program_folder, in.program_folder);
  EXPECT_EQ(out.user_id, in.user_id);
  EXPECT_EQ(out.run_tag, in.run_tag);
  EXPECT_EQ(out.training, in.training);
  EXPECT_EQ(out.score_tag, in.score_tag);
  EXPECT_EQ(out.run_number, in.run_number);
  EXPECT_EQ(out.maximum_deviation, in.maximum_deviation);
  EXPECT_EQ(out.tracking_task_width, in.tracking_task_width);
  EXPECT_EQ(out.refresh_rate, in.refresh_rate);
  EXPECT_EQ(out.screen.width, in.screen.width);
  EXPECT_EQ(out.screen.height, in.screen.height);
  EXPECT_EQ(out.run_duration, in.run_duration);
  EXPECT_EQ(out.score_lower_bound, in.score_lower_bound);
  EXPECT_EQ(out.score_upper_bound, in.score_upper_bound);
  EXPECT_EQ(out.nominal_score, in.nominal_score);
  EXPECT_EQ(out.points_per_answer, in.points_per_answer);
  EXPECT_EQ(out.tracking_error_penalty, in.tracking_error_penalty);
  EXPECT_EQ(out.lambda, in.lambda);
  EXPECT_EQ(out.gain, in.gain);
  EXPECT_EQ(out.memory_set, in.memory_set);
  EXPECT_EQ(out_lines, lines);

  std::string other_layout = payload;
  other_layout.replace(other_layout.find("layout=") + 7, 1, "9");
  EXPECT_FALSE(DecodeHeader(other_layout, out, out_lines));
}

TEST(JournalFormatTest, WrittenFilesAndLogLinesRoundTrip) {
  const std::vector<ResultFileRecord> files = {{"/lab/07/Events/07Events.txt", false, true, 4096},
                                               {"/lab/07/a b\\c.txt", true, false, 0}};
  const std::vector<ResultFileRecord> back = DecodeWritten(EncodeWritten(files));
  ASSERT_EQ(back.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(back[i].path, files[i].path);
    EXPECT_EQ(back[i].complete, files[i].complete);
    EXPECT_EQ(back[i].existed, files[i].existed);
    EXPECT_EQ(back[i].start_size, files[i].start_size);
  }
  std::string payload(1, kLogFrame);
  AppendLogPayload(payload, "ERROR: x\ny");
  AppendLogPayload(payload, "");
  EXPECT_EQ(DecodeLogPayload(payload), (std::vector<std::string>{"ERROR: x\ny", ""}));
}

}  // namespace
}  // namespace dualtask::journal
