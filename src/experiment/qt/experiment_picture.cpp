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

void AddControl(std::string& key, char tag, const Control& c) {
  if (!c.visible) return;
  char text[96];
  std::snprintf(text, sizeof text, "%c%d,%d,%d,%d:", tag, c.left, c.top, c.width, c.height);
  key += text;
  key += c.caption;
  key += '|';
}

}  // namespace

ExperimentFonts ExperimentFonts::Standard() {
  return {PixelFont(87), PixelFont(53), PixelFont(43)};
}

void PaintExperiment(QPainter& painter, const QRect& area, const Session& m,
                     const ExperimentFonts& fonts) {
  painter.fillRect(area, Qt::black);
  for (const Control* shape : {&m.View.top_mark, &m.View.bottom_mark, &m.View.left_boundary,
                               &m.View.right_boundary, &m.View.cursor}) {
    if (shape->visible) painter.fillRect(RectOf(*shape), Qt::white);
  }

  painter.setPen(Qt::white);
  if (m.View.digit.visible) {
    painter.setFont(fonts.digit);
    // The label grows with its text as the original auto-sized label did: centred on its box.
    QRect box = RectOf(m.View.digit);
    box.adjust(-40, 0, 40, 0);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.View.digit.caption));
  }
  if (m.View.feedback.visible) {
    painter.setFont(fonts.feedback);
    painter.drawText(RectOf(m.View.feedback), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.View.feedback.caption));
  }
  if (m.View.exercise_banner.visible) {
    painter.fillRect(RectOf(m.View.exercise_banner), Qt::black);
    painter.setFont(fonts.banner);
    painter.drawText(RectOf(m.View.exercise_banner), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.View.exercise_banner.caption));
  }
  const ScoreBitmap& bar = m.RunScore.bitmap();
  if (m.View.score_bar.visible && bar.width > 0 && bar.height > 0) {
    const QImage image(reinterpret_cast<const uchar*>(bar.pixels.data()), bar.width, bar.height,
                       bar.width * 4, QImage::Format_RGB32);
    painter.drawImage(QPoint(m.View.score_bar.left, m.View.score_bar.top), image);
  }
}

std::string PictureKey(const Session& m) {
  std::string key;
  key.reserve(256);
  AddControl(key, 'T', m.View.top_mark);
  AddControl(key, 'B', m.View.bottom_mark);
  AddControl(key, 'L', m.View.left_boundary);
  AddControl(key, 'R', m.View.right_boundary);
  AddControl(key, 'C', m.View.cursor);
  AddControl(key, 'D', m.View.digit);
  AddControl(key, 'F', m.View.feedback);
  AddControl(key, 'E', m.View.exercise_banner);
  if (const uint64_t bar = ScoreBarFingerprint(m); bar != 0) {
    AddControl(key, 'S', m.View.score_bar);
    key += std::to_string(bar);
  }
  return key;
}

uint64_t ScoreBarFingerprint(const Session& m) {
  const ScoreBitmap& bar = m.RunScore.bitmap();
  if (!m.View.score_bar.visible || bar.width <= 0 || bar.height <= 0) return 0;
  // The score bar's pixels: a short hash, as the bar is redrawn in place.
  uint64_t hash = 1469598103934665603ULL;
  for (const auto pixel : bar.pixels) {
    hash = (hash ^ static_cast<uint64_t>(pixel)) * 1099511628211ULL;
  }
  return hash;
}

bool ShowsNewProbe(const Session& m, const std::string& previous_key) {
  if (!m.View.digit.visible) return false;
  std::string digit;
  AddControl(digit, 'D', m.View.digit);
  return previous_key.find(digit) == std::string::npos;
}

}  // namespace dualtask
