#include "configurator/windows/broker_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "configurator/windows/page_controls.h"

namespace tarv::balvik {

BrokerPage::BrokerPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);

  QGroupBox* net = Group(this, "GroupBox2", "Сетевые настройки");
  auto* net_form = new QFormLayout(net);
  IPBroker = Edit(net, "IPBroker", "IP брокера:", "127.0.0.1");
  // FreeSpin allows any int, so the port range is not limited on this page.
  BrokerPort = FreeSpin(net, "BrokerPort", "Порт брокера:", 10003);
  AddRows(net_form, {IPBroker, BrokerPort});
  layout->addWidget(net);

  QGroupBox* id = Group(this, "GroupBox3", "Идентификационные настройки TARV5");
  auto* id_form = new QFormLayout(id);
  IDtarv = FreeSpin(id, "IDtarv", "ID TARV-5:", 0);
  AddRows(id_form, {IDtarv});
  // The hint text goes in a wrapped label that spans the whole form row.
  auto* note = new QLabel("(при наличии модема рекомендуем выставлять равным последним 9 цифрам телефонного номера)", id);
  note->setWordWrap(true);
  id_form->addRow(note);
  layout->addWidget(id);

  QGroupBox* time = Group(this, "GroupBox4", "Время работы");
  auto* time_form = new QFormLayout(time);
  rbForeferWorkTime = Radio(time, "rbForeferWorkTime", "круглосуточно");
  rbIntervalWorkTime = Radio(time, "rbIntervalWorkTime", "по интервалу");
  // Round-the-clock starts checked, which is why both hour boxes start disabled.
  rbForeferWorkTime->setChecked(true);
  StartHour = Spin(time, "StartHour", "Начало, час:", 0, 23, 0);
  EndHour = Spin(time, "EndHour", "Конец, час:", 0, 23, 23);
  StartHour->setEnabled(false);
  EndHour->setEnabled(false);
  time_form->addRow(rbForeferWorkTime);
  time_form->addRow(rbIntervalWorkTime);
  AddRows(time_form, {StartHour, EndHour});
  layout->addWidget(time);
  layout->addStretch(1);
}

}  // namespace tarv::balvik
