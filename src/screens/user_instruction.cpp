#include "screens/user_instruction.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <exception>

#include "core/participant_screen.h"
#include "experiment/window_placement.h"
#include "params/parameter_store.h"
#include "screens/screen_fonts.h"

namespace dualtask::screens {

namespace {

// A Wayland compositor places its clients' windows itself: a window the size of the screen stands
// where the compositor puts it (below a desktop's panel, its bottom past the screen's), so the
// whole screen is asked for as full screen there.
bool CompositorPlacesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

TfrmUserInstruction::TfrmUserInstruction(Host* host, std::string program_folder,
                                         UserInstructionHandover handover, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      host_(host),
      program_folder_(std::move(program_folder)),
      handover_(std::move(handover)),
      image_(new QLabel(this)),
      button_(new QPushButton(QStringLiteral("Ok"), this)) {
  setObjectName(QStringLiteral("frmUserInstruction"));
  setWindowTitle(QStringLiteral("Instruction"));
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(224, 224, 224));
  setPalette(background);
  setAutoFillBackground(true);

  image_->setObjectName(QStringLiteral("Image1"));
  image_->setGeometry(0, 0, 0, 0);
  button_->setObjectName(QStringLiteral("Button1"));
  button_->setFont(ArialPixels(16));
  button_->resize(74, 29);
  button_->setDefault(true);
  connect(button_, &QPushButton::clicked, this, &TfrmUserInstruction::OkClick);

  FormCreate();
}

void TfrmUserInstruction::FormCreate() {
  // The placement counts from the participant's screen, as the experiment window's does.
  const ScreenArea screen = host_->ParticipantScreen();
  setWindowState(Qt::WindowNoState);
  move(screen.left, screen.top);
  if (params::Read(params::keys::kWindowShowMaximized)) {
    setGeometry(screen.left, screen.top, screen.width, screen.height);
    if (CompositorPlacesWindows()) {
      if (QScreen* on = QGuiApplication::screenAt(QPoint(screen.left, screen.top))) {
        setScreen(on);
      }
      setWindowState(Qt::WindowFullScreen);
    }
  } else {
    // Fitted to the participant's screen as the experiment window's placement is (which also
    // logs the change).
    const ScreenPoint place = PlacementOnScreen(params::Read(params::keys::kWindowLeft),
                                                params::Read(params::keys::kWindowTop), screen);
    const WindowPlacement wanted{place.x, place.y, params::Read(params::keys::kWindowWidth),
                                 params::Read(params::keys::kWindowHeight)};
    const WindowPlacement fitted =
        FitWindowToScreen(wanted, WindowPlacement{0, 0, screen.width, screen.height});
    setGeometry(screen.left + fitted.left, screen.top + fitted.top, fitted.width, fitted.height);
  }
}

void TfrmUserInstruction::Show() {
  show();
  raise();
  activateWindow();
  button_->setFocus();
}

void TfrmUserInstruction::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window system's own show events (un-minimising) are no new showing.
  if (!event->spontaneous()) FormShow();
}

void TfrmUserInstruction::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The compositor's full-screen size can differ from the one asked for.
  LayOut();
}

void TfrmUserInstruction::FormShow() {
  const char* name = show_scores_ ? kDeadlinePicture : kPicture;
  const QString path = QString::fromStdString(handover_.picture_path ? handover_.picture_path(name)
                                                                     : program_folder_ + name);
  // A picture that cannot be read leaves the one shown before, or none at the first showing: the
  // screen is then laid out as for an empty picture, so "Ok" stands in the middle, where the
  // participant looks, and still works.
  if (const QImage picture = LoadPicture(path); !picture.isNull()) {
    image_->setPixmap(QPixmap::fromImage(picture));
    image_->resize(picture.size());
  }
  LayOut();
}

QImage TfrmUserInstruction::LoadPicture(const QString& path) {
  if (!QFileInfo::exists(path)) {
    host_->ShowError(
        ("Cannot open the instruction picture \"" + path + "\": the file does not exist.")
            .toStdString(),
        FailureKind::kSessionGoesOn);
    return {};
  }
  QImageReader reader(path);
  QImage picture = reader.read();
  if (picture.isNull()) {
    host_->ShowError(
        ("Cannot read the instruction picture \"" + path + "\": " + reader.errorString() + ".")
            .toStdString(),
        FailureKind::kSessionGoesOn);
  }
  return picture;
}

void TfrmUserInstruction::LayOut() {
  const int w = width();
  const int h = height();
  const int picture_top = std::max(0, (h - image_->height() - button_->height() - 20) / 2);
  const int picture_left = std::max(0, (w - image_->width()) / 2);
  image_->move(picture_left, picture_top);
  const int button_left = (w - button_->width()) / 2;
  const int button_top = std::min(picture_top + image_->height() + 10, h - button_->height() - 10);
  button_->move(button_left, button_top);
  button_->raise();
}

void TfrmUserInstruction::OkClick() {
  // A failure of the experiment window's preparation leaves this screen up, so the participant is
  // never left without a window.
  try {
    if (handover_.apply_parameters) handover_.apply_parameters();
    if (handover_.set_show_scores) handover_.set_show_scores(show_scores_);
    if (handover_.prepare_next_run) handover_.prepare_next_run();
  } catch (const std::exception& error) {
    host_->ShowError(error.what(), FailureKind::kStepFailed);
    return;
  }
  hide();
}

}  // namespace dualtask::screens
