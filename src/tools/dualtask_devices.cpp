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

#include "app/command_line.h"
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

volatile sig_atomic_t g_stop = 0;

constexpr const char* kUsage =
    "Usage: dualtask-devices [--seconds N] [PORT]\n"
    "       dualtask-devices --list\n"
    "       dualtask-devices --trigger serial|parallel DEVICE [--baud N] [--pulse-ms N]\n"
    "                        [--gap-ms N]\n"
    "       dualtask-devices --help | --version\n"
    "Lists the serial ports, then shows each joystick button release and, with PORT\n"
    "(ttyUSB0, /dev/ttyUSB0, COM1), each change of its CTS and DSR lines, until\n"
    "Ctrl-C or N seconds. With --trigger, sends the marker test pattern (each data\n"
    "line alone, then all of them, N ms apart; 500 by default) to DEVICE and prints\n"
    "what it sent. Exit status: 0 done; 1 PORT or DEVICE cannot be opened (or a code\n"
    "was not sent); 2 wrong usage.\n";

constexpr const char* kName = "dualtask-devices";

// The marker wiring check: arguments after "--trigger".
int SendTriggerPattern(const std::vector<std::string>& args) {
  using namespace dualtask::trigger;
  TriggerSettings settings;
  std::string problem;
  std::chrono::milliseconds gap(500);
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  problem = OutputProblem(args[0], &settings.output);
  settings.port = args[1];
  for (std::size_t i = 2; problem.empty() && i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--baud" && has_value) {
      settings.baud = std::atoi(args[++i].c_str());
    } else if (args[i] == "--pulse-ms" && has_value) {
      settings.pulse_ms = std::atoi(args[++i].c_str());
    } else if (args[i] == "--gap-ms" && has_value) {
      gap = std::chrono::milliseconds(std::max(0, std::atoi(args[++i].c_str())));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (problem.empty() && settings.output == OutputKind::kNone) {
    problem = "TRIGGER/OUTPUT none sends nothing; name serial or parallel.";
  }
  if (problem.empty()) {
    problem = settings.output == OutputKind::kSerial ? BaudProblem(settings.baud)
                                                     : PulseProblem(settings.pulse_ms);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "dualtask-devices: %s\n", problem.c_str());
    return 2;
  }
  std::string reason;
  std::unique_ptr<TriggerOutput> output = OpenTriggerOutput(settings, &reason);
  if (output == nullptr) {
    std::fprintf(stderr, "dualtask-devices: the marker port could not be opened: %s\n",
                 reason.c_str());
    return 1;
  }
  std::printf("Sending the marker test pattern to %s:\n", DescribeOutput(settings).c_str());
  std::fflush(stdout);
  const int written = SendTestPattern(
      *output, gap,
      [](const std::string& line) {
        std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
      },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  std::printf("%d of %zu codes sent.\n", written, kTestPattern.size());
  return written == static_cast<int>(kTestPattern.size()) ? 0 : 1;
}

const char* Meaning(char code) {
  return code == '>' ? "yes / green" : "no / red";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dualtask;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = cli::AnswerHelpOrVersion({kName, kUsage}, args)) return *status;
  std::string port_name;
  bool list_only = false;
  double seconds = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--trigger") {
      return SendTriggerPattern(std::vector<std::string>(args.begin() + i + 1, args.end()));
    }
    if (arg == "--list") {
      list_only = true;
    } else if (arg == "--seconds" || arg.starts_with("--seconds=")) {
      std::string value;
      if (arg != "--seconds") {
        value = arg.substr(10);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return cli::UsageError(kName, "--seconds needs a number of seconds");
      }
      std::string problem;
      const auto parsed = cli::NumberOption("--seconds", value, 0, 365.0 * 24 * 3600, problem);
      if (!parsed) return cli::UsageError(kName, problem);
      seconds = *parsed;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return cli::UsageError(kName, "unknown option \"" + arg + "\"");
    } else if (port_name.empty()) {
      port_name = arg;
    } else {
      return cli::UsageError(kName, "one PORT at most, not \"" + arg + "\"");
    }
  }

  try {
    const std::vector<std::string> ports = serial::EnumerateSerialPorts();
    std::printf("Serial ports:%s", ports.empty() ? " none\n" : "\n");
    for (const std::string& port : ports) std::printf("  %s\n", port.c_str());
  } catch (const std::exception& error) {
    std::printf("Serial ports: %s\n", error.what());
  }
  if (list_only) return 0;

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
    std::snprintf(text, sizeof text, "%9.4f s  (handled %.2f ms later)", t.seconds,
                  t.handling_delay * 1e3);
    return std::string(text);
  };
  auto elapsed = [start_ns] { return static_cast<double>(MonotonicNowNs() - start_ns) / 1e9; };
  std::size_t log_lines_shown = 0;
  auto show_new_log_lines = [&log_lines_shown] {
    const std::string text = LogText();
    std::size_t line = 0, begin = 0;
    for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos;
         begin = end + 2, ++line) {
      if (line >= log_lines_shown) {
        std::printf("  log: %s\n", text.substr(begin, end - begin).c_str());
      }
    }
    log_lines_shown = line;
    std::fflush(stdout);
  };

  PostedCallQueue main_thread;
  input::JoystickInput joystick(main_thread.Poster());
  joystick.Capture(0, 100, true, [&](uint32_t wparam, ResponseStamp stamp) {
    const char code = JoystickButtonResponse(wparam);
    std::printf("%s  joystick release flags 0x%04X", stamped(stamp).c_str(), wparam);
    if (code != 0) std::printf("  -> \"%c\" (%s)", code, Meaning(code));
    std::printf("\n");
    std::fflush(stdout);
  });

  serial::TermiosSerialPort port(main_thread.Poster());
  port.OnCTSChange = [&](ResponseStamp stamp) {
    std::printf("%s  serial CTS changed  -> \"<\" (%s)\n", stamped(stamp).c_str(), Meaning('<'));
    std::fflush(stdout);
  };
  port.OnDSRChange = [&](ResponseStamp stamp) {
    std::printf("%s  serial DSR changed  -> \">\" (%s)\n", stamped(stamp).c_str(), Meaning('>'));
    std::fflush(stdout);
  };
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
  show_new_log_lines();

  while (g_stop == 0 && (seconds <= 0 || elapsed() < seconds)) {
    main_thread.RunNextWithin(std::chrono::milliseconds(50));
    main_thread.RunPending();
    show_new_log_lines();
  }
  port.Close();
  joystick.Release(0);
  return 0;
}
