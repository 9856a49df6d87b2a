// Plays short headless sessions into a program folder, so that the dataset below it can be
// checked by the official validator: two runs of one participant with a session id and the cursor
// trace (the first with its probes presented as by the X Present back end, the second after an
// exercise run, with markers to a recorder, some of them lost), and one run of a participant
// whose id is not a valid label, without a session.

#include <cstdio>
#include <memory>
#include <string>

#include "experiment/headless_session.h"
#include "params/parameter_store.h"
#include "support/presented_probes.h"
#include "trigger/marker_link.h"

namespace {

using dualtask::HeadlessInput;
using dualtask::HeadlessSession;
using dualtask::HeadlessSettings;
using dualtask::trigger::TriggerOutput;
using dualtask::trigger::WriteOutcome;
using dualtask::trigger::WriteResult;

// A recorder's port that takes `taken` bytes and then is unplugged.
class UnpluggedOutput final : public TriggerOutput {
 public:
  explicit UnpluggedOutput(int taken) : left_(taken) {}
  WriteResult Write(uint8_t) noexcept override {
    if (left_ == 0) return {WriteOutcome::kGone, 5};
    --left_;
    return {};
  }
  const std::string& Device() const override { return device_; }

 private:
  int left_;
  std::string device_ = "/dev/ttyUSB1";
};

bool Play(const std::string& folder, const std::string& user, const std::string& session_id,
          bool movements, uint32_t seed, bool markers = false, bool presented = false) {
  HeadlessSettings settings;
  // The exercise's markers get an event file of their own.
  settings.exercise_duration = markers ? 3 : 0;
  settings.dual_task_duration = 20;
  settings.user_id = user;
  settings.session_id = session_id;
  settings.remember_movements = movements;
  settings.scripted_start = true;
  settings.program_folder = folder;
  settings.seed = seed;
  dualtask::trigger::MarkerLink link(
      [](const auto&, std::string*) { return std::make_unique<UnpluggedOutput>(40); });
  if (markers) settings.onsets = &link;
  dualtask::test::PresentedProbes presenter(4);
  if (presented) settings.onsets = &presenter;
  HeadlessSession session(settings);
  if (markers) {
    dualtask::params::Write(dualtask::params::keys::kTriggerOutput, "serial");
    dualtask::params::Write(dualtask::params::keys::kTriggerPort, "/dev/ttyUSB1");
  }
  // Answers of every kind, some too early, some late, and the pointer wandering.
  const int run = markers ? 1 : 0;
  for (uint64_t r = 25; r < 2000; r += 97) {
    const int32_t key = (r / 97) % 3 == 0 ? 37 : 40;
    session.Schedule({run, r, HeadlessInput::Kind::KeyDown, key});
    session.Schedule(
        {run, r + 5, HeadlessInput::Kind::MouseX, static_cast<int32_t>(300 + r % 200)});
  }
  session.Schedule({run, 700, HeadlessInput::Kind::KeyPress, '.'});
  session.Schedule({run, 930, HeadlessInput::Kind::KeyPress, ' '});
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
  const bool ok = Play(folder, "07", "1", true, 11, false, true) &&
                  Play(folder, "07", "1", true, 12, true) && Play(folder, "pp 12", "", false, 13);
  if (!ok) std::fprintf(stderr, "a session did not end\n");
  return ok ? 0 : 1;
}
