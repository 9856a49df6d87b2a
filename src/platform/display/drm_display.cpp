/*
 * Times the scan line from the kernel's vblank stamps. Lit outputs are gathered from the cards,
 * one is matched to the participant's screen, and its card is opened again for a DrmDisplay, which
 * needs a first vblank stamp before it is made. From then on ScanLine moves the stored vblank time
 * forward, by a kernel reading or by whole predicted frames, and turns the time since it into a
 * line. Without DUALTASK_HAVE_DRM the lookups find nothing and MakeDrmDisplay throws.
 */
#include "platform/display/drm_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/display/frame_numbering.h"

#ifdef DUALTASK_HAVE_DRM
#include <xf86drm.h>
#include <xf86drmMode.h>
#endif

namespace dualtask::display {

uint32_t DrmLineAt(uint64_t now_ns, uint64_t vblank_ns, uint64_t frame_ns, uint32_t vtotal) {
  if (now_ns <= vblank_ns || frame_ns == 0 || vtotal == 0) return 0;
  const unsigned __int128 line =
      static_cast<unsigned __int128>(now_ns - vblank_ns) * vtotal / frame_ns;
  return line >= vtotal ? vtotal - 1 : static_cast<uint32_t>(line);
}

#ifdef DUALTASK_HAVE_DRM

namespace {

// Owns one file descriptor and closes it once: moving leaves -1 behind, which the destructor
// skips.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string> CardDevices() {
  std::vector<std::string> cards;
  std::error_code ec;
  // With the error code given, a missing /dev/dri yields an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0) cards.push_back(entry.path().string());
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

const char* ConnectorTypeName(uint32_t type) {
  const char* name = drmModeGetConnectorTypeName(type);
  return name != nullptr ? name : "Unknown";
}

// Adds the device's lit outputs: connectors whose encoder drives a CRTC with a valid mode. The
// connectors are read without probing, which would make the monitors blink.
void AddLitOutputs(int fd, const std::string& device, std::vector<DrmModeInfo>& outputs,
                   std::string& why) {
  drmModeRes* resources = drmModeGetResources(fd);
  if (resources == nullptr) {
    why = device + " offers no display modes (" + std::strerror(errno) + ")";
    return;
  }
  for (int c = 0; c < resources->count_connectors; ++c) {
    drmModeConnector* connector = drmModeGetConnectorCurrent(fd, resources->connectors[c]);
    if (connector == nullptr) continue;
    uint32_t crtc_id = 0;
    if (connector->connection == DRM_MODE_CONNECTED && connector->encoder_id != 0) {
      // The connector names its encoder and the encoder names the CRTC; an id of 0 at either step
      // means the output is not lit.
      if (drmModeEncoder* encoder = drmModeGetEncoder(fd, connector->encoder_id)) {
        crtc_id = encoder->crtc_id;
        drmModeFreeEncoder(encoder);
      }
    }
    // The CRTC's position in this list, not its id, is the pipe number the older vblank call
    // needs, hence the search by index.
    for (int i = 0; i < resources->count_crtcs && crtc_id != 0; ++i) {
      if (resources->crtcs[i] != crtc_id) continue;
      drmModeCrtc* crtc = drmModeGetCrtc(fd, crtc_id);
      if (crtc == nullptr) break;
      // Zero totals or a zero clock would make the divisions below meaningless.
      if (crtc->mode_valid && crtc->mode.vtotal > 0 && crtc->mode.htotal > 0 &&
          crtc->mode.clock > 0) {
        DrmModeInfo info;
        info.device = device;
        info.connector = std::string(ConnectorTypeName(connector->connector_type)) + "-" +
                         std::to_string(connector->connector_type_id);
        info.crtc_id = crtc->crtc_id;
        info.pipe = static_cast<uint32_t>(i);
        info.x = static_cast<int32_t>(crtc->x);
        info.y = static_cast<int32_t>(crtc->y);
        info.hdisplay = crtc->mode.hdisplay;
        info.vrefresh = crtc->mode.vrefresh;
        info.vdisplay = crtc->mode.vdisplay;
        info.vtotal = crtc->mode.vtotal;
        // The mode clock is in kHz. A mode of 1344 by 806 in total at 65000 kHz has 1083264 pixels
        // per frame, which gives about 60.004 Hz and 16665600 ns.
        const long double pixels = static_cast<long double>(crtc->mode.htotal) * crtc->mode.vtotal;
        const long double pixel_hz = static_cast<long double>(crtc->mode.clock) * 1000.0L;
        info.exact_hz = static_cast<double>(pixel_hz / pixels);
        info.frame_ns = static_cast<uint64_t>(std::llround(pixels * 1e9L / pixel_hz));
        if (info.vrefresh == 0) info.vrefresh = static_cast<uint32_t>(std::lround(info.exact_hz));
        outputs.push_back(info);
      }
      drmModeFreeCrtc(crtc);
      break;
    }
    drmModeFreeConnector(connector);
  }
  drmModeFreeResources(resources);
}

// The kernel's time of the latest vblank of the CRTC, in CLOCK_MONOTONIC nanoseconds.
// Its sequence number goes to `sequence`; `bits` says where that counter wraps (64 for the CRTC
// sequence call, 32 for the older vblank call).
bool LatestVblank(int fd, const DrmModeInfo& mode, uint64_t& vblank_ns, uint64_t& sequence,
                  unsigned& bits) {
  uint64_t ns = 0;
  // A stamp of 0 counts as no answer even when the call succeeds, and the older call is tried.
  if (drmCrtcGetSequence(fd, mode.crtc_id, &sequence, &ns) == 0 && ns != 0) {
    vblank_ns = ns;
    bits = 64;
    return true;
  }
  drmVBlank request;
  std::memset(&request, 0, sizeof request);
  uint32_t type = DRM_VBLANK_RELATIVE;
  // Pipe 0 needs no flag, pipe 1 has its own, and higher pipes are shifted into a bit field.
  if (mode.pipe == 1) {
    type |= DRM_VBLANK_SECONDARY;
  } else if (mode.pipe > 1) {
    type |= (mode.pipe << DRM_VBLANK_HIGH_CRTC_SHIFT) & DRM_VBLANK_HIGH_CRTC_MASK;
  }
  request.request.type = static_cast<drmVBlankSeqType>(type);
  // Zero vblanks from now: the call reports the latest one at once instead of waiting for the
  // next.
  request.request.sequence = 0;
  if (drmWaitVBlank(fd, &request) != 0) return false;
  vblank_ns = static_cast<uint64_t>(request.reply.tval_sec) * 1'000'000'000ULL +
              static_cast<uint64_t>(request.reply.tval_usec) * 1'000ULL;
  sequence = request.reply.sequence;
  bits = 32;
  return vblank_ns != 0;
}

// Keeps vblank_ns_ as the start of the current frame. After each ScanLine the time read is less
// than one frame past it, and CurrentFrame reports that same unlocked state, so it belongs on the
// polling thread, after a ScanLine.
class DrmDisplay final : public timing::DisplayBackEnd {
 public:
  DrmDisplay(Fd fd, DrmModeInfo mode, uint64_t vblank_ns, uint64_t sequence, unsigned bits,
             std::string shows)
      : fd_(std::move(fd)),
        mode_(mode),
        vblank_ns_(vblank_ns),
        numbering_(mode.frame_ns, bits),
        shows_(std::move(shows)) {
    numbering_.Start(sequence, vblank_ns);
  }

  uint32_t MonitorFrequency() override { return mode_.vrefresh; }

  // Asks the kernel only once per frame, when the predicted next vblank has passed; between
  // those reads the line is the time since the latest vblank over the line period.
  uint32_t ScanLine() override {
    const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
    read_ns_ = now;
    if (now >= vblank_ns_ + mode_.frame_ns) {
      uint64_t kernel_ns = 0;
      uint64_t sequence = 0;
      unsigned bits = 64;
      // A stamp must be newer than the stored one and not in the future; otherwise the frame start
      // would move back or lie ahead of the time read.
      if (LatestVblank(fd_.get(), mode_, kernel_ns, sequence, bits) && kernel_ns > vblank_ns_ &&
          kernel_ns <= now) {
        vblank_ns_ = kernel_ns;
        numbering_.Reported(sequence, kernel_ns);
      }
      // The kernel has not stamped the new frame yet (or vblank interrupts are off): extrapolate.
      if (now >= vblank_ns_ + mode_.frame_ns) {
        // Integer division keeps whole frames: 35 ms behind with 10 ms frames moves the start on
        // by 30 ms and leaves 5 ms into the new frame.
        vblank_ns_ += (now - vblank_ns_) / mode_.frame_ns * mode_.frame_ns;
        numbering_.Predicted(vblank_ns_);
      }
    }
    return DrmLineAt(now, vblank_ns_, mode_.frame_ns, mode_.vtotal);
  }

  std::string Name() const override { return "drm"; }
  bool LockedToMonitor() const override { return true; }
  std::optional<timing::FrameTiming> CurrentFrame() const override {
    return timing::FrameTiming{vblank_ns_,         mode_.frame_ns, mode_.vtotal,
                               numbering_.index(), true,           read_ns_};
  }

  std::string Description() const override {
    char hz[32];
    std::snprintf(hz, sizeof hz, "%.3f", mode_.exact_hz);
    return "Display back end: DRM vblank timing on " + mode_.connector + " (" + mode_.device +
           ", CRTC " + std::to_string(mode_.crtc_id) + "), mode " + std::to_string(mode_.hdisplay) +
           "x" + std::to_string(mode_.vdisplay) + " at " + std::to_string(mode_.vrefresh) +
           " Hz (" + hz + " Hz), " + std::to_string(mode_.vtotal) + " lines per frame; " + shows_ +
           "; refresh events are locked to the monitor";
  }

 private:
  Fd fd_;
  DrmModeInfo mode_;
  uint64_t vblank_ns_;
  uint64_t read_ns_ = 0;
  FrameNumbering numbering_;
  std::string shows_;  // which screen it shows and how that was told
};

}  // namespace

// `why` may be set even when outputs are returned, since one card can fail while another works; a
// later failure overwrites an earlier one.
std::vector<DrmModeInfo> ListLitDrmOutputs(std::string& why) {
  std::vector<DrmModeInfo> outputs;
  const auto cards = CardDevices();
  if (cards.empty()) {
    why = "no DRM display device (/dev/dri/card*) exists on this machine";
    return outputs;
  }
  for (const auto& device : cards) {
    // Closed at the end of each pass; the outputs carry the device path, not the descriptor.
    Fd fd(open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
      why = device + " cannot be opened (" + std::strerror(errno) +
            "); the user may need to be in the 'video' group";
      continue;
    }
    AddLitOutputs(fd.get(), device, outputs, why);
  }
  if (outputs.empty() && why.empty()) why = "no DRM device has an active display output";
  return outputs;
}

namespace {

// Both an empty list and a screen that matches no output give nullopt with the reason in `why`;
// `matched_by` is set only on success.
std::optional<DrmModeInfo> ChosenOutput(const ScreenFacts& screen, std::string& why,
                                        std::string& matched_by) {
  const auto outputs = ListLitDrmOutputs(why);
  if (outputs.empty()) return std::nullopt;
  const DrmOutputChoice choice = ChooseDrmOutput(screen, outputs);
  if (choice.index < 0) {
    // A device that could not be opened may hold the output that was looked for.
    why = choice.refusal + (why.empty() ? "" : "; besides, " + why);
    return std::nullopt;
  }
  matched_by = choice.matched_by;
  return outputs[static_cast<std::size_t>(choice.index)];
}

}  // namespace

std::optional<DrmModeInfo> QueryDrmMode(const ScreenFacts& screen, std::string& why) {
  std::string matched_by;
  return ChosenOutput(screen, why, matched_by);
}

std::unique_ptr<timing::DisplayBackEnd> MakeDrmDisplay(const ScreenFacts& screen) {
  std::string why;
  std::string matched_by;
  const auto mode = ChosenOutput(screen, why, matched_by);
  if (!mode) throw timing::DisplayError("The DRM display timing cannot start: " + why + ".");
  // The listing closed its descriptors, so the card is opened anew; this one passes to the
  // DrmDisplay, or closes if an exception leaves first.
  Fd fd(open(mode->device.c_str(), O_RDWR | O_CLOEXEC));
  uint64_t vblank_ns = 0;
  uint64_t sequence = 0;
  unsigned bits = 64;
  if (fd.get() < 0 || !LatestVblank(fd.get(), *mode, vblank_ns, sequence, bits)) {
    throw timing::DisplayError(
        "The DRM display timing cannot start: the kernel does not report vblank "
        "times for " +
        mode->connector + " on " + mode->device + " (" + std::strerror(errno) + ").");
  }
  std::string shows = "it shows the participant's screen";
  if (!screen.name.empty()) shows += " \"" + screen.name + "\"";
  shows += " (matched by " + matched_by + ")";
  return std::make_unique<DrmDisplay>(std::move(fd), *mode, vblank_ns, sequence, bits,
                                      std::move(shows));
}

#else

std::vector<DrmModeInfo> ListLitDrmOutputs(std::string& why) {
  why = "this program was built without DRM support (libdrm was missing)";
  return {};
}

std::optional<DrmModeInfo> QueryDrmMode(const ScreenFacts&, std::string& why) {
  ListLitDrmOutputs(why);
  return std::nullopt;
}

// Takes the reason from the stub above and throws on each call, which lets the automatic choice go
// on to the clock model.
std::unique_ptr<timing::DisplayBackEnd> MakeDrmDisplay(const ScreenFacts& screen) {
  std::string why;
  QueryDrmMode(screen, why);
  throw timing::DisplayError("The DRM display timing cannot start: " + why + ".");
}

#endif

}  // namespace dualtask::display
