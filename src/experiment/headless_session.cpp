#include "experiment/headless_session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <type_traits>

#include "core/log.h"
#include "experiment/program_end.h"
#include "export/standard_outputs.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "timing/headless_timer_rig.h"

namespace dualtask {

namespace keys = params::keys;

namespace {

// Lines of the simulated display: the visible ones and a vertical blanking interval.
uint32_t DisplayLines(const ScreenSize& screen) {
  // A height of 768 gives 768 + 38 = 806 lines; heights below 100, negative ones included, count
  // as 100 and give 138, so the cast never sees a negative number.
  return static_cast<uint32_t>(std::max<int32_t>(screen.height, 100)) + 38;
}

std::string MakeTemporaryFolder() {
  namespace fs = std::filesystem;
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder =
        fs::temp_directory_path() / ("dualtask-headless-" + std::to_string(entropy()));
    std::error_code error;
    // True only when the folder was newly made, so a name already taken leads to another draw and
    // a session never takes over an existing folder.
    if (fs::create_directory(folder, error)) return folder.string() + "/";
  }
  throw std::runtime_error("No temporary program folder could be made");
}

void WriteStore(const HeadlessSettings& s) {
  params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
  params::OpenParameterStore("QAV");
  params::Write(keys::kDurationExerciseTask, s.exercise_duration);
  params::Write(keys::kDurationDualTask, s.dual_task_duration);
  params::Write(keys::kDualTaskLambda, s.lambda);
  params::Write(keys::kDualTaskGain, s.gain);
  params::Write(keys::kDualTaskDistance, s.tracking_task_width);
  params::Write(keys::kDualTaskRememberMovements, s.remember_movements);
  params::Write(keys::kDualTaskSerialPortId, s.serial_port_id);
  params::Write(keys::kWindowShowMaximized, s.show_maximized);
  params::Write(keys::kWindowShowWindowless, s.show_windowless);
  params::Write(keys::kSessionUserId, s.user_id);
  params::Write(keys::kSessionSessionId, s.session_id);
  if (s.scripted_start) {
    // What the program's entry writes at a scripted start.
    params::Write(keys::kResultsDualTaskNominalScore, 0);
    params::Write(keys::kResultsDualTaskScore, 0);
    params::Write(keys::kRunningDualTask, true);
  }
}

// A session's event list is 7 MB: made and zeroed afresh for every session it would cost a sweep
// more than the simulated participant does. The list of the session before is kept instead and
// cleared where that session wrote, so that it is again all zeros. (The emulated polling keeps
// making a fresh one: it is the cost of a session as it was, which the benchmarks compare with.)
thread_local std::unique_ptr<EventList> spare_event_list;

std::unique_ptr<EventList> FreshEventList(bool reuse) {
  if (!reuse || spare_event_list == nullptr) return std::make_unique<EventList>();
  std::unique_ptr<EventList> list = std::move(spare_event_list);
  static_assert(std::is_trivially_copyable_v<EventRecord>);
  std::memset(static_cast<void*>(list->records.data()), 0,
              (static_cast<std::size_t>(list->count) + 1) * sizeof(EventRecord));
  list->count = 0;
  return list;
}

}  // namespace

// The timer's platform on a virtual clock, and the devices a session without hardware has.
struct HeadlessSession::Rig {
  Rig(uint32_t refresh_rate, const ScreenSize& screen, Host* host, bool emulate_polling)
      : timer_rig(refresh_rate == 0 ? 60 : refresh_rate, DisplayLines(screen), host) {
    timer_rig.display().set_reported_hz(refresh_rate);
    timer_rig.set_jump_to_events(!emulate_polling);
  }
  timing::HeadlessTimerRig timer_rig;
  NoSerialPort serial_port;
  NoJoystick joystick;
  uint32_t seed_draws = 0;
};

HeadlessSession::HeadlessSession(HeadlessSettings settings) : settings_(std::move(settings)) {
  host_.screen = settings_.screen;
  program_folder_ = settings_.program_folder;
  if (program_folder_.empty()) {
    program_folder_ = MakeTemporaryFolder();
    owns_program_folder_ = true;
  }
  if (!settings_.keep_current_store) WriteStore(settings_);
  SetLogHost(&host_);
  // Each session plays a program of its own: its end starts from a clean status.
  ResetExitStatus();

  events_ = FreshEventList(!settings_.emulate_polling);
  rig_ = std::make_unique<Rig>(settings_.refresh_rate, settings_.screen, &host_,
                               settings_.emulate_polling);
  if (!settings_.display_failure.empty()) {
    rig_->timer_rig.set_display_failure(settings_.display_failure);
  }

  ExperimentEnvironment environment;
  environment.host = &host_;
  environment.report_output = settings_.report_output;
  environment.timer_platform = &rig_->timer_rig.platform();
  environment.serial_port =
      settings_.serial_port != nullptr ? settings_.serial_port : &rig_->serial_port;
  environment.joystick = settings_.joystick != nullptr ? settings_.joystick : &rig_->joystick;
  environment.program_folder = program_folder_;
  environment.scripted_start = settings_.scripted_start;
  environment.simulated_participant = settings_.simulated_participant;
  environment.journal = settings_.journal;
  environment.keep_results = settings_.keep_results;
  if (settings_.post_run_outputs) environment.post_run_outputs = StandardPostRunOutputs();
  environment.onsets = settings_.onsets;
  timing::VirtualClock* clock = &rig_->timer_rig.clock();
  const DateTime wall_clock_start = settings_.wall_clock_start;
  environment.now = [clock, wall_clock_start] {
    return wall_clock_start + static_cast<double>(clock->Seconds()) / 86400.0;
  };
  // A real clock gives every draw a new seed; here each draw takes the next seed of the series.
  Rig* rig = rig_.get();
  const uint32_t seed = settings_.seed;
  environment.clock_seed = [rig, seed] { return seed + 1'000'003u * rig->seed_draws++; };
  experiment_ = std::make_unique<Session>(*events_, std::move(environment));
}

HeadlessSession::~HeadlessSession() {
  experiment_.reset();
  rig_.reset();
  if (!settings_.emulate_polling) spare_event_list = std::move(events_);
  SetLogHost(nullptr);
  if (owns_program_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(program_folder_, ignored);
  }
}

void HeadlessSession::Start() {
  // The instruction screen's Ok.
  experiment_->ApplyParameters();
  experiment_->SetShowScores(settings_.show_scores);
  experiment_->PrepareNextRun();
  OnRunStarted();
}

// A run is recognised by its information screen: the number shown so far is the number of runs
// started.
void HeadlessSession::OnRunStarted() {
  runs_started_ = static_cast<int>(host_.task_information.size());
  refreshes_in_run_ = 0;
}

void HeadlessSession::ApplyDueInputs() {
  const int run = runs_started_ - 1;
  while (next_input_ < inputs_.size()) {
    const HeadlessInput& input = inputs_[next_input_];
    if (input.run > run || (input.run == run && input.refresh > refreshes_in_run_)) break;
    ++next_input_;
    switch (input.kind) {
      case HeadlessInput::Kind::MouseX:
        experiment_->PointerMovedTo(input.value);
        break;
      case HeadlessInput::Kind::KeyDown:
        experiment_->input().KeyDown(static_cast<uint16_t>(input.value));
        break;
      case HeadlessInput::Kind::KeyPress:
        experiment_->input().KeyPress(static_cast<char>(input.value));
        break;
      case HeadlessInput::Kind::JoystickButtonUp:
        experiment_->input().JoystickButtonUp(static_cast<uint32_t>(input.value));
        break;
      case HeadlessInput::Kind::SerialCts:
        experiment_->input().SerialCtsChange();
        break;
      case HeadlessInput::Kind::SerialDsr:
        experiment_->input().SerialDsrChange();
        break;
    }
  }
}

void HeadlessSession::Refresh() {
  ApplyDueInputs();
  timing::HeadlessTimerRig& rig = rig_->timer_rig;
  const uint64_t before = rig.display().FrameNow();
  rig.RunFrames(experiment_->timer(), 1);
  // One frame, or more when a late reading caught several up.
  const uint64_t played = std::max<uint64_t>(1, rig.display().FrameNow() - before);
  total_refreshes_ += played;
  if (static_cast<int>(host_.task_information.size()) > runs_started_) {
    // The previous run ended in this refresh and the next one started inside its last event.
    OnRunStarted();
  } else {
    refreshes_in_run_ += played;
  }
  if (on_refresh) on_refresh(*this);
}

timing::HeadlessTimerRig& HeadlessSession::timer_rig() {
  return rig_->timer_rig;
}

void HeadlessSession::Refreshes(uint64_t count) {
  for (uint64_t i = 0; i < count && !Finished(); ++i) Refresh();
}

bool HeadlessSession::RunToEnd(uint64_t limit) {
  for (uint64_t i = 0; i < limit && !Finished(); ++i) Refresh();
  return Finished();
}

bool HeadlessSession::Finished() const {
  return host_.terminated > 0 || host_.log_control_shown > 0;
}

void HeadlessSession::Schedule(const HeadlessInput& input) {
  Schedule(std::vector{input});
}

void HeadlessSession::Schedule(const std::vector<HeadlessInput>& inputs) {
  inputs_.insert(inputs_.end(), inputs.begin(), inputs.end());
  // Only the part from next_input_ on is sorted: the inputs before it are already applied, and
  // moving them could repeat some and lose others. The stable sort keeps inputs of the same
  // refresh in the order they were scheduled, such as a KeyDown before its KeyPress.
  std::stable_sort(inputs_.begin() + static_cast<std::ptrdiff_t>(next_input_), inputs_.end(),
                   [](const HeadlessInput& a, const HeadlessInput& b) {
                     return a.run != b.run ? a.run < b.run : a.refresh < b.refresh;
                   });
}

}  // namespace dualtask
