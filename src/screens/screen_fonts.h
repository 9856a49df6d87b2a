#pragma once

#include <QFont>

namespace dualtask::screens {

// The screens are designed for Arial; fontconfig's metric-compatible alias (Liberation Sans) takes
// its place where Arial is not installed, so the layouts keep their sizes.
inline QFont ArialPixels(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace dualtask::screens
