/*
 * Maps each way a frame can complete to a fixed text, with "unknown" for a value outside the
 * enumeration.
 */
#include "core/frame_presenter.h"

namespace dualtask {

const char* PresentModeName(PresentMode mode) {
  switch (mode) {
    case PresentMode::kCopy:
      return "copy";
    case PresentMode::kFlip:
      return "flip";
    case PresentMode::kSkip:
      return "skip";
    case PresentMode::kSuboptimalCopy:
      return "suboptimal copy";
  }
  return "unknown";
}

}  // namespace dualtask
