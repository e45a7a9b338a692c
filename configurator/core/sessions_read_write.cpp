// The read and write sessions.
#include <QCoreApplication>
#include <QDateTime>

#include "configurator/core/firmware_rules.h"
#include "configurator/core/sessions.h"
#include "configurator/formats/param_table.h"

namespace tarv::balvik {
namespace {

// kLastParam bounds the inclusive loops over every parameter index below.
constexpr int kLastParam = kParamCount - 1;
constexpr int kFirstSlot1Param = 8;
constexpr int kPinCodeParam = 8;
constexpr int kScheduleMaskParam = 99, kCommentsParam = 100;
constexpr int kRs232BaudParam = 29, kRs232ParityParam = 50;
constexpr int kDateParam = 2, kTimeParam = 3;
constexpr int kFirstKeywordTextParam = 25;  // from here a failed read names the keyword, not the caption

// Firmware 400 and later has two SIM slots. CURRENTSIMCARD 1 precedes parameter 8, and at
// kCurrentSimCardParam CURRENTSIMCARD 2 switches the device for the parameters after it.
bool SlotsOf(std::uint16_t v) { return v >= 400; }

}  // namespace

bool Sessions::ReadConfigFromDevice(bool all) {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  // A short read covers indices 0..6, so the progress range is 7.
  const int last = all ? kLastParam : 6;
  host_.ShowProgress(last + 1);
  host_.SetStatus("Чтение данных");
  // The read goes on whatever the access outcome; a device that does not answer shows up as a
  // failed parameter read.
  AccessOpen(AccessKind::Read);
  for (const char* command : {"DEBUG 0", "RS232_CON TRUE", "MODEM_CON TRUE", "HANDLEMODE TRUE"}) Exec(command);
  bool slot1_chosen = false;
  const auto choose_slot1 = [&] {
    Exec("CURRENTSIMCARD 1");
    slot1_chosen = true;
  };
  host_.SetSlot2Visible(SlotsOf(host_.FirmwareVersion()));
  // The version here may still be the one from an earlier read; when it already says two slots,
  // slot 1 is chosen up front.
  if (SlotsOf(host_.FirmwareVersion())) choose_slot1();
  for (int i = 0; i <= last; ++i) {
    // Events run between exchanges so the window stays responsive and an exit request can reach
    // the link.
    QCoreApplication::processEvents();
    const std::uint16_t v = host_.FirmwareVersion();
    // VER may have just told that the device has two slots: slot 1 first, whatever an earlier session left.
    if (i == kFirstSlot1Param && SlotsOf(v) && !slot1_chosen) choose_slot1();
    // The SIM-card index itself is never read; on two-slot firmware its turn switches the device
    // to slot 2.
    if (i == kCurrentSimCardParam) {
      if (SlotsOf(v)) Exec("CURRENTSIMCARD 2");
    } else if (ReadFilter(i, v)) {
      if (!Exec(ParamNames(i))) {
        ReadFailed(i);
        // A failed exchange ends the whole read; values read so far are kept.
        return false;
      }
      const std::string value = Reply();
      TConfig& p = host_.Values()[i];
      // With raw values shown, the user's edited value stays; the device value and the control
      // still update.
      if (!host_.RawValuesShown()) p.EditValue = value;
      p.DeviceValue = value;
      p.WriteFailed = false;
      host_.ConfigToControl(i, value);
      host_.RefreshGrid();
    }
    host_.SetProgress(i);
  }
  Exec("HANDLEMODE FALSE");
  host_.HideProgress();
  host_.SetStatus("Чтение завершено");
  return true;
}

void Sessions::ReadFailed(int index) {
  host_.HideProgress();
  if (guard_.Stopped()) return;  // stopped for the exit: nothing to report
  Exec("HANDLEMODE FALSE");  // the device leaves its handling mode also after a failed read
  // A failure on index 0 is reported as no connection rather than as one parameter.
  if (index == 0) {
    host_.SetStatus("TARV-5 не отвечает");
    host_.Dialogs().Error("Не могу подключиться к TARV-5", "Ошибка");
    return;
  }
  const QString text = "Невозможно прочитать параметр " +
                       QString::fromUtf8(index < kFirstKeywordTextParam ? ParamCaptions(index) : ParamNames(index));
  host_.SetStatus(text);
  // The schedule mask and comments only set the status, with no box.
  if (index != kScheduleMaskParam && index != kCommentsParam) host_.Dialogs().Error(text, "Ошибка");
}

void Sessions::ReadDataBtnClick() {
  if (!host_.PortOpen()) return;
  ReadConfigFromDevice(true);
  host_.RefreshGrid();
}

void Sessions::ExpertWriteDataBtnClick() {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  host_.ResetJournalClearConfirmation();
  // The port is opened on demand; if opening fails, nothing is asked.
  if (!host_.PortOpen() && !host_.OpenComPort()) return;
  switch (host_.Dialogs().YesNoCancel("Записать только измененные данные в контроллер?")) {
    case qtui::Choice::Yes: WriteConfigToDevice(false); break;
    case qtui::Choice::No:
      if (host_.Dialogs().Question("Прописать все данные в контроллер?")) WriteConfigToDevice(true);
      break;
    case qtui::Choice::Cancel: break;
  }
}

void Sessions::WriteConfigToDevice(bool all) {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  const std::optional<int> errors = WriteParameters(all);
  // A stop in the access procedure was already reported, or was silent, so there is no status and
  // no journal clear.
  if (!errors) return;
  // The journal clear asks first; the exit may cut its wait.
  if (all) host_.ClearJournalAfterWrite();
  host_.SetStatus(*errors > 0 ? "Запись закончилась неудачей" : "Запись завершена");
  host_.RefreshGrid();
}

std::optional<int> Sessions::WriteParameters(bool all) {
  // The device is being changed: the program stays open until these exchanges have ended.
  SessionGuard::Scope writing(guard_, OnExit::Refuse);
  host_.SetConfigStored();
  if (!AccessOpen(AccessKind::Write)) return std::nullopt;
  Config& config = host_.Values();
  const std::uint16_t v = host_.FirmwareVersion();
  Exec("DEBUG 0");
  if (all && v >= 321) Exec("SETDEFAULTVALUES");
  host_.ShowProgress(kLastParam);
  host_.SetStatus("Запись данных");
  int errors = 0;
  // An empty serial number would clear the factory one: it never goes out.
  const auto sends = [&](int i) { return i != kHardnumParam || !config[i].EditValue.empty(); };
  // The serial number goes out before HANDLEMODE TRUE, and its result counts toward the errors.
  if (sends(kHardnumParam) && !WriteValue(ParamNames(kHardnumParam), config[kHardnumParam].EditValue)) ++errors;
  host_.SetProgress(1);
  host_.SetProfilePanelVisible(v >= 206);
  Exec("HANDLEMODE TRUE");
  // The Ethernet set-up runs inside the write, with its own access procedure and nested Refuse
  // scope; its outcome never counts in errors.
  SaveToVANTORBtnClick();
  if (all) {
    const QDateTime now = QDateTime::currentDateTime();
    host_.SetDateTimeText(now.toString("dd.MM.yy hh:mm:ss"));
    // A full write sends the computer's clock, split into the dd.MM.yy and hh:mm:ss parts that the
    // date and time parameters take.
    config[kDateParam].EditValue = now.toString("dd.MM.yy").toStdString();
    config[kTimeParam].EditValue = now.toString("hh:mm:ss").toStdString();
  }
  // Restarts the bar at 0 for the loop, whose positions count every index, sent or not.
  host_.ShowProgress(kLastParam);
  if (SlotsOf(v)) Exec("CURRENTSIMCARD 1");
  int position = 0;
  for (int i = 0; i <= kLastParam; ++i) {
    QCoreApplication::processEvents();
    TConfig& p = config[i];
    if (i == kCurrentSimCardParam) {
      if (SlotsOf(v)) Exec("CURRENTSIMCARD 2");
    } else if (WriteFilter(i, v) && (all || p.Changed()) && sends(i)) {
      const QString value = QString::fromStdString(p.EditValue);
      // Writing the RS-232 rate or parity of the port in use changes the link itself. The user is
      // warned first, and the local port follows only once the device takes the value, so the next
      // exchange still matches.
      const bool follow_rate = i == kRs232BaudParam && host_.PortBaudText() != value;
      const bool follow_parity = i == kRs232ParityParam && host_.PortParityText() != value;
      if (follow_rate)
        host_.Dialogs().Error("Сейчас произойдет смена скорости работы порта, через который Вы настраиваете TARV",
                              "Внимание");
      if (follow_parity)
        host_.Dialogs().Error(
            "Сейчас произойдет изменение четности работы порта, через который Вы настраиваете TARV", "Внимание");
      if (WriteValue(ParamNames(i), p.EditValue)) {
        p.DeviceValue = p.EditValue;
        p.WriteFailed = false;
        if (follow_rate) host_.FollowPortBaud(BaudIndexOf(p.EditValue));
        if (follow_parity) host_.FollowPortParity(ParityIndexOf(p.EditValue));
      } else {
        // Also when the value came with DeviceValue equal (a file, a read): the next changed-only write
        // tries it again.
        p.WriteFailed = true;
        ++errors;
      }
    }
    host_.SetProgress(++position);
  }
  // From firmware 206 the written values are stored into all profiles or into the selected one.
  if (v >= 206) {
    Exec(host_.SaveToAllProfiles() ? std::string("SAVEPROFILES")
                                   : "SAVEPROFILE " + std::to_string(host_.ActiveProfile() + 1));
    if (all) {
      Exec("REBOOTS 0");
      Exec("RECONNECTS 0");
    }
  }
  host_.HideProgress();
  // Only an error-free write copies the PIN code's edit value to its device value; after errors it
  // is left as it was.
  if (errors > 0)
    host_.Dialogs().Error("Не удалось записать некоторые параметры. Ошибок записи: " + QString::number(errors),
                          "Внимание");
  else
    config[kPinCodeParam].DeviceValue = config[kPinCodeParam].EditValue;
  Exec("HANDLEMODE FALSE");
  if (all && v >= 321 && host_.SaveToAllProfiles()) Exec("SAVEPROFILES");
  return errors;
}

bool Sessions::WriteValue(const std::string& keyword, const std::string& value) {
  // A value with control characters counts as a failed write without going out.
  if (!ExecValue(keyword, value)) return false;
  // A device that refuses a value keeps its old one and says so instead of echoing the new one.
  const QByteArray reply = TrimmedReply(link_.ReplyText()).toUpper();
  // The comparison ignores case on the trimmed reply; any other answered reply, an empty one
  // included, counts as taken.
  return reply != "ERROR" && reply != "ACCESS DENIED" && reply != "READ ONLY";
}

}  // namespace tarv::balvik
