#include "platform/display/drm_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef DUALTASK_HAVE_DRM
#include <xf86drm.h>
#include <xf86drmMode.h>
#endif

namespace dualtask::timing {

uint32_t DrmLineAt(uint64_t now_ns, uint64_t vblank_ns, uint64_t frame_ns, uint32_t vtotal) {
  if (now_ns <= vblank_ns || frame_ns == 0 || vtotal == 0) return 0;
  const unsigned __int128 line =
      static_cast<unsigned __int128>(now_ns - vblank_ns) * vtotal / frame_ns;
  return line >= vtotal ? vtotal - 1 : static_cast<uint32_t>(line);
}

#ifdef DUALTASK_HAVE_DRM

namespace {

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
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0) cards.push_back(entry.path().string());
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

// Finds the first lit CRTC on an open device.
std::optional<DrmModeInfo> FirstLitCrtc(int fd, const std::string& device, std::string& why) {
  drmModeRes* resources = drmModeGetResources(fd);
  if (resources == nullptr) {
    why = device + " offers no display modes (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::optional<DrmModeInfo> found;
  for (int i = 0; i < resources->count_crtcs && !found; ++i) {
    drmModeCrtc* crtc = drmModeGetCrtc(fd, resources->crtcs[i]);
    if (crtc == nullptr) continue;
    if (crtc->mode_valid && crtc->mode.vtotal > 0 && crtc->mode.htotal > 0 &&
        crtc->mode.clock > 0) {
      DrmModeInfo info;
      info.device = device;
      info.crtc_id = crtc->crtc_id;
      info.pipe = static_cast<uint32_t>(i);
      info.vrefresh = crtc->mode.vrefresh;
      info.vdisplay = crtc->mode.vdisplay;
      info.vtotal = crtc->mode.vtotal;
      const long double pixels = static_cast<long double>(crtc->mode.htotal) * crtc->mode.vtotal;
      const long double pixel_hz = static_cast<long double>(crtc->mode.clock) * 1000.0L;
      info.exact_hz = static_cast<double>(pixel_hz / pixels);
      info.frame_ns = static_cast<uint64_t>(std::llround(pixels * 1e9L / pixel_hz));
      if (info.vrefresh == 0) info.vrefresh = static_cast<uint32_t>(std::lround(info.exact_hz));
      found = info;
    }
    drmModeFreeCrtc(crtc);
  }
  drmModeFreeResources(resources);
  if (!found) why = device + " has no active display output";
  return found;
}

// The kernel's time of the latest vblank of the CRTC, in CLOCK_MONOTONIC nanoseconds.
bool LatestVblank(int fd, const DrmModeInfo& mode, uint64_t& vblank_ns) {
  uint64_t sequence = 0;
  uint64_t ns = 0;
  if (drmCrtcGetSequence(fd, mode.crtc_id, &sequence, &ns) == 0 && ns != 0) {
    vblank_ns = ns;
    return true;
  }
  drmVBlank request;
  std::memset(&request, 0, sizeof request);
  uint32_t type = DRM_VBLANK_RELATIVE;
  if (mode.pipe == 1) {
    type |= DRM_VBLANK_SECONDARY;
  } else if (mode.pipe > 1) {
    type |= (mode.pipe << DRM_VBLANK_HIGH_CRTC_SHIFT) & DRM_VBLANK_HIGH_CRTC_MASK;
  }
  request.request.type = static_cast<drmVBlankSeqType>(type);
  request.request.sequence = 0;
  if (drmWaitVBlank(fd, &request) != 0) return false;
  vblank_ns = static_cast<uint64_t>(request.reply.tval_sec) * 1'000'000'000ULL +
              static_cast<uint64_t>(request.reply.tval_usec) * 1'000ULL;
  return vblank_ns != 0;
}

class DrmDisplay final : public DisplayBackEnd {
 public:
  DrmDisplay(Fd fd, DrmModeInfo mode, uint64_t vblank_ns)
      : fd_(std::move(fd)), mode_(mode), vblank_ns_(vblank_ns) {}

  uint32_t MonitorFrequency() override { return mode_.vrefresh; }

  // Asks the kernel only once per frame, when the predicted next vblank has passed; between
  // those reads the line is the time since the latest vblank over the line period.
  uint32_t ScanLine() override {
    const uint64_t now = TimeStampCounter::MonotonicNanoseconds();
    if (now >= vblank_ns_ + mode_.frame_ns) {
      uint64_t kernel_ns = 0;
      if (LatestVblank(fd_.get(), mode_, kernel_ns) && kernel_ns > vblank_ns_ && kernel_ns <= now) {
        vblank_ns_ = kernel_ns;
      }
      // The kernel has not stamped the new frame yet (or vblank interrupts are off): extrapolate.
      if (now >= vblank_ns_ + mode_.frame_ns) {
        vblank_ns_ += (now - vblank_ns_) / mode_.frame_ns * mode_.frame_ns;
      }
    }
    return DrmLineAt(now, vblank_ns_, mode_.frame_ns, mode_.vtotal);
  }

  std::string Name() const override { return "drm"; }
  bool LockedToMonitor() const override { return true; }
  std::optional<FrameTiming> CurrentFrame() const override {
    return FrameTiming{vblank_ns_, mode_.frame_ns, mode_.vtotal};
  }

  std::string Description() const override {
    char hz[32];
    std::snprintf(hz, sizeof hz, "%.3f", mode_.exact_hz);
    return "Display back end: DRM vblank timing on " + mode_.device + " (CRTC " +
           std::to_string(mode_.crtc_id) + "), " + std::to_string(mode_.vrefresh) + " Hz (" + hz +
           " Hz), " + std::to_string(mode_.vtotal) +
           " lines per frame; refresh events are locked to the monitor";
  }

 private:
  Fd fd_;
  DrmModeInfo mode_;
  uint64_t vblank_ns_;
};

}  // namespace

std::optional<DrmModeInfo> QueryDrmMode(std::string& why) {
  const auto cards = CardDevices();
  if (cards.empty()) {
    why = "no DRM display device (/dev/dri/card*) exists on this machine";
    return std::nullopt;
  }
  for (const auto& device : cards) {
    Fd fd(open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
      why = device + " cannot be opened (" + std::strerror(errno) +
            "); the user may need to be in the 'video' group";
      continue;
    }
    if (auto mode = FirstLitCrtc(fd.get(), device, why)) return mode;
  }
  return std::nullopt;
}

std::unique_ptr<DisplayBackEnd> MakeDrmDisplay() {
  std::string why;
  const auto mode = QueryDrmMode(why);
  if (!mode) throw DisplayError("The DRM display timing cannot start: " + why + ".");
  Fd fd(open(mode->device.c_str(), O_RDWR | O_CLOEXEC));
  uint64_t vblank_ns = 0;
  if (fd.get() < 0 || !LatestVblank(fd.get(), *mode, vblank_ns)) {
    throw DisplayError(
        "The DRM display timing cannot start: the kernel does not report vblank "
        "times for " +
        mode->device + " (" + std::strerror(errno) + ").");
  }
  return std::make_unique<DrmDisplay>(std::move(fd), *mode, vblank_ns);
}

#else

std::optional<DrmModeInfo> QueryDrmMode(std::string& why) {
  why = "this program was built without DRM support (libdrm was missing)";
  return std::nullopt;
}

std::unique_ptr<DisplayBackEnd> MakeDrmDisplay() {
  std::string why;
  QueryDrmMode(why);
  throw DisplayError("The DRM display timing cannot start: " + why + ".");
}

#endif

}  // namespace dualtask::timing
