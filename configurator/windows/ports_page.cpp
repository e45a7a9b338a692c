/*
 * Builds the ports page: a silence-control spin and a tab widget with modem, RS485, RS232,
 * Ethernet and USB tabs, whose controls are public members that the main window reads and presets.
 * Each work-mode radio group is closed to the user and set by the program. rgModemWorkModeClick
 * and rgEthernetWorkModeClick then show the groups of the chosen mode. Some layouts are left empty
 * here for other code to fill with broker summaries and the Ethernet module's button.
 */
#include "configurator/windows/ports_page.h"

#include <QFormLayout>
#include <QLabel>

#include "configurator/core/serial_settings.h"
#include "configurator/core/value_forms.h"
#include "configurator/windows/page_controls.h"

namespace tarv::balvik {
namespace {

// Keys passed to DestinationItems for each port's destination list.
constexpr int kModemDest = 25, kEthernetDest = 26, kRs232Dest = 27, kRs485Dest = 28, kUsbDest = 107;

QStringList Items(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& s : items) list << QString::fromStdString(s);
  return list;
}

// One entry per BaudRateMap value, in its order, so a combo index is a position in that map.
QStringList Rates() {
  QStringList rates;
  for (qint32 rate : BaudRateMap) rates << QString::number(rate);
  return rates;
}

// One entry per name in kParityNames, index for index.
QStringList Parities() {
  QStringList parities;
  for (const char* name : kParityNames) parities << name;
  return parities;
}

}  // namespace

// Tabs are added in the order of the kModemTab to kUsbTab enum, which SetTabVisible and
// ShowModelTabs rely on.
PortsPage::PortsPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  gbSLICETIME = Group(this, "gbSLICETIME", "Контроль тишины по портам RS485 и RS232");
  auto* silence = new QFormLayout(gbSLICETIME);
  // Range 0 to 65535 minutes, starting at 1440; as the label says, 0 turns the control off.
  eSILENCETIME = Spin(gbSLICETIME, "eSILENCETIME", "Время тишины до перезапуска, мин (0 - контроль выключен):",
                      0, 65535, 1440);
  AddRows(silence, {eSILENCETIME});
  layout->addWidget(gbSLICETIME);

  pcPorts = new QTabWidget(this);
  pcPorts->setObjectName("pcPorts");
  pcPorts->addTab(BuildModemTab(), "МОДЕМ");
  pcPorts->addTab(BuildSerialTab("RS485"), "RS485");
  pcPorts->addTab(BuildSerialTab("RS232"), "RS232");
  pcPorts->addTab(BuildEthernetTab(), "ETHERNET");
  auto* usb = new QWidget;
  usb->setObjectName("tsUSB");
  auto* usb_form = new QFormLayout(usb);
  cbPageUSBDestPort = Combo(usb, "cbPageUSBDestPort", "Порт назначения для подключенного USB кабеля:",
                            Items(DestinationItems(kUsbDest)), 0);
  AddRows(usb_form, {cbPageUSBDestPort});
  pcPorts->addTab(usb, "USB");
  // Stretch factor 1 gives the tabs all the spare height below the silence group.
  layout->addWidget(pcPorts, 1);
}

QWidget* PortsPage::BuildModemTab() {
  auto* tab = new QWidget;
  tab->setObjectName("tsMODEMPage");
  auto* layout = new QVBoxLayout(tab);
  // Three items in three columns lay out as one row.
  rgModemWorkMode = new RadioGroup("Режим работы модема TARV5G/TARV5GE",
                                   {"CSD модем", "GPRS клиент Qor Брокера", "GPRS сервер со статическим IP"}, 3, tab);
  rgModemWorkMode->setObjectName("rgModemWorkMode");
  // Disabled so the user cannot change it; Step2 sets it from the chosen start mode.
  rgModemWorkMode->setEnabled(false);
  layout->addWidget(rgModemWorkMode);

  gbMODEM_COMMON = Group(tab, "gbMODEM_COMMON", "Общие настройки модема");
  auto* common = new QHBoxLayout(gbMODEM_COMMON);
  USDBalChk = Check(gbMODEM_COMMON, "USDBalChk", "USD-запрос баланса:", true);
  EnableConsole_MODEMChk = Check(gbMODEM_COMMON, "EnableConsole_MODEMChk", "Разрешить консоль", true);
  common->addWidget(USDBalChk);
  common->addWidget(EnableConsole_MODEMChk);
  layout->addWidget(gbMODEM_COMMON);

  gbMODEM_DEST = Group(tab, "gbMODEM_DEST", "Порт назначения");
  auto* dest = new QFormLayout(gbMODEM_DEST);
  cbPageModemDestPort = Combo(gbMODEM_DEST, "cbPageModemDestPort", "Порт назначения для модема:",
                              Items(DestinationItems(kModemDest)), 0);
  AddRows(dest, {cbPageModemDestPort});
  layout->addWidget(gbMODEM_DEST);

  gbMODEM_GPRS = Group(tab, "gbMODEM_GPRS", "GPRS настройки доступа к сети");
  auto* gprs = new QVBoxLayout(gbMODEM_GPRS);
  pcSlots = new QTabWidget(gbMODEM_GPRS);
  pcSlots->setObjectName("pcSlots");
  pcSlots->addTab(BuildSlot(1), "Слот 1");
  pcSlots->addTab(BuildSlot(2), "Слот 2");
  pcSlots->setCurrentIndex(0);
  gprs->addWidget(pcSlots);
  layout->addWidget(gbMODEM_GPRS);

  gbMODEM_SERVER = Group(tab, "gbMODEM_SERVER", "Сервер со статическим IP");
  auto* server = new QFormLayout(gbMODEM_SERVER);
  MSERVERSTATIC_IPEdt = Edit(gbMODEM_SERVER, "MSERVERSTATIC_IPEdt", "IP сервера:", "127.0.0.1");
  INTERNAL_PORTEdt = Spin(gbMODEM_SERVER, "INTERNAL_PORTEdt", "Порт сервера:", 0, 65535, 10001);
  cbTESTSRV = Combo(gbMODEM_SERVER, "cbTESTSRV", "Проверка сервера:", {"Простой", "Дополнительный канал"}, 1);
  DIFFINTIPChk = Check(gbMODEM_SERVER, "DIFFINTIPChk", "Статический IP совпадает с IP внутри сети", true);
  AddRows(server, {MSERVERSTATIC_IPEdt, INTERNAL_PORTEdt, cbTESTSRV});
  server->addRow(DIFFINTIPChk);
  layout->addWidget(gbMODEM_SERVER);

  gbMODEM_BROKERINFO = Group(tab, "gbMODEM_BROKERINFO", "Параметры подключения к Qor Брокеру");
  // Left empty here; filled from outside through ModemBrokerInfo().
  modem_broker_info_ = new QVBoxLayout(gbMODEM_BROKERINFO);
  layout->addWidget(gbMODEM_BROKERINFO);
  layout->addStretch(1);
  return tab;
}

// Builds one GPRS slot tab. Slot 1 controls take plain object names and slot 2 names end in "2";
// each control is stored in the member of its slot.
QWidget* PortsPage::BuildSlot(int slot) {
  auto* page = new QWidget;
  page->setObjectName(slot == 1 ? "tsSlot1" : "tsSlot2");
  auto* form = new QFormLayout(page);
  const QByteArray suffix = slot == 2 ? "2" : "";
  QLineEdit* ap = Edit(page, "GPRSap" + suffix, "Точка доступа:", slot == 1 ? "internet.mts.ru" : "internet");
  QLineEdit* user = Edit(page, "GPRSuser" + suffix, "Имя пользователя:", "mts");
  QLineEdit* password = Edit(page, "GPRSPasswd" + suffix, "Пароль:", "qzx");
  QLineEdit* pin = Edit(page, "PinKod" + suffix, "PIN-код:", "8163");
  // The PIN takes at most four digits when typed or pasted.
  LimitTyping(pin, 4, true);
  QLineEdit* ussd = Edit(page, "USDBal" + suffix, "USD-запрос баланса:", "*100#");
  AddRows(form, {ap, user, password, pin, ussd});
  (slot == 1 ? GPRSap : GPRSap2) = ap;
  (slot == 1 ? GPRSuser : GPRSuser2) = user;
  (slot == 1 ? GPRSPasswd : GPRSPasswd2) = password;
  (slot == 1 ? PinKod : PinKod2) = pin;
  (slot == 1 ? USDBal : USDBal2) = ussd;
  return page;
}

// Builds the RS485 tab when port is "RS485" and the RS232 tab for any other string; object names,
// captions and members are chosen the same way.
QWidget* PortsPage::BuildSerialTab(const char* port) {
  const bool rs485 = QByteArray(port) == "RS485";
  auto* tab = new QWidget;
  tab->setObjectName(rs485 ? "tsRS485Page" : "tsRS232Page");
  auto* form = new QFormLayout(tab);
  const QString p = port;
  QComboBox* dest = Combo(tab, rs485 ? "cbPageRS485DestPort" : "cbPageRS232DestPort", "Порт назначения для " + p + ":",
                          Items(DestinationItems(rs485 ? kRs485Dest : kRs232Dest)), 0);
  // Default baud index 2 for RS485 and 4 for RS232, both positions in Rates().
  QComboBox* baud = Combo(tab, rs485 ? "cbRS485Baud" : "cbRS232Baud", "Скорость " + p + ":", Rates(), rs485 ? 2 : 4);
  QComboBox* parity = Combo(tab, rs485 ? "cbRS485Parity" : "cbRS232Parity", "Четность " + p + ":", Parities(), 0);
  QCheckBox* console = Check(tab, rs485 ? "EnableConsole_RS485Chk" : "EnableConsole_RS232Chk",
                             "Разрешить консоль на " + p, true);
  AddRows(form, {dest, baud, parity});
  form->addRow(console);
  (rs485 ? cbPageRS485DestPort : cbPageRS232DestPort) = dest;
  (rs485 ? cbRS485Baud : cbRS232Baud) = baud;
  (rs485 ? cbRS485Parity : cbRS232Parity) = parity;
  (rs485 ? EnableConsole_RS485Chk : EnableConsole_RS232Chk) = console;
  return tab;
}

// Builds the Ethernet tab. Its mode group, network settings, destination, TCP server, TCP client,
// a button panel and the broker summary are stacked vertically.
QWidget* PortsPage::BuildEthernetTab() {
  auto* tab = new QWidget;
  tab->setObjectName("tsETHERNETPage");
  auto* layout = new QVBoxLayout(tab);
  rgEthernetWorkMode = new RadioGroup("Режим работы ETHERNET модуля TARV5E/TARV5GE ",
                                      {"СЕРВЕР TCP", "КЛИЕНТ TCP", "КЛИЕНТ \"Qor Брокер\""}, 3, tab);
  rgEthernetWorkMode->setObjectName("rgEthernetWorkMode");
  rgEthernetWorkMode->setEnabled(false);
  layout->addWidget(rgEthernetWorkMode);

  gbETHERNET_NET = Group(tab, "gbETHERNET_NET", "Настройки доступа к сети");
  auto* net = new QFormLayout(gbETHERNET_NET);
  EMASKEdt = Edit(gbETHERNET_NET, "EMASKEdt", "Маска сети:", "255.255.255.0");
  EGATEWAYEdt = Edit(gbETHERNET_NET, "EGATEWAYEdt", "Шлюз:", "192.168.0.1");
  EDYNAMIC_IPChk = Check(gbETHERNET_NET, "EDYNAMIC_IPChk", "Динамический IP адрес", true);
  EnableConsole_ETHERNETChk = Check(gbETHERNET_NET, "EnableConsole_ETHERNETChk", "Разрешить консоль на ETHERNET", true);
  AddRows(net, {EMASKEdt, EGATEWAYEdt});
  net->addRow(EDYNAMIC_IPChk);
  net->addRow(EnableConsole_ETHERNETChk);
  layout->addWidget(gbETHERNET_NET);

  gbETHERNET_DEST = Group(tab, "gbETHERNET_DEST", "Порт назначения");
  auto* dest = new QFormLayout(gbETHERNET_DEST);
  cbPageEthernetDestPort = Combo(gbETHERNET_DEST, "cbPageEthernetDestPort", "Порт назначения для ETHERNET:",
                                 Items(DestinationItems(kEthernetDest)), 0);
  AddRows(dest, {cbPageEthernetDestPort});
  auto* warning = new QLabel("Внимание: Вы должны будете подключить TARV-5 через кросс-кабель к компьютеру и "
                             "настроить параметры Ethernet через WEB интерфейс", gbETHERNET_DEST);
  warning->setWordWrap(true);
  dest->addRow(warning);
  layout->addWidget(gbETHERNET_DEST);

  gbETHERNET_SERVER = Group(tab, "gbETHERNET_SERVER", "TCP сервер");
  auto* server = new QFormLayout(gbETHERNET_SERVER);
  EREMOTE_S_PORTEdt = Spin(gbETHERNET_SERVER, "EREMOTE_S_PORTEdt", "Порт сервера:", 0, 65535, 10001);
  ELOCAL_IPEdt = Edit(gbETHERNET_SERVER, "ELOCAL_IPEdt", "IP адрес TARV-5:", "192.168.0.102");
  // Shown but not editable.
  ELOCAL_IPEdt->setEnabled(false);
  AddRows(server, {EREMOTE_S_PORTEdt, ELOCAL_IPEdt});
  layout->addWidget(gbETHERNET_SERVER);

  gbETHERNET_CLIENT = Group(tab, "gbETHERNET_CLIENT", "TCP клиент");
  auto* client = new QFormLayout(gbETHERNET_CLIENT);
  EREMOTE_IPEdt = Edit(gbETHERNET_CLIENT, "EREMOTE_IPEdt", "IP удаленного сервера:", "192.168.0.100");
  // Unlike the server port above, the remote port has no range limits.
  EREMOTE_PORTEdt = FreeSpin(gbETHERNET_CLIENT, "EREMOTE_PORTEdt", "Порт удаленного сервера:", 10001);
  AddRows(client, {EREMOTE_IPEdt, EREMOTE_PORTEdt});
  auto* note = new QLabel("Задаются только при подключении устройства к TARV-5 по Ethernet", gbETHERNET_CLIENT);
  note->setWordWrap(true);
  client->addRow(note);
  // Hidden until rgEthernetWorkModeClick shows it for mode 1.
  gbETHERNET_CLIENT->hide();
  layout->addWidget(gbETHERNET_CLIENT);

  auto* buttons = new QWidget(tab);
  buttons->setObjectName("EthernetButtonPanel");
  ethernet_buttons_ = new QVBoxLayout(buttons);
  // Zero margins line up whatever is added with the groups around it.
  ethernet_buttons_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(buttons);

  gbETHERNET_BROKERINFO = Group(tab, "gbETHERNET_BROKERINFO", "Параметры подключения к Qor Брокеру");
  ethernet_broker_info_ = new QVBoxLayout(gbETHERNET_BROKERINFO);
  layout->addWidget(gbETHERNET_BROKERINFO);
  layout->addStretch(1);
  return tab;
}

// Model 0 shows the modem tab only, 1 the Ethernet tab only, and any other value both.
void PortsPage::ShowModelTabs(int model) {
  pcPorts->setTabVisible(kModemTab, model != 1);
  pcPorts->setTabVisible(kEthernetTab, model != 0);
}

// Mode 0 shows the destination; 1 the GPRS slots and broker summary; 2 destination, GPRS and
// server. With no choice (-1) all four groups hide, while the common group stays visible in every
// mode.
void PortsPage::rgModemWorkModeClick() {
  const int mode = rgModemWorkMode->ItemIndex();
  gbMODEM_DEST->setVisible(mode == 0 || mode == 2);
  gbMODEM_GPRS->setVisible(mode == 1 || mode == 2);
  gbMODEM_SERVER->setVisible(mode == 2);
  gbMODEM_BROKERINFO->setVisible(mode == 1);
}

// Mode 0 shows destination and TCP server, 1 destination and TCP client, 2 the broker summary, and
// -1 hides all four. The network group always stays.
void PortsPage::rgEthernetWorkModeClick() {
  const int mode = rgEthernetWorkMode->ItemIndex();
  gbETHERNET_DEST->setVisible(mode == 0 || mode == 1);
  gbETHERNET_SERVER->setVisible(mode == 0);
  gbETHERNET_CLIENT->setVisible(mode == 1);
  gbETHERNET_BROKERINFO->setVisible(mode == 2);
}

}  // namespace tarv::balvik
