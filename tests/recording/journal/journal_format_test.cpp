/*
 * Checks the text payloads of the journal's frames by encoding values, decoding them and comparing
 * every field, and by feeding the decoders payloads that break one rule at a time. It covers the
 * run's header, the records of written files, log lines, and the records of planned outputs,
 * finished outputs and output places. Valid values sit at the edge of their types or hold the
 * format's own separators. Refused payloads are mostly written out by hand, or made by changing
 * one field of a good header.
 */
#include "recording/journal/journal_format.h"

#include <gtest/gtest.h>

namespace dualtask::journal {
namespace {

// The header carries every parameter exactly, whatever characters a text holds; a header of
// another memory layout is refused rather than misread.
TEST(JournalFormatTest, HeaderCarriesTheParametersExactly) {
  ResultSources in;
  in.program_folder = "/lab/home/";
  // The header is made of field=value lines, so this id holds what could break one: a backslash, a
  // line break and an equals sign.
  in.user_id = "Jan\\de\nVries=1";
  in.run_tag = "T3";
  in.training = true;
  in.score_tag = "DL";
  in.run_number = -2;
  in.maximum_deviation = 290;
  // The largest value the field takes; 65536 is refused in the range test below.
  in.tracking_task_width = 65535;
  in.refresh_rate = 144;
  in.screen = {1920, 1080};
  in.run_duration = 600;
  in.score_lower_bound = 26;
  in.score_upper_bound = 50;
  in.nominal_score = 38;
  in.points_per_answer = 1;
  in.tracking_error_penalty = 2;
  // 0.1 has no exact binary form and the gain is tiny, so a decimal text with too few digits would
  // fail the exact comparisons below.
  in.lambda = 0.1;
  in.gain = -1e-300;
  in.memory_set = {9, 1, 5, 3};
  // An empty line must survive, and a backslash followed by n must not come back as a line break.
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

  // Changes just the first character after "layout=", whose length is the 7 added here. The rest
  // of the header stays valid, so the refusal is due to the layout.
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
  // The kind byte comes first and each call appends one entry. A line break inside an entry does
  // not split it, and an empty entry is kept.
  std::string payload(1, kLogFrame);
  AppendLogPayload(payload, "ERROR: x\ny");
  AppendLogPayload(payload, "");
  EXPECT_EQ(DecodeLogPayload(payload), (std::vector<std::string>{"ERROR: x\ny", ""}));
}

// A header field that is no value of its kind refuses the header: a number that wrapped into its
// type would name other files or other slots than the run's.
TEST(JournalFormatTest, HeaderFieldOutOfItsRangeIsRefused) {
  ResultSources in;
  in.user_id = "07";
  const std::string payload = EncodeHeader(in, {});
  // Some numbers are one past their type: 65536 would wrap to 0 in 16 bits, 4294967296 to 0 in 32
  // bits. Others are not plain decimal numbers: trailing letters, nothing at all, a leading space,
  // hexadecimal. A real number must be finite, and 2 to the power 2000 is beyond the largest
  // double.
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"training", "2"},
      {"training", "-1"},
      {"tracking_task_width", "65536"},
      {"tracking_task_width", "-1"},
      {"refresh_rate", "4294967296"},
      {"run_number", "2147483648"},
      {"run_number", "12abc"},
      {"run_number", ""},
      {"run_duration", " 30"},
      {"memory_set[2]", "0x10"},
      {"lambda", "inf"},
      {"lambda", "nan"},
      {"gain", "0x1p+2000"},
      {"gain", "1.5 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    // The leading line break ties the match to the start of a line, so a field name inside another
    // name or a value is not hit.
    const std::string key = std::string("\n") + c.field + "=";
    std::string changed = payload;
    const std::size_t at = changed.find(key);
    ASSERT_NE(at, std::string::npos);
    // The search starts one past the match, because the key itself begins with a line break. For
    // lambda the key is 8 characters, so the value runs from at + 8 up to the next line break.
    const std::size_t end = changed.find('\n', at + 1);
    changed.replace(at + key.size(), end - at - key.size(), c.value);
    ResultSources out;
    std::vector<std::string> lines;
    std::string problem;
    EXPECT_FALSE(DecodeHeader(changed, out, lines, &problem));
    // The message must name the field, so that a header refused for some other reason does not
    // pass.
    EXPECT_NE(problem.find(c.field), std::string::npos) << problem;
  }
}

TEST(JournalFormatTest, OutputRecordsRoundTripAndMalformedOnesAreRefused) {
  OutputsBegun plan;
  plan.now = 45292.375;
  // The start size needs more than 32 bits, and one name holds a space, a backslash and a line
  // break, which the space-separated record must carry.
  plan.outputs = {{"07/Events/07EventsDL.txt", true, 123456789012ull},
                  {"BIDS dataset", false, 0},
                  {"07/a b\\c\nd.txt", false, 0}};
  OutputsBegun plan_back;
  ASSERT_TRUE(DecodeOutputsBegun(EncodeOutputsBegun(plan), plan_back));
  EXPECT_EQ(plan_back.now, plan.now);
  ASSERT_EQ(plan_back.outputs.size(), plan.outputs.size());
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    EXPECT_EQ(plan_back.outputs[i].name, plan.outputs[i].name);
    EXPECT_EQ(plan_back.outputs[i].existed, plan.outputs[i].existed);
    EXPECT_EQ(plan_back.outputs[i].start_size, plan.outputs[i].start_size);
  }
  // The end size is above the signed 32-bit range and the checksum is the largest 32-bit value.
  const OutputDone done{"07/07Track.txt", 10, 4000000000ull, 0xFFFFFFFFu};
  OutputDone done_back;
  ASSERT_TRUE(DecodeOutputDone(EncodeOutputDone(done), done_back));
  EXPECT_EQ(done_back.name, done.name);
  EXPECT_EQ(done_back.start_size, done.start_size);
  EXPECT_EQ(done_back.end_size, done.end_size);
  EXPECT_EQ(done_back.crc, done.crc);

  // The fields are start size, end size, checksum and name. Refused in turn: an end before the
  // start (5 after 10), a negative size, a checksum of 2 to the power 32, an empty name, no
  // closing line break, missing fields and the kind byte alone.
  for (const char* payload : {"O10 5 0 x\n", "O-1 5 0 x\n", "O1 5 4294967296 x\n", "O1 5 0 \n",
                              "O1 5 0 x", "O1 5\n", "O"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(DecodeOutputDone(payload, done_back));
  }
  const OutputPlace place{"BIDS dataset", 2147483647u};
  OutputPlace place_back;
  ASSERT_TRUE(DecodeOutputPlace(EncodeOutputPlace(place), place_back));
  EXPECT_EQ(place_back.name, place.name);
  EXPECT_EQ(place_back.place, place.place);
  // Places run from 1 to 2147483647, so 0 and 2147483648 are both refused, as are a negative
  // place, an empty or absent name and a missing line break.
  for (const char* payload : {"C0 BIDS dataset\n", "C2147483648 BIDS dataset\n", "C-1 x\n", "C1 \n",
                              "C1 x", "C1\n", "C"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(DecodeOutputPlace(payload, place_back));
  }
  // The first line is the time, which may not be nan or negative. Each further line is a 0 or 1
  // for whether the file existed, its start size and its name, so a 2, a missing name, a size of
  // -3 and an unclosed last line are refused.
  for (const char* payload : {"Pnan\n", "P-0x1p+0\n", "P0x1p+0\n2 0 x\n", "P0x1p+0\n1 0\n",
                              "P0x1p+0\n1 -3 x\n", "P0x1p+0\n1 0 x"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(DecodeOutputsBegun(payload, plan_back));
  }
}

}  // namespace
}  // namespace dualtask::journal
