/*
 * Edits the marker output's four stored settings in one group box. The output choice steers the
 * rest: changing it runs UpdateEnabled, which enables the fields that output uses and has
 * OfferPorts rebuild the port list. Edits emit changed(), while Load and OfferPorts block the
 * widgets' signals, so filling the fields does not count as an edit. Load copies the store into
 * the widgets, Problem judges what they hold without writing, and Store writes it back.
 */
#include "screens/marker_output_group.h"

#include <QFormLayout>
#include <QIntValidator>
#include <QSignalBlocker>

#include "params/parameter_store.h"
#include "trigger/trigger_settings.h"

namespace dualtask::screens {

namespace keys = params::keys;

namespace {

constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};
constexpr const char* kParallelPort = "/dev/parport0";

}  // namespace

MarkerOutputGroup::MarkerOutputGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Markers"), parent) {
  setObjectName(QStringLiteral("grpMarkers"));
  output_ = new QComboBox(this);
  output_->setObjectName(QStringLiteral("cmbTriggerOutput"));
  // Load uses an OutputKind's value as an index into this list, so the order must follow the enum.
  output_->addItems({QStringLiteral("none"), QStringLiteral("serial"), QStringLiteral("parallel")});
  port_ = new QComboBox(this);
  port_->setObjectName(QStringLiteral("cmbTriggerPort"));
  port_->setEditable(true);
  port_->setInsertPolicy(QComboBox::NoInsert);
  baud_ = new QComboBox(this);
  baud_->setObjectName(QStringLiteral("cmbTriggerBaud"));
  baud_->setEditable(true);
  baud_->setValidator(new QIntValidator(0, 4000000, baud_));
  for (const char* rate : kBaudRates) baud_->addItem(QString::fromLatin1(rate));
  pulse_ = new QLineEdit(this);
  pulse_->setObjectName(QStringLiteral("txtTriggerPulse"));
  pulse_->setValidator(new QIntValidator(0, 100000, pulse_));
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("Output:"), output_);
  form->addRow(QStringLiteral("Port:"), port_);
  form->addRow(QStringLiteral("Baud:"), baud_);
  form->addRow(QStringLiteral("Pulse (ms):"), pulse_);

  connect(output_, &QComboBox::currentIndexChanged, this, [this] {
    UpdateEnabled();
    emit changed();
  });
  connect(port_, &QComboBox::editTextChanged, this, [this] { emit changed(); });
  connect(baud_, &QComboBox::editTextChanged, this, [this] { emit changed(); });
  connect(pulse_, &QLineEdit::textChanged, this, [this] { emit changed(); });
  // The items were added before the handler was connected, so the first state has to be set by
  // hand.
  UpdateEnabled();
}

void MarkerOutputGroup::AddPortNames(const std::vector<std::string>& names) {
  // Names add up over repeated calls; OfferPorts skips the duplicates.
  serial_ports_.insert(serial_ports_.end(), names.begin(), names.end());
  OfferPorts();
}

void MarkerOutputGroup::OfferPorts() {
  // Clearing and refilling changes the edit text several times; unblocked, each change would emit
  // changed().
  const QSignalBlocker quiet(port_);
  const QString port = port_->currentText();
  port_->clear();
  const QString output = output_->currentText();
  if (output == QStringLiteral("serial")) {
    for (const std::string& name : serial_ports_) {
      const QString text = QString::fromStdString(name);
      if (port_->findText(text) < 0) port_->addItem(text);
    }
  } else if (output == QStringLiteral("parallel")) {
    port_->addItem(QString::fromLatin1(kParallelPort));
  }
  // The index comes first because selecting an entry, or -1 for a port not in the list, replaces
  // the edit text; the typed port is then put back.
  port_->setCurrentIndex(port_->findText(port));
  port_->setEditText(port);
}

void MarkerOutputGroup::Load() {
  const QSignalBlocker quiet_output(output_);
  const QSignalBlocker quiet_port(port_);
  const QSignalBlocker quiet_baud(baud_);
  const QSignalBlocker quiet_pulse(pulse_);
  trigger::OutputKind kind = trigger::OutputKind::kNone;
  const std::string stored = params::Read(keys::kTriggerOutput);
  // A stored output that is not one of the three is shown as it is, so "Ok" refuses it by name
  // instead of quietly storing "none" over it.
  if (trigger::OutputProblem(stored, &kind).empty()) {
    output_->setCurrentIndex(static_cast<int>(kind));
  } else {
    // The extra entry gives the unknown text an index to select, and Problem later reads it from
    // there.
    output_->addItem(QString::fromStdString(stored));
    output_->setCurrentIndex(output_->count() - 1);
  }
  port_->setEditText(QString::fromStdString(params::Read(keys::kTriggerPort)));
  baud_->setEditText(QString::number(params::Read(keys::kTriggerBaud)));
  pulse_->setText(QString::number(params::Read(keys::kTriggerPulseMs)));
  // The blocked output signal did not run this, so the fields are matched to the loaded output
  // here.
  UpdateEnabled();
}

std::string MarkerOutputGroup::Problem() const {
  trigger::OutputKind kind = trigger::OutputKind::kNone;
  if (std::string problem = trigger::OutputProblem(output_->currentText().toStdString(), &kind);
      !problem.empty()) {
    return problem;
  }
  // With no output the other fields do not matter, so an empty port is accepted.
  if (kind == trigger::OutputKind::kNone) return {};
  if (port_->currentText().trimmed().isEmpty()) {
    return "TRIGGER/PORT is empty; a marker output needs the device to write to.";
  }
  if (kind == trigger::OutputKind::kSerial) {
    // Text that is no number, even an empty field, reaches the check as 0.
    return trigger::BaudProblem(baud_->currentText().toInt());
  }
  return trigger::PulseProblem(pulse_->text().toInt());
}

void MarkerOutputGroup::Store() const {
  // All four keys are written whatever the output, so a baud rate survives a switch to "parallel"
  // or "none".
  params::Write(keys::kTriggerOutput, output_->currentText().toStdString());
  params::Write(keys::kTriggerPort, port_->currentText().trimmed().toStdString());
  params::Write(keys::kTriggerBaud, static_cast<int32_t>(baud_->currentText().toInt()));
  params::Write(keys::kTriggerPulseMs, static_cast<int32_t>(pulse_->text().toInt()));
}

void MarkerOutputGroup::UpdateEnabled() {
  const QString output = output_->currentText();
  // An unknown stored output enables the port but neither baud nor pulse.
  port_->setEnabled(output != QStringLiteral("none"));
  baud_->setEnabled(output == QStringLiteral("serial"));
  pulse_->setEnabled(output == QStringLiteral("parallel"));
  OfferPorts();
}

QList<QWidget*> MarkerOutputGroup::Fields() const {
  return {output_, port_, baud_, pulse_};
}

void MarkerOutputGroup::FocusOutput() {
  output_->setFocus();
}

}  // namespace dualtask::screens
