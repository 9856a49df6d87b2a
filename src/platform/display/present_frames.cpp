/*
 * Presents whole frames of a window over an X connection of its own, each for a chosen refresh
 * count. OpenPresentedFrames connects and runs Setup, and hands out the object only if both
 * succeed. After that the caller fills the memory from NextBuffer, queues it with Present and
 * calls TakeCompletions, which returns finished presentations and also gives idle buffers back to
 * the ring. Pixels reach the server through a shared pixmap, a copy from shared memory or the
 * socket, as Setup finds possible. Without Present support in the build, opening fails with a
 * reason.
 */
#include "platform/display/present_frames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/display/buffer_ring.h"
#include "platform/display/xcb_freed.h"

#ifdef DUALTASK_HAVE_PRESENT
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/present.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#endif

namespace dualtask::display {

#ifdef DUALTASK_HAVE_PRESENT

namespace {

// Client memory of one frame and the server pixmap presented for it. `shm` decides how `pixels` is
// released: shmdt for a segment, free for heap memory. A zero pixmap id means Setup never reached
// this buffer.
struct Buffer {
  uint8_t* pixels = nullptr;
  bool shm = false;
  uint32_t segment = 0;
  uint32_t pixmap = 0;
};

class XcbPresentedFrames final : public PresentedFrames {
 public:
  XcbPresentedFrames(xcb_connection_t* c, uint32_t window, int width, int height)
      : c_(c), window_(window), width_(width), height_(height), stride_(width * 4) {}

  ~XcbPresentedFrames() override {
    if (!xcb_connection_has_error(c_)) {
      xcb_present_select_input(c_, event_id_, window_, 0);
      for (Buffer& b : buffers_) {
        if (b.pixmap != 0) xcb_free_pixmap(c_, b.pixmap);
        if (b.shm) xcb_shm_detach(c_, b.segment);
      }
      if (gc_ != 0) xcb_free_gc(c_, gc_);
      // The server must be done with the segments before they go.
      std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // Local memory is released even when the connection has failed. Buffers that Setup never
    // reached hold null, which free accepts.
    for (Buffer& b : buffers_) {
      if (b.shm) {
        shmdt(b.pixels);
      } else {
        std::free(b.pixels);
      }
    }
    xcb_disconnect(c_);
  }

  // Must succeed before any buffer is used. A false return may leave buffers half made; the
  // destructor releases whatever exists, so the failure paths here clean up nothing.
  bool Setup(std::string& why) {
    Freed<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
    if (!geometry) {
      why = "the participant's window is not known to the X server";
      return false;
    }
    depth_ = geometry->depth;
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(c_, &xcb_present_id);
    if (present == nullptr || !present->present) {
      why = "the X server has no Present extension";
      return false;
    }
    // Present wants the version negotiated before its other requests. The reply's content is not
    // used, so it is only waited for and freed.
    std::free(xcb_present_query_version_reply(
        c_, xcb_present_query_version(c_, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
        nullptr));
    bool shared_pixmaps = false;
    bool use_shm = false;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    if (shm != nullptr && shm->present) {
      Freed<xcb_shm_query_version_reply_t> version(
          xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
      use_shm = static_cast<bool>(version);
      shared_pixmaps = version && version->shared_pixmaps;
    }
    const std::size_t bytes = static_cast<std::size_t>(stride_) * height_;
    for (Buffer& b : buffers_) {
      b.pixmap = xcb_generate_id(c_);
      // One failed attach clears use_shm, so the remaining buffers go straight to heap memory
      // without trying again.
      if (use_shm && AttachShared(b, bytes)) {
        // Here the pixmap lies directly over the segment: what the caller draws is already in it,
        // and no copy is needed.
        if (shared_pixmaps) {
          xcb_shm_create_pixmap(c_, b.pixmap, window_, static_cast<uint16_t>(width_),
                                static_cast<uint16_t>(height_), depth_, b.segment, 0);
          continue;
        }
      } else {
        use_shm = false;
        b.pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (b.pixels == nullptr) {
          why = "no memory for the frames";
          return false;
        }
      }
      copy_in_ = true;  // the pixels go to a server-side pixmap at each presentation
      xcb_create_pixmap(c_, depth_, b.pixmap, window_, static_cast<uint16_t>(width_),
                        static_cast<uint16_t>(height_));
    }
    // True only when every buffer was attached; it says nothing about whether a copy into the
    // pixmap is still needed.
    shared_ = use_shm;
    if (copy_in_) {
      gc_ = xcb_generate_id(c_);
      xcb_create_gc(c_, gc_, buffers_[0].pixmap, 0, nullptr);
    }
    event_id_ = xcb_generate_id(c_);
    // The checked form makes a refusal come back here as an error instead of turning up later
    // among the events.
    const xcb_void_cookie_t selected = xcb_present_select_input_checked(
        c_, event_id_, window_,
        XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    if (xcb_generic_error_t* error = xcb_request_check(c_, selected)) {
      std::free(error);
      why = "the X server refuses Present events for the participant's window";
      return false;
    }
    return true;
  }

  int width() const override { return width_; }
  int height() const override { return height_; }
  bool shared_memory() const override { return shared_; }
  int fd() const override { return xcb_get_file_descriptor(c_); }
  bool Healthy() const override { return xcb_connection_has_error(c_) == 0; }

  // Returns null when the ring has no buffer to hand out; the caller then has nothing to draw
  // into. The stride is set in either case.
  uint8_t* NextBuffer(int& stride) override {
    stride = stride_;
    const int k = ring_.Hand();
    return k >= 0 ? buffers_[k].pixels : nullptr;
  }

  // Queues the buffer handed out by NextBuffer and returns the serial that its completion will
  // carry, or 0 when the ring had nothing to queue.
  uint32_t Present(uint64_t target_msc) override {
    const int k = ring_.Queue();
    if (k < 0) return 0;
    Buffer& b = buffers_[k];
    // The copy goes out before the present request on the same connection, and the server handles
    // them in that order.
    if (copy_in_) CopyIn(b);
    // 0 means "nothing queued" to the caller, so after 4294967295 the serial wraps to 1.
    if (++serial_ == 0) serial_ = 1;
    xcb_present_pixmap(c_, window_, b.pixmap, serial_, 0, 0, 0, 0, 0, 0, 0, 0, target_msc, 0, 0, 0,
                       nullptr);
    xcb_flush(c_);
    return serial_;
  }

  std::vector<PresentCompletion> TakeCompletions() override {
    std::vector<PresentCompletion> completions;
    // Polling does not block, so this drains what has arrived and returns. Each event is allocated
    // by xcb and must be freed, including those passed over.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      // The top bit only marks events sent by another client, so it is masked off before the
      // comparison.
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
          const auto* complete =
              reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
          if (complete->event == event_id_ && complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
            // The server counts in microseconds, the rest of the program in nanoseconds: 5,000
            // becomes 5,000,000.
            completions.push_back({complete->serial, complete->msc, complete->ust * 1000ULL,
                                   static_cast<PresentMode>(complete->mode)});
          }
        } else if (generic->event_type == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
          const auto* idle = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event);
          // An idle event names only the pixmap, so its ring index is found by comparing ids.
          // Until then the server may still be reading the buffer.
          for (int k = 0; k < BufferRing::kSize; ++k) {
            if (buffers_[k].pixmap == idle->pixmap) ring_.Release(k);
          }
        }
      }
      std::free(event);
    }
    return completions;
  }

 private:
  bool AttachShared(Buffer& b, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not null. Nothing is attached at this point, so removing the id
    // frees the segment at once.
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    b.segment = xcb_generate_id(c_);
    const xcb_void_cookie_t attached =
        xcb_shm_attach_checked(c_, b.segment, static_cast<uint32_t>(id), 0);
    xcb_generic_error_t* error = xcb_request_check(c_, attached);
    // Marked for removal once both sides hold it: it goes when the last detaches, even after a
    // crash.
    shmctl(id, IPC_RMID, nullptr);
    // The id is already marked for removal, so this detach is enough to free the segment.
    if (error != nullptr) {
      std::free(error);
      shmdt(memory);
      return false;
    }
    b.pixels = static_cast<uint8_t*>(memory);
    std::memset(b.pixels, 0, bytes);
    b.shm = true;
    return true;
  }

  void CopyIn(const Buffer& b) {
    if (b.shm) {
      xcb_shm_put_image(c_, b.pixmap, gc_, static_cast<uint16_t>(width_),
                        static_cast<uint16_t>(height_), 0, 0, static_cast<uint16_t>(width_),
                        static_cast<uint16_t>(height_), 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                        b.segment, 0);
      return;
    }
    // Over the socket, in bands that fit a request.
    const uint32_t max_bytes = xcb_get_maximum_request_length(c_) * 4 - 64;
    // The limit is given in 4-byte units, and 64 bytes are kept back for the request header. With
    // 65535 units and a width of 1920, 262076 / 7680 gives 34 rows a band, so 1080 rows take 32
    // bands, the last of 26.
    const int rows_per_band = std::max<int>(1, static_cast<int>(max_bytes / stride_));
    for (int y = 0; y < height_; y += rows_per_band) {
      const int rows = std::min(rows_per_band, height_ - y);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, b.pixmap, gc_, static_cast<uint16_t>(width_),
                    static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth_,
                    static_cast<uint32_t>(rows * stride_),
                    b.pixels + static_cast<std::size_t>(y) * stride_);
    }
  }

  xcb_connection_t* c_;
  uint32_t window_;
  int width_;
  int height_;
  int stride_;
  uint8_t depth_ = 24;
  bool shared_ = false;
  // Set as soon as one buffer lacks a shared pixmap; it then applies to all of them.
  bool copy_in_ = false;
  uint32_t gc_ = 0;
  uint32_t event_id_ = 0;
  Buffer buffers_[BufferRing::kSize];
  BufferRing ring_;
  uint32_t serial_ = 0;
};

}  // namespace

std::unique_ptr<PresentedFrames> OpenPresentedFrames(uint32_t window, int width, int height,
                                                     std::string& why) {
  // The upper bound keeps the 16-bit casts and the int byte counts in range: 16384 rows of 65536
  // bytes are 2^30.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    why = "the window has no usable size";
    return nullptr;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, and that object still has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    why = "the X display cannot be opened";
    return nullptr;
  }
  auto frames = std::make_unique<XcbPresentedFrames>(c, window, width, height);
  // The object owns the connection by now, so dropping it here also disconnects.
  if (!frames->Setup(why)) return nullptr;
  return frames;
}

#else

std::unique_ptr<PresentedFrames> OpenPresentedFrames(uint32_t, int, int, std::string& why) {
  why = "this program was built without X Present support";
  return nullptr;
}

#endif

}  // namespace dualtask::display
