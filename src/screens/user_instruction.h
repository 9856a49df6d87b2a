#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "core/host.h"

namespace dualtask::screens {

// What the instruction screen's "Ok" hands over to; the program wires these to the experiment
// window (Session::ApplyParameters, SetShowScores, PrepareNextRun).
struct UserInstructionHandover {
  std::function<void()> apply_parameters;
  std::function<void(bool)> set_show_scores;
  // Returns after the task information screen was confirmed and the experiment window shown.
  std::function<void()> prepare_next_run;
  // Where a picture of that name is read from; none: the program folder.
  std::function<std::string(const char* name)> picture_path;
};

// The participant's first screen: a borderless window with the instruction picture and an "Ok"
// button. It takes its place from the current store when it is created and reloads the picture
// every time it is shown, so a picture replaced between sessions is the one the participant sees.
class TfrmUserInstruction : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kPicture = "DualTaskInstruction.bmp";
  static constexpr const char* kDeadlinePicture = "DualTaskInstructionDeadline.bmp";

  // `program_folder` ends in "/" and holds the pictures; `host` shows error boxes and tells the
  // screen's size.
  TfrmUserInstruction(Host* host, std::string program_folder, UserInstructionHandover handover,
                      QWidget* parent = nullptr);

  void SetShowScores(bool flag) { show_scores_ = flag; }
  bool ShowScores() const { return show_scores_; }

  // Shows the screen on top of everything (FormShow runs as it appears).
  void Show();

  QLabel* Image1() const { return image_; }
  QPushButton* OkButton() const { return button_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  // The picture at `path`; a null image, after an error box naming the file, when it cannot be
  // read.
  QImage LoadPicture(const QString& path);
  // Picture and button centred in the window, the button below the picture.
  void LayOut();
  void OkClick();

  Host* host_;
  std::string program_folder_;
  UserInstructionHandover handover_;
  bool show_scores_ = false;
  QLabel* image_;
  QPushButton* button_;
};

}  // namespace dualtask::screens
