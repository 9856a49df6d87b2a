#pragma once

#include <string>

namespace dualtask {

// Where the program's files are. Results and logs go below the program folder; the instruction
// pictures and the error sound are read from it when it holds them, otherwise from the shared
// folder of an installed program, where the package put them.
//
// - DUALTASK_HOME, when set, is the program folder (a lab may keep everything in one place).
// - An installed program (its executable in <prefix>/bin, with <prefix>/share/dualtask beside
//   it) cannot write next to itself: its program folder is the user's data folder,
//   ${XDG_DATA_HOME:-~/.local/share}/dualtask.
// - Otherwise (a build tree) the program folder is the executable's own folder.
struct ProgramPlaces {
  std::string program_folder;  // ends in "/"
  std::string shared_folder;   // ends in "/"; empty when the program is not installed
};

// The rules above, for an executable in `executable_folder` and the given environment values
// (nullptr: not set). Looks at the file system only to see whether <prefix>/share/dualtask exists.
ProgramPlaces FindProgramPlaces(const std::string& executable_folder, const char* dualtask_home,
                                const char* xdg_data_home, const char* home);

// The places of the running program, from its environment and /proc/self/exe; the user's data
// folder of an installed program is made when it is missing.
ProgramPlaces RunningProgramPlaces();

// RunningProgramPlaces().program_folder.
std::string ProgramFolder();

// The path of one of the program's own files (a picture, the error sound): in the program folder
// when it is there, else in the shared folder when it is there, else the program folder's (so
// that a message names the place a lab would put it).
std::string ProgramFilePath(const ProgramPlaces& places, const std::string& name);

}  // namespace dualtask
