/*
 * Follows the monitor's beam through the vblank reports of the X server's Present extension. The
 * factory checks the session, the connection and the extension, looks up the CRTC under the
 * participant's screen, maps a tiny marker window and primes a display object with the first
 * reports. After that, each line reading drains the queued events into the timeline, the server's
 * vblank counter and the channel, requests further vblanks, and computes the line from the
 * timeline. Line readings, notes and counts share one mutex. Built without Present support, the
 * factory does nothing but refuse.
 */
#include "platform/display/present_display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/display/present_channel.h"
#include "platform/display/present_timeline.h"
#include "platform/display/x_compositing.h"
#include "platform/display/xcb_freed.h"
#include "timing/server_vblank_counts.h"
#include "timing/simulated_vblank_note.h"

#ifdef DUALTASK_HAVE_PRESENT
#include <poll.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#endif

namespace dualtask::display {

namespace {

// Adds the closing full stop itself, so callers pass a reason without one. It does not return, so
// the checks that call it need no else branch.
[[noreturn]] void Refuse(const std::string& why) {
  throw timing::DisplayError("The X Present display timing cannot start: " + why + ".");
}

}  // namespace

#ifdef DUALTASK_HAVE_PRESENT

namespace {

// The input kind of a window's shape (the Shape extension's ShapeInput), for XFixes.
constexpr uint8_t kShapeInput = 2;

// The CRTC that shows the middle of the participant's screen, as RandR describes it.
struct CrtcFacts {
  uint32_t id = 0;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  std::string outputs;  // names, comma-separated
  // These stay 0 when the CRTC's mode is not in the server's mode list; the factory then falls
  // back to a nominal 60 Hz.
  uint32_t dot_clock = 0, htotal = 0, vtotal = 0;
};

bool FindCrtc(xcb_connection_t* c, xcb_window_t root, const ScreenFacts& screen, CrtcFacts& out) {
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr == nullptr || !randr->present) return false;
  Freed<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
  // Version 1.3 brought the request for the current resources, which reads the configuration the
  // server already holds instead of probing the outputs again.
  if (!version || (version->major_version == 1 && version->minor_version < 3)) return false;
  Freed<xcb_randr_get_screen_resources_current_reply_t> resources(
      xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return false;
  // The middle is tested rather than a corner, so small differences at the edges do not matter.
  // With two 1920x1080 monitors side by side, a screen at left 1920 has its middle at (2880, 540),
  // inside the second CRTC's range of 1920 to 3839.
  const int32_t mid_x = screen.left + screen.width / 2;
  const int32_t mid_y = screen.top + screen.height / 2;
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.p);
  const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.p);
  const int mode_count = xcb_randr_get_screen_resources_current_modes_length(resources.p);
  for (int i = 0; i < resources->num_crtcs; ++i) {
    Freed<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
    // A CRTC without a mode scans nothing out, so it cannot show the screen.
    if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0) continue;
    const bool contains = mid_x >= crtc->x && mid_x < crtc->x + crtc->width && mid_y >= crtc->y &&
                          mid_y < crtc->y + crtc->height;
    // The first lit CRTC stands in when none contains the screen's middle.
    if (!contains && out.id != 0) continue;
    out = CrtcFacts{};
    out.id = crtcs[i];
    out.x = crtc->x;
    out.y = crtc->y;
    out.width = crtc->width;
    out.height = crtc->height;
    for (int m = 0; m < mode_count; ++m) {
      if (modes[m].id != crtc->mode) continue;
      out.dot_clock = modes[m].dot_clock;
      out.htotal = modes[m].htotal;
      out.vtotal = modes[m].vtotal;
    }
    const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(crtc.p);
    for (int o = 0; o < crtc->num_outputs; ++o) {
      Freed<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
          c, xcb_randr_get_output_info(c, outputs[o], resources->config_timestamp), nullptr));
      if (!info) continue;
      if (!out.outputs.empty()) out.outputs += ",";
      // The name comes with a length and no terminating zero, so it cannot be read as a C string.
      out.outputs.append(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.p)),
                         static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.p)));
    }
    if (contains) return true;
  }
  return out.id != 0;
}

class PresentDisplay final : public timing::DisplayBackEnd {
 public:
  PresentDisplay(xcb_connection_t* connection, xcb_window_t marker, uint32_t event_id,
                 uint64_t nominal_period_ns, uint32_t lines, PresentChannel* channel)
      : c_(connection),
        marker_(marker),
        event_id_(event_id),
        channel_(channel),
        timeline_(nominal_period_ns, lines) {
    // Registered in the constructor's body, when all members exist, because the channel may call
    // the reader from then on.
    if (channel_ != nullptr) channel_->Started(this, [this] { return WithoutVblankInAllNs(); });
  }

  ~PresentDisplay() override {
    // Withdrawing comes first: afterwards the channel holds no reader that points into this
    // object. The lock must not be held here, as a reading in progress needs it to finish.
    if (channel_ != nullptr) channel_->Withdraw(this);
    xcb_present_select_input(c_, event_id_, marker_, 0);
    xcb_destroy_window(c_, marker_);
    // Sends the two requests above out of xcb's buffer before the connection closes.
    xcb_flush(c_);
    xcb_disconnect(c_);
  }

  // Waits (at most `timeout_ms` in all) until `reports` vblank reports came; false when none did.
  bool Prime(int reports, int timeout_ms) {
    // Starts the chain: from here on each report that DrainEvents reads asks for the ones after
    // it.
    RequestNext();
    const uint64_t until = timing::TimeStampCounter::MonotonicNanoseconds() +
                           static_cast<uint64_t>(timeout_ms) * 1'000'000ULL;
    int seen = 0;
    while (seen < reports) {
      const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
      if (now >= until) break;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of polling with a zero
      // timeout in a tight loop.
      const int wait_ms = static_cast<int>((until - now) / 1'000'000ULL) + 1;
      if (xcb_connection_has_error(c_)) return false;
      // Events xcb already read sit in its queue: take those before waiting on the socket.
      const int taken = DrainEvents();
      seen += taken;
      if (taken == 0) poll(&fd, 1, wait_ms);
    }
    // Running out of time with fewer reports than asked for still counts as success, as long as
    // one came.
    return seen > 0;
  }

  uint32_t MonitorFrequency() override {
    const uint64_t period = timeline_.period_ns();
    // Whole Hz from the timeline's period: 16,683,350 ns is 59.94 Hz and gives 60. A period of 0
    // gives 0 rather than a division by zero.
    return period > 0 ? static_cast<uint32_t>(std::llround(1e9 / static_cast<double>(period))) : 0;
  }

  uint32_t ScanLine() override {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t before = timing::TimeStampCounter::MonotonicNanoseconds();
    // More than four periods between two readings, about 67 ms at 60 Hz, counts as a pause. The
    // very first reading has no predecessor and is not one.
    const bool after_a_pause =
        last_read_ns_ != 0 && before > last_read_ns_ + 4 * timeline_.period_ns();
    // Nobody asked for reports meanwhile, so their gap is not the server's.
    if (after_a_pause) server_vblanks_.StartAfter(before);
    // Feeds the queued reports to the server's vblank counter, so the restart after a pause has to
    // come before it.
    DrainEvents();
    // Read again after the drain, so that the line belongs to the moment of the answer and not to
    // the time before the events were handled.
    const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
    last_read_ns_ = now;
    if (after_a_pause || (timeline_.without_vblank() && now >= next_rearm_ns_)) {
      // Requests made before a stall or a pause of the timer may target counts that passed unread:
      // ask for the next one.
      RequestNext();
      // While no vblank comes, this limits the extra requests to one every four periods instead of
      // one for every reading.
      next_rearm_ns_ = now + 4 * timeline_.period_ns();
    }
    return timeline_.LineAt(now);
  }

  // Reads no events itself, so the answer is as recent as the last ScanLine call.
  std::optional<timing::FrameTiming> CurrentFrame() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_.Frame();
  }

  std::string Name() const override { return "present"; }
  bool LockedToMonitor() const override { return locked_; }
  std::string Description() const override { return description_; }
  std::vector<std::string> TakeNotes() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> notes = timeline_.TakeNotes();
    // One reading of the clock both closes the stretch reported here and opens the next one below,
    // so no time is lost or counted twice between notes.
    const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
    const uint64_t without = timeline_.WithoutVblankNs(now);
    if (without > 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Display: %.3f s without vblank from the X server since the previous note "
                    "(paced by the clock meanwhile)",
                    static_cast<double>(without) / 1e9);
      notes.emplace_back(text);
    }
    timeline_.RestartWithoutVblank(now);
    // The participant's frames presented meanwhile (none when the window was painted by Qt).
    if (channel_ != nullptr) {
      std::string completions;
      // Taking the summary also empties the tally, so each presented frame is told of in one set
      // of notes. It is done under this object's lock, which is taken before the channel's data
      // lock here just as in DrainEvents.
      if (std::string presented = channel_->TakePresentedSummary(&completions);
          !presented.empty()) {
        notes.push_back(std::move(presented));
        if (simulated_) notes.emplace_back(std::string(timing::kSimulatedVblankRounding) + ".");
        // Beside the run's start's line on the compositor: how the frames did reach the screen.
        if (!completions.empty()) notes.push_back(std::move(completions));
      }
    }
    return notes;
  }

  std::optional<timing::ServerVblankCounts> ServerVblanks() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_vblanks_.Read();
  }
  void RestartServerVblanks() override {
    std::lock_guard<std::mutex> lock(mutex_);
    server_vblanks_.Restart();
    // Reports still queued may be from before a pause of the timer.
    server_vblanks_.StartAfter(timing::TimeStampCounter::MonotonicNanoseconds());
  }

  // The channel calls this while holding its lock on the running back end, and this then takes the
  // display's lock. Code that holds the display's lock must therefore not call the channel's
  // Started, Withdraw or TimeWithoutVblankNs, or two threads could wait for each other.
  uint64_t WithoutVblankInAllNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_.WithoutVblankInAllNs(timing::TimeStampCounter::MonotonicNanoseconds());
  }

  // Takes no lock, and the getters read these fields without one too, so it belongs before the
  // display is handed out, where the factory calls it.
  void SetDescription(std::string description, bool locked, bool simulated) {
    description_ = std::move(description);
    locked_ = locked;
    simulated_ = simulated;
  }
  uint64_t period_ns() const { return timeline_.period_ns(); }

 private:
  // Keeps two counts requested ahead of the latest report, so that a report comes for every
  // vblank even when the polling thread reads them a frame late.
  void RequestAhead(uint64_t msc) {
    // After the first report, say count 100, this asks for 101 and 102; the report of 101 then
    // adds only 103. Counts already requested are not asked for twice.
    if (requested_up_to_ < msc) requested_up_to_ = msc;
    while (requested_up_to_ < msc + 2) {
      ++requested_up_to_;
      // The serial carries the low 32 bits of the requested count, which lets DrainEvents tell a
      // report on its vblank from a late answer. With divisor 0 the request is for exactly this
      // count.
      xcb_present_notify_msc(c_, marker_, static_cast<uint32_t>(requested_up_to_), requested_up_to_,
                             0, 0);
    }
    xcb_flush(c_);
  }

  // The next vblank, whatever its count (serial 0 marks it).
  void RequestNext() {
    // Target 0 has already passed, so the server goes by the divisor, and with divisor 1 the next
    // count of any value fits.
    xcb_present_notify_msc(c_, marker_, 0, 0, 1, 0);
    xcb_flush(c_);
  }

  // Takes every event that has come; returns how many vblank reports were among them.
  int DrainEvents() {
    int reports = 0;
    // Does not wait: xcb returns null as soon as no complete event is at hand.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      // The top bit only marks events sent by another client, so it is masked off. Present's
      // events arrive as generic events and are told apart by their own type field below.
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        if (complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
            complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC &&
            complete->event == event_id_) {
          // A request whose count had already passed completes at once, stamped with the time it
          // was answered rather than the vblank's: it only re-arms.
          const bool on_its_vblank =
              complete->serial == 0 || complete->serial == static_cast<uint32_t>(complete->msc);
          // For example, a request for count 101 answered at 105 carries serial 101, which differs
          // from 105, so its time is not used.
          if (on_its_vblank) {
            // Present gives its times in microseconds and the timing code works in nanoseconds,
            // hence the factor 1000. The missing-vblank flag is read before the timeline takes
            // this report, so it describes the state that the report found.
            server_vblanks_.Reported(complete->msc, complete->ust * 1000ULL,
                                     timeline_.without_vblank());
            timeline_.Reported(complete->msc, complete->ust * 1000ULL);
            if (channel_ != nullptr) {
              // Comes after the timeline took the report, so the period sent along already takes
              // it into account.
              channel_->Publish({complete->msc, complete->ust * 1000ULL, timeline_.period_ns()});
            }
            ++reports;
          }
          // Runs for late answers as well; if they did not ask again, the chain of reports could
          // end with them.
          RequestAhead(complete->msc);
        }
      }
      // xcb allocates each event with malloc and leaves it to the caller to free.
      std::free(event);
    }
    return reports;
  }

  xcb_connection_t* c_;
  xcb_window_t marker_;
  uint32_t event_id_;
  // Not owned and may be null; every use checks for that.
  PresentChannel* channel_;
  mutable std::mutex mutex_;
  PresentTimeline timeline_;
  timing::ServerVblankCounter server_vblanks_;
  // The highest count asked for so far, so that RequestAhead sends each request once.
  uint64_t requested_up_to_ = 0;
  uint64_t next_rearm_ns_ = 0;
  // 0 until the first ScanLine call, which keeps the time spent starting up from looking like a
  // pause.
  uint64_t last_read_ns_ = 0;
  std::string description_;
  bool locked_ = true;
  bool simulated_ = false;
};

// Three decimals keep close rates apart: 16,683,350 ns reads "59.940" and 16,666,667 ns "60.000".
// The period must not be 0.
std::string HzText(uint64_t period_ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", 1e9 / static_cast<double>(period_ns));
  return text;
}

}  // namespace

std::unique_ptr<timing::DisplayBackEnd> MakePresentDisplay(const ScreenFacts& screen,
                                                           PresentChannel* channel) {
  // An unknown window system is let through; only one known to be something else is refused here,
  // before any connection is made.
  if (!screen.window_system.empty() && screen.window_system != "xcb") {
    Refuse("the participant's window is not on an X11 display (Qt platform '" +
           screen.window_system + "')");
  }
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') Refuse("no X display (DISPLAY is not set)");
  int screen_number = 0;
  // A null name makes xcb read DISPLAY itself, and the screen number in it, such as the 1 of
  // ":0.1", comes back for choosing the root window below.
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  // xcb_connect does not return null on failure but a connection in an error state, which still
  // has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    Refuse(std::string("the X display '") + display_name + "' cannot be opened");
  }
  // Closes the connection when a Refuse below throws. It holds a reference to `c`, so setting `c`
  // to null once the display owns the connection disarms it.
  struct Closer {
    xcb_connection_t*& c;
    ~Closer() {
      if (c != nullptr) xcb_disconnect(c);
    }
  } closer{c};

  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
  if (present == nullptr || !present->present) {
    Refuse(std::string("the X server of '") + display_name + "' has no Present extension");
  }
  Freed<xcb_present_query_version_reply_t> version(xcb_present_query_version_reply(
      c, xcb_present_query_version(c, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
      nullptr));
  if (!version || version->major_version < 1) {
    Refuse(std::string("the X server of '") + display_name +
           "' has a Present extension older than 1.0");
  }

  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && roots.rem > 0; ++i) xcb_screen_next(&roots);
  const xcb_window_t root = roots.data->root;

  CrtcFacts crtc;
  // Finding no CRTC is not fatal: the period and the line count then come from fallbacks, and the
  // description says so.
  const bool have_crtc = FindCrtc(c, root, screen, crtc);

  // The marker: a 1x1 input-only window at the participant screen's corner, so that the server
  // reports the vblank of the CRTC showing it, whatever the participant's window is doing.
  const xcb_window_t marker = xcb_generate_id(c);
  // Keeps the window manager from moving or decorating the marker, which has to stay at its corner
  // of the screen.
  const uint32_t override_redirect = 1;
  // An input-only window must have depth 0 and no border, or the server rejects it. It draws
  // nothing, so it cannot cover the stimulus.
  xcb_create_window(c, 0, marker, root, static_cast<int16_t>(screen.left),
                    static_cast<int16_t>(screen.top), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present) {
    // XFixes expects a client to agree on a version before its other requests, and regions came
    // with version 2.
    Freed<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (fixes && fixes->major_version >= 2) {
      // Pointer events pass through to the participant's window.
      const xcb_xfixes_region_t empty = xcb_generate_id(c);
      // A region without rectangles leaves the marker no spot that takes the pointer. The server
      // copies it into the window's shape, so it can be destroyed right away.
      xcb_xfixes_create_region(c, empty, 0, nullptr);
      xcb_xfixes_set_window_shape_region(c, marker, kShapeInput, 0, 0, empty);
      xcb_xfixes_destroy_region(c, empty);
    }
  }
  xcb_map_window(c, marker);
  const uint32_t event_id = xcb_generate_id(c);
  // Selected before Prime sends the first request, so that its completion is not missed.
  xcb_present_select_input(c, event_id, marker, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_flush(c);

  const bool has_timing = have_crtc && crtc.dot_clock > 0 && crtc.htotal > 0 && crtc.vtotal > 0;
  // The frame's length is all pixels including blanking over the pixel clock: 2200 x 1125 at
  // 148,500,000 Hz gives 16,666,667 ns. Starting from 1e9 makes the whole product floating point,
  // so the totals cannot overflow an integer.
  const uint64_t nominal_period_ns =
      has_timing ? static_cast<uint64_t>(std::llround(1e9 * crtc.htotal * crtc.vtotal /
                                                      static_cast<double>(crtc.dot_clock)))
                 : 16'666'667;
  const int32_t height = screen.height > 0 ? screen.height : static_cast<int32_t>(crtc.height);
  // Without a mode's timing, the blanking is taken as 5 % of the height: 1080 gives 1134 lines.
  // With neither a screen nor a CRTC height, 768 stands in.
  const uint32_t lines =
      has_timing ? crtc.vtotal
                 : static_cast<uint32_t>(std::lround((height > 0 ? height : 768) * 1.05));

  auto display =
      std::make_unique<PresentDisplay>(c, marker, event_id, nominal_period_ns, lines, channel);
  c = nullptr;  // the display owns the connection now
  // Half a second of refreshes measures even a jittery server timer to the whole Hz the timer asks
  // for.
  if (!display->Prime(30, 1500)) {
    // The throw destroys `display`, which withdraws from the channel, removes the marker and
    // closes the connection.
    Refuse(std::string("the X server of '") + display_name +
           "' reported no vblank for the participant's screen within a second");
  }

  // A server whose mode has no pixel clock (Xvfb) times its vblank with a timer of its own.
  const bool simulated = !has_timing;
  // The X display is probed only when the output names do not already tell.
  const bool xwayland = crtc.outputs.rfind("XWAYLAND", 0) == 0 || ProbeXDisplay().xwayland;
  std::string where = have_crtc
                          ? "CRTC " + std::to_string(crtc.id) + " (output " +
                                (crtc.outputs.empty() ? "none" : crtc.outputs) + ", " +
                                std::to_string(crtc.width) + "x" + std::to_string(crtc.height) +
                                "+" + std::to_string(crtc.x) + "+" + std::to_string(crtc.y) + ")"
                          : "the screen (no RandR CRTC found)";
  std::string monitor;
  if (!screen.name.empty()) {
    monitor = " showing the participant's screen \"" + screen.name + "\" (" +
              std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")";
  }
  std::string description = "Display back end: X Present vblank of " + where + monitor + " on '" +
                            display_name + "', measured " + HzText(display->period_ns()) + " Hz, " +
                            std::to_string(lines) + " lines per frame";
  // Stands beside the measured rate, so that a reader of the log sees when the two differ.
  if (has_timing) {
    description += " (mode " + HzText(nominal_period_ns) + " Hz)";
  }
  // Tested first, so a server without a pixel clock is described as simulated even if it is
  // XWayland too.
  if (simulated) {
    description +=
        "\nRefresh events are not locked to a monitor: this X server's vblank is simulated (a "
        "timer of about 60 Hz, as in Xvfb), its time stamps are the server's clock";
  } else if (xwayland) {
    description +=
        "\nRefresh events are not locked to a monitor: this X server is XWayland, whose vblank "
        "follows the Wayland compositor's frame callbacks, not the kernel's vblank time stamps; "
        "only the compositor's own presentation feedback could prove the monitor's timing";
  } else {
    description += "; refresh events are locked to the monitor (the kernel's vblank time stamps)";
  }
  // Counts as locked only when the vblank is neither simulated nor XWayland's, in step with the
  // text chosen above.
  display->SetDescription(std::move(description), !simulated && !xwayland, simulated);
  return display;
}

#else

// Keeps the same signature, so callers need no conditional code and get the reason as the usual
// DisplayError.
std::unique_ptr<timing::DisplayBackEnd> MakePresentDisplay(const ScreenFacts&, PresentChannel*) {
  Refuse("this program was built without X Present support (xcb-present was missing)");
}

#endif

}  // namespace dualtask::display
