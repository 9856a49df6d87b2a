#pragma once

namespace dualtask {

// Whether finished files are handed to the disk (fdatasync, and fsync of their folders). Always
// on, except in a process that writes only throwaway files, removed as soon as they are read
// back (the sessions of a simulated sweep): a power cut there loses nothing worth keeping, and
// the syncs would be most of the time such a session takes.
bool DiskSyncsOn();

// Turns the syncs off for this process while it lives, and back on afterwards.
class DiskSyncsOff {
 public:
  DiskSyncsOff();
  ~DiskSyncsOff();
  DiskSyncsOff(const DiskSyncsOff&) = delete;
  DiskSyncsOff& operator=(const DiskSyncsOff&) = delete;

 private:
  bool was_on_;
};

}  // namespace dualtask
