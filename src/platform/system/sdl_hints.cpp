/*
 * Sets one SDL hint; it must be in place before SDL installs its handlers.
 */
#include "platform/system/sdl_hints.h"

#include <SDL.h>

namespace dualtask {

void LeaveStopSignalsToTheProgram() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

}  // namespace dualtask
