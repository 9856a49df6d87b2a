#include "recording/journal/run_journal.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "recording/journal/frame_rows_frame.h"
#include "recording/journal/marker_frames.h"
#include "recording/journal/presented_frames.h"

namespace dualtask::journal {

namespace {

std::function<void()>& WriterHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& BatchSyncHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void RunJournal::SetWriterHookForTesting(std::function<void()> hook) {
  WriterHook() = std::move(hook);
}

void RunJournal::SetBatchSyncHookForTesting(std::function<void()> hook) {
  BatchSyncHook() = std::move(hook);
}

RunJournal::RunJournal(const std::string& path, const ResultSources& parameters,
                       const std::vector<std::string>& log_lines, JournalRoom* room)
    : path_(path), ring_(std::make_unique_for_overwrite<std::byte[]>(sizeof(Entry) * kRingSize)) {
  const bool room_taken = room != nullptr && room->ok();
  if (room_taken) {
    fd_ = room->TakeAs(path);
    if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, O_APPEND) != 0) {
      const int error = errno;
      ::close(fd_);
      ::unlink(path.c_str());
      fd_ = -1;
      errno = error;
    }
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) {
    throw std::runtime_error("The run journal \"" + path +
                             "\" cannot be created: " + SystemReason(errno) + ".");
  }
  // Held until the journal is closed. A recovery that looks at the new file in the same instant
  // holds its lock only while it reads, so this waits at most that long.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  // The room for the longest run is taken (before the run, or now): a disk that fills up during
  // the run (the usual reason the result files cannot be written at its end) must not take the
  // journal with it. Where the file system cannot reserve room, the journal goes on without.
  if (!room_taken && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, kReservedBytes) != 0 &&
      errno != EOPNOTSUPP) {
    room_note_ = "WARNING: the run journal's room (" +
                 std::to_string(kReservedBytes / (1024 * 1024) + 1) +
                 " MB for the longest run) could not be reserved: " + SystemReason(errno) +
                 ". A disk that fills up during the run may cut the journal short.";
  }
  std::string start(journal::kMark);
  journal::AppendFrame(start, journal::EncodeHeader(parameters, log_lines));
  // Written now, handed to the disk by the writer's first round with the folder entries: the
  // run's start does not wait for the disk.
  if (!Append(start)) {
    const std::string reason = failure();
    ::close(fd_);
    ::unlink(path.c_str());
    throw std::runtime_error(reason);
  }
  batch_.reserve(1 << 20);
  writer_ = std::thread([this] { WriterLoop(); });
}

RunJournal::~RunJournal() {
  StopWriter();
  if (fd_ >= 0) ::close(fd_);
}

void RunJournal::Publish(uint16_t number, const EventRecord& record, const RunCounters& counters) {
  if (number <= last_number_) return;
  const uint32_t head = head_.load(std::memory_order_relaxed);
  const uint32_t waiting = head - tail_.load(std::memory_order_acquire);
  if (waiting >= kRingSize) {
    left_out_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  last_number_ = number;
  Entry& entry = Slot(head);
  entry.number = number;
  std::memcpy(static_cast<void*>(&entry.record), &record, sizeof record);
  std::memcpy(static_cast<void*>(&entry.counters), &counters, sizeof counters);
  head_.store(head + 1, std::memory_order_release);
  if (waiting + 1 >= kWakeBacklog) {
    // No lock: a wake-up lost to the writer's own check comes again with the next event.
    wake_.notify_one();
    if (waiting + 1 >= kWarnBacklog && !warned_.exchange(true, std::memory_order_relaxed)) {
      // A fixed text, written at once: no allocation on the timer's path.
      static constexpr char kText[] =
          "dualtask: the run journal's disk has not taken the run's events for a long time; "
          "if it goes on, events will be left out of the journal (not out of the run's result "
          "files).\n";
      [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    }
  }
}

std::string RunJournal::LagNote() const {
  const uint32_t most = most_waiting_.load(std::memory_order_relaxed);
  const uint32_t left_out = left_out_.load(std::memory_order_relaxed);
  if (most < kWarnBacklog && left_out == 0) return {};
  std::string note = "WARNING: the run journal's disk fell behind the run: up to " +
                     std::to_string(most) + " events waited to be written (room for " +
                     std::to_string(kRingSize) + ").";
  if (left_out > 0) {
    note += " " + std::to_string(left_out) +
            " events were left out of the journal; the result files hold them all.";
  }
  return note;
}

void RunJournal::AddLogLine(std::string_view line) {
  std::lock_guard<std::mutex> guard(log_mutex_);
  pending_log_.emplace_back(line);
}

void RunJournal::FollowMarkers(std::shared_ptr<MarkerFeed> feed) {
  std::lock_guard<std::mutex> guard(log_mutex_);
  markers_ = std::move(feed);
}

void RunJournal::WriterLoop() {
  // The journal's entry in its folder, and the folder's in the participant's, reach the disk
  // first: a journal whose name a power cut took would be no journal.
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  const std::filesystem::path participant = folder.parent_path();
  if (::fdatasync(fd_) != 0 || !SyncFolder(folder.string()) || !SyncFolder(participant.string())) {
    SetFailure("The run journal \"" + path_ +
               "\" cannot be written to the disk: " + SystemReason(errno) + ".");
  }
  // So does a new participant folder's entry in the program folder, which the main thread left
  // to this round; like the folder's maker, unchecked: without a user id this is the program
  // folder's own parent, which may not be ours to open.
  if (participant.has_parent_path()) SyncFolder(participant.parent_path().string());
  last_sync_ = std::chrono::steady_clock::now();
  // A round always follows the stop request: the writer may start only after a short run ended.
  std::unique_lock<std::mutex> lock(wake_mutex_);
  for (;;) {
    const bool woken = wake_.wait_for(lock, kWritePeriod, [this] {
      return stop_ ||
             head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed) >=
                 kWakeBacklog;
    });
    const bool stopping = stop_;
    lock.unlock();
    // Woken by the backlog before a period has passed since the last sync: only a session that
    // outpaces the clock on the wall gets here, and its next due batch syncs this one too.
    WriteBatch(stopping || !woken || std::chrono::steady_clock::now() - last_sync_ >= kWritePeriod);
    if (stopping) return;
    lock.lock();
  }
}

void RunJournal::WriteBatch(bool sync) {
  if (WriterHook()) WriterHook()();
  batch_.clear();
  const uint32_t head = head_.load(std::memory_order_acquire);
  uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (head - tail > most_waiting_.load(std::memory_order_relaxed)) {
    most_waiting_.store(head - tail, std::memory_order_relaxed);
  }
  // One frame per run of consecutive numbers: a full ring may have left some out.
  while (tail != head) {
    uint32_t count = 1;
    while (tail + count != head &&
           Slot(tail + count).number == static_cast<uint16_t>(Slot(tail + count - 1).number + 1)) {
      ++count;
    }
    std::string payload(1, journal::kEventsFrame);
    payload.reserve(9 + count * sizeof(EventRecord) + sizeof(RunCounters));
    const uint32_t first = Slot(tail).number;
    payload.append(reinterpret_cast<const char*>(&first), sizeof first);
    payload.append(reinterpret_cast<const char*>(&count), sizeof count);
    for (uint32_t i = 0; i < count; ++i) {
      payload.append(reinterpret_cast<const char*>(&Slot(tail + i).record), sizeof(EventRecord));
    }
    const RunCounters& counters = Slot(tail + count - 1).counters;
    payload.append(reinterpret_cast<const char*>(&counters), sizeof counters);
    journal::AppendFrame(batch_, payload);
    tail += count;
  }
  tail_.store(head, std::memory_order_release);
  std::vector<std::string> lines;
  std::shared_ptr<MarkerFeed> markers;
  {
    std::lock_guard<std::mutex> guard(log_mutex_);
    lines.swap(pending_log_);
    markers = markers_;
  }
  if (!lines.empty()) {
    std::string payload(1, journal::kLogFrame);
    for (const std::string& line : lines) journal::AppendLogPayload(payload, line);
    journal::AppendFrame(batch_, payload);
  }
  if (markers != nullptr) {
    // The first frame names the output even before a marker settled: a recovered run has its
    // event file whenever the run had one.
    if (!markers_begun_) {
      journal::AppendFrame(
          batch_, journal::EncodeMarkers(true, markers->Output(), markers->ExerciseRows()));
    }
    marker_rows_.clear();
    markers->TakeSettled(marker_rows_);
    if (!marker_rows_.empty() || !markers_begun_) {
      journal::AppendFrame(batch_, journal::EncodeMarkers(false, markers->Output(), marker_rows_));
    }
    markers_begun_ = true;
  }
  if (!batch_.empty()) {
    if (!Append(batch_)) return;
    unsynced_ = true;
  }
  if (sync && unsynced_) {
    if (::fdatasync(fd_) != 0) {
      SetFailure("The run journal \"" + path_ +
                 "\" cannot be written to the disk: " + SystemReason(errno) + ".");
      return;
    }
    unsynced_ = false;
    last_sync_ = std::chrono::steady_clock::now();
    if (BatchSyncHook()) BatchSyncHook()();
  }
}

bool RunJournal::AppendAndSync(const std::string& bytes) {
  if (!Append(bytes)) return false;
  if (::fdatasync(fd_) != 0) {
    SetFailure("The run journal \"" + path_ +
               "\" cannot be written to the disk: " + SystemReason(errno) + ".");
    return false;
  }
  return true;
}

bool RunJournal::Append(const std::string& bytes) {
  if (!failure().empty()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetFailure("The run journal \"" + path_ + "\" cannot be written: " + SystemReason(errno) +
                 ".");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void RunJournal::SetFailure(const std::string& text) {
  std::lock_guard<std::mutex> guard(failure_mutex_);
  if (failure_.empty()) failure_ = text;
}

std::string RunJournal::failure() const {
  std::lock_guard<std::mutex> guard(failure_mutex_);
  return failure_;
}

void RunJournal::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(wake_mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

bool RunJournal::Finish() {
  StopWriter();
  // Whatever was published after the writer's last round.
  WriteBatch();
  finished_ = true;
  return failure().empty();
}

bool RunJournal::Complete() {
  if (!finished_) Finish();
  if (closed_) return false;
  // The mark reaches the disk before the file goes: should a power cut bring the file back, it is
  // known complete and never recovered twice. So the removal itself needs no sync.
  std::string frame;
  journal::AppendFrame(frame, std::string(1, journal::kCompleteFrame));
  const bool marked = AppendAndSync(frame);
  const bool removed = ::unlink(path_.c_str()) == 0;
  ::close(fd_);
  fd_ = -1;
  closed_ = true;
  // The folder goes with its last journal; one that still holds another run's journal stays.
  if (removed) ::rmdir(std::filesystem::path(path_).parent_path().c_str());
  return marked || removed;
}

void RunJournal::RecordPresented(const PresentedOnsets& onsets) {
  if (!finished_) Finish();
  if (closed_ || (!onsets.presented && onsets.refresh_onsets_because.empty())) return;
  std::string frame;
  journal::AppendFrame(frame, journal::EncodePresented(onsets));
  if (!onsets.frames.empty()) journal::AppendFrame(frame, journal::EncodeFrameRows(onsets));
  Append(frame);  // synced with the outputs' plan, which follows at once
}

bool RunJournal::BeginOutputs(const journal::OutputsBegun& outputs) {
  if (!finished_) Finish();
  if (closed_) return false;
  std::string frame;
  journal::AppendFrame(frame, journal::EncodeOutputsBegun(outputs));
  return AppendAndSync(frame);
}

void RunJournal::OutputDone(const journal::OutputDone& done) {
  if (closed_) return;
  std::string frame;
  journal::AppendFrame(frame, journal::EncodeOutputDone(done));
  Append(frame);
}

void RunJournal::OutputPlace(const journal::OutputPlace& place) {
  if (closed_) return;
  std::string frame;
  journal::AppendFrame(frame, journal::EncodeOutputPlace(place));
  Append(frame);
}

void RunJournal::Keep() {
  if (!finished_) Finish();
  // What the end completed reaches the disk with the journal's last word.
  if (fd_ >= 0 && failure().empty() && ::fdatasync(fd_) != 0) {
    SetFailure("The run journal \"" + path_ +
               "\" cannot be written to the disk: " + SystemReason(errno) + ".");
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

std::string RunJournal::FileNameFor(const ResultSources& sources) {
  return FileNameFor(sources, std::time(nullptr));
}

std::string RunJournal::FreeFileNameIn(const std::string& folder, const ResultSources& sources) {
  const std::time_t now = std::time(nullptr);
  std::string name = FileNameFor(sources, now);
  for (int later = 1; later < 60 && ::access((folder + name).c_str(), F_OK) == 0; ++later) {
    name = FileNameFor(sources, now + later);
  }
  return name;
}

std::string RunJournal::FileNameFor(const ResultSources& sources, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return ResultFileStem(sources) + sources.score_tag + "-" + stamp +
         std::string(journal::kFileSuffix);
}

}  // namespace dualtask::journal
