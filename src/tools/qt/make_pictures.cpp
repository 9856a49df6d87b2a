// Draws the participant's instruction pictures, "DualTaskInstruction.bmp" and
// "DualTaskInstructionDeadline.bmp", into the folder given as the first argument. The build runs it
// on Qt's offscreen platform, so the pictures come from this source and the installed Liberation
// fonts alone. With "--png" it also writes PNG copies for viewing.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 600;
const QColor kBackground(224, 224, 224);  // the instruction screen's own colour
const QColor kInk(20, 20, 20);
const QColor kNote(255, 214, 0);  // annotations on the black task drawing
const QColor kGreen(30, 160, 60);
const QColor kRed(205, 40, 40);

QFont Sans(int pixels, bool bold = false) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const QLineF line(to, from);
  QLineF wing1 = line;
  wing1.setLength(9);
  wing1.setAngle(line.angle() + 28);
  QLineF wing2 = line;
  wing2.setLength(9);
  wing2.setAngle(line.angle() - 28);
  p.drawLine(wing1);
  p.drawLine(wing2);
}

// The task as the participant sees it, at about half size: a probe digit above the centre
// marker, the cursor between the two boundaries, the lower centre marker.
void DrawTask(QPainter& p, const QRect& area) {
  p.fillRect(area, Qt::black);
  const int cx = area.center().x();
  const int cy = area.top() + 170;
  const int half_width = 150;
  p.setPen(Qt::white);
  p.setFont(Sans(56));
  p.drawText(QRect(cx - 30, area.top() + 6, 60, 64), Qt::AlignCenter, QStringLiteral("7"));
  p.fillRect(cx - 3, cy - 50 - 34, 6, 32, Qt::white);           // centre marker above
  p.fillRect(cx - 3, cy + 50 + 2, 6, 32, Qt::white);            // centre marker below
  p.fillRect(cx - half_width - 3, cy - 50, 6, 100, Qt::white);  // left boundary
  p.fillRect(cx + half_width - 3, cy - 50, 6, 100, Qt::white);  // right boundary
  const int cursor = cx + 48;
  p.fillRect(cursor - 3, cy - 50, 6, 100, Qt::white);

  p.setRenderHint(QPainter::Antialiasing);
  QPen note(kNote);
  note.setWidthF(2.0);
  p.setPen(note);
  p.setFont(Sans(16, true));
  // Labels sit under the drawing so they never cover a part of the task.
  const int label_top = cy + 96;
  p.drawText(QRect(cx - half_width - 60, label_top, 120, 22), Qt::AlignCenter,
             QStringLiteral("grens"));
  p.drawText(QRect(cx + half_width - 60, label_top, 120, 22), Qt::AlignCenter,
             QStringLiteral("grens"));
  Arrow(p, QPointF(cx - half_width, label_top - 2), QPointF(cx - half_width, cy + 54));
  Arrow(p, QPointF(cx + half_width, label_top - 2), QPointF(cx + half_width, cy + 54));
  p.drawText(QRect(cursor - 20, label_top + 22, 160, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("jouw balkje"));
  Arrow(p, QPointF(cursor + 10, label_top + 24), QPointF(cursor + 2, cy + 54));
  // The mouse moves the cursor sideways.
  Arrow(p, QPointF(cursor + 14, cy), QPointF(cursor + 52, cy));
  Arrow(p, QPointF(cursor - 14, cy), QPointF(cursor - 52, cy));
  p.drawText(QRect(cx + 56, area.top() + 28, 140, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("cijfer"));
  Arrow(p, QPointF(cx + 52, area.top() + 39), QPointF(cx + 24, area.top() + 39));
  p.setRenderHint(QPainter::Antialiasing, false);
}

void DrawButton(QPainter& p, QPointF centre, const QColor& colour) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 2));
  p.setBrush(colour);
  p.drawEllipse(centre, 22, 22);
  p.setBrush(Qt::NoBrush);
  p.setRenderHint(QPainter::Antialiasing, false);
}

// One numbered step of the instruction; returns the top of the next one.
int DrawStep(QPainter& p, int top, int number, const QString& text, int left = 470,
             int width = 410) {
  p.setPen(kInk);
  p.setFont(Sans(22, true));
  p.drawText(QRect(left, top, 30, 30), Qt::AlignLeft | Qt::AlignTop, QString::number(number) + ".");
  p.setFont(Sans(22));
  const QRect box(left + 30, top, width - 30, 200);
  const QRect used = p.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  return used.bottom() + 14;
}

void DrawScoreBar(QPainter& p, const QRect& area) {
  p.fillRect(area, Qt::black);
  // The same drawing as the run's bar, at three times its size: the grey frame is the score the
  // run should end with, the grey fill the score due by now, the thin white bar the score itself.
  const int left = area.left() + 20;
  const int top = area.top() + 18;
  const int height = 48;
  p.setPen(QColor(128, 128, 128));
  p.drawRect(left, top, 270, height - 1);
  p.fillRect(left, top, 150, height, QColor(128, 128, 128));
  p.fillRect(left, top + 15, 190, height - 30, Qt::white);
}

QImage DrawPicture(bool deadline) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);

  p.setPen(kInk);
  p.setFont(Sans(36, true));
  p.drawText(QRect(0, 14, kWidth, 48), Qt::AlignCenter, QStringLiteral("Instructie"));

  const int task_height = deadline ? 310 : 350;
  DrawTask(p, QRect(30, 80, 410, task_height));

  int y = 84;
  y = DrawStep(p, y, 1,
               QStringLiteral("Houd het witte balkje met de muis tussen de twee grenzen."));
  y = DrawStep(p, y, 2, QStringLiteral("Onthoud de vier cijfers die je vóór de start ziet."));
  y = DrawStep(p, y, 3,
               QStringLiteral("Verschijnt er een cijfer? Is het een van de vier, druk dan op "
                              "de groene knop. Is het dat niet, druk dan op de rode knop."));
  y = DrawStep(p, y, 4, QStringLiteral("Antwoord zo snel mogelijk!"));

  // The two answers, as the buttons look.
  const int answers_top = 80 + task_height + (deadline ? 22 : 34);
  DrawButton(p, QPointF(70, answers_top + 24), kGreen);
  DrawButton(p, QPointF(470, answers_top + 24), kRed);
  p.setPen(kInk);
  p.setFont(Sans(22, true));
  p.drawText(QRect(104, answers_top, 330, 48), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Groen: het cijfer hoort erbij"));
  p.drawText(QRect(504, answers_top, 380, 48), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Rood: het cijfer hoort er niet bij"));

  const int lower_top = answers_top + (deadline ? 66 : 78);
  if (deadline) {
    DrawScoreBar(p, QRect(30, lower_top, 330, 84));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(Sans(20));
    p.setPen(kInk);
    const QRect text(380, lower_top - 12, 510, 108);
    p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Rechtsboven zie je je score.\nWitte balk: jouw score.\n"
                              "Grijze balk: de score die je nu zou moeten hebben.\n"
                              "Houd de witte balk langer dan de grijze!"));
  } else {
    p.setFont(Sans(20));
    p.setPen(kInk);
    p.drawText(QRect(30, lower_top, 840, 60), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Te laat? Dan zie je SNELLER. Verkeerd antwoord? Dan zie je FOUT."));
  }
  p.end();
  return image;
}

bool Save(const QImage& image, const QString& path, const char* format) {
  if (image.save(path, format)) return true;
  std::fprintf(stderr, "make_pictures: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_pictures <output folder> [--png]\n");
    return EXIT_FAILURE;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const bool png = argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--png");
  bool ok = true;
  for (const bool deadline : {false, true}) {
    const QString name = deadline ? QStringLiteral("DualTaskInstructionDeadline")
                                  : QStringLiteral("DualTaskInstruction");
    const QImage image = DrawPicture(deadline);
    ok = Save(image, folder.filePath(name + ".bmp"), "BMP") && ok;
    if (png) ok = Save(image, folder.filePath(name + ".png"), "PNG") && ok;
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
