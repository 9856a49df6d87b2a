#pragma once

// The three buffers a presenting back end draws the participant's frames into, in turn: one
// shown, one queued for the next refresh, one being drawn. Which one the next picture goes into,
// and which ones the display server may still read. Indices only: the buffers themselves (X
// pixmaps, Wayland shared-memory buffers) are the back end's.

#include <array>

namespace dualtask::display {

class BufferRing {
 public:
  static constexpr int kSize = 3;

  // A free buffer for the next picture, the first one after the buffer queued last; -1 while the
  // server holds every one. It stays the one handed out until it is queued or another is asked.
  int Hand();
  // The buffer handed out goes to the server: busy from now until released. Its index; -1 when
  // none was handed out.
  int Queue();
  // The server is done with buffer `index` (an X idle notice, a Wayland release).
  void Release(int index) { busy_[index] = false; }

  int handed() const { return handed_; }
  bool busy(int index) const { return busy_[index]; }

 private:
  std::array<bool, kSize> busy_{};
  int next_ = 0;
  int handed_ = -1;
};

}  // namespace dualtask::display
