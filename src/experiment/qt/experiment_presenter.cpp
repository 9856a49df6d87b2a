#include "experiment/qt/experiment_presenter.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdio>

#include "timing/time_stamp_counter.h"

namespace dualtask {

std::unique_ptr<ExperimentPresenter> ExperimentPresenter::Start(QWidget& window,
                                                                FramePresenter* presenter,
                                                                OnsetLedger* ledger,
                                                                std::string& why) {
  if (presenter == nullptr || !presenter->LatestVblank()) {
    why = "the X Present display back end does not run";
    return nullptr;
  }
  const qreal ratio = window.devicePixelRatio();
  auto frames = presenter->OpenFrames(static_cast<uint32_t>(window.winId()),
                                      static_cast<int>(window.width() * ratio),
                                      static_cast<int>(window.height() * ratio), why);
  if (!frames) return nullptr;
  auto started = std::unique_ptr<ExperimentPresenter>(
      new ExperimentPresenter(window, *presenter, ledger, std::move(frames)));
  // A back end's own surface on the participant's output (Wayland) takes the frames: the Qt
  // window is never shown there.
  started->on_own_surface_ = started->frames_->covers_output();
  return started;
}

ExperimentPresenter::ExperimentPresenter(QWidget& window, FramePresenter& presenter,
                                         OnsetLedger* ledger,
                                         std::unique_ptr<PresentedFrames> frames)
    : window_(window), presenter_(presenter), ledger_(ledger), frames_(std::move(frames)) {
  if (ledger_ != nullptr) ledger_->PresentingStarted();
  notifier_ = std::make_unique<QSocketNotifier>(frames_->fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                   [this] { TakeCompletions(); });
}

ExperimentPresenter::~ExperimentPresenter() {
  notifier_.reset();
  TakeCompletions();
  if (ledger_ != nullptr) ledger_->PresentingStopped();
}

bool ExperimentPresenter::Fits(const QSize& size) const {
  // The surface is the whole output whatever the window's size.
  if (on_own_surface_) return true;
  const qreal ratio = window_.devicePixelRatio();
  return frames_->width() == static_cast<int>(size.width() * ratio) &&
         frames_->height() == static_cast<int>(size.height() * ratio);
}

bool ExperimentPresenter::Failed() const {
  if (!frames_->Healthy()) return true;
  if (pending_.empty()) return false;
  const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
  return now > pending_.front().requested_ns + 2'000'000'000ULL;
}

std::size_t ExperimentPresenter::waiting() const {
  return static_cast<std::size_t>(
      std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) { return !p.done; }));
}

void ExperimentPresenter::Show(const TaskView& view, const ExperimentFonts& fonts, bool again) {
  std::string key = PictureKey(view);
  if (!again && !redo_ && key == shown_key_) return;
  int stride = 0;
  uint8_t* pixels = frames_->NextBuffer(stride);
  if (pixels == nullptr) {
    // Every buffer is queued or shown: the picture goes as soon as one is free.
    redo_ = true;
    return;
  }
  redo_ = false;
  Pending pending;
  const PictureParts parts = PartsOf(view, ScoreBarFingerprint(view));
  pending.changes = shown_any_ ? ChangesBetween(shown_parts_, parts) : uint16_t{kFrameFirst};
  if (ShowsNewProbe(view, shown_key_)) {
    pending.probe = ++probes_;
    pending.digit = view.digit.caption;
  }
  if (on_own_surface_) {
    // The whole output: the window's picture where the window would stand on its screen.
    QImage image(pixels, frames_->width(), frames_->height(), stride, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QPoint origin =
        window_.screen() != nullptr ? window_.screen()->geometry().topLeft() : QPoint();
    painter.translate(window_.geometry().topLeft() - origin);
    PaintExperiment(painter, QRect(QPoint(0, 0), window_.size()), view, fonts);
  } else {
    QImage image(pixels, frames_->width(), frames_->height(), stride, QImage::Format_RGB32);
    image.setDevicePixelRatio(window_.devicePixelRatio());
    QPainter painter(&image);
    PaintExperiment(painter, QRect(QPoint(0, 0), window_.size()), view, fonts);
  }
  if (test_square_) {
    const int side = TestSquareSide(frames_->width(), frames_->height());
    const uint32_t colour = squares_++ % 2 == 1 ? 0x00FFFFFFu : 0x00000000u;
    for (int y = 0; y < side; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
      std::fill(row, row + side, colour);
    }
    pending.changes |= kFrameTestSquare;
  }
  // The next refresh after the one going on now.
  const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
  uint64_t target = 0;
  if (const auto vblank = presenter_.LatestVblank()) target = MscAt(*vblank, now) + 1;
  pending.serial = frames_->Present(target);
  pending.target_msc = target;
  pending.requested_ns = now;
  shown_key_ = std::move(key);
  shown_parts_ = parts;
  shown_any_ = true;
  if (pending.serial == 0) return;
  pending.probe_target_msc = target;
  if (pending.probe > 0 && ledger_ != nullptr) {
    pending.ticket = ledger_->ProbeFrameQueued(pending.digit.empty() ? 0 : pending.digit[0] - '0');
  }
  pending_.push_back(std::move(pending));
  // Sending the request may have read the server's events into the connection's queue, where the
  // socket notifier never sees them (the socket is drained): take them once this handler is done,
  // or a completion could wait there for the next event to arrive.
  QMetaObject::invokeMethod(
      this, [this] { TakeCompletions(); }, Qt::QueuedConnection);
}

void ExperimentPresenter::ReportProbe(Pending& frame) {
  if (frame.reported) return;
  frame.reported = true;
  const PresentCompletion& done = frame.completion;
  // Late counts from the refresh the probe was first meant for, also when a later picture took a
  // skipped one's place.
  const uint64_t meant = frame.probe_target_msc;
  const int64_t late = meant != 0 && done.msc > meant ? static_cast<int64_t>(done.msc - meant) : 0;
  // The probe's marker leaves from here, before anything slower.
  if (frame.ticket != 0 && ledger_ != nullptr) {
    ledger_->ProbeFramePresented(frame.ticket,
                                 {meant, done.msc, done.ust_ns, late, PresentModeName(done.mode)});
  }
  // One line per probe on standard error, for the lab's own checks of the onsets.
  std::fprintf(stderr,
               "dualtask: probe %d '%s' presented at MSC %llu, UST %.6f s (meant for MSC %llu, "
               "%lld late, %s)\n",
               frame.probe, frame.digit.c_str(), static_cast<unsigned long long>(done.msc),
               static_cast<double>(done.ust_ns) / 1e9, static_cast<unsigned long long>(meant),
               static_cast<long long>(late), PresentModeName(done.mode));
}

void ExperimentPresenter::TakeCompletions() {
  for (const PresentCompletion& done : frames_->TakeCompletions()) {
    for (Pending& frame : pending_) {
      if (frame.serial != done.serial) continue;
      frame.done = true;
      frame.completion = done;
      // A probe's own frame shown is its onset at once: the frames before it showed no probe, so
      // their notices (which may come later) cannot change it.
      if (frame.probe > 0 && done.mode != PresentMode::kSkip) ReportProbe(frame);
    }
  }
  // In the order presented: a frame's completion may come before the notice that an older one was
  // skipped for it.
  while (!pending_.empty() && (pending_.front().done || pending_.size() > 64)) {
    Pending& frame = pending_.front();
    if (!frame.done) {
      // The server never answered; nothing to learn from it.
      if (frame.ticket != 0 && ledger_ != nullptr) ledger_->ProbeFrameLost(frame.ticket);
      pending_.pop_front();
      continue;
    }
    const PresentCompletion& done = frame.completion;
    if (done.mode == PresentMode::kSkip && frame.probe > 0) {
      if (pending_.size() > 1 && pending_[1].probe == 0) {
        // A later picture took this one's refresh: the probe's onset is that picture's.
        pending_[1].probe = frame.probe;
        pending_[1].digit = frame.digit;
        pending_[1].ticket = frame.ticket;
        pending_[1].probe_target_msc = frame.probe_target_msc;
      } else if (frame.ticket != 0 && ledger_ != nullptr) {
        ledger_->ProbeFrameLost(frame.ticket);
      }
    }
    PresentedFrame record;
    record.target_msc = frame.target_msc;
    record.msc = done.msc;
    record.ust_ns = done.ust_ns;
    record.requested_ns = frame.requested_ns;
    record.mode = done.mode;
    record.presentation_flags = done.presentation_flags;
    presenter_.FramePresented(record);
    if (ledger_ != nullptr) {
      FrameRow row;
      row.serial = frame.serial;
      row.changes = frame.changes;
      row.mode = static_cast<FrameMode>(done.mode);
      row.target_msc = frame.target_msc;
      row.msc = done.msc;
      row.ust_ns = done.ust_ns;
      row.handed_over_ns = frame.requested_ns;
      row.refreshes_late = static_cast<int64_t>(record.RefreshesLate());
      row.presentation_flags = done.presentation_flags;
      ledger_->FrameCompleted(row);
    }
    if (frame.probe > 0 && done.mode != PresentMode::kSkip) ReportProbe(frame);
    pending_.pop_front();
  }
  if (redo_ && buffer_freed) buffer_freed();
}

}  // namespace dualtask
