#pragma once

namespace dualtask::timing {

// Why frames come late on a simulated vblank (Xvfb) far more often than on a GPU's: its fake CRTC
// rounds its counter half a refresh early. The run's log and the timing check say it beside their
// counts of late frames.
inline constexpr const char* kSimulatedVblankRounding =
    "Late frames on a simulated vblank (Xvfb): its fake CRTC rounds its frame counter half a "
    "refresh early, so a frame asked for the next refresh in the second half of a refresh is "
    "shown one refresh later. Frames presented at the refresh event come back on time; a run's "
    "cursor steps and feedback, presented between refresh events, often come one refresh late "
    "for that reason alone. A GPU's vblank steps at the vblank";

}  // namespace dualtask::timing
