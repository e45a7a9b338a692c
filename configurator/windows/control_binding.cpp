/*
 * Moves parameter values between the configuration table and the wizard pages' controls, in both
 * directions. The constructor connects a handler to each bound control, and that handler stores
 * the user's edit by parameter index unless the control's CopyGuard property is set.
 * ConfigToControl writes one device value into its control inside a CopyGuard scope, so the signal
 * that results is not stored back; contact parameters are passed to ConfigToContact by index
 * arithmetic. ControlsToConfig goes the other way and overwrites EditValue for most parameters
 * from the current state of the controls.
 */
#include "configurator/windows/control_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <optional>

#include "configurator/core/firmware_rules.h"
#include "configurator/core/value_forms.h"
#include "configurator/windows/broker_page.h"
#include "configurator/windows/common_page.h"
#include "configurator/windows/contact_page.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/radio_group.h"
#include "configurator/windows/start_page.h"

namespace tarv::balvik {
namespace {

// Parameter indices of the table.
enum : int {
  // Indices count up from kHardNum = 0, with explicit restarts at kPinCode2 = 15 (13 and 14 have
  // no name) and kScheduleMask = 99. kFirstContact works out to 51, so the four 12-parameter
  // contact blocks fill 51 to 98 exactly; kComments is 100 and the later names follow it.
  kHardNum = 0, kVer, kDate, kTime, kSw1, kSw2, kHardwareId, kBalance, kPinCode, kGprsApn, kGprsLogin,
  kGprsPassword, kCusdBalance, kPinCode2 = 15, kGprsApn2, kGprsLogin2, kGprsPassword2, kCusdBalance2,
  kBrokerIp, kBrokerPort, kTelNum, kStartTime, kStopTime, kModemDest, kEthernetDest, kRs232Dest, kRs485Dest,
  kRs232Baud, kRs485Baud, kRs232Con, kRs485Con, kModemCon, kEthernetCon, kDrySwitch, kSwitchMode, kSwitchMask,
  kELocalIp, kEMask, kEGateway, kEDynamicIp, kERemoteIp, kERemotePort, kInternalPort, kCusdReq, kTestSrv,
  kDiffIntIp, kSilenceTime, kRs485Parity, kRs232Parity, kFirstContact, kScheduleMask = 99, kComments,
  kActiveProfile, kBatteryActive, kBatteryMessage, kBatteryMode, kBatteryTelNum, kCallGate, kUsbDest
};

// The parameters of contact n (1..4): index kFirstContact + 12 (n - 1) + k.
enum ContactParam : int {
  // kLink has a slot in each block but no control in this file; kPerContact (12) is the block size
  // used by ContactIndex and by the split in ConfigToControl.
  kActive, kType, kMode, kMessage, kSendSms, kTelNumK, kValue, kState, kPeriod, kMax, kMin, kLink, kPerContact
};
// For example, contact 3's kMode (2) is 51 + 12 * 2 + 2 = 77.
int ContactIndex(int n, int k) { return kFirstContact + kPerContact * (n - 1) + k; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// An empty optional leaves the list's current item as it is.
void SetIndex(QComboBox* list, std::optional<int> item) {
  if (item) list->setCurrentIndex(*item);
}

// The number that NumberOr gives, with d as its fallback, is clamped to the spin box's own range
// before the narrowing cast. In a box ranged 0..65535, a value of 70000 would show as 65535 rather
// than overflow int.
void SetNumber(QSpinBox* spin, const std::string& value, long long d) {
  spin->setValue(int(std::clamp<long long>(NumberOr(value, d), spin->minimum(), spin->maximum())));
}

QString SpinText(const QSpinBox* spin) { return QString::number(spin->value()); }

}  // namespace

// A nonzero CopyGuard property means a programmatic copy is in progress; an object that never had
// the property reads as 0, which counts as unguarded.
bool Guarded(const QObject* control) { return control->property("CopyGuard").toInt() != 0; }

// The guard sets 1 and clears to 0 rather than counting, so an inner guard on the same control
// would also end an outer guard's protection when it is destroyed.
CopyGuard::CopyGuard(QObject* control) : control_(control) { control_->setProperty("CopyGuard", 1); }
CopyGuard::~CopyGuard() { control_->setProperty("CopyGuard", 0); }

// The page references are taken once here, and the window is the QObject parent, so it outlives
// this object and these references.
ControlBinding::ControlBinding(MainWindow& window)
    : QObject(&window),
      w_(window),
      config_(window.Configuration()),
      common_(window.Common()),
      broker_(window.Broker()),
      ports_(window.Ports()),
      contacts_(window.Contacts()),
      start_(window.Start()),
      profiles_(*window.ActiveProfileGrp()) {
  // Handlers are connected only after every reference is bound, because their lambdas use those
  // references.
  ConnectHandlers();
  ConnectContactHandlers();
}

// Only EditValue changes, and DeviceValue keeps what was last read from the device; Qt text is
// converted with toStdString, which gives UTF-8.
void ControlBinding::Store(int index, const QString& value) { config_[index].EditValue = value.toStdString(); }

// Each On* helper captures the control and the parameter index by value and checks the guard when
// the signal arrives, so values copied in by ConfigToControl are not stored back.
void ControlBinding::OnText(QLineEdit* edit, int index) {
  connect(edit, &QLineEdit::textChanged, this, [this, edit, index](const QString& text) {
    if (!Guarded(edit)) Store(index, text);
  });
}

void ControlBinding::OnSpin(QSpinBox* spin, int index) {
  connect(spin, &QSpinBox::valueChanged, this, [this, spin, index] {
    if (!Guarded(spin)) Store(index, SpinText(spin));
  });
}

void ControlBinding::OnFlag(QCheckBox* check, int index) {
  connect(check, &QCheckBox::toggled, this, [this, check, index](bool on) {
    if (!Guarded(check)) Store(index, FlagText(on).c_str());
  });
}

// QComboBox::activated fires only when the user chooses an item, not on setCurrentIndex, so list
// handlers react to user choices.
void ControlBinding::OnItemText(QComboBox* list, int index) {
  connect(list, &QComboBox::activated, this, [this, list, index] {
    if (!Guarded(list)) Store(index, list->currentText());
  });
}

// Stores the zero-based row number rather than the row's text.
void ControlBinding::OnItemIndex(QComboBox* list, int index) {
  connect(list, &QComboBox::activated, this, [this, list, index] {
    if (!Guarded(list)) Store(index, QString::number(list->currentIndex()));
  });
}

void ControlBinding::ConnectHandlers() {
  // kBrokerIp and kERemotePort are each bound to two controls, so whichever control was edited
  // last wins; ConfigToControl fills both controls of each pair.
  OnText(common_.ZavNum, kHardNum);
  OnSpin(broker_.IDtarv, kHardwareId);
  OnText(ports_.PinKod, kPinCode);
  OnText(ports_.GPRSap, kGprsApn);
  OnText(ports_.GPRSuser, kGprsLogin);
  OnText(ports_.GPRSPasswd, kGprsPassword);
  OnText(ports_.USDBal, kCusdBalance);
  OnText(ports_.PinKod2, kPinCode2);
  OnText(ports_.GPRSap2, kGprsApn2);
  OnText(ports_.GPRSuser2, kGprsLogin2);
  OnText(ports_.GPRSPasswd2, kGprsPassword2);
  OnText(ports_.USDBal2, kCusdBalance2);
  OnText(broker_.IPBroker, kBrokerIp);
  OnText(ports_.MSERVERSTATIC_IPEdt, kBrokerIp);
  OnSpin(broker_.BrokerPort, kBrokerPort);
  OnText(contacts_.TELNUMEdt, kTelNum);
  OnSpin(broker_.StartHour, kStartTime);
  OnSpin(broker_.EndHour, kStopTime);
  // Filtering on `on` skips the toggled signal of a button being turned off, so WorkTimeClick runs
  // for the button being turned on.
  connect(broker_.rbForeferWorkTime, &QRadioButton::toggled, this, [this](bool on) {
    if (on) WorkTimeClick();
  });
  connect(broker_.rbIntervalWorkTime, &QRadioButton::toggled, this, [this](bool on) {
    if (on) WorkTimeClick();
  });
  OnItemText(ports_.cbPageModemDestPort, kModemDest);
  OnItemText(ports_.cbPageEthernetDestPort, kEthernetDest);
  OnItemText(ports_.cbPageRS232DestPort, kRs232Dest);
  OnItemText(ports_.cbPageRS485DestPort, kRs485Dest);
  OnItemText(ports_.cbPageUSBDestPort, kUsbDest);
  OnItemText(ports_.cbRS232Baud, kRs232Baud);
  OnItemText(ports_.cbRS485Baud, kRs485Baud);
  OnFlag(ports_.EnableConsole_RS232Chk, kRs232Con);
  OnFlag(ports_.EnableConsole_RS485Chk, kRs485Con);
  OnFlag(ports_.EnableConsole_MODEMChk, kModemCon);
  OnFlag(ports_.EnableConsole_ETHERNETChk, kEthernetCon);
  OnItemIndex(contacts_.cbSwitchMode, kSwitchMode);
  // The mask is stored bit-reversed through ReverseSwitchMask, the same function ConfigToControl
  // applies when it loads the mask.
  connect(contacts_.bmSwitchMask, &TBitMask::OnChange, this, [this] {
    if (!Guarded(contacts_.bmSwitchMask))
      Store(kSwitchMask, QString::number(ReverseSwitchMask(int(contacts_.bmSwitchMask->Value()))));
  });
  OnText(ports_.ELOCAL_IPEdt, kELocalIp);
  OnText(ports_.EMASKEdt, kEMask);
  OnText(ports_.EGATEWAYEdt, kEGateway);
  OnFlag(ports_.EDYNAMIC_IPChk, kEDynamicIp);
  // This handler ignores the guard, so loading kEDynamicIp also enables or disables the local IP
  // edit.
  connect(ports_.EDYNAMIC_IPChk, &QCheckBox::toggled, this, [this](bool on) { ports_.ELOCAL_IPEdt->setEnabled(!on); });
  OnText(ports_.EREMOTE_IPEdt, kERemoteIp);
  OnSpin(ports_.EREMOTE_PORTEdt, kERemotePort);
  OnSpin(ports_.EREMOTE_S_PORTEdt, kERemotePort);
  OnSpin(ports_.INTERNAL_PORTEdt, kInternalPort);
  OnFlag(ports_.USDBalChk, kCusdReq);
  connect(ports_.USDBalChk, &QCheckBox::toggled, this, [this](bool on) { ports_.USDBal->setEnabled(on); });
  // Stores the text that TestSrvText gives for the chosen row, not the row's own text.
  connect(ports_.cbTESTSRV, &QComboBox::activated, this, [this](int item) {
    if (!Guarded(ports_.cbTESTSRV)) Store(kTestSrv, TestSrvText(item).c_str());
  });
  connect(ports_.DIFFINTIPChk, &QCheckBox::toggled, this, [this](bool on) {
    if (!Guarded(ports_.DIFFINTIPChk)) Store(kDiffIntIp, DiffIntIpText(on).c_str());
  });
  OnSpin(ports_.eSILENCETIME, kSilenceTime);
  OnItemText(ports_.cbRS485Parity, kRs485Parity);
  OnItemText(ports_.cbRS232Parity, kRs232Parity);
  // The schedule edit and the seven BitMask rows feed each other. A row change rewrites the edit's
  // text, and the edit's textChanged rebuilds the rows through SetScheduleRows, which is declared
  // to emit no OnChange, so the cycle stops there.
  connect(contacts_.ScheduleMaskEdt, &QLineEdit::textChanged, this, &ControlBinding::ScheduleMaskEdtChange);
  for (TBitMask* row : contacts_.BitMask)
    connect(row, &TBitMask::OnChange, this,
            [this] { contacts_.ScheduleMaskEdt->setText(Q(ScheduleText(contacts_.Rows()))); });
  connect(common_.CommentsEdt, &QLineEdit::textChanged, this, &ControlBinding::CommentsEdtChange);
  // ItemIndex is zero-based and the stored profile is one-based; for example, the second button
  // stores 2.
  connect(&profiles_, &RadioGroup::Click, this, [this] {
    if (!Guarded(&profiles_)) Store(kActiveProfile, QString::number(profiles_.ItemIndex() + 1));
  });
}

void ControlBinding::ConnectContactHandlers() {
  // Contacts 1..4 map to the parameter blocks, and the battery channel in slot 5 uses its own
  // indices below.
  for (int n = 1; n <= ContactPage::kContacts; ++n) {
    ContactControls& c = contacts_.Contact(n);
    OnFlag(c.ActiveK, ContactIndex(n, kActive));
    // A row below 0 (no selection) is not stored. Otherwise the row indexes ContactTypeNames, so
    // the list rows must match that array's order. UpdateContactControls runs even under the
    // guard.
    connect(c.cbTypeK, &QComboBox::activated, this, [this, n, list = c.cbTypeK](int item) {
      if (!Guarded(list) && item >= 0) Store(ContactIndex(n, kType), ContactTypeNames[item]);
      contacts_.UpdateContactControls(n);
    });
    OnItemIndex(c.cbModeK, ContactIndex(n, kMode));
    OnText(c.SMSK, ContactIndex(n, kMessage));
    OnFlag(c.SendSMSK, ContactIndex(n, kSendSms));
    OnText(c.TelNumK, ContactIndex(n, kTelNumK));
    // feValueK, feMaxK and feMinK are TFloatEdits bound as line edits, so their raw text is what
    // gets stored.
    OnText(c.feValueK, ContactIndex(n, kValue));
    OnFlag(c.StateK, ContactIndex(n, kState));
    OnSpin(c.sePeriod_K, ContactIndex(n, kPeriod));
    OnText(c.feMaxK, ContactIndex(n, kMax));
    OnText(c.feMinK, ContactIndex(n, kMin));
  }
  // Contact(kBattery + 1) is array slot kBattery, the battery channel; only four of its controls
  // are bound.
  ContactControls& battery = contacts_.Contact(ContactPage::kBattery + 1);
  OnFlag(battery.ActiveK, kBatteryActive);
  OnText(battery.SMSK, kBatteryMessage);
  OnItemIndex(battery.cbModeK, kBatteryMode);
  OnText(battery.TelNumK, kBatteryTelNum);
}

// In round-the-clock mode the hour spins are disabled and "0" and "25" are written straight into
// EditValue; in interval mode the spins' current hours are stored. Neither path checks a guard.
void ControlBinding::WorkTimeClick() {
  const bool round_the_clock = broker_.rbForeferWorkTime->isChecked();
  broker_.StartHour->setEnabled(!round_the_clock);
  broker_.EndHour->setEnabled(!round_the_clock);
  if (round_the_clock) {
    config_[kStartTime].EditValue = "0";
    config_[kStopTime].EditValue = "25";
  } else {
    Store(kStartTime, SpinText(broker_.StartHour));
    Store(kStopTime, SpinText(broker_.EndHour));
  }
}

// comments_detached_ blocks re-entry: the setText below emits textChanged again, which would
// otherwise call this handler recursively.
void ControlBinding::CommentsEdtChange() {
  if (comments_detached_) return;
  QLineEdit* edit = common_.CommentsEdt;
  const QString normalised = Q(NormalisedComments(edit->text().toStdString()));
  comments_detached_ = true;
  // The text is rewritten only when normalising changed it, and the cursor position is restored so
  // that typing is not sent to the end.
  if (normalised != edit->text()) {
    const int cursor = edit->cursorPosition();
    edit->setText(normalised);
    edit->setCursorPosition(cursor);
  }
  // The normalised text is stored, not the text as typed.
  if (!Guarded(edit)) Store(kComments, normalised);
  comments_detached_ = false;
}

// The rows are rebuilt even under the guard, so a loaded mask also updates the bit rows; only the
// store is skipped.
void ControlBinding::ScheduleMaskEdtChange() {
  contacts_.SetScheduleRows(contacts_.ScheduleMaskEdt->text());
  if (!Guarded(contacts_.ScheduleMaskEdt)) Store(kScheduleMask, contacts_.ScheduleMaskEdt->text());
}

void ControlBinding::ConfigToControl(int index, const std::string& value) {
  // An empty value or an out-of-range index is ignored, so a parameter that was never read leaves
  // its control unchanged.
  if (value.empty() || index < 0 || index >= kParamCount) return;
  const QString v = Q(value);
  // Each helper wraps its setter in a CopyGuard, so the handler of the signal that follows sees
  // the guard and stores nothing.
  const auto text = [&](QLineEdit* edit, const QString& t) {
    CopyGuard guard(edit);
    edit->setText(t);
  };
  const auto number = [&](QSpinBox* spin, long long d) {
    CopyGuard guard(spin);
    SetNumber(spin, value, d);
  };
  const auto flag = [&](QAbstractButton* check, bool on) {
    CopyGuard guard(check);
    check->setChecked(on);
  };
  const auto item = [&](QComboBox* list, std::optional<int> i) {
    CopyGuard guard(list);
    SetIndex(list, i);
  };
  switch (index) {
    case kHardNum: text(common_.ZavNum, Q(config_[kHardNum].EditValue)); break;
    // Display-only values are set without a guard because ConnectHandlers binds no handler to
    // these controls.
    case kVer: common_.Proshivk->setText(v); break;
    case kDate: common_.DateTimeEdt->setText(v); break;
    // Depends on kDate having been applied first: the time is appended, after a space, to the date
    // text already in the edit.
    case kTime: common_.DateTimeEdt->setText(common_.DateTimeEdt->text() + " " + v); break;
    case kSw1:
    case kSw2: {
      // EditValue and DeviceValue both receive the SwitchWord form, so the two stay equal.
      const std::string word = SwitchWord(value);
      config_[index].EditValue = config_[index].DeviceValue = word;
      (index == kSw1 ? common_.SW1Label : common_.SW2Label)->setText(Q(word));
      break;
    }
    case kHardwareId: number(broker_.IDtarv, 0); break;
    case kBalance: common_.BalanceEdt->setText(v); break;
    case kPinCode: text(ports_.PinKod, Q(PinText(value))); break;
    case kGprsApn: text(ports_.GPRSap, v); break;
    case kGprsLogin: text(ports_.GPRSuser, v); break;
    case kGprsPassword: text(ports_.GPRSPasswd, v); break;
    case kCusdBalance: text(ports_.USDBal, v); break;
    case kPinCode2: text(ports_.PinKod2, Q(PinText(value))); break;
    case kGprsApn2: text(ports_.GPRSap2, v); break;
    case kGprsLogin2: text(ports_.GPRSuser2, v); break;
    case kGprsPassword2: text(ports_.GPRSPasswd2, v); break;
    case kCusdBalance2: text(ports_.USDBal2, v); break;
    case kBrokerIp:
      text(broker_.IPBroker, v);
      text(ports_.MSERVERSTATIC_IPEdt, v);
      break;
    // The second argument is the fallback that NumberOr gets for this parameter.
    case kBrokerPort: number(broker_.BrokerPort, 10003); break;
    case kTelNum: text(contacts_.TELNUMEdt, v); break;
    case kStartTime: {
      CopyGuard guard(broker_.StartHour);
      // Only the low byte is kept and then clamped to 0..23; for example, 0x117 gives 0x17 = 23,
      // and 30 gives 23.
      broker_.StartHour->setValue(int(std::clamp(NumberOr(value, 0) & 0xFF, 0LL, 23LL)));
      break;
    }
    case kStopTime: {
      // StopTimeOf yields the end hour and the round-the-clock flag. If checking the radio button
      // changes which button is checked, toggled runs WorkTimeClick unguarded, and that rewrites
      // the stop and start times in EditValue.
      const StopTime stop = StopTimeOf(value);
      {
        CopyGuard guard(broker_.EndHour);
        broker_.EndHour->setValue(int(std::clamp(stop.end_hour, 0LL, 23LL)));
      }
      (stop.round_the_clock ? broker_.rbForeferWorkTime : broker_.rbIntervalWorkTime)->setChecked(true);
      break;
    }
    case kModemDest: item(ports_.cbPageModemDestPort, DestinationItem(index, value)); break;
    case kEthernetDest: item(ports_.cbPageEthernetDestPort, DestinationItem(index, value)); break;
    case kRs232Dest: item(ports_.cbPageRS232DestPort, DestinationItem(index, value)); break;
    case kRs485Dest: item(ports_.cbPageRS485DestPort, DestinationItem(index, value)); break;
    case kUsbDest: item(ports_.cbPageUSBDestPort, DestinationItem(index, value)); break;
    case kRs232Baud: item(ports_.cbRS232Baud, BaudIndexOf(value)); break;
    case kRs485Baud: item(ports_.cbRS485Baud, BaudIndexOf(value)); break;
    case kRs232Con: flag(ports_.EnableConsole_RS232Chk, Flag(value)); break;
    case kRs485Con: flag(ports_.EnableConsole_RS485Chk, Flag(value)); break;
    case kModemCon: flag(ports_.EnableConsole_MODEMChk, Flag(value)); break;
    case kEthernetCon: flag(ports_.EnableConsole_ETHERNETChk, Flag(value)); break;
    // kDrySwitch is shown only as text on Label30.
    case kDrySwitch: contacts_.Label30->setText(Q(SwitchStateBits(value))); break;
    case kSwitchMode: {
      CopyGuard guard(contacts_.cbSwitchMode);
      contacts_.cbSwitchMode->setCurrentIndex(ListItemOfDigit(value, contacts_.cbSwitchMode->count()));
      break;
    }
    case kSwitchMask: {
      CopyGuard guard(contacts_.bmSwitchMask);
      // Only the low four bits are kept before reversing; for example, 0x13 keeps 0x3.
      contacts_.bmSwitchMask->SetValue(quint32(ReverseSwitchMask(int(NumberOr(value, 0) & 15))));
      break;
    }
    case kELocalIp: text(ports_.ELOCAL_IPEdt, v); break;
    case kEMask: text(ports_.EMASKEdt, v); break;
    case kEGateway: text(ports_.EGATEWAYEdt, v); break;
    case kEDynamicIp: flag(ports_.EDYNAMIC_IPChk, FlagT(value)); break;
    case kERemoteIp: text(ports_.EREMOTE_IPEdt, v); break;
    case kERemotePort: {
      // One parameter drives both the client port spin and the server port spin, both guarded; the
      // server spin copies the client spin's value after clamping.
      CopyGuard client(ports_.EREMOTE_PORTEdt);
      CopyGuard server(ports_.EREMOTE_S_PORTEdt);
      SetNumber(ports_.EREMOTE_PORTEdt, value, 10001);
      ports_.EREMOTE_S_PORTEdt->setValue(ports_.EREMOTE_PORTEdt->value());
      break;
    }
    case kInternalPort:
      number(ports_.INTERNAL_PORTEdt, 10001);
      // A positive internal port checks the start radio of each start mode whose modem_mode is 2.
      if (ports_.INTERNAL_PORTEdt->value() > 0)
        for (std::size_t i = 0; i < kStartModes.size(); ++i)
          if (kStartModes[i].modem_mode == 2) start_.StartRadio(int(i))->setChecked(true);
      break;
    case kCusdReq: flag(ports_.USDBalChk, FlagT(value)); break;
    case kTestSrv: item(ports_.cbTESTSRV, TestSrvItem(value)); break;
    case kDiffIntIp: flag(ports_.DIFFINTIPChk, DiffIntIpChecked(value)); break;
    // The spin's current value is passed as the fallback, so it stays if NumberOr falls back.
    case kSilenceTime: number(ports_.eSILENCETIME, ports_.eSILENCETIME->value()); break;
    case kRs485Parity: item(ports_.cbRS485Parity, ParityItem(value)); break;
    case kRs232Parity: item(ports_.cbRS232Parity, ParityItem(value)); break;
    case kScheduleMask: {
      CopyGuard guard(contacts_.ScheduleMaskEdt);
      // setText with unchanged text emits no textChanged, so the handler is called directly to
      // rebuild the rows. Both paths run under the guard and therefore skip the store.
      if (contacts_.ScheduleMaskEdt->text() == v) ScheduleMaskEdtChange();
      else contacts_.ScheduleMaskEdt->setText(v);
      break;
    }
    case kComments: text(common_.CommentsEdt, Q(NormalisedComments(value))); break;
    case kActiveProfile: {
      CopyGuard guard(&profiles_);
      // A value that ProfileItem does not map leaves the current selection.
      if (const std::optional<int> p = ProfileItem(value)) profiles_.SetItemIndex(*p);
      break;
    }
    // Contact(5) is the battery channel's controls.
    case kBatteryActive: flag(contacts_.Contact(5).ActiveK, Flag(value)); break;
    case kBatteryMessage: text(contacts_.Contact(5).SMSK, v); break;
    case kBatteryMode: {
      QComboBox* list = contacts_.Contact(5).cbModeK;
      CopyGuard guard(list);
      list->setCurrentIndex(ListItemOfNumber(value, list->count()));
      break;
    }
    case kBatteryTelNum: text(contacts_.Contact(5).TelNumK, v); break;
    // kCallGate is accepted but fills no control.
    case kCallGate: break;
    default:
      // Any remaining index from 51 to 98 is split into a contact number and a field. For example,
      // 77 gives 26 / 12 + 1 = 3 and 26 % 12 = 2, which is kMode of contact 3.
      if (index >= kFirstContact && index < kScheduleMask)
        ConfigToContact((index - kFirstContact) / kPerContact + 1, (index - kFirstContact) % kPerContact, value);
      break;
  }
}

// k is the field offset within a contact block; kLink and any other offset reach default and
// change nothing.
void ControlBinding::ConfigToContact(int n, int k, const std::string& value) {
  ContactControls& c = contacts_.Contact(n);
  const auto text = [&](QLineEdit* edit) {
    CopyGuard guard(edit);
    edit->setText(Q(value));
  };
  const auto flag = [&](QCheckBox* check) {
    CopyGuard guard(check);
    check->setChecked(Flag(value));
  };
  switch (k) {
    case kActive: flag(c.ActiveK); break;
    case kType: {
      {
        CopyGuard guard(c.cbTypeK);
        // The inner scope ends cbTypeK's guard before UpdateContactControls adapts the page to the
        // new type.
        c.cbTypeK->setCurrentIndex(ContactTypeItem(value));
      }
      contacts_.UpdateContactControls(n);
      break;
    }
    case kMode: {
      CopyGuard guard(c.cbModeK);
      c.cbModeK->setCurrentIndex(ListItemOfNumber(value, c.cbModeK->count()));
      break;
    }
    case kMessage: text(c.SMSK); break;
    case kSendSms: flag(c.SendSMSK); break;
    case kTelNumK: text(c.TelNumK); break;
    case kValue: text(c.feValueK); break;
    case kState: flag(c.StateK); break;
    case kPeriod: {
      CopyGuard guard(c.sePeriod_K);
      // The spin's current value is the fallback, as it is for kSilenceTime.
      SetNumber(c.sePeriod_K, value, c.sePeriod_K->value());
      break;
    }
    case kMax: text(c.feMaxK); break;
    case kMin: text(c.feMinK); break;
    default: break;
  }
}

// Lists with no selection (index -1) are skipped. Several parameters are not collected here, among
// them the second SIM fields, kHardNum, kHardwareId, kBrokerIp, kBrokerPort, kActiveProfile and
// the battery channel, so their EditValue keeps whatever the handlers stored.
void ControlBinding::ControlsToConfig() {
  const auto item_text = [this](int index, const QComboBox* list) {
    if (list->currentIndex() >= 0) Store(index, list->currentText());
  };
  Store(kStartTime, SpinText(broker_.StartHour));
  // When round the clock is checked, the stop time is stored as "25" instead of the spin's hour.
  Store(kStopTime, broker_.rbForeferWorkTime->isChecked() ? QString("25") : SpinText(broker_.EndHour));
  Store(kPinCode, ports_.PinKod->text());
  Store(kCusdReq, FlagText(ports_.USDBalChk->isChecked()).c_str());
  Store(kCusdBalance, ports_.USDBal->text());
  Store(kModemCon, FlagText(ports_.EnableConsole_MODEMChk->isChecked()).c_str());
  Store(kRs485Con, FlagText(ports_.EnableConsole_RS485Chk->isChecked()).c_str());
  Store(kRs232Con, FlagText(ports_.EnableConsole_RS232Chk->isChecked()).c_str());
  Store(kEthernetCon, FlagText(ports_.EnableConsole_ETHERNETChk->isChecked()).c_str());
  item_text(kUsbDest, ports_.cbPageUSBDestPort);
  item_text(kModemDest, ports_.cbPageModemDestPort);
  item_text(kEthernetDest, ports_.cbPageEthernetDestPort);
  item_text(kRs485Dest, ports_.cbPageRS485DestPort);
  item_text(kRs232Dest, ports_.cbPageRS232DestPort);
  Store(kGprsApn, ports_.GPRSap->text());
  Store(kGprsLogin, ports_.GPRSuser->text());
  Store(kGprsPassword, ports_.GPRSPasswd->text());
  Store(kInternalPort, SpinText(ports_.INTERNAL_PORTEdt));
  if (ports_.cbTESTSRV->currentIndex() >= 0) Store(kTestSrv, TestSrvText(ports_.cbTESTSRV->currentIndex()).c_str());
  Store(kDiffIntIp, DiffIntIpText(ports_.DIFFINTIPChk->isChecked()).c_str());
  item_text(kRs485Baud, ports_.cbRS485Baud);
  item_text(kRs485Parity, ports_.cbRS485Parity);
  Store(kSilenceTime, SpinText(ports_.eSILENCETIME));
  item_text(kRs232Baud, ports_.cbRS232Baud);
  item_text(kRs232Parity, ports_.cbRS232Parity);
  Store(kEMask, ports_.EMASKEdt->text());
  Store(kEGateway, ports_.EGATEWAYEdt->text());
  Store(kEDynamicIp, FlagText(ports_.EDYNAMIC_IPChk->isChecked()).c_str());
  Store(kELocalIp, ports_.ELOCAL_IPEdt->text());
  Store(kERemoteIp, ports_.EREMOTE_IPEdt->text());
  // If both groups are visible, the client port is stored second and wins; if neither is visible,
  // kERemotePort keeps its previous value.
  if (!ports_.gbETHERNET_SERVER->isHidden()) Store(kERemotePort, SpinText(ports_.EREMOTE_S_PORTEdt));
  if (!ports_.gbETHERNET_CLIENT->isHidden()) Store(kERemotePort, SpinText(ports_.EREMOTE_PORTEdt));
  if (contacts_.cbSwitchMode->currentIndex() >= 0)
    Store(kSwitchMode, QString::number(contacts_.cbSwitchMode->currentIndex()));
  Store(kTelNum, contacts_.TELNUMEdt->text());
  // The mask is reversed the same way as in its OnChange handler.
  Store(kSwitchMask, QString::number(ReverseSwitchMask(int(contacts_.bmSwitchMask->Value()))));
  ContactsToConfig();
  Store(kScheduleMask, contacts_.ScheduleMaskEdt->text());
  Store(kComments, common_.CommentsEdt->text());
}

void ControlBinding::ContactsToConfig() {
  // Values are stored field by field across the contacts: all four kActive values, then all four
  // kType values, and so on. kLink is not in the list and is never written here.
  constexpr ContactParam kOrder[] = {kActive, kType, kValue, kPeriod, kMin, kState, kMax, kMode, kSendSms, kTelNumK, kMessage};
  for (ContactParam k : kOrder) {
    for (int n = 1; n <= ContactPage::kContacts; ++n) {
      const ContactControls& c = contacts_.Contact(n);
      const int index = ContactIndex(n, k);
      switch (k) {
        case kActive: Store(index, FlagText(c.ActiveK->isChecked()).c_str()); break;
        case kType:
          if (c.cbTypeK->currentIndex() >= 0) Store(index, ContactTypeNames[c.cbTypeK->currentIndex()]);
          break;
        case kValue: Store(index, c.feValueK->text()); break;
        case kPeriod: Store(index, SpinText(c.sePeriod_K)); break;
        case kMin: Store(index, c.feMinK->text()); break;
        case kState: Store(index, FlagText(c.StateK->isChecked()).c_str()); break;
        case kMax: Store(index, c.feMaxK->text()); break;
        case kMode:
          if (c.cbModeK->currentIndex() >= 0) Store(index, QString::number(c.cbModeK->currentIndex()));
          break;
        case kSendSms: Store(index, FlagText(c.SendSMSK->isChecked()).c_str()); break;
        case kTelNumK: Store(index, c.TelNumK->text()); break;
        case kMessage: Store(index, c.SMSK->text()); break;
        default: break;
      }
    }
  }
}

}  // namespace tarv::balvik
