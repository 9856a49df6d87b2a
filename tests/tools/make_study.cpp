// Plays a small study's real runs headless into a program folder, as scripted starts would: two
// participants, one of them with runs 1 and 2 and run 2 repeated (appended to the same files),
// its repeat's probes presented as by the X Present back end.

#include <cstdint>
#include <cstdio>
#include <string>

#include "experiment/headless_session.h"
#include "support/presented_probes.h"

namespace {

using dualtask::HeadlessInput;
using dualtask::HeadlessSession;
using dualtask::HeadlessSettings;

bool Play(const std::string& folder, const std::string& user, int32_t run, uint32_t seed,
          bool presented) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 30;
  settings.user_id = user;
  settings.session_id = "1";
  settings.show_scores = true;
  settings.scripted_start = true;
  settings.program_folder = folder;
  settings.seed = seed;
  dualtask::test::PresentedProbes presenter(3, 500);
  if (presented) settings.onsets = &presenter;
  HeadlessSession session(settings);
  session.experiment().SetRunNumber(run);
  // Answers of every kind, some too early or late, and the pointer wandering.
  for (uint64_t r = 25 + seed % 7; r < 3000; r += 89 + seed % 5) {
    session.Schedule({0, r, HeadlessInput::Kind::KeyDown, (r / 89) % 3 == 0 ? 37 : 40});
    session.Schedule({0, r + 5, HeadlessInput::Kind::MouseX, static_cast<int32_t>(300 + r % 200)});
  }
  session.Start();
  return session.RunToEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER/\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder.push_back('/');
  const bool ok = Play(folder, "07", 1, 21, false) && Play(folder, "07", 2, 22, false) &&
                  Play(folder, "07", 2, 23, true) && Play(folder, "12", 1, 24, false);
  if (!ok) std::fprintf(stderr, "a session did not end\n");
  return ok ? 0 : 1;
}
