// Page 2 of the wizard: the broker's address and port, the device ID and the work time.
#pragma once

#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace tarv::balvik {

class BrokerPage : public QWidget {
  Q_OBJECT

 public:
  explicit BrokerPage(QWidget* parent = nullptr);

  QLineEdit* IPBroker;
  QSpinBox* BrokerPort;
  QSpinBox* IDtarv;
  QRadioButton* rbForeferWorkTime;
  QRadioButton* rbIntervalWorkTime;
  QSpinBox* StartHour;
  QSpinBox* EndHour;
};

}  // namespace tarv::balvik
