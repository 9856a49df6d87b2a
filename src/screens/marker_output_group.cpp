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
  cmbTriggerOutput = new QComboBox(this);
  cmbTriggerOutput->setObjectName(QStringLiteral("cmbTriggerOutput"));
  cmbTriggerOutput->addItems(
      {QStringLiteral("none"), QStringLiteral("serial"), QStringLiteral("parallel")});
  cmbTriggerPort = new QComboBox(this);
  cmbTriggerPort->setObjectName(QStringLiteral("cmbTriggerPort"));
  cmbTriggerPort->setEditable(true);
  cmbTriggerPort->setInsertPolicy(QComboBox::NoInsert);
  cmbTriggerBaud = new QComboBox(this);
  cmbTriggerBaud->setObjectName(QStringLiteral("cmbTriggerBaud"));
  cmbTriggerBaud->setEditable(true);
  cmbTriggerBaud->setValidator(new QIntValidator(0, 4000000, cmbTriggerBaud));
  for (const char* rate : kBaudRates) cmbTriggerBaud->addItem(QString::fromLatin1(rate));
  txtTriggerPulse = new QLineEdit(this);
  txtTriggerPulse->setObjectName(QStringLiteral("txtTriggerPulse"));
  txtTriggerPulse->setValidator(new QIntValidator(0, 100000, txtTriggerPulse));
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("Output:"), cmbTriggerOutput);
  form->addRow(QStringLiteral("Port:"), cmbTriggerPort);
  form->addRow(QStringLiteral("Baud:"), cmbTriggerBaud);
  form->addRow(QStringLiteral("Pulse (ms):"), txtTriggerPulse);

  connect(cmbTriggerOutput, &QComboBox::currentIndexChanged, this, [this] {
    UpdateEnabled();
    emit changed();
  });
  connect(cmbTriggerPort, &QComboBox::editTextChanged, this, [this] { emit changed(); });
  connect(cmbTriggerBaud, &QComboBox::editTextChanged, this, [this] { emit changed(); });
  connect(txtTriggerPulse, &QLineEdit::textChanged, this, [this] { emit changed(); });
  UpdateEnabled();
}

void MarkerOutputGroup::AddPortNames(const std::vector<std::string>& names) {
  serial_ports_.insert(serial_ports_.end(), names.begin(), names.end());
  OfferPorts();
}

void MarkerOutputGroup::OfferPorts() {
  const QSignalBlocker quiet(cmbTriggerPort);
  const QString port = cmbTriggerPort->currentText();
  cmbTriggerPort->clear();
  const QString output = cmbTriggerOutput->currentText();
  if (output == QStringLiteral("serial")) {
    for (const std::string& name : serial_ports_) {
      const QString text = QString::fromStdString(name);
      if (cmbTriggerPort->findText(text) < 0) cmbTriggerPort->addItem(text);
    }
  } else if (output == QStringLiteral("parallel")) {
    cmbTriggerPort->addItem(QString::fromLatin1(kParallelPort));
  }
  cmbTriggerPort->setCurrentIndex(cmbTriggerPort->findText(port));
  cmbTriggerPort->setEditText(port);
}

void MarkerOutputGroup::Load() {
  const QSignalBlocker quiet_output(cmbTriggerOutput);
  const QSignalBlocker quiet_port(cmbTriggerPort);
  const QSignalBlocker quiet_baud(cmbTriggerBaud);
  const QSignalBlocker quiet_pulse(txtTriggerPulse);
  trigger::OutputKind kind = trigger::OutputKind::kNone;
  const std::string stored = params::Read(keys::kTriggerOutput);
  // A stored output that is not one of the three is shown as it is, so "Ok" refuses it by name
  // instead of quietly storing "none" over it.
  if (trigger::OutputProblem(stored, &kind).empty()) {
    cmbTriggerOutput->setCurrentIndex(static_cast<int>(kind));
  } else {
    cmbTriggerOutput->addItem(QString::fromStdString(stored));
    cmbTriggerOutput->setCurrentIndex(cmbTriggerOutput->count() - 1);
  }
  cmbTriggerPort->setEditText(QString::fromStdString(params::Read(keys::kTriggerPort)));
  cmbTriggerBaud->setEditText(QString::number(params::Read(keys::kTriggerBaud)));
  txtTriggerPulse->setText(QString::number(params::Read(keys::kTriggerPulseMs)));
  UpdateEnabled();
}

std::string MarkerOutputGroup::Problem() const {
  trigger::OutputKind kind = trigger::OutputKind::kNone;
  if (std::string problem =
          trigger::OutputProblem(cmbTriggerOutput->currentText().toStdString(), &kind);
      !problem.empty()) {
    return problem;
  }
  if (kind == trigger::OutputKind::kNone) return {};
  if (cmbTriggerPort->currentText().trimmed().isEmpty()) {
    return "TRIGGER/PORT is empty; a marker output needs the device to write to.";
  }
  if (kind == trigger::OutputKind::kSerial) {
    return trigger::BaudProblem(cmbTriggerBaud->currentText().toInt());
  }
  return trigger::PulseProblem(txtTriggerPulse->text().toInt());
}

void MarkerOutputGroup::Store() const {
  params::Write(keys::kTriggerOutput, cmbTriggerOutput->currentText().toStdString());
  params::Write(keys::kTriggerPort, cmbTriggerPort->currentText().trimmed().toStdString());
  params::Write(keys::kTriggerBaud, static_cast<int32_t>(cmbTriggerBaud->currentText().toInt()));
  params::Write(keys::kTriggerPulseMs, static_cast<int32_t>(txtTriggerPulse->text().toInt()));
}

void MarkerOutputGroup::UpdateEnabled() {
  const QString output = cmbTriggerOutput->currentText();
  cmbTriggerPort->setEnabled(output != QStringLiteral("none"));
  cmbTriggerBaud->setEnabled(output == QStringLiteral("serial"));
  txtTriggerPulse->setEnabled(output == QStringLiteral("parallel"));
  OfferPorts();
}

}  // namespace dualtask::screens
