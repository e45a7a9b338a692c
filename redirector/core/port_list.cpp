// The port list: add, delete, clear, sort; the list files and the known lists.
#include <QFileInfo>
#include <algorithm>

#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/qt/core/user_dialogs.h"
#include "redirector/core/file_error.h"
#include "redirector/core/port_values.h"
#include "redirector/core/redirector.h"

namespace tarv::telvo {
namespace {

// Filter shown by the save and open dialogs for *.VPL list files.
const QString kListFilter = "Список виртуальных портов (*.VPL)";

std::string Std(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// An empty folder falls back to the folder from platform::ProgramFolder; the pump timer starts
// here, at kPumpPeriodMs, before any port exists.
Redirector::Redirector(qtui::UserDialogs& dialogs, const QString& folder, QObject* parent)
    : QObject(parent), dialogs_(dialogs), folder_(folder.isEmpty() ? Q(platform::ProgramFolder("Telvo")) : folder) {
  clock_.start();
  Timer2.setTimerType(Qt::PreciseTimer);
  Timer2.setInterval(kPumpPeriodMs);
  connect(&Timer2, &QTimer::timeout, this, &Redirector::Timer2Timer);
  Timer2.start();
}

Redirector::~Redirector() {
  // The timer stops first so no pump tick runs while the items are being released.
  Timer2.stop();
  for (auto& item : items_) ReleaseItem(item);
  items_.clear();
}

void Redirector::SetModified(bool flag) {
  modified_ = flag;
  emit ModifiedChanged(flag);
}

QString Redirector::ListPath(const QString& file_name) const {
  // A name with a slash is used as given; e.g. "ports.VPL" becomes folder_ + "/ports.VPL".
  return file_name.contains('/') ? file_name : folder_ + "/" + file_name;
}

int Redirector::IndexOf(const VSPortAx* control) const {
  // The tag is the control's index in items_, accepted only when that slot still holds this very
  // control, so a stale tag yields -1.
  const int tag = control->Tag();
  return tag >= 0 && tag < Count() && items_[tag].Control.get() == control ? tag : -1;
}

int Redirector::IndexOf(const QTcpSocket* socket) const {
  const int tag = socket->property("Tag").toInt();
  return tag >= 0 && tag < Count() && items_[tag].Socket.get() == socket ? tag : -1;
}

// Every move or swap within items_ must be followed by this, or IndexOf rejects the moved item's
// events.
void Redirector::Retag(int index) {
  TBrokerItem& item = items_[static_cast<std::size_t>(index)];
  item.Control->setTag(index);
  item.Socket->setProperty("Tag", index);
}

void Redirector::ReleaseItem(TBrokerItem& item) {
  if (item.Connected && item.IsBroker) --broker_.Connections;
  item.Connected = 0;
  // Signals are cut before abort so the events abort may raise never reach this object for an item
  // being torn down.
  if (item.Socket) {
    QObject::disconnect(item.Socket.get(), nullptr, this, nullptr);
    item.Socket->abort();
  }
  if (item.Control) {
    QObject::disconnect(item.Control.get(), nullptr, this, nullptr);
    item.Control->PortRelease();
  }
  item.Control.reset();
  item.Socket.reset();
}

bool Redirector::AddBtnClick(const PortParams& params) {
  if (!CreateVirtualPort(params)) return false;
  SetModified(true);
  SortPorts();
  emit ListChanged();
  return true;
}

void Redirector::DelBtnClick(int index) {
  if (index < 0 || index >= Count() || index > kMaxPortIndex) return;
  if (!dialogs_.Question("Вы действительно хотите удалить виртуальный порт " + items_[index].Name + "?")) return;
  DisconnectPort(index);
  ReleaseItem(items_[index]);
  // Removal moves the last item into the hole and retags it; SortPorts then restores the order by
  // hardware_id.
  if (index != Count() - 1) {
    items_[index] = std::move(items_.back());
    Retag(index);
  }
  items_.pop_back();
  SetModified(true);
  SortPorts();
  emit SelectionReset();
  emit ListChanged();
}

void Redirector::NewPortsListBtnClick(bool sender) {
  // With sender false, as from a load or shutdown, no question is asked; ports are released from
  // the back so no item moves.
  if (sender && !dialogs_.Question("Вы точно хотите удалить все порты?")) return;
  emit SelectionReset();
  while (!items_.empty()) {
    ReleaseItem(items_.back());
    items_.pop_back();
  }
  emit ListChanged();
}

// Bubble sort by hardware_id that carries the smallest remaining id down to position k on each
// pass and stops after a pass with no swap; equal ids keep their order. E.g. ids 7, 3, 5: the
// first pass yields 3, 7, 5, the second 3, 5, 7.
void Redirector::SortPorts() {
  const int n = Count();
  for (int k = 0; k < n - 1; ++k) {
    bool swapped = false;
    for (int j = n - 2; j >= k; --j) {
      if (items_[j].hardware_id > items_[j + 1].hardware_id) {
        std::swap(items_[j], items_[j + 1]);
        Retag(j);
        Retag(j + 1);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

bool Redirector::StorePortsListBtnClick(bool sender) {
  // Without sender the list goes back to the file it was loaded from; with sender the dialog picks
  // a name that AcceptCp1251 must also take.
  save_file_name_ = open_file_name_;
  if (sender) {
    // An existing list is updated in place, its other keys kept: no question before it.
    const QString name = dialogs_.SaveFileName({"Сохранение списка виртуальных портов", folder_,
                                                QFileInfo(save_file_name_).fileName(), kListFilter, "VPL", false, false});
    if (name.isEmpty() || !dialogs_.AcceptCp1251(name)) return false;
    save_file_name_ = name;
  }
  const std::string path = Std(ListPath(save_file_name_));
  platform::IniFile ini;
  // Keys of the file that the list does not write stay as they are.
  int error = ini.Load(path);
  // Only a file that loads goes on to be written; a load or save error ends in one error dialog
  // and false.
  if (error == 0) {
    emit ShowProgress("Сохранение списка виртуальных портов...");
    emit SetProgressMax(Count());
    ini.WriteInteger("Broker", "VPCount", Count());
    ini.WriteString("Broker", "IP", Std(broker_.IP));
    ini.WriteInteger("Broker", "Port", broker_.Port);
    for (int i = 0; i < Count(); ++i) {
      emit SetProgressPos(i);
      const TBrokerItem& item = items_[i];
      const std::string section = "VPort" + std::to_string(i + 1);
      ini.WriteString(section, "Name", Std(item.Name));
      ini.WriteInteger(section, "hardware_id", static_cast<std::int32_t>(item.hardware_id));
      ini.WriteInteger(section, "TARVPort", item.TARVPort);
      ini.WriteInteger(section, "BaudRate", item.BaudRate);
      ini.WriteInteger(section, "IsBroker", item.IsBroker ? 1 : 0);
      ini.WriteString(section, "IP", Std(item.Target.IP));
      ini.WriteString(section, "Comment", Std(item.Comment));
      ini.WriteInteger(section, "Port", item.Target.Port);
    }
    error = ini.Save(path);
    emit CloseProgress();
  }
  if (error != 0) {
    dialogs_.Error(FileError(Q(path), error));
    return false;
  }
  // The saved file becomes the one later plain saves and loads use.
  open_file_name_ = save_file_name_;
  return true;
}

void Redirector::SavePortsListBtnClick() {
  // Only a successful save clears the modified flag.
  if (StorePortsListBtnClick(false)) SetModified(false);
}

void Redirector::SaveAsListMnuClick() {
  if (StorePortsListBtnClick(true)) SetModified(false);
}

// Unlike the two above, leaves the modified flag as it is.
void Redirector::SaveListMnuClick() { StorePortsListBtnClick(false); }

void Redirector::LoadPortsListBtnClick(bool sender) {
  // Every way out of a load, refused, cancelled, missing or failed, ends in StartBtnClick, so the
  // engine runs again whatever happened.
  if (sender) {
    if (!dialogs_.Question("Загрузка списка портов удалит существующие виртуальные порты, вы согласны?")) {
      StartBtnClick();
      return;
    }
    const QString name = dialogs_.OpenFileName(
        {"Загрузка списка виртуальных портов", folder_, QFileInfo(open_file_name_).fileName(), kListFilter, "VPL", true});
    // The name is kept in the settings file: one it cannot hold is refused, the list stays.
    if (name.isEmpty() || !dialogs_.AcceptCp1251(name)) {
      StartBtnClick();
      return;
    }
    open_file_name_ = name;
  }
  const std::string path = Std(ListPath(open_file_name_));
  if (!QFileInfo::exists(Q(path))) {
    AddLog("Список виртуальных портов " + Q(path) + " не найден");
    StartBtnClick();
    return;
  }
  // The current ports are released before the file is read, so a file that fails to load leaves an
  // empty list.
  NewPortsListBtnClick(false);
  platform::IniFile ini;
  if (const int error = ini.Load(path); error != 0) {
    dialogs_.Error(FileError(Q(path), error));
    StartBtnClick();
    return;
  }
  // No more sections than ports can exist, whatever the count says.
  const int count = static_cast<int>(std::clamp<long long>(ini.ReadInteger("Broker", "VPCount", 0), 0, RangeOf(PortValue::kComNumber).Max));
  emit ShowProgress("Загрузка и создание виртуальных портов...");
  emit SetProgressMax(count);
  broker_.IP = Q(ini.ReadString("Broker", "IP", "127.0.0.1"));
  broker_.Port = static_cast<std::int32_t>(ReadListValue(ini, "Broker", "Port", 10002, PortValue::kTcpPort, "Брокер"));
  for (int k = 1; k <= count; ++k) {
    emit SetProgressPos(k - 1);
    const std::string section = "VPort" + std::to_string(k);
    if (!ini.SectionExists(section)) continue;
    PortParams p;
    p.Name = Q(ini.ReadString(section, "Name", ""));
    // The log names the port by its Name, or by its section when the name is empty.
    const QString place = "Порт " + (p.Name.isEmpty() ? Q(section) : p.Name);
    p.hardware_id = static_cast<std::uint32_t>(ini.ReadInteger(section, "hardware_id", 0));
    p.TARVPort = static_cast<std::uint8_t>(ReadListValue(ini, section, "TARVPort", 0, PortValue::kTarvPort, place));
    p.BaudRate = static_cast<std::uint8_t>(ReadListValue(ini, section, "BaudRate", 2, PortValue::kBaudIndex, place));
    p.IsBroker = ini.ReadBool(section, "IsBroker", true);
    p.IP = Q(ini.ReadString(section, "IP", "192.168.0.102"));
    p.Port = static_cast<std::uint16_t>(ReadListValue(ini, section, "Port", 10001, PortValue::kTcpPort, place));
    p.Comment = Q(ini.ReadString(section, "Comment", ""));
    // The id or the address goes into the known lists even when the port is not created below.
    if (p.IsBroker)
      known_.AddId(QString::number(p.hardware_id));
    else
      known_.AddIp(p.IP);
    // A port that cannot be created is left out; the load goes on with the next.
    if (!p.Name.isEmpty() && p.hardware_id != 0) {
      // Only an exception from CreateVirtualPort gets a dialog; a false return passes without
      // remark.
      try {
        CreateVirtualPort(p);
      } catch (const std::exception& e) {
        dialogs_.Error(QString("Ошибка создания виртуального порта:") + e.what());
      }
    }
  }
  emit KnownListsChanged();
  // ListChanged already went out when the ports were cleared, so an empty count skips the sort and
  // the signal.
  if (count > 0) {
    SortPorts();
    emit ListChanged();
  }
  emit CloseProgress();
  StartBtnClick();
}

long long Redirector::ReadListValue(const platform::IniFile& ini, const std::string& section, const char* key,
                                     long long def, PortValue kind, const QString& place) {
  // The default is returned as is, without the check; e.g. Port=70000 for the broker logs the
  // value and gives 10002.
  const long long value = ini.ReadInteger(section, key, def);
  if (Accepts(kind, value)) return value;
  AddLog(place + ": недопустимое значение " + key + "=" + QString::number(value) + ", взято " + QString::number(def));
  return def;
}

void Redirector::LoadKnownLists() {
  // Each file error the known lists report goes to the log, not to a dialog.
  for (const ListFileError& e : known_.Load(folder_)) AddLog(FileError(e.path, e.error));
  emit KnownListsChanged();
}

void Redirector::SaveKnownLists() {
  for (const ListFileError& e : known_.Save(folder_)) AddLog(FileError(e.path, e.error));
}

void Redirector::Shutdown() {
  // Ports disconnect while their items still exist; the timer stops before they are released so no
  // tick touches them; the known lists are saved last.
  DisconnectOpenedPorts();
  Timer2.stop();
  NewPortsListBtnClick(false);
  SaveKnownLists();
}

}  // namespace tarv::telvo
