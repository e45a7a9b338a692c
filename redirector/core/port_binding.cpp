// Each entry's virtual port and socket: creation and the three events of the port.
#include "platform/qt/core/user_dialogs.h"
#include "redirector/core/debug_output.h"
#include "redirector/core/redirector.h"

namespace tarv::telvo {

bool Redirector::CreateVirtualPort(const PortParams& params) {
  TBrokerItem item;
  try {
    item.Control = std::make_unique<VSPortAx>();
  } catch (const std::exception& e) {
    dialogs_.Error(QString("Ошибка создания виртуального порта:") + e.what());
    return false;
  }
  if (item.Control->AlreadyCreated()) {
    dialogs_.Warning("Виртуальный порт уже создан", "Warning");
    return false;
  }
  // The rate is the port's from its creation on, so that no settings change of Telvo's own is left for a program.
  if (params.BaudRate < protocol::kBaudIndexCount)
    item.Control->setBaudrate(static_cast<int>(protocol::kBaudRates[params.BaudRate]));
  if (!item.Control->PortCreate(params.Name) && !item.Control->PortCreateAlt(params.Name)) {
    dialogs_.Warning("Невозможно создать виртуальный порт", "Warning");
    return false;
  }
  const int index = Count();
  item.Name = params.Name;
  connect(item.Control.get(), &VSPortAx::OnRxChar, this, &Redirector::VSPortAx1RxChar);
  connect(item.Control.get(), &VSPortAx::OnBaudRate, this, &Redirector::VSPortAx1BaudRate);
  connect(item.Control.get(), &VSPortAx::OnOpenClose, this, &Redirector::VSPortAx1OpenClose);
  item.hardware_id = params.hardware_id;
  item.TARVPort = params.TARVPort;
  item.BaudRate = params.BaudRate;
  item.IsBroker = params.IsBroker ? 1 : 0;
  item.Target.IP = params.IP;
  item.Target.Port = params.Port;
  item.Comment = params.Comment;
  item.Socket = std::make_unique<QTcpSocket>();
  ConnectSocketEvents(item.Socket.get());
  items_.push_back(std::move(item));
  Retag(index);
  AddLog("Создан виртуальный порт " + params.Name);
  return true;
}

void Redirector::VSPortAx1RxChar(VSPortAx* sender, int Count) {
  const int index = IndexOf(sender);
  if (index >= 0 && !sender->IsOpen()) {
    // Bytes of a session that has ended: they go with its last packet, or nowhere once its link is gone.
    if (items_[index].Closing)
      EndPacket(index);
    else
      DropUnsent(items_[index]);
    return;
  }
  if (!running_) StartBtnClick();
  if (index < 0) return;
  TakeFromApplication(index);
  // A link that the peer closed comes back with the next write.
  TBrokerItem& item = items_[index];
  if (!item.Connected && !item.Connecting && item.Socket->state() == QAbstractSocket::UnconnectedState)
    ConnectPort(index);
}

std::size_t Redirector::TakeFromApplication(int index) {
  TBrokerItem& item = items_[index];
  if (QueuedBytes(item) + item.FromApp->Held() >= kHoldBound) return 0;
  int count = static_cast<int>(std::min<std::size_t>(item.FromApp->Room(), item.Control->Pending()));
  if (count == 0) return 0;
  char buffer[kBufferSize];
  item.Control->PortRead(buffer, count);
  DebugOutput(QString("Принято из ПО :%1 байт").arg(count));
  return item.FromApp->Store(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count));
}

void Redirector::VSPortAx1OpenClose(VSPortAx* sender, bool Opened) {
  const int index = IndexOf(sender);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  if (Opened) {
    // A program that opens the port while the last one's packets still go out takes over their
    // link: they go first, in frames of their own, now.
    item.Closing = false;
    item.SendAt = 0;
    ConnectPort(index);
    return;
  }
  // What the program never read was not delivered.
  item.FromApp->Delivered -= static_cast<std::uint32_t>(sender->Undelivered());
  // The close does not hurry the last packet: it goes when its quiet window would have run out, so that
  // its answer does not come back before a program that opens the port next has it open.
  const int quiet = item.Control->Pending() > 0 ? kQuietTicks : item.FromApp->Quiet;
  EndPacket(index);
  item.SendAt = clock_.elapsed() + quiet * kPumpPeriodMs;
  DropIncoming(item);
  // What the program wrote before its close still goes out; the link closes after it, and not
  // before the linger is over.
  if (running_ && (item.Connected || item.Connecting)) {
    item.Closing = true;
    item.CloseAt = clock_.elapsed() + kLingerMs;
    return;
  }
  DisconnectPort(index);
}

void Redirector::VSPortAx1BaudRate(VSPortAx* sender, int Baudrate) {
  const int index = IndexOf(sender);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  const auto baud_index = Baudrate < 0 ? std::nullopt : protocol::BaudIndexOf(static_cast<std::uint32_t>(Baudrate));
  if (baud_index) {
    // What the program wrote before went at the rate before: it is a packet of its own.
    if (*baud_index != item.BaudRate && (item.FromApp->Held() > 0 || item.Control->Pending() > 0)) EndPacket(index);
    item.BaudRate = *baud_index;
    return;
  }
  AddLog("Приложение подключенное к " + item.Name + " запросило не поддерживаемую скорость " +
         QString::number(Baudrate));
}

void Redirector::SetBaudRate(int index, std::uint8_t baud_index) {
  if (index < 0 || index >= Count() || baud_index >= protocol::kBaudIndexCount) return;
  TBrokerItem& item = items_[index];
  item.BaudRate = baud_index;
  // The line's rate as well: a program that sets other settings and keeps the line's goes at it.
  item.Control->setBaudrate(static_cast<int>(protocol::kBaudRates[baud_index]));
}

void Redirector::ConnectOpenedPorts() {
  if (items_.empty()) {
    StopBtnClick();
    return;
  }
  for (int i = 0; i < Count(); ++i)
    if (items_[i].Control && items_[i].Control->IsOpen()) ConnectPort(i);
}

void Redirector::DisconnectOpenedPorts() {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].Closing || (items_[i].Control && items_[i].Control->IsOpen())) DisconnectPort(i);
}

}  // namespace tarv::telvo
