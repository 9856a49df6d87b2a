/*
 * Drives the operator dialog through its named widgets and checks what reaches the parameter
 * store, the participant's instruction screen and the host. The fixture gives each test a fresh
 * in-memory store, a fake host that records messages and errors, and callbacks that record the
 * scores flag and supply the serial ports. A test first writes the stored values it needs, then
 * calls MakeDialog, which loads them, then works the controls and presses Ok or closes. Results
 * are read back through params::Read, so they show what was stored and not what a widget displays.
 */
#include "screens/operator_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/log.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "qt/qt_test_application.h"
#include "screens/user_instruction.h"
#include "support/fake_host.h"

namespace dualtask::screens {
namespace {

namespace keys = params::keys;
using test::FakeHost;

// The locale's own rendering of a decimal number written with ".".
std::string InLocale(std::string text) {
  // Takes the separator of the locale in force at the call, so 2.5 becomes 2,5 under a Dutch
  // locale, and text without a point, such as 2, comes back unchanged.
  const std::string separator = std::localeconv()->decimal_point;
  if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

// The dialog's controls, found as a script finds them: by their object names.
template <typename Control>
Control* Find(const QWidget& dialog, const char* name) {
  auto* control = dialog.findChild<Control*>(QString::fromLatin1(name));
  // findChild gives null both for an unknown name and for a widget of another type. Throwing with
  // the name fails the test at the lookup, where the helpers below would otherwise hand a null
  // pointer to their callers.
  if (control == nullptr) throw std::logic_error(std::string("the dialog has no ") + name);
  return control;
}
QScrollBar* Bar(const QWidget& dialog, const char* name) {
  return Find<QScrollBar>(dialog, name);
}
QLabel* Label(const QWidget& dialog, const char* name) {
  return Find<QLabel>(dialog, name);
}
QCheckBox* Box(const QWidget& dialog, const char* name) {
  return Find<QCheckBox>(dialog, name);
}
QLineEdit* Edit(const QWidget& dialog, const char* name) {
  return Find<QLineEdit>(dialog, name);
}
QComboBox* Combo(const QWidget& dialog, const char* name) {
  return Find<QComboBox>(dialog, name);
}
QPushButton* Button(const QWidget& dialog, const char* name) {
  return Find<QPushButton>(dialog, name);
}
// Takes widgets of whatever class, for parts such as shpLeft that need just geometry.
QWidget* Part(const QWidget& dialog, const char* name) {
  return Find<QWidget>(dialog, name);
}

// SetUp replaces the parameter store and the instruction screen, and two tests also call it
// themselves between table rows. It does not reset host_, so those tests clear or replace the
// host's records on their own.
class OperatorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first: Qt widgets, such as the screen built below, need an application object.
    test::EnsureQtApplication();
    // A new backend drops everything stored so far; it must be in place before the store is opened
    // on it.
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("QAV");
    ASSERT_TRUE(pictures_.isValid());
    // Both pictures exist before the instruction screen is given their folder; small black bitmaps
    // will do, as no test looks at their content.
    for (const char* name :
         {TfrmUserInstruction::kPicture, TfrmUserInstruction::kDeadlinePicture}) {
      QImage picture(40, 30, QImage::Format_RGB32);
      picture.fill(Qt::black);
      ASSERT_TRUE(picture.save(pictures_.filePath(name), "BMP"));
    }
    instruction_ = std::make_unique<TfrmUserInstruction>(
        &host_, pictures_.path().toStdString() + "/", UserInstructionHandover{});
  }

  // Builds and shows a dialog wired to the fixture. The callbacks capture this and the environment
  // points to host_ and instruction_, so the dialog must go before the fixture does. Whatever a
  // dialog should load has to be set up beforehand.
  std::unique_ptr<TfrmOperatorInstruction> MakeDialog(std::vector<std::string> arguments = {}) {
    OperatorDialogEnvironment environment;
    environment.host = &host_;
    environment.instruction = instruction_.get();
    environment.set_experiment_show_scores = [this](bool flag) {
      experiment_show_scores_.push_back(flag);
    };
    environment.serial_ports = [this] {
      // Counted before the throw, so a failed listing counts as a call too.
      ++enumerations_;
      if (ports_error_) throw std::runtime_error("Unable to open the serial device map");
      return ports_;
    };
    environment.arguments = std::move(arguments);
    auto dialog = std::make_unique<TfrmOperatorInstruction>(std::move(environment));
    dialog->show();
    return dialog;
  }

  // Clears the field, then types by key events as an operator would; an empty text just leaves the
  // field cleared.
  static void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
  }

  QTemporaryDir pictures_;
  FakeHost host_;
  // Declared after host_ and pictures_, so it is destroyed before the host it points to.
  std::unique_ptr<TfrmUserInstruction> instruction_;
  std::vector<bool> experiment_show_scores_;
  std::vector<std::string> ports_;
  bool ports_error_ = false;
  int enumerations_ = 0;
};

TEST_F(OperatorDialogTest, FreshStoreShowsTheFirstValues) {
  auto dialog = MakeDialog();
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Dual Task Operator Instruction and Parameters");
  EXPECT_EQ(dialog->size(), QSize(1016, 440));

  EXPECT_EQ(Bar(*dialog, "hsbTrackingTaskWidth")->value(), 580);
  EXPECT_EQ(Label(*dialog, "lblTrackingTaskWidth")->text(), "580");
  EXPECT_EQ(Bar(*dialog, "hsbExerciseTaskDuration")->value(), 30);
  EXPECT_EQ(Label(*dialog, "lblExerciseTaskDuration")->text(), "30");
  EXPECT_EQ(Bar(*dialog, "hsbDualTaskDuration")->value(), 600);
  EXPECT_EQ(Label(*dialog, "lblDualTaskDuration")->text(), "600");
  EXPECT_FALSE(Box(*dialog, "chkTraining")->isChecked());
  EXPECT_TRUE(Box(*dialog, "chkStartWithScores")->isChecked());
  EXPECT_TRUE(Box(*dialog, "chkRememberMovements")->isChecked());
  EXPECT_TRUE(Box(*dialog, "chkMaximized")->isChecked());
  EXPECT_TRUE(Box(*dialog, "chkShowWindowless")->isChecked());
  EXPECT_EQ(Bar(*dialog, "hsbViewLeft")->value(), 0);
  EXPECT_EQ(Bar(*dialog, "hsbViewTop")->value(), 0);
  EXPECT_EQ(Bar(*dialog, "hsbViewWidth")->value(), 640);
  EXPECT_EQ(Bar(*dialog, "hsbViewHeight")->value(), 480);
  EXPECT_FALSE(Box(*dialog, "chkUseSerialPort")->isChecked());
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->currentText(), "");
  EXPECT_EQ(Edit(*dialog, "txtLambda")->text().toStdString(), InLocale("2.5"));
  EXPECT_EQ(Edit(*dialog, "txtGain")->text().toStdString(), "1");
  EXPECT_TRUE(Button(*dialog, "Button1")->isEnabled());
  // Loading the first values must not count as a change, or closing an untouched dialog would ask
  // to store.
  EXPECT_FALSE(dialog->ParametersChanged());
  EXPECT_TRUE(host_.errors.empty());
}

// Other tests count on these ranges and steps: one step takes the dual task's duration from 0 to
// 10, and a stored width of 2000 comes back as 1600.
TEST_F(OperatorDialogTest, ScrollBarsHaveTheirRangesAndSteps) {
  auto dialog = MakeDialog();
  struct Expected {
    QScrollBar* bar;
    int minimum, maximum, step, page;
  };
  for (const Expected& e : std::vector<Expected>{
           {Bar(*dialog, "hsbTrackingTaskWidth"), 0, 1000, 2, 10},
           {Bar(*dialog, "hsbExerciseTaskDuration"), 0, 300, 10, 60},
           {Bar(*dialog, "hsbDualTaskDuration"), 0, 3600, 10, 60},
           {Bar(*dialog, "hsbViewLeft"), 0, 1024, 1, 16},
           {Bar(*dialog, "hsbViewTop"), 0, 1024, 1, 16},
           {Bar(*dialog, "hsbViewWidth"), 400, 1600, 1, 100},
           {Bar(*dialog, "hsbViewHeight"), 400, 1200, 1, 100},
           {Bar(*dialog, "hsbUserID"), 0, 100, 1, 10},
       }) {
    SCOPED_TRACE(e.bar->objectName().toStdString());
    EXPECT_EQ(e.bar->minimum(), e.minimum);
    EXPECT_EQ(e.bar->maximum(), e.maximum);
    EXPECT_EQ(e.bar->singleStep(), e.step);
    EXPECT_EQ(e.bar->pageStep(), e.page);
  }
}

// Durations and sizes can be set without the mouse: Tab reaches every scroll bar, the arrows move
// it by its step and Page Down by its page.
TEST_F(OperatorDialogTest, ScrollBarsAreWorkedFromTheKeyboard) {
  auto dialog = MakeDialog();
  // Qt reports a focus widget only while one of the program's windows is active, so the round with
  // Tab has to wait for that.
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  Bar(*dialog, "hsbTrackingTaskWidth")->setFocus();
  std::vector<QString> order;
  // Every control once: 23, and the marker output's choice (its port, rate and pulse are off, so
  // out of the round, while the output is "none").
  for (int i = 0; i < 24; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (qobject_cast<QScrollBar*>(focused) != nullptr) order.push_back(focused->objectName());
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(QApplication::focusWidget(), Bar(*dialog, "hsbTrackingTaskWidth"));  // round the dialog
  EXPECT_EQ(order,
            (std::vector<QString>{"hsbTrackingTaskWidth", "hsbExerciseTaskDuration",
                                  "hsbDualTaskDuration", "hsbUserID", "hsbSessionID", "hsbViewLeft",
                                  "hsbViewTop", "hsbViewWidth", "hsbViewHeight"}));

  struct Case {
    QScrollBar* bar;
    int start;
    int after_right;      // one step up
    int after_page_down;  // then one page up
  };
  for (const Case& c : std::vector<Case>{
           {Bar(*dialog, "hsbTrackingTaskWidth"), 580, 582, 592},
           {Bar(*dialog, "hsbExerciseTaskDuration"), 30, 40, 100},
           {Bar(*dialog, "hsbDualTaskDuration"), 600, 610, 670},
           {Bar(*dialog, "hsbUserID"), 5, 6, 16},
           {Bar(*dialog, "hsbViewLeft"), 0, 1, 17},
           {Bar(*dialog, "hsbViewWidth"), 640, 641, 741},
           {Bar(*dialog, "hsbViewHeight"), 1150, 1151, 1200},  // a page stops at the end
       }) {
    SCOPED_TRACE(c.bar->objectName().toStdString());
    // Traced for the view height: 1150, Right gives 1151, Page Down would give 1251 and stops at
    // 1200, Left gives 1199.
    c.bar->setValue(c.start);
    c.bar->setFocus();
    QTest::keyClick(c.bar, Qt::Key_Right);
    EXPECT_EQ(c.bar->value(), c.after_right);
    QTest::keyClick(c.bar, Qt::Key_PageDown);
    EXPECT_EQ(c.bar->value(), c.after_page_down);
    QTest::keyClick(c.bar, Qt::Key_Left);
    EXPECT_EQ(c.bar->value(), c.after_page_down - c.bar->singleStep());
  }
  // The duration's label follows the keyboard as it follows the mouse.
  EXPECT_EQ(Label(*dialog, "lblDualTaskDuration")->text(), "660");
}

// A user id that cannot name the result files is refused at "Ok", before anything is stored or
// the participant's screen appears; one that fits goes on.
TEST_F(OperatorDialogTest, OkRefusesAUserIdThatCannotNameTheResultFiles) {
  auto dialog = MakeDialog();
  // Both are refused with their length in the message. 250 characters would fit a 255-byte file
  // name by themselves, but not with the endings of the result files.
  for (const int length : {300, 250}) {
    SCOPED_TRACE(length);
    host_.messages.clear();
    Edit(*dialog, "txtUserID")->setText(QString(length, 'u'));
    Button(*dialog, "Button1")->click();
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Dual task parameters");
    EXPECT_NE(host_.messages[0].text.find("(" + std::to_string(length) + " characters)"),
              std::string::npos)
        << host_.messages[0].text;
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(instruction_->isVisible());
    EXPECT_EQ(params::Read(keys::kSessionUserId), "");
  }
  // The run's dataset files are named by the id too: 190 characters leave room for all of them.
  host_.messages.clear();
  Edit(*dialog, "txtUserID")->setText(QString(190, 'u'));
  Button(*dialog, "Button1")->click();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_TRUE(instruction_->isVisible());
  EXPECT_EQ(params::Read(keys::kSessionUserId), std::string(190, 'u'));
}

TEST_F(OperatorDialogTest, OkNeedsAWidthAndADuration) {
  auto dialog = MakeDialog();
  // One of the two at zero is enough to disable Ok. A single step lifts the duration from 0 to 10
  // and enables it again, and a width of 2 does the same.
  Bar(*dialog, "hsbDualTaskDuration")->setValue(0);
  EXPECT_EQ(Label(*dialog, "lblDualTaskDuration")->text(), "0");
  EXPECT_FALSE(Button(*dialog, "Button1")->isEnabled());
  Bar(*dialog, "hsbDualTaskDuration")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Bar(*dialog, "hsbDualTaskDuration")->value(), 10);
  EXPECT_TRUE(Button(*dialog, "Button1")->isEnabled());
  Bar(*dialog, "hsbTrackingTaskWidth")->setValue(0);
  EXPECT_FALSE(Button(*dialog, "Button1")->isEnabled());
  Bar(*dialog, "hsbTrackingTaskWidth")->setValue(2);
  EXPECT_TRUE(Button(*dialog, "Button1")->isEnabled());
}

TEST_F(OperatorDialogTest, PreviewBarsStandTheChosenWidthApart) {
  auto dialog = MakeDialog();
  // mapTo gives the position inside the group box, even if the bar sits in a nested widget.
  EXPECT_EQ(
      Part(*dialog, "shpLeft")->mapTo(Part(*dialog, "grpTrackingTaskWidth"), QPoint(0, 0)).x(), 8);
  EXPECT_EQ(Part(*dialog, "shpLeft")->size(), QSize(9, 57));
  EXPECT_EQ(Part(*dialog, "shpRight")->size(), QSize(9, 57));
  for (int width : {600, 0, 1000}) {
    Bar(*dialog, "hsbTrackingTaskWidth")->setValue(width);
    // x() counts from the parent, so the difference is the distance between the bars as long as
    // both share one. One unit of width is one pixel: 0 puts them on top of each other, and 1000
    // is the scroll bar's end.
    EXPECT_EQ(Part(*dialog, "shpRight")->x() - Part(*dialog, "shpLeft")->x(), width);
    EXPECT_EQ(Label(*dialog, "lblTrackingTaskWidth")->text().toInt(), width);
  }
}

TEST_F(OperatorDialogTest, OkStoresHandsScoresOnAndShowsTheInstruction) {
  auto dialog = MakeDialog();
  Bar(*dialog, "hsbDualTaskDuration")->setValue(120);
  Bar(*dialog, "hsbExerciseTaskDuration")->setValue(0);
  Bar(*dialog, "hsbTrackingTaskWidth")->setValue(600);
  Box(*dialog, "chkTraining")->setChecked(true);
  Box(*dialog, "chkStartWithScores")->setChecked(false);
  Box(*dialog, "chkMaximized")->setChecked(false);
  // Button3 sets the view to 1024 by 768; the width and height read back below come from it, while
  // left is set afterwards by its bar.
  Button(*dialog, "Button3")->click();
  Bar(*dialog, "hsbViewLeft")->setValue(100);
  TypeInto(Edit(*dialog, "txtUserID"), "P17");
  Bar(*dialog, "hsbSessionID")->setValue(3);
  TypeInto(Edit(*dialog, "txtLambda"), QString::fromStdString(InLocale("3.75")));
  TypeInto(Edit(*dialog, "txtGain"), "2");

  // click() runs the handler before it returns, so the store can be read right after it.
  Button(*dialog, "Button1")->click();

  EXPECT_TRUE(host_.errors.empty());
  EXPECT_EQ(params::Read(keys::kDurationDualTask), 120);
  EXPECT_EQ(params::Read(keys::kDurationExerciseTask), 0);
  EXPECT_EQ(params::Read(keys::kDualTaskDistance), 600);
  EXPECT_TRUE(params::Read(keys::kSessionTraining));
  EXPECT_FALSE(params::Read(keys::kWindowShowMaximized));
  EXPECT_EQ(params::Read(keys::kWindowLeft), 100);
  EXPECT_EQ(params::Read(keys::kWindowWidth), 1024);
  EXPECT_EQ(params::Read(keys::kWindowHeight), 768);
  EXPECT_EQ(params::Read(keys::kSessionUserId), "P17");
  EXPECT_EQ(params::Read(keys::kSessionSessionId), "3");
  EXPECT_DOUBLE_EQ(params::Read(keys::kDualTaskLambda), 3.75);
  EXPECT_DOUBLE_EQ(params::Read(keys::kDualTaskGain), 2.0);
  // "Show scores" goes on to both screens but is never stored.
  EXPECT_TRUE(params::Read(keys::kStartWithScoresInTheDualTask));
  EXPECT_FALSE(instruction_->ShowScores());
  EXPECT_EQ(experiment_show_scores_, std::vector<bool>{false});
  EXPECT_TRUE(instruction_->isVisible());
  EXPECT_FALSE(dialog->isVisible());
  // Hiding the dialog for the participant's screen must not end the program, as closing it would.
  EXPECT_EQ(host_.terminated, 0);
}

// The marker port's list fits the output: the machine's serial ports for a serial box, the
// parallel port for a parallel one, none without an output; what the operator typed stays.
TEST_F(OperatorDialogTest, MarkerPortListFollowsTheOutput) {
  ports_ = {"/dev/ttyS0", "/dev/ttyUSB1"};
  auto dialog = MakeDialog();
  QComboBox* port = Combo(*dialog, "cmbTriggerPort");
  // Reads the entries afresh on each call, because a change of output replaces them.
  const auto items = [port] {
    std::vector<std::string> names;
    for (int i = 0; i < port->count(); ++i) names.push_back(port->itemText(i).toStdString());
    return names;
  };
  Combo(*dialog, "cmbTriggerOutput")->setCurrentText("serial");
  EXPECT_EQ(items(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB1"}));
  // A port that is in neither list, so its survival cannot come from a matching entry.
  port->setEditText("/dev/ttyACM0");
  Combo(*dialog, "cmbTriggerOutput")->setCurrentText("parallel");
  EXPECT_EQ(items(), (std::vector<std::string>{"/dev/parport0"}));
  EXPECT_EQ(port->currentText(), "/dev/ttyACM0");
  Combo(*dialog, "cmbTriggerOutput")->setCurrentText("none");
  EXPECT_TRUE(items().empty());
}

// The marker output's fields are stored with the rest, and a value the session would refuse is
// refused here already, naming its key, with nothing stored.
TEST_F(OperatorDialogTest, MarkerOutputIsStoredOrRefusedNamingItsKey) {
  struct Case {
    const char* output;
    const char* port;
    const char* baud;
    const char* pulse;
    const char* refused;  // the key named; nullptr: stored
  };
  // With none, the empty port, rate and pulse are accepted; the same empty port is refused for a
  // serial box. 57600 and 115200 pass as rates, 12345 does not, and a pulse of 0 is refused.
  const std::vector<Case> cases = {
      {"serial", "/dev/ttyUSB1", "57600", "10", nullptr},
      {"parallel", "/dev/parport0", "115200", "5", nullptr},
      {"none", "", "", "", nullptr},
      {"serial", "/dev/ttyUSB1", "12345", "10", "TRIGGER/BAUD"},
      {"parallel", "/dev/parport0", "115200", "0", "TRIGGER/PULSE_MS"},
      {"serial", "", "115200", "10", "TRIGGER/PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.baud + " " + c.pulse);
    // A fresh store for each row: a refused row expects the output to read none, which a value
    // stored by an earlier row would spoil. The messages live in host_ and are cleared separately.
    SetUp();
    host_.messages.clear();
    auto dialog = MakeDialog();
    Combo(*dialog, "cmbTriggerOutput")->setCurrentText(c.output);
    Combo(*dialog, "cmbTriggerPort")->setEditText(c.port);
    Combo(*dialog, "cmbTriggerBaud")->setEditText(c.baud);
    TypeInto(Edit(*dialog, "txtTriggerPulse"), c.pulse);
    Button(*dialog, "Button1")->click();
    if (c.refused == nullptr) {
      EXPECT_TRUE(host_.messages.empty());
      EXPECT_EQ(params::Read(keys::kTriggerOutput), c.output);
      EXPECT_EQ(params::Read(keys::kTriggerPort), c.port);
      EXPECT_FALSE(dialog->isVisible());
    } else {
      ASSERT_EQ(host_.messages.size(), 1u);
      // rfind from position 0 finds the key only at the very start, so the message must begin with
      // it.
      EXPECT_EQ(host_.messages[0].text.rfind(c.refused, 0), 0u) << host_.messages[0].text;
      EXPECT_EQ(params::Read(keys::kTriggerOutput), "none");
      EXPECT_TRUE(dialog->isVisible());
    }
  }
}

TEST_F(OperatorDialogTest, StoredWidthIsTheExperimentsBoundaryDistance) {
  // Written before MakeDialog because the dialog reads the store while it is created. 640 differs
  // from the first value 580, so a dialog that ignored the store would fail.
  params::Write(keys::kDualTaskDistance, uint16_t{640});
  auto dialog = MakeDialog();
  EXPECT_EQ(Bar(*dialog, "hsbTrackingTaskWidth")->value(), 640);
  EXPECT_EQ(Part(*dialog, "shpRight")->x() - Part(*dialog, "shpLeft")->x(), 640);
}

TEST_F(OperatorDialogTest, LambdaThatIsNoNumberKeepsTheDialogOpen) {
  // Neither the first gain, 1, nor the typed 4, so the last check can tell that the key was left
  // untouched.
  params::Write(keys::kDualTaskGain, 1.5);
  auto dialog = MakeDialog();
  Bar(*dialog, "hsbDualTaskDuration")->setValue(200);
  TypeInto(Edit(*dialog, "txtLambda"), "fast");
  TypeInto(Edit(*dialog, "txtGain"), "4");

  // Storing goes key by key: the duration is written, the lambda's conversion fails, and the gain
  // and the hand-over of the scores never happen.
  Button(*dialog, "Button1")->click();

  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0], "'fast' is not a valid floating point value");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(instruction_->isVisible());
  EXPECT_TRUE(experiment_show_scores_.empty());
  // Written before the lambda: kept. After it: never written.
  EXPECT_EQ(params::Read(keys::kDurationDualTask), 200);
  EXPECT_DOUBLE_EQ(params::Read(keys::kDualTaskGain), 1.5);
}

TEST_F(OperatorDialogTest, LambdaAndGainUseTheLocalesDecimalSeparator) {
  // Copied into a string because later setlocale calls may overwrite the returned text.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // Systems spell the name differently, so the second form is tried before the test is skipped.
  if (std::setlocale(LC_NUMERIC, "nl_NL.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "nl_NL.utf8") == nullptr) {
    GTEST_SKIP() << "no Dutch locale installed";
  }
  params::Write(keys::kDualTaskLambda, 0.125);
  auto dialog = MakeDialog();
  EXPECT_EQ(Edit(*dialog, "txtLambda")->text(), "0,125");

  TypeInto(Edit(*dialog, "txtGain"), "1,75");
  Button(*dialog, "Button1")->click();
  EXPECT_DOUBLE_EQ(params::Read(keys::kDualTaskGain), 1.75);

  // Ok hid the dialog, so it is shown again for the second round, where a point is no separator
  // and 1.75 is refused.
  dialog->show();
  TypeInto(Edit(*dialog, "txtGain"), "1.75");
  Button(*dialog, "Button1")->click();
  // Restored before the ASSERT, which would leave the function on failure and pass the Dutch
  // locale on to later tests.
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0], "'1.75' is not a valid floating point value");
}

TEST_F(OperatorDialogTest, SerialPortTextAndUseBoxGoTogether) {
  ports_ = {"/dev/ttyS0"};
  auto dialog = MakeDialog();
  QLineEdit* field = Combo(*dialog, "cmbSerialPorts")->lineEdit();
  // The keys go to the combo box's line edit; text in it checks the box, and clearing it unchecks
  // the box.
  QTest::keyClicks(field, "/dev/ttyUSB0");
  EXPECT_TRUE(Box(*dialog, "chkUseSerialPort")->isChecked());
  EXPECT_TRUE(dialog->ParametersChanged());
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_FALSE(Box(*dialog, "chkUseSerialPort")->isChecked());

  QTest::keyClicks(field, "/dev/ttyUSB0");
  Button(*dialog, "Button1")->click();
  EXPECT_EQ(params::Read(keys::kDualTaskSerialPortId), "/dev/ttyUSB0");

  // "Use" unchecked stores no port, whatever the field shows.
  dialog->show();
  Box(*dialog, "chkUseSerialPort")->setChecked(false);
  Button(*dialog, "Button1")->click();
  EXPECT_EQ(params::Read(keys::kDualTaskSerialPortId), "");
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->currentText(), "/dev/ttyUSB0");
}

TEST_F(OperatorDialogTest, PortListIsSortedWithoutRegardToCaseAndKeepsTheStoredPort) {
  params::Write(keys::kDualTaskSerialPortId, "/dev/ttyS1");
  // Ordered by bytes, ttyacm0 would come last, since capitals precede small letters; without
  // regard to case a comes before S and S before U.
  ports_ = {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyacm0"};
  auto dialog = MakeDialog();
  ASSERT_EQ(Combo(*dialog, "cmbSerialPorts")->count(), 3);
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->itemText(0), "/dev/ttyacm0");
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->itemText(1), "/dev/ttyS1");
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->itemText(2), "/dev/ttyUSB0");
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->currentText(), "/dev/ttyS1");
  EXPECT_TRUE(Box(*dialog, "chkUseSerialPort")->isChecked());
  // Checking the box for a stored port is part of loading and not a change.
  EXPECT_FALSE(dialog->ParametersChanged());

  // A stored port the machine does not list stays in the field too.
  params::Write(keys::kDualTaskSerialPortId, "/dev/ttyGone");
  auto second = MakeDialog();
  EXPECT_EQ(Combo(*second, "cmbSerialPorts")->currentText(), "/dev/ttyGone");
}

TEST_F(OperatorDialogTest, EnumerationFailureLeavesAnEmptyListAndAWorkingDialog) {
  ports_error_ = true;
  {
    // No port in use (a container without /sys): the log says it, no box does.
    auto dialog = MakeDialog();
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_NE(LogText().find("Unable to open the serial device map"), std::string::npos);
  }
  // With a port in use the same failure does concern the operator and is shown as an error.
  params::Write(keys::kDualTaskSerialPortId, std::string("/dev/ttyUSB0"));
  auto dialog = MakeDialog();
  EXPECT_EQ(host_.errors, std::vector<std::string>{"Unable to open the serial device map"});
  EXPECT_EQ(Combo(*dialog, "cmbSerialPorts")->count(), 0);
  EXPECT_EQ(Bar(*dialog, "hsbDualTaskDuration")->value(), 600);
  Button(*dialog, "Button1")->click();
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(OperatorDialogTest, StoredValuesOutsideARangeAreClampedAndStoredClamped) {
  // Each value lies outside its bar's range: 300 is below 400, 4000 above 3600, -20 below 0 and
  // 2000 above 1600.
  params::Write(keys::kWindowHeight, uint16_t{300});
  params::Write(keys::kDurationDualTask, uint16_t{4000});
  params::Write(keys::kWindowLeft, -20);
  params::Write(keys::kWindowWidth, uint16_t{2000});
  auto dialog = MakeDialog();
  EXPECT_EQ(Bar(*dialog, "hsbViewHeight")->value(), 400);
  EXPECT_EQ(Bar(*dialog, "hsbDualTaskDuration")->value(), 3600);
  EXPECT_EQ(Label(*dialog, "lblDualTaskDuration")->text(), "3600");
  EXPECT_EQ(Bar(*dialog, "hsbViewLeft")->value(), 0);
  EXPECT_EQ(Bar(*dialog, "hsbViewWidth")->value(), 1600);
  // Ok writes the bars' positions without the operator touching them, so the clamped values
  // replace the stored ones.
  Button(*dialog, "Button1")->click();
  EXPECT_EQ(params::Read(keys::kWindowHeight), 400);
  EXPECT_EQ(params::Read(keys::kDurationDualTask), 3600);
  EXPECT_EQ(params::Read(keys::kWindowLeft), 0);
  EXPECT_EQ(params::Read(keys::kWindowWidth), 1600);
}

TEST_F(OperatorDialogTest, OnlyParameterControlsMarkTheDialogChanged) {
  struct Case {
    const char* what;
    std::function<void(TfrmOperatorInstruction&)> act;
    bool marks;
  };
  // Rows marked false are the window geometry and ids typed by hand; moving an id's bar does mark
  // the dialog. Closing asks to store when the mark is set, so a control that fails to set it
  // would lose its change without a question.
  const std::vector<Case> cases = {
      {"window left", [](auto& d) { Bar(d, "hsbViewLeft")->setValue(50); }, false},
      {"window top", [](auto& d) { Bar(d, "hsbViewTop")->setValue(50); }, false},
      {"window width", [](auto& d) { Bar(d, "hsbViewWidth")->setValue(800); }, false},
      {"window height", [](auto& d) { Bar(d, "hsbViewHeight")->setValue(600); }, false},
      {"1024x768", [](auto& d) { Button(d, "Button3")->click(); }, false},
      {"640x480", [](auto& d) { Button(d, "Button2")->click(); }, false},
      {"typing a user id", [](auto& d) { QTest::keyClicks(Edit(d, "txtUserID"), "12"); }, false},
      {"typing a session id", [](auto& d) { QTest::keyClicks(Edit(d, "txtSessionID"), "4"); },
       false},
      {"width", [](auto& d) { Bar(d, "hsbTrackingTaskWidth")->setValue(500); }, true},
      {"duration", [](auto& d) { Bar(d, "hsbDualTaskDuration")->setValue(60); }, true},
      {"exercise", [](auto& d) { Bar(d, "hsbExerciseTaskDuration")->setValue(60); }, true},
      {"user id bar", [](auto& d) { Bar(d, "hsbUserID")->setValue(5); }, true},
      {"session id bar", [](auto& d) { Bar(d, "hsbSessionID")->setValue(5); }, true},
      {"training", [](auto& d) { Box(d, "chkTraining")->click(); }, true},
      {"show scores", [](auto& d) { Box(d, "chkStartWithScores")->click(); }, true},
      {"remember movements", [](auto& d) { Box(d, "chkRememberMovements")->click(); }, true},
      {"maximized", [](auto& d) { Box(d, "chkMaximized")->click(); }, true},
      {"windowless", [](auto& d) { Box(d, "chkShowWindowless")->click(); }, true},
      {"use serial port", [](auto& d) { Box(d, "chkUseSerialPort")->click(); }, true},
      {"lambda", [](auto& d) { QTest::keyClicks(Edit(d, "txtLambda"), "5"); }, true},
      {"gain", [](auto& d) { QTest::keyClicks(Edit(d, "txtGain"), "5"); }, true},
      {"marker output", [](auto& d) { Combo(d, "cmbTriggerOutput")->setCurrentIndex(1); }, true},
      {"marker port", [](auto& d) { Combo(d, "cmbTriggerPort")->setEditText("/dev/ttyS1"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog per row starts with the mark unset; no row presses Ok, so the store keeps its
    // first values.
    auto dialog = MakeDialog();
    c.act(*dialog);
    EXPECT_EQ(dialog->ParametersChanged(), c.marks);
  }
}

TEST_F(OperatorDialogTest, IdScrollBarsWriteTheirPosition) {
  params::Write(keys::kSessionUserId, "42");
  auto dialog = MakeDialog();
  EXPECT_EQ(Edit(*dialog, "txtUserID")->text(), "42");
  // The thumb starts at the stored number, so the arrow steps on from it.
  Bar(*dialog, "hsbUserID")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // 42 + 1; a thumb left at 0 would give 1.
  EXPECT_EQ(Edit(*dialog, "txtUserID")->text(), "43");
  Bar(*dialog, "hsbSessionID")->setValue(7);
  EXPECT_EQ(Edit(*dialog, "txtSessionID")->text(), "7");
}

TEST_F(OperatorDialogTest, ClosingAsksOnlyAfterAChange) {
  struct Case {
    const char* what;
    std::function<void(TfrmOperatorInstruction&)> change;
    std::optional<MessageResult> answer;  // nullopt: no question expected
    uint16_t stored_duration;
  };
  // Moving a window bar alone closes without a question and is lost: the width reads 640
  // afterwards, not 900. After a duration change, No keeps 600 and Yes stores 90.
  const std::vector<Case> cases = {
      {"window bars only", [](auto& d) { Bar(d, "hsbViewWidth")->setValue(900); }, std::nullopt,
       600},
      {"change, then No", [](auto& d) { Bar(d, "hsbDualTaskDuration")->setValue(90); },
       MessageResult::No, 600},
      {"change, then Yes", [](auto& d) { Bar(d, "hsbDualTaskDuration")->setValue(90); },
       MessageResult::Yes, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old store and the old host records would otherwise carry over from one row to the next.
    // The host is assigned in place, so the pointer the instruction screen took in SetUp stays
    // valid.
    SetUp();
    host_ = FakeHost{};
    if (c.answer) host_.answers.push_back(*c.answer);
    auto dialog = MakeDialog();
    c.change(*dialog);
    EXPECT_TRUE(dialog->close());
    // Closing ends the program once, whatever the answer was.
    EXPECT_EQ(host_.terminated, 1);
    EXPECT_EQ(params::Read(keys::kDurationDualTask), c.stored_duration);
    EXPECT_EQ(params::Read(keys::kWindowWidth), 640);
    if (c.answer) {
      ASSERT_EQ(host_.messages.size(), 1u);
      EXPECT_EQ(host_.messages[0].text, "Store changes?");
      EXPECT_EQ(host_.messages[0].caption, "Dual task parameters");
      EXPECT_EQ(host_.messages[0].buttons, MessageButtons::YesNo);
    } else {
      EXPECT_TRUE(host_.messages.empty());
    }
  }
}

TEST_F(OperatorDialogTest, StoringABadLambdaOnCloseKeepsTheProgramGoing) {
  host_.answers.push_back(MessageResult::Yes);
  auto dialog = MakeDialog();
  TypeInto(Edit(*dialog, "txtLambda"), "");
  // close() returns false when the dialog refuses to close: the lambda is converted before the
  // program ends, so the operator can still correct it.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(host_.terminated, 0);
  EXPECT_EQ(host_.errors, std::vector<std::string>{"'' is not a valid floating point value"});
}

TEST_F(OperatorDialogTest, BadArgumentStopsCreation) {
  // A stored duration and a listed port that must not turn up, which shows that creation stopped
  // before loading.
  params::Write(keys::kDurationExerciseTask, uint16_t{45});
  ports_ = {"/dev/ttyS0"};
  // The width is read first and succeeds; Duration matches in spite of its capital, and ten fails
  // to convert.
  auto dialog = MakeDialog({"trackingtaskwidth=600", "Duration=ten"});
  EXPECT_EQ(host_.errors, std::vector<std::string>{"'ten' is not a valid integer value"});
  // The width was set before the failure; nothing was loaded and no port was listed.
  EXPECT_EQ(Bar(*dialog, "hsbTrackingTaskWidth")->value(), 600);
  // 0 is the bar's own minimum, not the first value of 600 that a loaded dialog would show.
  EXPECT_EQ(Bar(*dialog, "hsbDualTaskDuration")->value(), 0);
  EXPECT_EQ(Bar(*dialog, "hsbExerciseTaskDuration")->value(), 0);
  EXPECT_EQ(enumerations_, 0);
  // Follows from the duration of 0, so a dialog that was not loaded cannot start a run.
  EXPECT_FALSE(Button(*dialog, "Button1")->isEnabled());
}

}  // namespace
}  // namespace dualtask::screens
