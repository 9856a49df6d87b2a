/*
 * Picks the output by settings.output and hands on the result and reason of its Open; the baud
 * rate reaches only the serial output, the pulse only the parallel one.
 */
#include "platform/trigger/trigger_output_factory.h"

#include "platform/trigger/parallel_trigger_output.h"
#include "platform/trigger/serial_trigger_output.h"

namespace dualtask::trigger {

std::unique_ptr<TriggerOutput> OpenTriggerOutput(const TriggerSettings& settings,
                                                 std::string* reason) {
  switch (settings.output) {
    case OutputKind::kSerial:
      return SerialTriggerOutput::Open(settings.port, settings.baud, reason);
    case OutputKind::kParallel:
      return ParallelTriggerOutput::Open(settings.port,
                                         std::chrono::milliseconds(settings.pulse_ms), reason);
    // Ends in the refusal below, as would a value outside the enum.
    case OutputKind::kNone:
      break;
  }
  *reason = "no marker output is chosen";
  return nullptr;
}

}  // namespace dualtask::trigger
