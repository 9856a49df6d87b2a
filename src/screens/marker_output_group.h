#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <string>
#include <vector>

namespace dualtask::screens {

// The operator dialog's "Markers" group: where the run's marker bytes go (TRIGGER/OUTPUT, PORT,
// BAUD, PULSE_MS). The codes themselves stay in the store, where a lab sets them once.
class MarkerOutputGroup final : public QGroupBox {
  Q_OBJECT

 public:
  explicit MarkerOutputGroup(QWidget* parent);

  // Offers the machine's serial ports for a serial output besides what the operator types; a
  // parallel output is offered the parallel port.
  void AddPortNames(const std::vector<std::string>& names);
  void Load();
  // Empty when the fields can be stored; otherwise the refusal, naming the key.
  std::string Problem() const;
  void Store() const;
  // The fields in the order Tab goes through them.
  QList<QWidget*> Fields() const;
  // Where a refusal sends the operator: the output's choice.
  void FocusOutput();

 signals:
  void changed();

 private:
  void UpdateEnabled();
  // The port list for the output chosen; what is typed stays.
  void OfferPorts();

  // Found by their object names, the store's keys' (cmbTriggerOutput, cmbTriggerPort,
  // cmbTriggerBaud, txtTriggerPulse).
  QComboBox* output_;
  QComboBox* port_;
  QComboBox* baud_;
  QLineEdit* pulse_;
  std::vector<std::string> serial_ports_;
};

}  // namespace dualtask::screens
