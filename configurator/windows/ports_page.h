// Page 3 of the wizard: the silence control and the tabs of the device's ports.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "configurator/windows/radio_group.h"

namespace tarv::balvik {

class PortsPage : public QWidget {
  Q_OBJECT

 public:
  // Tabs of pcPorts.
  enum { kModemTab, kRs485Tab, kRs232Tab, kEthernetTab, kUsbTab };

  explicit PortsPage(QWidget* parent = nullptr);

  // "МОДЕМ" visible unless the model is 1, "ETHERNET" unless it is 0.
  void ShowModelTabs(int model);
  bool TabVisible(int tab) const { return pcPorts->isTabVisible(tab); }
  void SetTabVisible(int tab, bool visible) { pcPorts->setTabVisible(tab, visible); }
  // rgModemWorkModeClick, rgEthernetWorkModeClick: the groups of each work mode.
  void rgModemWorkModeClick();
  void rgEthernetWorkModeClick();

  // Layouts that other pages fill: the two broker summaries and the Ethernet module's button.
  QVBoxLayout* ModemBrokerInfo() const { return modem_broker_info_; }
  QVBoxLayout* EthernetBrokerInfo() const { return ethernet_broker_info_; }
  QVBoxLayout* EthernetButtonPanel() const { return ethernet_buttons_; }

  QGroupBox* gbSLICETIME;
  QSpinBox* eSILENCETIME;
  QTabWidget* pcPorts;
  // МОДЕМ
  RadioGroup* rgModemWorkMode;
  QGroupBox* gbMODEM_COMMON;
  QCheckBox* USDBalChk;
  QCheckBox* EnableConsole_MODEMChk;
  QGroupBox* gbMODEM_DEST;
  QComboBox* cbPageModemDestPort;
  QGroupBox* gbMODEM_GPRS;
  QTabWidget* pcSlots;
  QLineEdit* GPRSap;
  QLineEdit* GPRSuser;
  QLineEdit* GPRSPasswd;
  QLineEdit* PinKod;
  QLineEdit* USDBal;
  QLineEdit* GPRSap2;
  QLineEdit* GPRSuser2;
  QLineEdit* GPRSPasswd2;
  QLineEdit* PinKod2;
  QLineEdit* USDBal2;
  QGroupBox* gbMODEM_SERVER;
  QLineEdit* MSERVERSTATIC_IPEdt;
  QSpinBox* INTERNAL_PORTEdt;
  QComboBox* cbTESTSRV;
  QCheckBox* DIFFINTIPChk;
  QGroupBox* gbMODEM_BROKERINFO;
  // RS485, RS232
  QComboBox* cbPageRS485DestPort;
  QComboBox* cbRS485Baud;
  QComboBox* cbRS485Parity;
  QCheckBox* EnableConsole_RS485Chk;
  QComboBox* cbPageRS232DestPort;
  QComboBox* cbRS232Baud;
  QComboBox* cbRS232Parity;
  QCheckBox* EnableConsole_RS232Chk;
  // ETHERNET
  RadioGroup* rgEthernetWorkMode;
  QGroupBox* gbETHERNET_NET;
  QLineEdit* EMASKEdt;
  QLineEdit* EGATEWAYEdt;
  QCheckBox* EDYNAMIC_IPChk;
  QCheckBox* EnableConsole_ETHERNETChk;
  QGroupBox* gbETHERNET_DEST;
  QComboBox* cbPageEthernetDestPort;
  QGroupBox* gbETHERNET_SERVER;
  QSpinBox* EREMOTE_S_PORTEdt;
  QLineEdit* ELOCAL_IPEdt;
  QGroupBox* gbETHERNET_CLIENT;
  QLineEdit* EREMOTE_IPEdt;
  QSpinBox* EREMOTE_PORTEdt;
  QGroupBox* gbETHERNET_BROKERINFO;
  // USB
  QComboBox* cbPageUSBDestPort;

 private:
  QWidget* BuildModemTab();
  QWidget* BuildSerialTab(const char* port);
  QWidget* BuildEthernetTab();
  QWidget* BuildSlot(int slot);

  QVBoxLayout* modem_broker_info_ = nullptr;
  QVBoxLayout* ethernet_broker_info_ = nullptr;
  QVBoxLayout* ethernet_buttons_ = nullptr;
};

}  // namespace tarv::balvik
