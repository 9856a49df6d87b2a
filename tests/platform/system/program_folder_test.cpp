// Where the program's files are: a build tree, an installed program, DUALTASK_HOME; and which copy
// of a picture or the sound is read.

#include "platform/system/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dualtask {
namespace {

namespace fs = std::filesystem;

// Checks two lookups against a throwaway directory tree: which folders follow from an executable's
// location and environment values, and which path a named file resolves to. The fixture lays out
// an installed prefix, a build tree and a bin folder with no shared files beside it, anew for each
// test. The first test passes the environment values as arguments instead of setting them; the
// second starts from hand-made ProgramPlaces, so it does not depend on the first lookup. Both
// compare paths as exact text.
class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "program-folder-XXXXXX").string();
    root_ = std::string(::mkdtemp(pattern.data())) + "/";
    fs::create_directories(root_ + "usr/bin");
    fs::create_directories(root_ + "usr/share/dualtask");
    fs::create_directories(root_ + "clone/build");
    fs::create_directories(root_ + "opt/bin");  // a bin folder without shared files
  }
  ~ProgramFolderTest() override { fs::remove_all(root_); }

  // Ends with a slash, so paths are formed by plain appending.
  std::string root_;
};

TEST_F(ProgramFolderTest, TheProgramFolderFollowsWhereTheProgramRuns) {
  const std::string usr_bin = root_ + "usr/bin";
  const std::string shared = root_ + "usr/share/dualtask/";
  // For the three environment values nullptr is an unset variable and "" one that is set but
  // empty; the installed rows expect the same folders from both.
  struct Case {
    const char* what;
    std::string executable_folder;
    const char* dualtask_home;
    const char* xdg_data_home;
    const char* home;
    std::string program_folder;
    std::string shared_folder;
  };
  // DUALTASK_HOME moves only the program folder: from usr/bin, "/data/lab" gives "/data/lab/" even
  // with XDG_DATA_HOME set, while the shared folder stays usr/share/dualtask/.
  const Case cases[] = {
      {"build tree", root_ + "clone/build", nullptr, "/x", "/home/lab", root_ + "clone/build/", ""},
      {"build tree, DUALTASK_HOME", root_ + "clone/build", "/data/lab", nullptr, "/home/lab",
       "/data/lab/", ""},
      {"bin without shared files", root_ + "opt/bin", nullptr, nullptr, "/home/lab",
       root_ + "opt/bin/", ""},
      {"installed", usr_bin, nullptr, nullptr, "/home/lab", "/home/lab/.local/share/dualtask/",
       shared},
      {"installed, empty DUALTASK_HOME", usr_bin, "", "", "/home/lab",
       "/home/lab/.local/share/dualtask/", shared},
      {"installed, XDG_DATA_HOME", usr_bin, nullptr, "/srv/data", "/home/lab",
       "/srv/data/dualtask/", shared},
      {"installed, relative XDG_DATA_HOME is ignored", usr_bin, nullptr, "data", "/home/lab",
       "/home/lab/.local/share/dualtask/", shared},
      {"installed, DUALTASK_HOME", usr_bin, "/data/lab", "/srv/data", "/home/lab", "/data/lab/",
       shared},
      {"installed, folder given with a slash", usr_bin + "/", nullptr, nullptr, "/home/lab",
       "/home/lab/.local/share/dualtask/", shared},
  };
  for (const Case& c : cases) {
    const ProgramPlaces places =
        FindProgramPlaces(c.executable_folder, c.dualtask_home, c.xdg_data_home, c.home);
    EXPECT_EQ(places.program_folder, c.program_folder) << c.what;
    EXPECT_EQ(places.shared_folder, c.shared_folder) << c.what;
  }
}

TEST_F(ProgramFolderTest, APictureComesFromTheProgramFolderWhenThereElseFromTheSharedFolder) {
  const ProgramPlaces installed{root_ + "home/", root_ + "usr/share/dualtask/"};
  const ProgramPlaces build_tree{root_ + "clone/build/", ""};
  // The fixture does not make this folder, and an ofstream creates no missing directories.
  fs::create_directories(installed.program_folder);
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // first lookup.
  std::ofstream(installed.shared_folder + "DualTaskError.wav") << "shared";
  std::ofstream(installed.shared_folder + "DualTaskInstruction.bmp") << "shared";
  std::ofstream(installed.program_folder + "DualTaskInstruction.bmp") << "the lab's own";
  struct Case {
    ProgramPlaces places;
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {installed, "DualTaskInstruction.bmp", installed.program_folder + "DualTaskInstruction.bmp"},
      {installed, "DualTaskError.wav", installed.shared_folder + "DualTaskError.wav"},
      // Nowhere: the program folder's path, which is where a lab would put it.
      {installed, "DualTaskInstructionDeadline.bmp",
       installed.program_folder + "DualTaskInstructionDeadline.bmp"},
      {build_tree, "DualTaskError.wav", build_tree.program_folder + "DualTaskError.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramFilePath(c.places, c.name), c.path) << c.name;
  }
}

}  // namespace
}  // namespace dualtask
