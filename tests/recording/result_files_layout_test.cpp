#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "recording/number_format.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;

TEST(ResultFolders, EnsureSubfolderMakesOneLevel) {
  test::TempFolder folder;
  const std::string root = folder.path();  // ends in "/"
  const std::string bare = root.substr(0, root.size() - 1);
  std::ofstream(root + "plain-file") << "x";

  const struct {
    std::string parent;
    std::string name;
    std::string result;
  } cases[] = {
      {"", "a", ""},
      {root, "a", root + "a/"},
      {bare, "b", root + "b/"},
      {root + "a/", "a", root + "a/a/"},  // one level below an existing folder
      {root, "a", root + "a/"},           // already there
      {root + "missing/", "c", ""},       // a missing parent is not made
      {root + "plain-file/", "c", ""},
      {root, "plain-file", ""},  // the name is taken by a file
      {root, "", root},          // the empty name is the parent itself
      {bare, "", root},
      {root, ".", ""},
      {root, "..", ""},
      {root, "x/y", ""},
      {root, "../escape", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnsureSubfolder(c.parent, c.name), c.result) << c.parent << " + " << c.name;
  }
  EXPECT_FALSE(fs::exists(root + "missing"));
  EXPECT_FALSE(fs::exists(root + "x"));
  EXPECT_FALSE(fs::exists(fs::path(root).parent_path().parent_path() / "escape"));

  EXPECT_TRUE(FolderExists(root + "a"));
  EXPECT_TRUE(FolderExists(root + "a/"));
  EXPECT_FALSE(FolderExists(root + "plain-file"));
  EXPECT_FALSE(FolderExists(root + "missing"));
  EXPECT_FALSE(FolderExists(""));
}

TEST(ResultFolders, FileNamesAndPlaces) {
  const struct {
    std::string user_id;
    std::string run_tag;
    bool training;
    std::string score_tag;
    std::vector<std::string> files;
  } cases[] = {
      // An empty id keeps its files in the program folder, with Events/ and Logs/ below it.
      {"",
       "T3",
       false,
       "",
       {"Events/T3Events.txt", "T3Track.txt", "T3Mem.txt", "Logs/T3MemCheck.txt"}},
      {"07",
       "T3",
       false,
       "DL",
       {"07/Events/07T3EventsDL.txt", "07/07T3TrackDL.txt", "07/07T3MemDL.txt",
        "07/Logs/07T3MemCheckDL.txt"}},
      {"ab",
       "",
       true,
       "",
       {"ab/Events/abTrnEvents.txt", "ab/abTrnTrack.txt", "ab/abTrnMem.txt",
        "ab/Logs/abTrnMemCheck.txt"}},
      {"12",
       "T1",
       true,
       "DL",
       {"12/Events/12T1TrnEventsDL.txt", "12/12T1TrnTrackDL.txt", "12/12T1TrnMemDL.txt",
        "12/Logs/12T1TrnMemCheckDL.txt"}},
  };
  for (const auto& c : cases) {
    test::TempFolder folder;
    test::FakeHost host;
    test::EventListBuilder events;
    ResultSources sources = test::SampleSources(folder.path(), &events.list(), &host);
    sources.user_id = c.user_id;
    sources.run_tag = c.run_tag;
    sources.training = c.training;
    sources.score_tag = c.score_tag;
    WriteResultFiles(sources);
    EXPECT_TRUE(host.messages.empty());
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      if (entry.is_regular_file())
        written.push_back(entry.path().string().substr(folder.path().size()));
    }
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected) << c.user_id;
  }
}

// A second run of the same user and run number adds its block to every file after one empty line.
TEST(ResultFiles, SecondWriteAppendsAfterOneEmptyLine) {
  test::TempFolder folder;
  test::FakeHost host;
  test::EventListBuilder events;
  events.Start(0.001L, test::Clock(9, 0, 0)).Probe(0.5L, 3).Finish(1.5L, test::Clock(9, 0, 1.5));
  ResultSources sources = test::SampleSources(folder.path(), &events.list(), &host);
  WriteResultFiles(sources);
  std::vector<std::string> first;
  for (const auto& path : test::SampleFilePaths(folder.path()))
    first.push_back(test::ReadFile(path));

  sources.now += 1.0 / 24;  // the second block carries its own time of writing
  sources.final_score = 7;
  WriteResultFiles(sources);
  ResultSources alone = sources;
  alone.program_folder = folder.path() + "alone/";
  fs::create_directory(alone.program_folder);
  WriteResultFiles(alone);

  EXPECT_TRUE(host.messages.empty());
  const auto paths = test::SampleFilePaths(folder.path());
  const auto second_alone = test::SampleFilePaths(alone.program_folder);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(test::ReadFile(paths[i]), first[i] + "\r\n" + test::ReadFile(second_alone[i]))
        << paths[i];
  }
}

// Lines built in place and whole lines, short and longer than a line's room, across several
// hand-overs of the buffer to the file: every byte arrives, in order.
TEST(ResultFiles, LinesArriveWholeAcrossBufferHandOvers) {
  test::TempFolder folder;
  ResultFile file;
  ASSERT_TRUE(file.Open(folder.path() + "lines.txt"));
  std::string expected;
  const std::string long_line(ResultFile::kLineRoom * 2 + 7, 'x');
  for (int i = 0; i < 240'000; ++i) {
    if (i % 80'000 == 5) {
      EXPECT_TRUE(file.WriteLine(long_line));
      expected += long_line + "\r\n";
    } else if (i % 3 == 0) {
      EXPECT_TRUE(file.WriteLine(std::to_string(i)));
      expected += std::to_string(i) + "\r\n";
    } else {
      char* end = file.LineStart();
      end = WriteInteger(end, -i);
      *end++ = '\t';
      file.EndLine(end);
      expected += '-';
      expected += std::to_string(i);
      expected += "\t\r\n";
    }
  }
  ASSERT_TRUE(file.Close());
  ASSERT_GT(expected.size(), 2u * 1024 * 1024);
  EXPECT_TRUE(test::ReadFile(folder.path() + "lines.txt") == expected);
}

}  // namespace
}  // namespace dualtask
