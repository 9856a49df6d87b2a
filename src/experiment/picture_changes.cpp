/*
 * Reduces each part of the task's picture to a 64-bit hash and compares two such sets to tell
 * which parts changed. PartsOf reads the view as it stands; ChangesBetween then needs only two of
 * its results, so the earlier view need not be kept. Neither keeps state between calls.
 */
#include "experiment/picture_changes.h"

namespace dualtask {

namespace {

// FNV-1a over a control's place, visibility and caption.
uint64_t Mix(uint64_t hash, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash = (hash ^ (value & 0xFF)) * 1099511628211ULL;
    value >>= 8;
  }
  return hash;
}

// Passing an earlier result as `hash` chains several controls into one value, as the layout does
// with its four. A hidden control's caption is left out, so a caption set while hidden changes
// nothing.
uint64_t Fingerprint(const Control& c, uint64_t hash = 1469598103934665603ULL) {
  hash = Mix(hash, static_cast<uint32_t>(c.left));
  hash = Mix(hash, static_cast<uint32_t>(c.top));
  hash = Mix(hash, static_cast<uint32_t>(c.width));
  hash = Mix(hash, static_cast<uint32_t>(c.height));
  hash = Mix(hash, c.visible ? 1 : 0);
  if (c.visible) {
    // Without the unsigned cast, bytes above 127 would hash differently where plain char is
    // signed.
    for (const char ch : c.caption) hash = Mix(hash, static_cast<unsigned char>(ch));
  }
  return hash;
}

}  // namespace

PictureParts PartsOf(const TaskView& view, uint64_t score_bar) {
  PictureParts parts;
  parts.digit_visible = view.digit.visible;
  parts.digit = Fingerprint(view.digit);
  parts.cursor = Fingerprint(view.cursor);
  parts.feedback_visible = view.feedback.visible;
  parts.feedback = Fingerprint(view.feedback);
  parts.banner = Fingerprint(view.exercise_banner);
  parts.score_bar = view.score_bar.visible ? Mix(Fingerprint(view.score_bar), score_bar) : 0;
  parts.layout = Fingerprint(
      view.bottom_mark, Fingerprint(view.top_mark, Fingerprint(view.right_boundary,
                                                               Fingerprint(view.left_boundary))));
  return parts;
}

uint16_t ChangesBetween(const PictureParts& before, const PictureParts& after) {
  uint16_t changes = 0;
  // A digit that moves while hidden gets another fingerprint but sets neither bit, as it was
  // visible in neither picture.
  if (after.digit != before.digit) {
    if (after.digit_visible) changes |= kFrameProbeOn;  // shown, or another digit in its place
    if (!after.digit_visible && before.digit_visible) changes |= kFrameProbeOff;
  }
  if (after.cursor != before.cursor) changes |= kFrameCursor;
  if (after.feedback != before.feedback) {
    if (after.feedback_visible) changes |= kFrameFeedbackOn;
    if (!after.feedback_visible && before.feedback_visible) changes |= kFrameFeedbackOff;
  }
  if (after.banner != before.banner) changes |= kFrameBanner;
  if (after.score_bar != before.score_bar) changes |= kFrameScoreBar;
  if (after.layout != before.layout) changes |= kFrameLayout;
  return changes == 0 ? uint16_t{kFrameAgain} : changes;
}

}  // namespace dualtask
