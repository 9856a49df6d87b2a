/*
 * Checks how ids become dataset file names and how a run gets its index. LabelOf turns an id into
 * letters and digits, the prefix functions join labels that are already made, and NextFreeRunIndex
 * looks in a folder for names under such a prefix. The index test keeps one temporary folder
 * throughout, so its later expectations depend on the files touched before them.
 */
#include "export/bids/labels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>
#include <string>

#include "recording/result_files_fixture.h"

namespace dualtask::bids {
namespace {

// The cast matters because isalnum is undefined for a negative char, and bytes such as 0xE9 are
// negative where char is signed.
bool IsLabel(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(BidsLabelTest, PlainIdsAreTheirOwnLabelsAndOthersStayApart) {
  struct Case {
    const char* id;
    const char* label;  // nullptr: letters and digits of the id, then "x" and a hash
  };
  const Case cases[] = {
      {"07", "07"},         {"7", "7"},          {"ab", "ab"},           {"P012", "P012"},
      {"a-1", nullptr},     {"a_1", nullptr},    {"a1 ", nullptr},       {"", nullptr},
      {".._evil", nullptr}, {"pp\t12", nullptr}, {"\xe9t\xe9", nullptr},
  };
  // The ids a-1, a_1 and "a1 " all reduce to a1, so only the hash keeps them apart; insert reports
  // a repeated label as false.
  std::set<std::string> labels;
  for (const Case& c : cases) {
    const std::string label = LabelOf(c.id);
    EXPECT_TRUE(IsLabel(label)) << c.id << " -> " << label;
    if (c.label != nullptr) {
      EXPECT_EQ(label, c.label);
    } else {
      // The x and eight hash characters end the label, so even the empty id gives nine; without
      // this stop a shorter label would make the index below wrap around.
      ASSERT_GE(label.size(), 9u);
      EXPECT_EQ(label[label.size() - 9], 'x') << label;
    }
    EXPECT_TRUE(labels.insert(label).second) << "two ids share " << label;
    EXPECT_EQ(LabelOf(c.id), label) << "not stable";
  }
  EXPECT_EQ(LabelOf("a-1").substr(0, 3), "a1x");
}

TEST(BidsLabelTest, FileNamePrefixes) {
  EXPECT_EQ(SubjectSessionPrefix("07", ""), "sub-07");
  EXPECT_EQ(SubjectSessionPrefix("07", "2"), "sub-07_ses-2");
  EXPECT_EQ(RunPrefix("sub-07_ses-2", 3), "sub-07_ses-2_task-dualtask_run-3");
}

TEST(BidsRunIndexTest, TakesTheFirstFreeIndexOfThisParticipantAndSession) {
  test::TempFolder folder;
  const auto touch = [&](const std::string& name) { std::ofstream(folder.path() + name) << ""; };
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", 0), 1);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", -4), 1);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", 3), 3);
  EXPECT_EQ(NextFreeRunIndex(folder.path() + "missing/", "sub-07", 2), 2);

  touch("sub-07_task-dualtask_run-1_beh.tsv");
  touch("sub-07_task-dualtask_run-2_recording-tracking_physio.json");  // any file claims it
  touch("sub-07_task-dualtask_run-4_beh.tsv");
  // Other participants, sessions and names that only look alike claim nothing.
  touch("sub-070_task-dualtask_run-3_beh.tsv");
  touch("sub-07_ses-1_task-dualtask_run-3_beh.tsv");
  touch("sub-07_task-dualtask_run-3");
  touch("sub-07_task-dualtask_run-_beh.tsv");
  touch("sub-07_task-dualtask_run-3x_beh.tsv");

  // Runs 1, 2 and 4 are taken: from 0 the search begins at 1 and stops at the gap 3, while from 4
  // it goes on to 5.
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", 0), 3);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", 4), 5);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", 2), 3);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07_ses-1", 3), 4);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-070", 1), 1);

  // The largest index can be taken once; after it there is none.
  constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", kLast), kLast);
  touch("sub-07_task-dualtask_run-" + std::to_string(kLast) + "_beh.tsv");
  // Zero stands for no index left; it cannot be mistaken for a run, since indices start at 1.
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", kLast), 0);
  EXPECT_EQ(NextFreeRunIndex(folder.path(), "sub-07", kLast - 1), kLast - 1);
}

}  // namespace
}  // namespace dualtask::bids
