#pragma once

namespace dualtask {

// SDL must not take over SIGINT and SIGTERM when its audio or joystick part starts: the program's
// own stop signals end a run (platform/system/stop_signals.h). Called before either part starts.
void LeaveStopSignalsToTheProgram();

}  // namespace dualtask
