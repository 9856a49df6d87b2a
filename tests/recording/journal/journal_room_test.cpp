// The journal's room is taken before the run and held until the journal takes it: the file has
// no name meanwhile, a disk without the room refuses it with the reason, and the journal made in
// it is an ordinary journal.

#include "recording/journal/journal_room.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "recording/journal/journal_reader.h"
#include "recording/journal/run_journal.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int Entries(const std::string& folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(JournalRoomTest, HeldWithoutANameUntilTheJournalTakesIt) {
  TempFolder folder;
  constexpr off_t kBytes = 4 << 20;
  journal::JournalRoom room(folder.path(), kBytes);
  ASSERT_TRUE(room.ok()) << room.problem();
  EXPECT_EQ(Entries(folder.path()), 0);

  // A name in use is not taken over; the room stays held.
  WriteBytes(folder.path() + "taken.journal", "someone's");
  EXPECT_EQ(room.TakeAs(folder.path() + "taken.journal"), -1);
  EXPECT_EQ(test::ReadFile(folder.path() + "taken.journal"), "someone's");
  ASSERT_TRUE(room.ok());

  const int fd = room.TakeAs(folder.path() + "run.journal");
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(room.ok());
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_TRUE(fs::exists(folder.path() + "run.journal"));
  ::close(fd);
}

TEST(JournalRoomTest, ADiskWithoutTheRoomRefusesItWithTheReason) {
  TempFolder folder;
  // More than any disk holds, as a full disk is for a journal's room (refused at once, where
  // asking for just past the free room makes the file system fill the disk first).
  const off_t beyond = std::numeric_limits<off_t>::max() / 2;
  const journal::JournalRoom room(folder.path(), beyond);
  if (room.ok() && !room.reserved()) GTEST_SKIP() << "this file system reserves no room";
  EXPECT_FALSE(room.ok());
  EXPECT_NE(room.problem().find("no room for the run's journal"), std::string::npos)
      << room.problem();
  EXPECT_NE(room.problem().find(folder.path()), std::string::npos) << room.problem();
  EXPECT_EQ(Entries(folder.path()), 0);
}

TEST(JournalRoomTest, TheJournalMadeInTheRoomIsAnOrdinaryJournal) {
  TempFolder folder;
  test::EventListBuilder events;
  events.Start(1.0, 45292.5);
  const ResultSources sources = test::SampleSources(folder.path(), &events.list(), nullptr);
  journal::JournalRoom room(folder.path(), journal::RunJournal::ReservedBytes());
  ASSERT_TRUE(room.ok()) << room.problem();
  const std::string path = folder.path() + "run.journal";
  {
    journal::RunJournal journal(path, sources, {"a line"}, &room);
    EXPECT_TRUE(journal.room_note().empty()) << journal.room_note();
    ASSERT_TRUE(journal.Finish()) << journal.failure();
    journal.Keep();
  }
  EXPECT_FALSE(room.ok());
  const journal::Contents contents = journal::ReadJournal(path);
  ASSERT_TRUE(contents.readable) << contents.problem;
  EXPECT_EQ(contents.sources.user_id, sources.user_id);
  ASSERT_EQ(contents.log_lines.size(), 1u);
  EXPECT_EQ(contents.log_lines[0], "a line");
}

}  // namespace
}  // namespace dualtask
