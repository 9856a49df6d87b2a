#include "screens/operator_dialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <exception>

#include "core/integer_text.h"
#include "core/log.h"
#include "experiment/run_output_check.h"
#include "experiment/user_id.h"
#include "params/parameter_store.h"
#include "recording/number_format.h"
#include "recording/result_files.h"
#include "screens/screen_fonts.h"
#include "screens/user_instruction.h"

namespace dualtask::screens {
namespace {

namespace keys = params::keys;

constexpr int kClientWidth = 1016;
constexpr int kClientHeight = 440;
// The preview bars stand this far from the width group's left edge; the right one moves by the
// chosen width, so the distance between the bars' left edges is the width itself.
constexpr int kPreviewLeft = 8;
constexpr int kMargin = 6;

// A horizontal scroll bar worked from the keyboard the way the operator expects: Right and Down
// move it one step up, Left and Up one step down, Page Down and Page Up one page, Home and End to
// its ends. (Qt's own scroll bar inverts the arrows so that the wheel scrolls naturally.)
class KeyboardScrollBar final : public QScrollBar {
 public:
  explicit KeyboardScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    static constexpr struct {
      int key;
      SliderAction action;
    } kKeys[] = {
        {Qt::Key_Right, SliderSingleStepAdd},  {Qt::Key_Down, SliderSingleStepAdd},
        {Qt::Key_Left, SliderSingleStepSub},   {Qt::Key_Up, SliderSingleStepSub},
        {Qt::Key_PageDown, SliderPageStepAdd}, {Qt::Key_PageUp, SliderPageStepSub},
        {Qt::Key_Home, SliderToMinimum},       {Qt::Key_End, SliderToMaximum},
    };
    for (const auto& k : kKeys) {
      if (event->key() == k.key) {
        triggerAction(k.action);
        event->accept();
        return;
      }
    }
    QScrollBar::keyPressEvent(event);
  }
  // The style draws no focus mark on a scroll bar; without one the operator cannot see which bar
  // the keys will move.
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};

QScrollBar* MakeScrollBar(QWidget* parent, const char* name, int minimum, int maximum, int step,
                          int page) {
  auto* bar = new KeyboardScrollBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setRange(minimum, maximum);
  bar->setSingleStep(step);
  bar->setPageStep(page);
  bar->setMinimumWidth(120);
  // Durations and sizes can be set from the keyboard: Tab reaches the bar.
  bar->setFocusPolicy(Qt::StrongFocus);
  return bar;
}

QLabel* MakeValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(QStringLiteral("0"), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(ArialPixels(15, true));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFixedWidth(44);
  return label;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text, bool checked) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(checked);
  return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* caption) {
  auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
  return group;
}

// A value label beside its scroll bar, the way the duration groups show them.
QGroupBox* MakeValueGroup(QWidget* parent, const char* caption, QLabel* label, QScrollBar* bar) {
  QGroupBox* group = MakeGroup(parent, caption);
  auto* row = new QHBoxLayout(group);
  row->addWidget(label);
  row->addWidget(bar, 1);
  return group;
}

// Places an id scroll bar's thumb at the number an edit box holds, without running the bar's
// handler (which would rewrite the text); texts that are no number in the bar's range leave it.
void FollowText(QScrollBar* bar, const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < bar->minimum() || value > bar->maximum()) return;
  const QSignalBlocker quiet(bar);
  bar->setValue(value);
}

bool IsPositiveNumber(const QLabel* label) {
  bool ok = false;
  const long long value = label->text().toLongLong(&ok);
  return ok && value > 0;
}

}  // namespace

TfrmOperatorInstruction::TfrmOperatorInstruction(OperatorDialogEnvironment environment,
                                                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      environment_(std::move(environment)) {
  setObjectName(QStringLiteral("frmOperatorInstruction"));
  setWindowTitle(QStringLiteral("Dual Task Operator Instruction and Parameters"));
  setFont(ArialPixels(13));
  setFixedSize(kClientWidth, kClientHeight);
  BuildControls();
  ConnectHandlers();
  UpdateOkButton();
  FormCreate();
}

void TfrmOperatorInstruction::BuildControls() {
  // The width group spans the whole window, as the right preview bar travels up to 1000 pixels
  // (near the top of the range it runs off the strip's right end).
  const int group_width = kClientWidth - 2 * kMargin;
  grpTrackingTaskWidth =
      MakeGroup(this, "Distance between left and right tracking task boundary (pixels)");
  grpTrackingTaskWidth->setGeometry(kMargin, 2, group_width, 126);
  lblTrackingTaskWidth = MakeValueLabel(grpTrackingTaskWidth, "lblTrackingTaskWidth");
  lblTrackingTaskWidth->setGeometry(8, 24, 44, 22);
  hsbTrackingTaskWidth =
      MakeScrollBar(grpTrackingTaskWidth, "hsbTrackingTaskWidth", 0, 1000, 2, 10);
  hsbTrackingTaskWidth->setGeometry(60, 26, group_width - 68, 18);
  // A black strip like the task's own screen, with the white boundary bars on it.
  pnlPreview = new QWidget(grpTrackingTaskWidth);
  pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
  pnlPreview->setGeometry(1, 52, group_width - 2, 69);
  pnlPreview->setAutoFillBackground(true);
  QPalette black = pnlPreview->palette();
  black.setColor(QPalette::Window, Qt::black);
  pnlPreview->setPalette(black);
  QPalette white;
  white.setColor(QPalette::Window, Qt::white);
  for (QWidget** bar : {&shpLeft, &shpRight}) {
    *bar = new QWidget(pnlPreview);
    (*bar)->setAutoFillBackground(true);
    (*bar)->setPalette(white);
    (*bar)->setGeometry(kPreviewLeft - pnlPreview->x(), 6, 9, 57);
  }
  shpLeft->setObjectName(QStringLiteral("shpLeft"));
  shpRight->setObjectName(QStringLiteral("shpRight"));

  auto* lower = new QWidget(this);
  lower->setGeometry(kMargin, 132, kClientWidth - 2 * kMargin, kClientHeight - 132 - kMargin);
  auto* grid = new QGridLayout(lower);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);

  // Column 1: how long, and how hard.
  lblExerciseTaskDuration = MakeValueLabel(this, "lblExerciseTaskDuration");
  hsbExerciseTaskDuration = MakeScrollBar(this, "hsbExerciseTaskDuration", 0, 300, 10, 60);
  lblDualTaskDuration = MakeValueLabel(this, "lblDualTaskDuration");
  hsbDualTaskDuration = MakeScrollBar(this, "hsbDualTaskDuration", 0, 3600, 10, 60);
  txtLambda = new QLineEdit(this);
  txtLambda->setObjectName(QStringLiteral("txtLambda"));
  txtGain = new QLineEdit(this);
  txtGain->setObjectName(QStringLiteral("txtGain"));
  QGroupBox* lambda_gain = MakeGroup(lower, "Lambda and gain");
  auto* lambda_form = new QFormLayout(lambda_gain);
  lambda_form->addRow(QStringLiteral("Lambda:"), txtLambda);
  lambda_form->addRow(QStringLiteral("Gain:"), txtGain);
  auto* column1 = new QVBoxLayout;
  column1->addWidget(MakeValueGroup(lower, "Exercise task duration (seconds)",
                                    lblExerciseTaskDuration, hsbExerciseTaskDuration));
  column1->addWidget(MakeValueGroup(lower, "Dual task duration (seconds)", lblDualTaskDuration,
                                    hsbDualTaskDuration));
  column1->addWidget(lambda_gain);
  column1->addStretch(1);
  grid->addLayout(column1, 0, 0);

  // Column 2: who is tested.
  QGroupBox* session = MakeGroup(lower, "Session");
  chkTraining = MakeCheckBox(session, "chkTraining", "Training", false);
  chkStartWithScores = MakeCheckBox(session, "chkStartWithScores", "Show scores", false);
  chkRememberMovements = MakeCheckBox(session, "chkRememberMovements", "Remember movements", true);
  auto make_id = [&](const char* caption, const char* edit_name, const char* bar_name,
                     QLineEdit*& edit, QScrollBar*& bar) {
    QGroupBox* group = MakeGroup(session, caption);
    edit = new QLineEdit(QStringLiteral("0"), group);
    edit->setObjectName(QString::fromLatin1(edit_name));
    edit->setFixedWidth(70);
    bar = MakeScrollBar(group, bar_name, 0, 100, 1, 10);
    bar->setMinimumWidth(80);
    auto* row = new QHBoxLayout(group);
    row->addWidget(edit);
    row->addWidget(bar, 1);
    return group;
  };
  auto* session_column = new QVBoxLayout(session);
  session_column->addWidget(chkTraining);
  session_column->addWidget(chkStartWithScores);
  session_column->addWidget(chkRememberMovements);
  session_column->addWidget(make_id("User ID", "txtUserID", "hsbUserID", txtUserID, hsbUserID));
  session_column->addWidget(
      make_id("Session ID", "txtSessionID", "hsbSessionID", txtSessionID, hsbSessionID));
  session_column->addStretch(1);
  grid->addWidget(session, 0, 1);

  // Column 3: where the participant's windows appear.
  QGroupBox* window = MakeGroup(lower, "Window");
  chkMaximized = MakeCheckBox(window, "chkMaximized", "Show maximized", true);
  chkShowWindowless = MakeCheckBox(window, "chkShowWindowless", "Show windowless", true);
  hsbViewLeft = MakeScrollBar(window, "hsbViewLeft", 0, 1024, 1, 16);
  hsbViewTop = MakeScrollBar(window, "hsbViewTop", 0, 1024, 1, 16);
  hsbViewWidth = MakeScrollBar(window, "hsbViewWidth", 400, 1600, 1, 100);
  hsbViewWidth->setValue(640);
  hsbViewHeight = MakeScrollBar(window, "hsbViewHeight", 400, 1200, 1, 100);
  hsbViewHeight->setValue(480);
  btnSize640x480 = new QPushButton(QStringLiteral("640x480"), window);
  btnSize640x480->setObjectName(QStringLiteral("Button2"));
  btnSize1024x768 = new QPushButton(QStringLiteral("1024x768"), window);
  btnSize1024x768->setObjectName(QStringLiteral("Button3"));
  auto* window_column = new QVBoxLayout(window);
  window_column->addWidget(chkMaximized);
  window_column->addWidget(chkShowWindowless);
  auto* placement = new QFormLayout;
  placement->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  placement->addRow(QStringLiteral("Left:"), hsbViewLeft);
  placement->addRow(QStringLiteral("Top:"), hsbViewTop);
  placement->addRow(QStringLiteral("Width:"), hsbViewWidth);
  placement->addRow(QStringLiteral("Height:"), hsbViewHeight);
  window_column->addLayout(placement);
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(btnSize640x480);
  sizes->addWidget(btnSize1024x768);
  window_column->addLayout(sizes);
  window_column->addStretch(1);
  grid->addWidget(window, 0, 2);

  // Column 4: the response box, and the way on.
  QGroupBox* serial = MakeGroup(lower, "Serial port");
  chkUseSerialPort = MakeCheckBox(serial, "chkUseSerialPort", "Use", false);
  cmbSerialPorts = new QComboBox(serial);
  cmbSerialPorts->setObjectName(QStringLiteral("cmbSerialPorts"));
  cmbSerialPorts->setEditable(true);
  cmbSerialPorts->setInsertPolicy(QComboBox::NoInsert);
  cmbSerialPorts->setMinimumWidth(150);
  auto* serial_column = new QVBoxLayout(serial);
  serial_column->addWidget(chkUseSerialPort);
  serial_column->addWidget(cmbSerialPorts);
  btnOk = new QPushButton(QStringLiteral("Ok"), lower);
  btnOk->setObjectName(QStringLiteral("Button1"));
  btnOk->setFont(ArialPixels(16, true));
  btnOk->setMinimumSize(120, 44);
  grpMarkers = new MarkerOutputGroup(lower);
  auto* column4 = new QVBoxLayout;
  column4->addWidget(serial);
  column4->addWidget(grpMarkers);
  column4->addStretch(1);
  column4->addWidget(btnOk, 0, Qt::AlignRight | Qt::AlignBottom);
  grid->addLayout(column4, 0, 3);

  // Tab goes down each column in turn, as the operator reads the dialog.
  const QList<QWidget*> tab_order = {hsbTrackingTaskWidth,
                                     hsbExerciseTaskDuration,
                                     hsbDualTaskDuration,
                                     txtLambda,
                                     txtGain,
                                     chkTraining,
                                     chkStartWithScores,
                                     chkRememberMovements,
                                     txtUserID,
                                     hsbUserID,
                                     txtSessionID,
                                     hsbSessionID,
                                     chkMaximized,
                                     chkShowWindowless,
                                     hsbViewLeft,
                                     hsbViewTop,
                                     hsbViewWidth,
                                     hsbViewHeight,
                                     btnSize640x480,
                                     btnSize1024x768,
                                     chkUseSerialPort,
                                     cmbSerialPorts,
                                     grpMarkers->cmbTriggerOutput,
                                     grpMarkers->cmbTriggerPort,
                                     grpMarkers->cmbTriggerBaud,
                                     grpMarkers->txtTriggerPulse,
                                     btnOk};
  for (qsizetype i = 1; i < tab_order.size(); ++i) {
    QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);
  }

  grid->setColumnStretch(0, 26);
  grid->setColumnStretch(1, 24);
  grid->setColumnStretch(2, 30);
  grid->setColumnStretch(3, 20);
}

void TfrmOperatorInstruction::ConnectHandlers() {
  connect(hsbTrackingTaskWidth, &QScrollBar::valueChanged, this,
          [this] { hsbTrackingTaskWidthChange(); });
  connect(hsbDualTaskDuration, &QScrollBar::valueChanged, this,
          [this] { hsbDualTaskDurationChange(); });
  connect(hsbExerciseTaskDuration, &QScrollBar::valueChanged, this,
          [this] { hsbExerciseTaskDurationChange(); });
  connect(hsbUserID, &QScrollBar::valueChanged, this, [this] { hsbUserIDChange(); });
  connect(hsbSessionID, &QScrollBar::valueChanged, this, [this] { hsbSessionIDChange(); });
  connect(btnSize640x480, &QPushButton::clicked, this, [this] {
    hsbViewWidth->setValue(640);
    hsbViewHeight->setValue(480);
  });
  connect(btnSize1024x768, &QPushButton::clicked, this, [this] {
    hsbViewWidth->setValue(1024);
    hsbViewHeight->setValue(768);
  });
  connect(cmbSerialPorts, &QComboBox::editTextChanged, this, [this] { cmbSerialPortsChange(); });
  for (QCheckBox* box : {chkTraining, chkStartWithScores, chkRememberMovements, chkMaximized,
                         chkShowWindowless, chkUseSerialPort}) {
    connect(box, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  }
  for (QLineEdit* edit : {txtLambda, txtGain}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  }
  // Typing an id marks nothing (the operator's habit is to fix a typo and press "Ok"), but the
  // thumb follows, so the arrows step on from the typed number.
  connect(txtUserID, &QLineEdit::textEdited, this,
          [this](const QString& text) { FollowText(hsbUserID, text); });
  connect(txtSessionID, &QLineEdit::textEdited, this,
          [this](const QString& text) { FollowText(hsbSessionID, text); });
  connect(grpMarkers, &MarkerOutputGroup::changed, this, [this] { MarkChanged(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
}

void TfrmOperatorInstruction::FormCreate() {
  // A bad "name=value" argument or a store failure stops creation here; the controls keep what
  // they have and the dialog still works.
  Guarded([this] {
    hsbTrackingTaskWidth->setValue(ReadArgumentValue("trackingtaskwidth", 580));
    hsbDualTaskDuration->setValue(ReadArgumentValue("duration", 600));
    LoadParameters();
    FillSerialPorts();
  });
}

uint16_t TfrmOperatorInstruction::ReadArgumentValue(const std::string& name,
                                                    uint16_t default_value) const {
  uint16_t result = default_value;
  for (const std::string& argument : environment_.arguments) {
    const auto equals = argument.find('=');
    if (equals == std::string::npos) continue;
    std::string key = argument.substr(0, equals);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key != name) continue;
    result = static_cast<uint16_t>(StrToInt(std::string_view(argument).substr(equals + 1)));
  }
  return result;
}

void TfrmOperatorInstruction::LoadParameters() {
  hsbDualTaskDuration->setValue(params::Read(keys::kDurationDualTask));
  hsbExerciseTaskDuration->setValue(params::Read(keys::kDurationExerciseTask));
  // The dialog's width is the experiment's boundary distance, so what the operator sees is what
  // the participant gets.
  hsbTrackingTaskWidth->setValue(params::Read(keys::kDualTaskDistance));

  chkShowWindowless->setChecked(params::Read(keys::kWindowShowWindowless));
  chkMaximized->setChecked(params::Read(keys::kWindowShowMaximized));
  chkStartWithScores->setChecked(params::Read(keys::kStartWithScoresInTheDualTask));
  chkTraining->setChecked(params::Read(keys::kSessionTraining));
  chkRememberMovements->setChecked(params::Read(keys::kDualTaskRememberMovements));

  hsbViewLeft->setValue(params::Read(keys::kWindowLeft));
  hsbViewTop->setValue(params::Read(keys::kWindowTop));
  hsbViewWidth->setValue(params::Read(keys::kWindowWidth));
  hsbViewHeight->setValue(params::Read(keys::kWindowHeight));

  txtUserID->setText(QString::fromStdString(params::Read(keys::kSessionUserId)));
  FollowText(hsbUserID, txtUserID->text());
  txtSessionID->setText(QString::fromStdString(params::Read(keys::kSessionSessionId)));
  FollowText(hsbSessionID, txtSessionID->text());

  const std::string port = params::Read(keys::kDualTaskSerialPortId);
  chkUseSerialPort->setChecked(!port.empty());
  cmbSerialPorts->setEditText(QString::fromStdString(port));

  txtLambda->setText(QString::fromStdString(FloatToStr(params::Read(keys::kDualTaskLambda))));
  txtGain->setText(QString::fromStdString(FloatToStr(params::Read(keys::kDualTaskGain))));

  grpMarkers->Load();

  parameters_changed_ = false;
}

void TfrmOperatorInstruction::StoreParameters() {
  params::Write(keys::kDurationDualTask, static_cast<uint16_t>(hsbDualTaskDuration->value()));
  params::Write(keys::kDurationExerciseTask,
                static_cast<uint16_t>(hsbExerciseTaskDuration->value()));
  params::Write(keys::kDualTaskDistance, static_cast<uint16_t>(hsbTrackingTaskWidth->value()));

  params::Write(keys::kWindowShowWindowless, chkShowWindowless->isChecked());
  params::Write(keys::kWindowShowMaximized, chkMaximized->isChecked());
  params::Write(keys::kSessionTraining, chkTraining->isChecked());
  params::Write(keys::kDualTaskRememberMovements, chkRememberMovements->isChecked());

  params::Write(keys::kWindowLeft, static_cast<int32_t>(hsbViewLeft->value()));
  params::Write(keys::kWindowTop, static_cast<int32_t>(hsbViewTop->value()));
  params::Write(keys::kWindowWidth, static_cast<uint16_t>(hsbViewWidth->value()));
  params::Write(keys::kWindowHeight, static_cast<uint16_t>(hsbViewHeight->value()));

  params::Write(keys::kSessionUserId, txtUserID->text().toStdString());
  params::Write(keys::kSessionSessionId, txtSessionID->text().toStdString());

  // A text that is no number stops here; what is above stays written.
  params::Write(keys::kDualTaskLambda, StrToFloat(txtLambda->text().toStdString()));
  params::Write(keys::kDualTaskGain, StrToFloat(txtGain->text().toStdString()));

  params::Write(keys::kDualTaskSerialPortId, chkUseSerialPort->isChecked()
                                                 ? cmbSerialPorts->currentText().toStdString()
                                                 : std::string());
  grpMarkers->Store();
}

void TfrmOperatorInstruction::FillSerialPorts() {
  std::vector<std::string> names;
  try {
    if (environment_.serial_ports) names = environment_.serial_ports();
  } catch (const std::exception& error) {
    // The port's name can still be typed. Nobody needs to hear of it at the screen when no port
    // is in use (a container without /sys): the log says it.
    if (chkUseSerialPort->isChecked() && !cmbSerialPorts->currentText().isEmpty()) {
      environment_.host->ShowError(error.what(), FailureKind::kSessionGoesOn);
    } else {
      AddLogLine(error.what());
    }
    return;
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                            Qt::CaseInsensitive) < 0;
  });
  // Filling an empty list would put its first name into the edit field; the loaded port text
  // stays as it is.
  const QSignalBlocker quiet(cmbSerialPorts);
  const QString port = cmbSerialPorts->currentText();
  for (const std::string& name : names) cmbSerialPorts->addItem(QString::fromStdString(name));
  cmbSerialPorts->setCurrentIndex(cmbSerialPorts->findText(port));
  cmbSerialPorts->setEditText(port);
  grpMarkers->AddPortNames(names);
}

void TfrmOperatorInstruction::UpdateOkButton() {
  btnOk->setEnabled(IsPositiveNumber(lblTrackingTaskWidth) &&
                    IsPositiveNumber(lblDualTaskDuration));
}

void TfrmOperatorInstruction::hsbTrackingTaskWidthChange() {
  MarkChanged();
  lblTrackingTaskWidth->setNum(hsbTrackingTaskWidth->value());
  shpRight->move(shpLeft->x() + hsbTrackingTaskWidth->value(), shpRight->y());
  UpdateOkButton();
}

void TfrmOperatorInstruction::hsbDualTaskDurationChange() {
  MarkChanged();
  lblDualTaskDuration->setNum(hsbDualTaskDuration->value());
  UpdateOkButton();
}

void TfrmOperatorInstruction::hsbExerciseTaskDurationChange() {
  MarkChanged();
  lblExerciseTaskDuration->setNum(hsbExerciseTaskDuration->value());
}

void TfrmOperatorInstruction::hsbUserIDChange() {
  txtUserID->setText(QString::number(hsbUserID->value()));
  MarkChanged();
}

void TfrmOperatorInstruction::hsbSessionIDChange() {
  txtSessionID->setText(QString::number(hsbSessionID->value()));
  MarkChanged();
}

void TfrmOperatorInstruction::cmbSerialPortsChange() {
  chkUseSerialPort->setChecked(!cmbSerialPorts->currentText().isEmpty());
  MarkChanged();
}

void TfrmOperatorInstruction::OkClick() {
  // Found out now rather than after the participant's run, whose files would then be lost.
  ResultSources planned;
  planned.program_folder = environment_.program_folder;
  planned.user_id = NormaliseUserId(txtUserID->text().toStdString());
  planned.training = chkTraining->isChecked();
  planned.score_tag = chkStartWithScores->isChecked() ? "DL" : "";
  planned.session_id = txtSessionID->text().toStdString();
  const std::string problem = RunOutputProblem(planned);
  if (!problem.empty()) {
    environment_.host->ShowMessage(problem, "Dual task parameters", MessageKind::Error,
                                   MessageButtons::Ok);
    txtUserID->setFocus();
    return;
  }
  if (const std::string markers = grpMarkers->Problem(); !markers.empty()) {
    environment_.host->ShowMessage(markers, "Dual task parameters", MessageKind::Error,
                                   MessageButtons::Ok);
    grpMarkers->cmbTriggerOutput->setFocus();
    return;
  }
  Guarded([this] {
    StoreParameters();
    const bool show_scores = chkStartWithScores->isChecked();
    if (environment_.instruction != nullptr) environment_.instruction->SetShowScores(show_scores);
    if (environment_.set_experiment_show_scores) {
      environment_.set_experiment_show_scores(show_scores);
    }
    if (environment_.instruction != nullptr) environment_.instruction->Show();
    hide();
  });
}

void TfrmOperatorInstruction::Show() {
  // The operator's screen, whichever screen the participant's windows go to.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    if (this->screen() != screen) setScreen(screen);
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  show();
  raise();
  activateWindow();
}

void TfrmOperatorInstruction::closeEvent(QCloseEvent* event) {
  // Only the operator closing the shown dialog ends the program; after "Ok" it merely stays hidden.
  if (!isVisible()) {
    event->accept();
    return;
  }
  if (parameters_changed_) {
    const MessageResult answer = environment_.host->ShowMessage(
        "Store changes?", "Dual task parameters", MessageKind::Confirmation, MessageButtons::YesNo);
    if (answer == MessageResult::Yes && !Guarded([this] { StoreParameters(); })) {
      event->ignore();
      return;
    }
  }
  event->accept();
  environment_.host->Terminate();
}

bool TfrmOperatorInstruction::Guarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    environment_.host->ShowError(error.what(), FailureKind::kStepFailed);
    return false;
  }
}

}  // namespace dualtask::screens
