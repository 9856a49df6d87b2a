/*
 * Paints a TaskView with QPainter and condenses the same view into a text key, so that callers can
 * tell whether a redraw would change anything. Both paths read the view afresh and keep no state,
 * and both let ShownBar decide whether the score bar counts. Whatever PaintExperiment draws from
 * the view has to be reflected in PictureKey too, or a change to it would not be presented.
 */
#include "experiment/qt/experiment_picture.h"

#include <QImage>
#include <cstdio>

namespace dualtask {
namespace {

QFont PixelFont(int pixels) {
  QFont font("Liberation Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

QRect RectOf(const Control& c) {
  return QRect(c.left, c.top, c.width, c.height);
}

// A hidden control adds nothing, so hiding one changes the key. A visible cursor at 10,20 sized 4
// by 30 without a caption adds "C10,20,4,30:|"; the tag keeps controls with equal boxes apart.
void AddControl(std::string& key, char tag, const Control& c) {
  if (!c.visible) return;
  char text[96];
  std::snprintf(text, sizeof text, "%c%d,%d,%d,%d:", tag, c.left, c.top, c.width, c.height);
  key += text;
  key += c.caption;
  key += '|';
}

// The score bar's picture while the view shows it; none while it does not.
const ScoreBitmap* ShownBar(const TaskView& v) {
  const ScoreBitmap* bar = v.score_bitmap;
  if (!v.score_bar.visible || bar == nullptr || bar->width <= 0 || bar->height <= 0) return nullptr;
  return bar;
}

}  // namespace

ExperimentFonts ExperimentFonts::Standard() {
  return {PixelFont(87), PixelFont(53), PixelFont(43)};
}

void PaintExperiment(QPainter& painter, const QRect& area, const TaskView& v,
                     const ExperimentFonts& fonts) {
  painter.fillRect(area, Qt::black);
  for (const Control* shape :
       {&v.top_mark, &v.bottom_mark, &v.left_boundary, &v.right_boundary, &v.cursor}) {
    if (shape->visible) painter.fillRect(RectOf(*shape), Qt::white);
  }

  painter.setPen(Qt::white);
  if (v.digit.visible) {
    painter.setFont(fonts.digit);
    // The label grows with its text as the original auto-sized label did: centred on its box.
    QRect box = RectOf(v.digit);
    box.adjust(-40, 0, 40, 0);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(v.digit.caption));
  }
  if (v.feedback.visible) {
    painter.setFont(fonts.feedback);
    painter.drawText(RectOf(v.feedback), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(v.feedback.caption));
  }
  if (v.exercise_banner.visible) {
    // Blacks out whatever was painted before inside the banner's box; the score bar comes later
    // and stays on top.
    painter.fillRect(RectOf(v.exercise_banner), Qt::black);
    painter.setFont(fonts.banner);
    painter.drawText(RectOf(v.exercise_banner), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(v.exercise_banner.caption));
  }
  if (const ScoreBitmap* bar = ShownBar(v)) {
    // QImage borrows the pixels without copying, so they must stay alive and unchanged until
    // drawImage returns.
    const QImage image(reinterpret_cast<const uchar*>(bar->pixels.data()), bar->width, bar->height,
                       bar->width * 4, QImage::Format_RGB32);
    painter.drawImage(QPoint(v.score_bar.left, v.score_bar.top), image);
  }
}

std::string PictureKey(const TaskView& v) {
  std::string key;
  key.reserve(256);
  AddControl(key, 'T', v.top_mark);
  AddControl(key, 'B', v.bottom_mark);
  AddControl(key, 'L', v.left_boundary);
  AddControl(key, 'R', v.right_boundary);
  AddControl(key, 'C', v.cursor);
  AddControl(key, 'D', v.digit);
  AddControl(key, 'F', v.feedback);
  AddControl(key, 'E', v.exercise_banner);
  if (const uint64_t bar = ScoreBarFingerprint(v); bar != 0) {
    AddControl(key, 'S', v.score_bar);
    key += std::to_string(bar);
  }
  return key;
}

uint64_t ScoreBarFingerprint(const TaskView& v) {
  const ScoreBitmap* bar = ShownBar(v);
  if (bar == nullptr) return 0;
  // The score bar's pixels: a short hash, as the bar is redrawn in place.
  uint64_t hash = 1469598103934665603ULL;
  for (const auto pixel : bar->pixels) {
    hash = (hash ^ static_cast<uint64_t>(pixel)) * 1099511628211ULL;
  }
  return hash;
}

// Searches the previous key for the digit's own segment, box and caption together. After
// "D300,200,50,90:7|" a 7 in the same box is not new, but a 3 is, and so is a 7 that follows a
// picture without a digit.
bool ShowsNewProbe(const TaskView& v, const std::string& previous_key) {
  if (!v.digit.visible) return false;
  std::string digit;
  AddControl(digit, 'D', v.digit);
  return previous_key.find(digit) == std::string::npos;
}

}  // namespace dualtask
