#pragma once

// Puts whole frames of a window on the screen through the X Present extension: buffers of ours
// (shared memory with the server where it offers it), presented for a refresh count, each
// completion read back from the server. No Qt here: the window is told by its X id.

#include <cstdint>
#include <memory>
#include <string>

#include "core/frame_presenter.h"

namespace dualtask::display {

// Opens its own connection to the X display of DISPLAY for `window`, with buffers of `width` x
// `height`. nullptr with the reason in `why`.
std::unique_ptr<PresentedFrames> OpenPresentedFrames(uint32_t window, int width, int height,
                                                     std::string& why);

}  // namespace dualtask::display
