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
#include <exception>

#include "core/log.h"
#include "experiment/run_output_check.h"
#include "experiment/user_id.h"
#include "params/parameter_store.h"
#include "recording/number_format.h"
#include "recording/result_files.h"
#include "screens/argument_value.h"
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
    // Each action goes through triggerAction, which keeps to the bar's own steps and range: on the
    // width bar Right adds 2 and Page Down adds 10, up to 1000. Keys not in the table go on to
    // Qt's handler.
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
    // The frame is drawn after the bar so that it lies on top.
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The pen is 2 pixels wide and centred on the rectangle's edge, so the rectangle is drawn in
    // by 1 to keep the whole stroke inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};

QScrollBar* MakeScrollBar(QWidget* parent, const char* name, int minimum, int maximum, int step,
                          int page) {
  auto* bar = new KeyboardScrollBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  // The range comes before any value, because setValue clamps to it. A bar whose range starts at
  // 400 therefore stands at 400 until a caller sets something else.
  bar->setRange(minimum, maximum);
  bar->setSingleStep(step);
  bar->setPageStep(page);
  bar->setMinimumWidth(120);
  // Durations and sizes can be set from the keyboard: Tab reaches the bar.
  bar->setFocusPolicy(Qt::StrongFocus);
  return bar;
}

// The text starts at "0" to match a bar that starts at 0. Setting such a bar to 0 emits no
// valueChanged, so no handler would write the label then.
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
  // The layout belongs to the group, so adding the label and the bar makes them the group's
  // children, although they were created with the dialog as their parent.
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
  // For a bar from 0 to 100, "12" moves the thumb, while "S07" is no number and "150" is out of
  // range. Without the range test setValue would clamp 150 and put the thumb at 100, a number the
  // text does not hold.
  if (!ok || value < bar->minimum() || value > bar->maximum()) return;
  const QSignalBlocker quiet(bar);
  bar->setValue(value);
}

// Reads the number shown rather than the bar's value, so a handler has to update the label before
// it asks for the "Ok" button's state.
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
  EnableOk();
  LoadStartValues();
}

void TfrmOperatorInstruction::BuildControls() {
  // The width group spans the whole window, as the right preview bar travels up to 1000 pixels
  // (near the top of the range it runs off the strip's right end).
  const int group_width = kClientWidth - 2 * kMargin;
  width_group_ = MakeGroup(this, "Distance between left and right tracking task boundary (pixels)");
  width_group_->setObjectName(QStringLiteral("grpTrackingTaskWidth"));
  width_group_->setGeometry(kMargin, 2, group_width, 126);
  width_label_ = MakeValueLabel(width_group_, "lblTrackingTaskWidth");
  width_label_->setGeometry(8, 24, 44, 22);
  width_bar_ = MakeScrollBar(width_group_, "hsbTrackingTaskWidth", 0, 1000, 2, 10);
  width_bar_->setGeometry(60, 26, group_width - 68, 18);
  // A black strip like the task's own screen, with the white boundary bars on it.
  preview_ = new QWidget(width_group_);
  preview_->setObjectName(QStringLiteral("pnlPreview"));
  preview_->setGeometry(1, 52, group_width - 2, 69);
  preview_->setAutoFillBackground(true);
  QPalette black = preview_->palette();
  black.setColor(QPalette::Window, Qt::black);
  preview_->setPalette(black);
  QPalette white;
  white.setColor(QPalette::Window, Qt::white);
  for (QWidget** bar : {&left_boundary_, &right_boundary_}) {
    *bar = new QWidget(preview_);
    (*bar)->setAutoFillBackground(true);
    (*bar)->setPalette(white);
    (*bar)->setGeometry(kPreviewLeft - preview_->x(), 6, 9, 57);
  }
  left_boundary_->setObjectName(QStringLiteral("shpLeft"));
  right_boundary_->setObjectName(QStringLiteral("shpRight"));

  auto* lower = new QWidget(this);
  lower->setGeometry(kMargin, 132, kClientWidth - 2 * kMargin, kClientHeight - 132 - kMargin);
  auto* grid = new QGridLayout(lower);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);

  // Column 1: how long, and how hard.
  exercise_duration_label_ = MakeValueLabel(this, "lblExerciseTaskDuration");
  exercise_duration_bar_ = MakeScrollBar(this, "hsbExerciseTaskDuration", 0, 300, 10, 60);
  dual_duration_label_ = MakeValueLabel(this, "lblDualTaskDuration");
  dual_duration_bar_ = MakeScrollBar(this, "hsbDualTaskDuration", 0, 3600, 10, 60);
  lambda_ = new QLineEdit(this);
  lambda_->setObjectName(QStringLiteral("txtLambda"));
  gain_ = new QLineEdit(this);
  gain_->setObjectName(QStringLiteral("txtGain"));
  QGroupBox* lambda_gain = MakeGroup(lower, "Lambda and gain");
  auto* lambda_form = new QFormLayout(lambda_gain);
  lambda_form->addRow(QStringLiteral("Lambda:"), lambda_);
  lambda_form->addRow(QStringLiteral("Gain:"), gain_);
  auto* column1 = new QVBoxLayout;
  column1->addWidget(MakeValueGroup(lower, "Exercise task duration (seconds)",
                                    exercise_duration_label_, exercise_duration_bar_));
  column1->addWidget(MakeValueGroup(lower, "Dual task duration (seconds)", dual_duration_label_,
                                    dual_duration_bar_));
  column1->addWidget(lambda_gain);
  column1->addStretch(1);
  grid->addLayout(column1, 0, 0);

  // Column 2: who is tested.
  QGroupBox* session = MakeGroup(lower, "Session");
  training_ = MakeCheckBox(session, "chkTraining", "Training", false);
  show_scores_ = MakeCheckBox(session, "chkStartWithScores", "Show scores", false);
  remember_movements_ = MakeCheckBox(session, "chkRememberMovements", "Remember movements", true);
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
  session_column->addWidget(training_);
  session_column->addWidget(show_scores_);
  session_column->addWidget(remember_movements_);
  session_column->addWidget(make_id("User ID", "txtUserID", "hsbUserID", user_id_, user_id_bar_));
  session_column->addWidget(
      make_id("Session ID", "txtSessionID", "hsbSessionID", session_id_, session_id_bar_));
  session_column->addStretch(1);
  grid->addWidget(session, 0, 1);

  // Column 3: where the participant's windows appear.
  QGroupBox* window = MakeGroup(lower, "Window");
  maximized_ = MakeCheckBox(window, "chkMaximized", "Show maximized", true);
  windowless_ = MakeCheckBox(window, "chkShowWindowless", "Show windowless", true);
  view_left_ = MakeScrollBar(window, "hsbViewLeft", 0, 1024, 1, 16);
  view_top_ = MakeScrollBar(window, "hsbViewTop", 0, 1024, 1, 16);
  view_width_ = MakeScrollBar(window, "hsbViewWidth", 400, 1600, 1, 100);
  view_width_->setValue(640);
  view_height_ = MakeScrollBar(window, "hsbViewHeight", 400, 1200, 1, 100);
  view_height_->setValue(480);
  size_640x480_ = new QPushButton(QStringLiteral("640x480"), window);
  size_640x480_->setObjectName(QStringLiteral("Button2"));
  size_1024x768_ = new QPushButton(QStringLiteral("1024x768"), window);
  size_1024x768_->setObjectName(QStringLiteral("Button3"));
  auto* window_column = new QVBoxLayout(window);
  window_column->addWidget(maximized_);
  window_column->addWidget(windowless_);
  auto* placement = new QFormLayout;
  placement->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  placement->addRow(QStringLiteral("Left:"), view_left_);
  placement->addRow(QStringLiteral("Top:"), view_top_);
  placement->addRow(QStringLiteral("Width:"), view_width_);
  placement->addRow(QStringLiteral("Height:"), view_height_);
  window_column->addLayout(placement);
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(size_640x480_);
  sizes->addWidget(size_1024x768_);
  window_column->addLayout(sizes);
  window_column->addStretch(1);
  grid->addWidget(window, 0, 2);

  // Column 4: the response box, and the way on.
  QGroupBox* serial = MakeGroup(lower, "Serial port");
  use_serial_port_ = MakeCheckBox(serial, "chkUseSerialPort", "Use", false);
  serial_port_ = new QComboBox(serial);
  serial_port_->setObjectName(QStringLiteral("cmbSerialPorts"));
  serial_port_->setEditable(true);
  serial_port_->setInsertPolicy(QComboBox::NoInsert);
  serial_port_->setMinimumWidth(150);
  auto* serial_column = new QVBoxLayout(serial);
  serial_column->addWidget(use_serial_port_);
  serial_column->addWidget(serial_port_);
  ok_ = new QPushButton(QStringLiteral("Ok"), lower);
  ok_->setObjectName(QStringLiteral("Button1"));
  ok_->setFont(ArialPixels(16, true));
  ok_->setMinimumSize(120, 44);
  markers_ = new MarkerOutputGroup(lower);
  auto* column4 = new QVBoxLayout;
  column4->addWidget(serial);
  column4->addWidget(markers_);
  column4->addStretch(1);
  column4->addWidget(ok_, 0, Qt::AlignRight | Qt::AlignBottom);
  grid->addLayout(column4, 0, 3);

  // Tab goes down each column in turn, as the operator reads the dialog.
  QList<QWidget*> tab_order = {width_bar_,
                               exercise_duration_bar_,
                               dual_duration_bar_,
                               lambda_,
                               gain_,
                               training_,
                               show_scores_,
                               remember_movements_,
                               user_id_,
                               user_id_bar_,
                               session_id_,
                               session_id_bar_,
                               maximized_,
                               windowless_,
                               view_left_,
                               view_top_,
                               view_width_,
                               view_height_,
                               size_640x480_,
                               size_1024x768_,
                               use_serial_port_,
                               serial_port_};
  tab_order << markers_->Fields() << ok_;
  for (qsizetype i = 1; i < tab_order.size(); ++i) {
    QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);
  }

  grid->setColumnStretch(0, 26);
  grid->setColumnStretch(1, 24);
  grid->setColumnStretch(2, 30);
  grid->setColumnStretch(3, 20);
}

void TfrmOperatorInstruction::ConnectHandlers() {
  connect(width_bar_, &QScrollBar::valueChanged, this, [this] { WidthChanged(); });
  connect(dual_duration_bar_, &QScrollBar::valueChanged, this, [this] { DualDurationChanged(); });
  connect(exercise_duration_bar_, &QScrollBar::valueChanged, this,
          [this] { ExerciseDurationChanged(); });
  connect(user_id_bar_, &QScrollBar::valueChanged, this, [this] { UserIdStepped(); });
  connect(session_id_bar_, &QScrollBar::valueChanged, this, [this] { SessionIdStepped(); });
  connect(size_640x480_, &QPushButton::clicked, this, [this] {
    view_width_->setValue(640);
    view_height_->setValue(480);
  });
  connect(size_1024x768_, &QPushButton::clicked, this, [this] {
    view_width_->setValue(1024);
    view_height_->setValue(768);
  });
  connect(serial_port_, &QComboBox::editTextChanged, this, [this] { SerialPortEdited(); });
  for (QCheckBox* box :
       {training_, show_scores_, remember_movements_, maximized_, windowless_, use_serial_port_}) {
    connect(box, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  }
  for (QLineEdit* edit : {lambda_, gain_}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  }
  // Typing an id marks nothing (the operator's habit is to fix a typo and press "Ok"), but the
  // thumb follows, so the arrows step on from the typed number.
  connect(user_id_, &QLineEdit::textEdited, this,
          [this](const QString& text) { FollowText(user_id_bar_, text); });
  connect(session_id_, &QLineEdit::textEdited, this,
          [this](const QString& text) { FollowText(session_id_bar_, text); });
  connect(markers_, &MarkerOutputGroup::changed, this, [this] { MarkChanged(); });
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
}

void TfrmOperatorInstruction::LoadStartValues() {
  // A bad "name=value" argument or a store failure stops creation here; the controls keep what
  // they have and the dialog still works.
  Guarded([this] {
    width_bar_->setValue(ReadArgumentValue(environment_.arguments, "trackingtaskwidth", 580));
    dual_duration_bar_->setValue(ReadArgumentValue(environment_.arguments, "duration", 600));
    LoadParameters();
    FillSerialPorts();
  });
}

void TfrmOperatorInstruction::LoadParameters() {
  dual_duration_bar_->setValue(params::Read(keys::kDurationDualTask));
  exercise_duration_bar_->setValue(params::Read(keys::kDurationExerciseTask));
  // The dialog's width is the experiment's boundary distance, so what the operator sees is what
  // the participant gets.
  width_bar_->setValue(params::Read(keys::kDualTaskDistance));

  windowless_->setChecked(params::Read(keys::kWindowShowWindowless));
  maximized_->setChecked(params::Read(keys::kWindowShowMaximized));
  show_scores_->setChecked(params::Read(keys::kStartWithScoresInTheDualTask));
  training_->setChecked(params::Read(keys::kSessionTraining));
  remember_movements_->setChecked(params::Read(keys::kDualTaskRememberMovements));

  view_left_->setValue(params::Read(keys::kWindowLeft));
  view_top_->setValue(params::Read(keys::kWindowTop));
  view_width_->setValue(params::Read(keys::kWindowWidth));
  view_height_->setValue(params::Read(keys::kWindowHeight));

  user_id_->setText(QString::fromStdString(params::Read(keys::kSessionUserId)));
  FollowText(user_id_bar_, user_id_->text());
  session_id_->setText(QString::fromStdString(params::Read(keys::kSessionSessionId)));
  FollowText(session_id_bar_, session_id_->text());

  const std::string port = params::Read(keys::kDualTaskSerialPortId);
  use_serial_port_->setChecked(!port.empty());
  serial_port_->setEditText(QString::fromStdString(port));

  lambda_->setText(QString::fromStdString(FloatToStr(params::Read(keys::kDualTaskLambda))));
  gain_->setText(QString::fromStdString(FloatToStr(params::Read(keys::kDualTaskGain))));

  markers_->Load();

  parameters_changed_ = false;
}

void TfrmOperatorInstruction::StoreParameters() {
  params::Write(keys::kDurationDualTask, static_cast<uint16_t>(dual_duration_bar_->value()));
  params::Write(keys::kDurationExerciseTask,
                static_cast<uint16_t>(exercise_duration_bar_->value()));
  params::Write(keys::kDualTaskDistance, static_cast<uint16_t>(width_bar_->value()));

  params::Write(keys::kWindowShowWindowless, windowless_->isChecked());
  params::Write(keys::kWindowShowMaximized, maximized_->isChecked());
  params::Write(keys::kSessionTraining, training_->isChecked());
  params::Write(keys::kDualTaskRememberMovements, remember_movements_->isChecked());

  params::Write(keys::kWindowLeft, static_cast<int32_t>(view_left_->value()));
  params::Write(keys::kWindowTop, static_cast<int32_t>(view_top_->value()));
  params::Write(keys::kWindowWidth, static_cast<uint16_t>(view_width_->value()));
  params::Write(keys::kWindowHeight, static_cast<uint16_t>(view_height_->value()));

  params::Write(keys::kSessionUserId, user_id_->text().toStdString());
  params::Write(keys::kSessionSessionId, session_id_->text().toStdString());

  // A text that is no number stops here; what is above stays written.
  params::Write(keys::kDualTaskLambda, StrToFloat(lambda_->text().toStdString()));
  params::Write(keys::kDualTaskGain, StrToFloat(gain_->text().toStdString()));

  params::Write(keys::kDualTaskSerialPortId, use_serial_port_->isChecked()
                                                 ? serial_port_->currentText().toStdString()
                                                 : std::string());
  markers_->Store();
}

void TfrmOperatorInstruction::FillSerialPorts() {
  std::vector<std::string> names;
  try {
    if (environment_.serial_ports) names = environment_.serial_ports();
  } catch (const std::exception& error) {
    // The port's name can still be typed. Nobody needs to hear of it at the screen when no port
    // is in use (a container without /sys): the log says it.
    if (use_serial_port_->isChecked() && !serial_port_->currentText().isEmpty()) {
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
  const QSignalBlocker quiet(serial_port_);
  const QString port = serial_port_->currentText();
  for (const std::string& name : names) serial_port_->addItem(QString::fromStdString(name));
  serial_port_->setCurrentIndex(serial_port_->findText(port));
  serial_port_->setEditText(port);
  markers_->AddPortNames(names);
}

void TfrmOperatorInstruction::EnableOk() {
  ok_->setEnabled(IsPositiveNumber(width_label_) && IsPositiveNumber(dual_duration_label_));
}

void TfrmOperatorInstruction::WidthChanged() {
  MarkChanged();
  width_label_->setNum(width_bar_->value());
  right_boundary_->move(left_boundary_->x() + width_bar_->value(), right_boundary_->y());
  EnableOk();
}

void TfrmOperatorInstruction::DualDurationChanged() {
  MarkChanged();
  dual_duration_label_->setNum(dual_duration_bar_->value());
  EnableOk();
}

void TfrmOperatorInstruction::ExerciseDurationChanged() {
  MarkChanged();
  exercise_duration_label_->setNum(exercise_duration_bar_->value());
}

void TfrmOperatorInstruction::UserIdStepped() {
  user_id_->setText(QString::number(user_id_bar_->value()));
  MarkChanged();
}

void TfrmOperatorInstruction::SessionIdStepped() {
  session_id_->setText(QString::number(session_id_bar_->value()));
  MarkChanged();
}

void TfrmOperatorInstruction::SerialPortEdited() {
  use_serial_port_->setChecked(!serial_port_->currentText().isEmpty());
  MarkChanged();
}

void TfrmOperatorInstruction::Accept() {
  // Found out now rather than after the participant's run, whose files would then be lost.
  ResultSources planned;
  planned.program_folder = environment_.program_folder;
  planned.user_id = NormaliseUserId(user_id_->text().toStdString());
  planned.training = training_->isChecked();
  planned.score_tag = show_scores_->isChecked() ? "DL" : "";
  planned.session_id = session_id_->text().toStdString();
  const std::string problem = RunOutputProblem(planned);
  if (!problem.empty()) {
    environment_.host->ShowMessage(problem, "Dual task parameters", MessageKind::Error,
                                   MessageButtons::Ok);
    user_id_->setFocus();
    return;
  }
  if (const std::string markers = markers_->Problem(); !markers.empty()) {
    environment_.host->ShowMessage(markers, "Dual task parameters", MessageKind::Error,
                                   MessageButtons::Ok);
    markers_->FocusOutput();
    return;
  }
  Guarded([this] {
    StoreParameters();
    const bool show_scores = show_scores_->isChecked();
    if (environment_.instruction != nullptr) environment_.instruction->SetShowScores(show_scores);
    if (environment_.set_experiment_show_scores) {
      environment_.set_experiment_show_scores(show_scores);
    }
    if (environment_.instruction != nullptr) environment_.instruction->Show();
    hide();
  });
}

// Reads nothing from the store, so the controls reappear as they were left.
void TfrmOperatorInstruction::Show() {
  // The operator's screen, whichever screen the participant's windows go to.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    if (this->screen() != screen) setScreen(screen);
    const QRect area = screen->availableGeometry();
    // Centres the dialog in the area free of task bars: on 1920 by 1040 pixels starting at 0, its
    // 1016 by 440 go to (452, 300).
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
    // StoreParameters runs only after "Yes". If it fails, the error has been shown and the close
    // is called off, so the operator can correct the text; "No" drops the changes and closes.
    if (answer == MessageResult::Yes && !Guarded([this] { StoreParameters(); })) {
      event->ignore();
      return;
    }
  }
  event->accept();
  environment_.host->Terminate();
}

// Runs a step and turns an exception into an error message and the result false. Only types
// derived from std::exception are caught. It uses the host without a test for null, so the
// environment must supply one before the constructor runs.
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
