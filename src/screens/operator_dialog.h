#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "screens/marker_output_group.h"

namespace dualtask::screens {

class TfrmUserInstruction;

struct OperatorDialogEnvironment {
  // Error boxes, the "Store changes?" question and the end of the program.
  Host* host = nullptr;
  // Shown by "Ok"; may be handed in later with SetInstructionScreen (it is created after the
  // dialog).
  TfrmUserInstruction* instruction = nullptr;
  // The experiment window's SetShowScores.
  std::function<void(bool)> set_experiment_show_scores;
  // The machine's serial port names; throws std::runtime_error when they cannot be listed.
  std::function<std::vector<std::string>()> serial_ports;
  // The command-line arguments without the program's own path.
  std::vector<std::string> arguments;
  // Where the result files go (ending in "/"): "Ok" refuses a user id that cannot name them.
  std::string program_folder;
};

// The operator's dialog: loads the run's parameters from the current store when it is created,
// writes them back on "Ok" and hands over to the participant's instruction screen. Closing it
// ends the program, after asking whether to store when something was changed.
class TfrmOperatorInstruction : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmOperatorInstruction(OperatorDialogEnvironment environment,
                                   QWidget* parent = nullptr);

  void SetInstructionScreen(TfrmUserInstruction* instruction) {
    environment_.instruction = instruction;
  }
  // Centres the dialog on the primary screen and shows it.
  void Show();
  // The operator changed a value since the store's were shown.
  bool ParametersChanged() const { return parameters_changed_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  // The command line's width and duration, then the store's values and the machine's ports.
  void LoadStartValues();
  void LoadParameters();
  // Throws ConvertError for a lambda or gain that is not a number, after writing the values
  // before it; StoreError from the store.
  void StoreParameters();
  void FillSerialPorts();
  // "Ok" only for a width and a run's duration above zero.
  void EnableOk();
  void MarkChanged() { parameters_changed_ = true; }

  void WidthChanged();
  void DualDurationChanged();
  void ExerciseDurationChanged();
  void UserIdStepped();
  void SessionIdStepped();
  void SerialPortEdited();
  // "Ok": checks the user id and the marker output, stores and hands over to the participant.
  void Accept();

  // Runs an event handler the way the window system does: a failure that reaches its end is shown
  // in an error box. Returns false when it failed.
  bool Guarded(const std::function<void()>& handler);

  // The controls. Tests and scripts find them by their object names, the operator manual's
  // ("Button1" is "Ok", "Button2" and "Button3" the two window sizes).
  QGroupBox* width_group_;  // the boundary distance, with its preview
  QLabel* width_label_;
  QScrollBar* width_bar_;
  QWidget* preview_;  // a black strip with the two boundaries, the chosen width apart
  QWidget* left_boundary_;
  QWidget* right_boundary_;
  QLabel* exercise_duration_label_;
  QScrollBar* exercise_duration_bar_;
  QLabel* dual_duration_label_;
  QScrollBar* dual_duration_bar_;
  QLineEdit* lambda_;
  QLineEdit* gain_;
  QCheckBox* training_;
  QCheckBox* show_scores_;  // at the start of the dual task
  QCheckBox* remember_movements_;
  QLineEdit* user_id_;
  QScrollBar* user_id_bar_;
  QLineEdit* session_id_;
  QScrollBar* session_id_bar_;
  QCheckBox* maximized_;
  QCheckBox* windowless_;
  QScrollBar* view_left_;  // the participant's windows when not maximized
  QScrollBar* view_top_;
  QScrollBar* view_width_;
  QScrollBar* view_height_;
  QPushButton* size_640x480_;
  QPushButton* size_1024x768_;
  QCheckBox* use_serial_port_;
  QComboBox* serial_port_;
  MarkerOutputGroup* markers_;
  QPushButton* ok_;

  OperatorDialogEnvironment environment_;
  bool parameters_changed_ = false;
};

}  // namespace dualtask::screens
