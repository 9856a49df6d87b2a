// The Wayland back end's cost per frame beside the X Present one (present_bench.cpp): drawing the
// participant's picture at 1280 x 1024 into a shared-memory buffer of its own surface and
// committing it with a presentation-feedback request, and how long a frame takes from the commit
// to its `presented` time. Needs a compositor (WAYLAND_DISPLAY; weston
// --backend=headless-backend.so
// --width=1280 --height=1024 gives the size).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/frame_presenter.h"
#include "platform/display/present_channel.h"
#include "platform/display/wayland_display.h"
#include "presented_frames_loops.h"

namespace dualtask {
namespace {

struct WaylandRig {
  display::PresentChannel channel;
  std::unique_ptr<timing::DisplayBackEnd> back_end;
  std::unique_ptr<PresentedFrames> frames;
  std::string why;

  WaylandRig() {
    try {
      back_end = display::MakeWaylandDisplay(
          {.name = "", .width = kWidth, .height = kHeight, .window_system = "wayland"}, &channel);
    } catch (const std::exception& error) {
      why = error.what();
      return;
    }
    frames = display::OpenWaylandFrames(why);
  }
};

// Drawing and committing one frame, as the participant's surface gets each changed picture.
void BM_WaylandDrawAndCommitFrame(benchmark::State& state) {
  WaylandRig rig;
  if (!rig.frames) {
    state.SkipWithError(("Wayland: " + rig.why).c_str());
    return;
  }
  DrawAndPresentEach(state, *rig.frames, "Wayland");
}
BENCHMARK(BM_WaylandDrawAndCommitFrame)->Unit(benchmark::kMicrosecond)->Iterations(120);

// From the commit to the frame's presented time.
void BM_WaylandCommitToPresented(benchmark::State& state) {
  WaylandRig rig;
  if (!rig.frames) {
    state.SkipWithError(("Wayland: " + rig.why).c_str());
    return;
  }
  PresentOneAtATime(state, *rig.frames, "Wayland");
}
BENCHMARK(BM_WaylandCommitToPresented)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace dualtask
