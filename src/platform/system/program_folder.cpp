/*
 * Works out where the program keeps its own files and where its installed, shared files are.
 * RunningProgramPlaces finds the executable's folder and passes it with the environment to
 * FindProgramPlaces, which makes the choice from its arguments; ProgramFilePath then looks a file
 * up in both places.
 */
#include "platform/system/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace dualtask {
namespace {

namespace fs = std::filesystem;

// File names are appended directly to these folders, so the slash must be there.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// The account's home folder from the password database, for a session without HOME.
std::string AccountHome() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/tmp";
}

}  // namespace

ProgramPlaces FindProgramPlaces(const std::string& executable_folder, const char* dualtask_home,
                                const char* xdg_data_home, const char* home) {
  ProgramPlaces places;
  const fs::path bin = fs::path(executable_folder).lexically_normal();
  // A trailing slash leaves an empty last element: "bin/" must read as "bin".
  const fs::path bin_folder = bin.has_filename() ? bin : bin.parent_path();
  // An executable in "/usr/bin" looks for "/usr/share/dualtask"; only if that folder exists does
  // the program count as installed.
  if (bin_folder.filename() == "bin") {
    const fs::path shared = bin_folder.parent_path() / "share" / "dualtask";
    std::error_code error;
    if (fs::is_directory(shared, error)) places.shared_folder = WithSlash(shared.string());
  }
  // DUALTASK_HOME wins over everything else but leaves shared_folder as found. Otherwise an
  // installed program with XDG_DATA_HOME "/data" gets "/data/dualtask/", and one that is not
  // installed uses its executable's folder.
  if (IsSet(dualtask_home)) {
    places.program_folder = WithSlash(dualtask_home);
  } else if (!places.shared_folder.empty()) {
    // XDG asks that a relative XDG_DATA_HOME be ignored.
    const std::string data_home =
        IsSet(xdg_data_home) && xdg_data_home[0] == '/'
            ? std::string(xdg_data_home)
            : (IsSet(home) ? std::string(home) : AccountHome()) + "/.local/share";
    places.program_folder = WithSlash(data_home + "/dualtask");
  } else {
    places.program_folder = WithSlash(executable_folder);
  }
  return places;
}

ProgramPlaces RunningProgramPlaces() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the working directory stands in for the executable's folder.
  const std::string folder = error ? fs::current_path().string() : exe.parent_path().string();
  ProgramPlaces places = FindProgramPlaces(folder, std::getenv("DUALTASK_HOME"),
                                           std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!places.shared_folder.empty()) {
    // A failure shows later, where the folder is used, with the reason.
    fs::create_directories(places.program_folder, error);
  }
  return places;
}

// Resolves the places anew on each call, including the attempt to create the folder.
std::string ProgramFolder() {
  return RunningProgramPlaces().program_folder;
}

std::string ProgramFilePath(const ProgramPlaces& places, const std::string& name) {
  std::error_code error;
  const std::string own = places.program_folder + name;
  // The program folder's copy hides the shared one. If neither exists, the path in the program
  // folder is returned, so a result does not prove that the file exists.
  if (fs::exists(own, error) || places.shared_folder.empty()) return own;
  const std::string shared = places.shared_folder + name;
  return fs::exists(shared, error) ? shared : own;
}

}  // namespace dualtask
