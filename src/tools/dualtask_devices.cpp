// Device check for labs: shows every response that the joystick and a serial response box give,
// the way the experiment window would receive it, without running an experiment: each with the
// time the system stamped it and how long it then waited to be handled.
//
//   dualtask-devices [--seconds N] [PORT]
//   dualtask-devices --list
//   dualtask-devices --trigger serial|parallel DEVICE [--baud N] [--pulse-ms N] [--gap-ms N]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/command_line.h"
#include "core/joystick_buttons.h"
#include "core/log.h"
#include "core/response_stamp.h"
#include "experiment/posted_calls.h"
#include "platform/joystick/joystick_input.h"
#include "platform/serial/serial_port_list.h"
#include "platform/serial/termios_serial_port.h"
#include "platform/trigger/trigger_output_factory.h"
#include "trigger/test_pattern.h"

namespace {

// Set by the signal handler and polled by the main loop. A handler may write little else than this
// type, so the handler does nothing more and the loop does the closing.
volatile sig_atomic_t g_stop = 0;

constexpr const char* kUsage = R"(Usage: dualtask-devices [--seconds N] [PORT]
       dualtask-devices --list
       dualtask-devices --trigger serial|parallel DEVICE [--baud N]
                        [--pulse-ms N] [--gap-ms N]
       dualtask-devices -h | --help | --version
Lists the serial ports, then shows each joystick button release and, with PORT
(ttyUSB0, /dev/ttyUSB0, COM1), each change of its CTS and DSR lines as the
experiment would receive it, until Ctrl-C or N seconds. With --trigger it
sends the marker test pattern (each data line alone, then all of them) to
DEVICE and prints what it sent.

Options:
  --seconds N   end after N seconds (default: at Ctrl-C)
  --list        list the serial ports and end
  --trigger K   send the marker test pattern on a serial or parallel DEVICE
  --baud N      the serial marker port's rate (default 115200)
  --pulse-ms N  the parallel port's pulse, 1 to 100 ms (default 10)
  --gap-ms N    ms between the pattern's codes, 0 to 60000 (default 500)
  -h, --help    this text
  --version     the version, its package revision and the commit of the build

Exit status:
  0  done
  1  PORT or DEVICE cannot be opened, or a code was not sent
  2  wrong usage

Files:
  /sys/class/tty  where the serial ports are listed from

Examples:
  dualtask-devices --seconds 30 ttyUSB0
  dualtask-devices --trigger serial /dev/ttyUSB1 --gap-ms 1000
)";

constexpr const char* kName = "dualtask-devices";

// What the command line asked for.
struct DevicesCommand {
  // The one operand: the port to watch, or with --trigger the DEVICE to send to.
  std::string port_name;
  bool list_only = false;
  // Zero means no time limit.
  double seconds = 0;
  // The marker wiring check: --trigger and its device.
  std::string trigger_kind;
  dualtask::trigger::TriggerSettings trigger;
  long long gap_ms = 500;
};

// The marker port's own checks, worded for the options that set what the store's keys set.
std::string TriggerProblem(DevicesCommand& command, bool baud_given, bool pulse_given) {
  using namespace dualtask::trigger;
  // A reference into the command: besides judging the options, this function fills in the output
  // kind and the port that SendTriggerPattern opens later.
  TriggerSettings& settings = command.trigger;
  if (command.trigger_kind.empty()) {
    // The flags tell a typed option from a default, which the values alone could not: --baud
    // 115200 equals the documented default but is still refused without --trigger.
    if (baud_given || pulse_given) return "--baud and --pulse-ms go with --trigger only";
    return "";
  }
  // The call also stores the parsed kind. One that parses as kNone has no port to send on, so it
  // gets the same answer as an unknown word.
  if (OutputProblem(command.trigger_kind, &settings.output) != "" ||
      settings.output == OutputKind::kNone) {
    return "--trigger: \"" + command.trigger_kind + "\" is not serial or parallel";
  }
  if (command.port_name.empty()) {
    return "--trigger " + command.trigger_kind + " needs the DEVICE to send to";
  }
  settings.port = command.port_name;
  // From here the kind is serial or parallel, and just the setting that belongs to it is judged.
  if (settings.output == OutputKind::kSerial) {
    if (const std::string problem = BaudProblem(settings.baud); !problem.empty()) {
      return "--baud " + std::to_string(settings.baud) + ": " + problem;
    }
  } else {
    if (const std::string problem = PulseProblem(settings.pulse_ms); !problem.empty()) {
      return "--pulse-ms " + std::to_string(settings.pulse_ms) + ": " + problem;
    }
  }
  return "";
}

// Needs a command that TriggerProblem has passed, since that is where the output kind and port are
// set. Returns the program's exit status.
int SendTriggerPattern(const DevicesCommand& command) {
  using namespace dualtask::trigger;
  const TriggerSettings& settings = command.trigger;
  const std::chrono::milliseconds gap(command.gap_ms);
  std::string reason;
  std::unique_ptr<TriggerOutput> output = OpenTriggerOutput(settings, &reason);
  if (output == nullptr) {
    std::fprintf(stderr, "dualtask-devices: the marker port could not be opened: %s\n",
                 reason.c_str());
    return 1;
  }
  std::printf("Sending the marker test pattern to %s:\n", DescribeOutput(settings).c_str());
  std::fflush(stdout);
  // The pattern's progress lines and its pauses are handed in as callables: this tool prints the
  // lines and really sleeps for the gap.
  const int written = SendTestPattern(
      *output, gap,
      [](const std::string& line) {
        std::printf("  %s\n", line.c_str());
        // Flushed line by line so that someone watching the wiring sees it in step with the codes,
        // even through a pipe.
        std::fflush(stdout);
      },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  std::printf("%d of %zu codes sent.\n", written, kTestPattern.size());
  // A partly sent pattern is a failure too: one code short gives status 1.
  return written == static_cast<int>(kTestPattern.size()) ? 0 : 1;
}

// Whatever is not '>' reads as no, including 0, so a caller must sort out "no response" first, as
// the joystick handler does.
const char* Meaning(char code) {
  return code == '>' ? "yes / green" : "no / red";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dualtask;
  DevicesCommand command;
  bool baud_given = false;
  bool pulse_given = false;
  // A value that is a whole number but no rate or pulse a port takes is judged with the others.
  const auto whole = [](const char* option, bool& given, int32_t& target) {
    // Holds references to the flag and the target, so both must outlive the parse; they are locals
    // of main.
    return [option, &given, &target](const std::string& text) {
      std::string problem;
      if (const auto value = cli::IntegerOption(option, text, 0, 1'000'000'000, problem)) {
        given = true;
        // The limit of 1,000,000,000 above keeps the value within int32_t, whose largest is
        // 2,147,483,647.
        target = static_cast<int32_t>(*value);
      }
      return problem;
    };
  };
  cli::OptionParser parser({kName, kUsage});
  parser.Flag("--list", command.list_only)
      .Number("--seconds", command.seconds, 0, 365.0 * 24 * 3600)
      .Text("--trigger", "serial or parallel", command.trigger_kind)
      .Value("--baud", "a baud rate", whole("--baud", baud_given, command.trigger.baud))
      .Value("--pulse-ms", "milliseconds",
             whole("--pulse-ms", pulse_given, command.trigger.pulse_ms))
      .Integer("--gap-ms", command.gap_ms, 0, 60'000);
  const cli::OptionParser::Outcome outcome =
      parser.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.exit_status) return *outcome.exit_status;
  if (outcome.operands.size() > 1) {
    return cli::UsageError(kName, "one PORT at most, not \"" + outcome.operands[1] + "\"");
  }
  if (!outcome.operands.empty()) command.port_name = outcome.operands[0];
  // Must follow the line that stores the operand, because the check reads the DEVICE from
  // port_name.
  if (const std::string problem = TriggerProblem(command, baud_given, pulse_given);
      !problem.empty()) {
    return cli::UsageError(kName, problem);
  }
  // Comes before the listing, so --trigger wins when --list is given as well.
  if (!command.trigger_kind.empty()) return SendTriggerPattern(command);
  const std::string& port_name = command.port_name;
  const double seconds = command.seconds;
  const bool list_only = command.list_only;

  // A failed listing is printed and does not end the program: a PORT given by name can still be
  // tried.
  try {
    const std::vector<std::string> ports = serial::EnumerateSerialPorts();
    std::printf("Serial ports:%s", ports.empty() ? " none\n" : "\n");
    for (const std::string& port : ports) std::printf("  %s\n", port.c_str());
  } catch (const std::exception& error) {
    std::printf("Serial ports: %s\n", error.what());
  }
  if (list_only) return 0;

  // Installed just for the watch; --list and --trigger have returned by now and keep the default
  // action. The braces zero the flags, so SA_RESTART is not set and a signal can cut a blocking
  // call short.
  struct sigaction action {};
  action.sa_handler = [](int) { g_stop = 1; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const int64_t start_ns = MonotonicNowNs();
  // The stamp's time since the start, and the wait between the stamp and its handling (now).
  auto stamped = [start_ns](ResponseStamp stamp) {
    const StampedTime t =
        ToRunClock(stamp, MonotonicNowNs(), static_cast<double>(MonotonicNowNs() - start_ns) / 1e9);
    char text[64];
    // Both times are in seconds; the delay is scaled, so 0.0015 prints as "1.50 ms".
    std::snprintf(text, sizeof text, "%9.4f s  (handled %.2f ms later)", t.seconds,
                  t.handling_delay * 1e3);
    return std::string(text);
  };
  auto elapsed = [start_ns] { return static_cast<double>(MonotonicNowNs() - start_ns) / 1e9; };
  std::size_t log_lines_shown = 0;
  // Takes the whole log text at every call and prints the lines past the count already shown. With
  // 3 shown and 5 in the log, it prints the last two and keeps 5.
  auto show_new_log_lines = [&log_lines_shown] {
    const std::string text = LogText();
    std::size_t line = 0, begin = 0;
    // Stops at the last line end, so a line still without its "\r\n" is neither printed nor
    // counted until it is complete.
    for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos;
         begin = end + 2, ++line) {
      if (line >= log_lines_shown) {
        std::printf("  log: %s\n", text.substr(begin, end - begin).c_str());
      }
    }
    log_lines_shown = line;
    std::fflush(stdout);
  };

  // Declared before the joystick and the port, which both get its poster, so it is destroyed after
  // them.
  PostedCallQueue main_thread;
  joystick::JoystickInput joystick(main_thread.Poster());
  joystick.Capture(0, 100, true, [&](uint32_t wparam, ResponseStamp stamp) {
    const char code = JoystickButtonResponse(wparam);
    std::printf("%s  joystick release flags 0x%04X", stamped(stamp).c_str(), wparam);
    // Zero means that the release stands for no answer. Its flags are printed all the same, which
    // shows that the button itself works.
    if (code != 0) std::printf("  -> \"%c\" (%s)", code, Meaning(code));
    std::printf("\n");
    std::fflush(stdout);
  });

  serial::TermiosSerialPort port(main_thread.Poster());
  // Both handlers are set before Open, so they are in place when the port begins to report
  // changes.
  port.OnCTSChange = [&](ResponseStamp stamp) {
    std::printf("%s  serial CTS changed  -> \"<\" (%s)\n", stamped(stamp).c_str(), Meaning('<'));
    std::fflush(stdout);
  };
  port.OnDSRChange = [&](ResponseStamp stamp) {
    std::printf("%s  serial DSR changed  -> \">\" (%s)\n", stamped(stamp).c_str(), Meaning('>'));
    std::fflush(stdout);
  };
  // Without a PORT the port object stays unopened and only the joystick is watched.
  if (!port_name.empty()) {
    port.SetPort(port_name);
    try {
      port.Open();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
    std::printf("Watching serial port %s (%s).\n", port_name.c_str(),
                serial::SerialDevicePath(port_name).c_str());
    std::printf("  %s\n", port.TimeSource().c_str());
  }
  std::printf("Watching joystick 0. Press the buttons; Ctrl-C ends.\n");
  // Shows what the setup has logged before the first wait.
  show_new_log_lines();

  while (g_stop == 0 && (seconds <= 0 || elapsed() < seconds)) {
    // The wait is bounded at 50 ms so that the stop flag and the time limit are looked at even
    // when no response comes. RunPending then handles the others that have queued up.
    main_thread.RunNextWithin(std::chrono::milliseconds(50));
    main_thread.RunPending();
    show_new_log_lines();
  }
  // Reached after a signal or the time limit, and also when no port was opened.
  port.Close();
  joystick.Release(0);
  return 0;
}
