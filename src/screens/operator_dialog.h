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

  void LoadParameters();
  // Throws ConvertError for a lambda or gain that is not a number, after writing the values
  // before it; StoreError from the store.
  void StoreParameters();
  uint16_t ReadArgumentValue(const std::string& name, uint16_t default_value) const;
  bool ParametersChanged() const { return parameters_changed_; }

  // The controls, under the names an operator's manual and the tests use.
  QScrollBar* hsbTrackingTaskWidth;
  QLabel* lblTrackingTaskWidth;
  QWidget* pnlPreview;
  QWidget* shpLeft;
  QWidget* shpRight;
  QScrollBar* hsbExerciseTaskDuration;
  QLabel* lblExerciseTaskDuration;
  QScrollBar* hsbDualTaskDuration;
  QLabel* lblDualTaskDuration;
  QCheckBox* chkTraining;
  QCheckBox* chkStartWithScores;
  QCheckBox* chkRememberMovements;
  QLineEdit* txtUserID;
  QScrollBar* hsbUserID;
  QLineEdit* txtSessionID;
  QScrollBar* hsbSessionID;
  QCheckBox* chkMaximized;
  QCheckBox* chkShowWindowless;
  QScrollBar* hsbViewLeft;
  QScrollBar* hsbViewTop;
  QScrollBar* hsbViewWidth;
  QScrollBar* hsbViewHeight;
  QPushButton* btnSize640x480;
  QPushButton* btnSize1024x768;
  QLineEdit* txtLambda;
  QLineEdit* txtGain;
  QCheckBox* chkUseSerialPort;
  QComboBox* cmbSerialPorts;
  MarkerOutputGroup* grpMarkers;
  QPushButton* btnOk;
  QGroupBox* grpTrackingTaskWidth;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  void FormCreate();
  void FillSerialPorts();
  void UpdateOkButton();
  void MarkChanged() { parameters_changed_ = true; }

  void hsbTrackingTaskWidthChange();
  void hsbDualTaskDurationChange();
  void hsbExerciseTaskDurationChange();
  void hsbUserIDChange();
  void hsbSessionIDChange();
  void cmbSerialPortsChange();
  void OkClick();

  // Runs an event handler the way the window system does: a failure that reaches its end is shown
  // in an error box. Returns false when it failed.
  bool Guarded(const std::function<void()>& handler);

  OperatorDialogEnvironment environment_;
  bool parameters_changed_ = false;
};

}  // namespace dualtask::screens
