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

void PaintExperiment(QPainter& painter, const QRect& area, const TForm1& m,
                     const ExperimentFonts& fonts) {
  painter.fillRect(area, Qt::black);
  for (const Control* shape : {&m.shpTop, &m.shpBottom, &m.shpLeft, &m.shpRight, &m.shpCursor}) {
    if (shape->visible) painter.fillRect(RectOf(*shape), Qt::white);
  }

  painter.setPen(Qt::white);
  if (m.lblDigit.visible) {
    painter.setFont(fonts.digit);
    // The label grows with its text as the original auto-sized label did: centred on its box.
    QRect box = RectOf(m.lblDigit);
    box.adjust(-40, 0, 40, 0);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblDigit.caption));
  }
  if (m.lblResponseMemorySearchTask.visible) {
    painter.setFont(fonts.feedback);
    painter.drawText(RectOf(m.lblResponseMemorySearchTask), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblResponseMemorySearchTask.caption));
  }
  if (m.lblExercise.visible) {
    painter.fillRect(RectOf(m.lblExercise), Qt::black);
    painter.setFont(fonts.banner);
    painter.drawText(RectOf(m.lblExercise), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblExercise.caption));
  }
  if (m.imgScore.visible && m.Score.width > 0 && m.Score.height > 0) {
    const QImage image(reinterpret_cast<const uchar*>(m.Score.pixels.data()), m.Score.width,
                       m.Score.height, m.Score.width * 4, QImage::Format_RGB32);
    painter.drawImage(QPoint(m.imgScore.left, m.imgScore.top), image);
  }
}

std::string PictureKey(const TForm1& m) {
  std::string key;
  key.reserve(256);
  AddControl(key, 'T', m.shpTop);
  AddControl(key, 'B', m.shpBottom);
  AddControl(key, 'L', m.shpLeft);
  AddControl(key, 'R', m.shpRight);
  AddControl(key, 'C', m.shpCursor);
  AddControl(key, 'D', m.lblDigit);
  AddControl(key, 'F', m.lblResponseMemorySearchTask);
  AddControl(key, 'E', m.lblExercise);
  if (m.imgScore.visible && m.Score.width > 0 && m.Score.height > 0) {
    AddControl(key, 'S', m.imgScore);
    // The score bar's pixels: a short hash, as the bar is redrawn in place.
    uint64_t hash = 1469598103934665603ULL;
    for (const auto pixel : m.Score.pixels) {
      hash = (hash ^ static_cast<uint64_t>(pixel)) * 1099511628211ULL;
    }
    key += std::to_string(hash);
  }
  return key;
}

bool ShowsNewProbe(const TForm1& m, const std::string& previous_key) {
  if (!m.lblDigit.visible) return false;
  std::string digit;
  AddControl(digit, 'D', m.lblDigit);
  return previous_key.find(digit) == std::string::npos;
}

}  // namespace dualtask
