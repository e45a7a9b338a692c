// The redirect engine: start and stop, each port's TCP link, and the 10 ms pump between the ports'
// buffers and their links.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <QHostAddress>
#include <cstring>

#include "platform/qt/core/user_dialogs.h"
#include "redirector/core/debug_output.h"
#include "redirector/core/redirector.h"

namespace tarv::telvo {
namespace {

constexpr std::uint8_t kClientPing = 'p';

// Where a frame that starts at the front of bytes stands.
enum class FrameState { kIncomplete, kBad, kWhole };

FrameState FrameAt(const std::uint8_t* bytes, std::size_t length, std::size_t* frame_length) {
  if (length >= 2 && !protocol::IsFrameClass(bytes[1] & ~protocol::kNotFoundFlag)) return FrameState::kBad;
  if (length < protocol::kFrameHeader) return FrameState::kIncomplete;
  const std::size_t payload = protocol::FramePayloadLength(bytes);
  if (payload > protocol::kMaxDevicePayload) return FrameState::kBad;
  *frame_length = payload + protocol::kFrameOverhead;
  if (length < *frame_length) return FrameState::kIncomplete;
  return protocol::HasValidCrc(bytes, *frame_length) ? FrameState::kWhole : FrameState::kBad;
}

}  // namespace

// --- Start and stop -------------------------------------------------------------------------------

void Redirector::SetRunning(bool running, bool edit_allowed) {
  running_ = running;
  edit_allowed_ = edit_allowed;
  if (running && pump_timer_enabled_)
    Timer2.start();
  else if (!running)
    Timer2.stop();
  emit StateChanged();
}

void Redirector::SetPumpTimerEnabled(bool on) {
  pump_timer_enabled_ = on;
  if (!on)
    Timer2.stop();
  else if (running_)
    Timer2.start();
}

void Redirector::StartBtnClick() {
  SetRunning(true, items_.empty());
  ConnectOpenedPorts();
}

void Redirector::StopBtnClick() {
  if (!items_.empty() && !dialogs_.Question("Вы действительно хотите разорвать все подключения?")) return;
  SetRunning(false, true);
  DisconnectOpenedPorts();
}

// --- Links ------------------------------------------------------------------------------------------

QString Redirector::HostOf(const TBrokerItem& item) const { return item.IsBroker ? broker_.IP : item.Target.IP; }

void Redirector::ConnectSocketEvents(QTcpSocket* socket) {
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ClientSocket1Read(socket); });
  connect(socket, &QTcpSocket::errorOccurred, this,
          [this, socket](QAbstractSocket::SocketError error) { ClientSocket1Error(socket, error); });
  connect(socket, &QTcpSocket::connected, this, [this, socket] { ClientSocketConnected(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ClientSocketDisconnected(socket); });
}

void Redirector::ConnectPort(int index) {
  if (index < 0 || index >= Count() || index > kMaxPortIndex) return;
  TBrokerItem& item = items_[index];
  QTcpSocket* socket = item.Socket.get();
  if (socket->state() == QAbstractSocket::ConnectedState || item.Connecting) return;
  if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
  // A broker-kind port takes the broker's address as it is now.
  const QString host = HostOf(item);
  const int port = item.IsBroker ? broker_.Port : item.Target.Port;
  item.Connecting = true;
  const int attempt = socket->property("Attempt").toInt() + 1;
  socket->setProperty("Attempt", attempt);
  socket->connectToHost(host, static_cast<quint16>(port));
  QTimer::singleShot(kConnectDeadlineMs, socket, [this, socket, attempt] {
    if (socket->property("Attempt").toInt() == attempt) ConnectDeadline(socket);
  });
}

void Redirector::ClientSocketConnected(QTcpSocket* socket) {
  const int index = IndexOf(socket);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  if (!item.Connecting) return;
  item.Connecting = false;
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  if (item.IsBroker && !item.Connected) ++broker_.Connections;
  item.Connected = 1;
  AddLog("Порт " + item.Name + " подключен к " + HostOf(item));
  // What the program wrote while the link came up goes now.
  SendFrames(item);
}

void Redirector::ConnectDeadline(QTcpSocket* socket) {
  const int index = IndexOf(socket);
  if (index < 0 || !items_[index].Connecting) return;
  NotConnected(index);
}

void Redirector::NotConnected(int index) {
  TBrokerItem& item = items_[index];
  item.Connecting = false;
  item.Socket->setProperty("Attempt", item.Socket->property("Attempt").toInt() + 1);
  item.Socket->abort();
  AddLog("Порт " + item.Name + " не подключен к " + HostOf(item));
  // No link within the deadline: what waited for it is not kept for a later one.
  if (item.Closing)
    DisconnectPort(index);
  else
    DropUnsent(item);
}

void Redirector::DropUnsent(TBrokerItem& item) {
  const std::size_t held = item.FromApp->Held();
  const std::size_t dropped = QueuedBytes(item) + held + static_cast<std::size_t>(item.Control->DiscardPending());
  item.FromApp->Discard();  // counts what it held in Lost
  item.FromApp->Lost = static_cast<std::uint16_t>(item.FromApp->Lost + dropped - held);
  item.Outgoing.clear();
  item.NextContinues = false;
  item.Awaiting = false;
  if (dropped > 0) AddLog("Порт " + item.Name + ": не отправлено " + QString::number(dropped) + " байт");
}

void Redirector::DisconnectPort(int index) {
  if (index < 0 || index >= Count() || index > kMaxPortIndex) return;
  TBrokerItem& item = items_[index];
  QTcpSocket* socket = item.Socket.get();
  if (item.Connected && item.IsBroker) --broker_.Connections;
  item.Connected = 0;
  item.Connecting = false;
  item.Closing = false;
  socket->setProperty("Attempt", socket->property("Attempt").toInt() + 1);
  // What was written goes out before the link closes, as a serial line drains on close.
  if (socket->state() == QAbstractSocket::ConnectedState)
    socket->disconnectFromHost();
  else
    socket->abort();
  AddLog("Порт " + item.Name + " отключен от брокера " + HostOf(item));
  // Nothing of this session goes out in the next one.
  DropUnsent(item);
  DropIncoming(item);
}

void Redirector::DropIncoming(TBrokerItem& item) {
  item.FromNet->Discard();
  item.Incoming->Length = 0;
}

void Redirector::ClientSocketDisconnected(QTcpSocket* socket) {
  const int index = IndexOf(socket);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  if (!item.Connected) return;  // our own close
  if (item.Closing) {
    DisconnectPort(index);
    return;
  }
  // The peer closed: the port waits for the next write to connect again, on a link of its own.
  if (item.IsBroker) --broker_.Connections;
  item.Connected = 0;
  AddLog("Порт " + item.Name + " отключен от брокера " + HostOf(item));
  DropUnsent(item);
  DropIncoming(item);
}

void Redirector::ClientSocket1Error(QTcpSocket* socket, QAbstractSocket::SocketError error) {
  const int index = IndexOf(socket);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  if (error == QAbstractSocket::RemoteHostClosedError) return;  // the disconnect event tells it
  if (item.Connecting) {
    AddLog("Ошибка подключения к брокеру:" + socket->errorString());
    NotConnected(index);
    return;
  }
  if (error == QAbstractSocket::SocketTimeoutError) {
    if (item.Connected && item.IsBroker) --broker_.Connections;
    item.Connected = 0;
    socket->abort();
    AddLog("Ошибка подключения к брокеру...");
    return;
  }
  AddLog("Ошибка подключения к брокеру:" + socket->errorString());
}

void Redirector::ClientSocket1Read(QTcpSocket* socket) {
  const int index = IndexOf(socket);
  if (index < 0) return;
  TBrokerItem& item = items_[index];
  // Only as far as FromNet has room: the rest waits in the socket.
  const qint64 count = std::min<qint64>(socket->bytesAvailable(), static_cast<qint64>(item.FromNet->Room()));
  if (count <= 0) return;
  std::uint8_t buffer[kBufferSize];
  const qint64 n = socket->read(reinterpret_cast<char*>(buffer), count);
  if (n <= 0) return;
  DebugOutput(QString("Принято от брокера:%1 байт").arg(n));
  item.FromNet->Store(buffer, static_cast<std::size_t>(n));
  item.Awaiting = false;  // the device answered, and the broker holds it busy no more
  // A whole frame goes to the program at once, not at the next tick.
  if (item.IsBroker && item.Connected && running_ && timer2_tag_ == 0) {
    timer2_tag_ = 1;
    SendToApplication(index);
    timer2_tag_ = 0;
  }
}

// --- The pump -------------------------------------------------------------------------------------

void Redirector::Timer2Timer() {
  if (timer2_tag_ > 0) return;
  timer2_tag_ = 1;
  for (int i = 0; i < Count(); ++i) {
    if (items_[i].Control) items_[i].Control->LookAtSettings();
    // A link that is coming up gathers what the program writes meanwhile.
    if (!items_[i].Connected && !items_[i].Connecting) continue;
    SendToNetwork(i);
    if (items_[i].Connected) SendToApplication(i);
  }
  timer2_tag_ = 0;
}

std::size_t Redirector::QueuedBytes(const TBrokerItem& item) {
  std::size_t n = 0;
  for (const OutgoingPacket& packet : item.Outgoing) n += packet.Bytes.size() - packet.Sent;
  return n;
}

bool Redirector::HasUnsent(const TBrokerItem& item) const {
  return !item.Outgoing.empty() || item.FromApp->Held() > 0 || item.Control->Pending() > 0;
}

void Redirector::QueuePacket(TBrokerItem& item, std::vector<std::uint8_t> bytes) {
  if (exchange_log_) LogBytes(item, " >> ", bytes.data(), bytes.size());
  item.Outgoing.push_back({std::move(bytes), 0, item.NextContinues, item.BaudRate});
}

void Redirector::SendToNetwork(int index) {
  TBrokerItem& item = items_[index];
  // The port's quiet window ends a packet however many wait before it: what the program wrote after a
  // pause is never joined to what it wrote before.
  std::uint8_t bytes[kBufferSize];
  const std::size_t n = item.FromApp->Drain(bytes);
  if (n > 0) {
    QueuePacket(item, std::vector<std::uint8_t>(bytes, bytes + n));
    // Bytes already waiting at the port: the program had not stopped writing.
    item.NextContinues = item.Control->Pending() > 0;
  }
  // Room again: what the program wrote meanwhile comes in.
  TakeFromApplication(index);
  SendFrames(item);
  if (item.Closing && !HasUnsent(item) && clock_.elapsed() >= item.CloseAt) DisconnectPort(index);
}

void Redirector::EndPacket(int index) {
  TBrokerItem& item = items_[index];
  std::vector<std::uint8_t> bytes(item.FromApp->Held() + static_cast<std::size_t>(item.Control->Pending()));
  std::size_t n = item.FromApp->TakeAll(bytes.data());
  int rest = item.Control->Pending();
  item.Control->PortRead(reinterpret_cast<char*>(bytes.data() + n), rest);
  item.FromApp->TotalIn += static_cast<std::uint32_t>(rest);
  n += static_cast<std::size_t>(rest);
  if (n > 0) {
    bytes.resize(n);
    QueuePacket(item, std::move(bytes));
  }
  item.NextContinues = false;
}

bool Redirector::AwaitsAnswer(TBrokerItem& item) {
  if (!item.Awaiting) return false;
  const std::int64_t now = clock_.elapsed();
  if (item.TakenAt == 0) {
    if (LinkHeld(item) > 0) return true;
    item.TakenAt = now;
  }
  if (now < item.TakenAt + kBusyWindowMs + kBusyMarginMs) return true;
  item.Awaiting = false;
  return false;
}

void Redirector::SendFrames(TBrokerItem& item) {
  if (item.Socket->state() != QAbstractSocket::ConnectedState) return;
  // The wait's start is seen as soon as the link has taken the frame, also while nothing more is queued.
  if (item.IsBroker && AwaitsAnswer(item)) return;
  if (clock_.elapsed() < item.SendAt) return;
  std::deque<OutgoingPacket>& queue = item.Outgoing;
  while (!queue.empty()) {
    OutgoingPacket& packet = queue.front();
    const std::size_t left = packet.Bytes.size() - packet.Sent;
    if (!item.IsBroker) {
      const std::size_t n = std::min(left, LinkRoom(item));
      if (n == 0) return;  // the rest goes as the peer takes what the link holds
      item.Socket->write(reinterpret_cast<const char*>(packet.Bytes.data() + packet.Sent), static_cast<qint64>(n));
      item.Socket->flush();
      packet.Sent += n;
      if (packet.Sent == packet.Bytes.size()) queue.pop_front();
      continue;
    }
    // The broker keeps a device busy for its slot until it answers, and a further frame from the slot
    // meanwhile is lost: every frame waits for the answer to the one before, or the busy window.
    if (AwaitsAnswer(item)) return;
    // A frame is full while the program goes on writing at one rate: it takes the rest of the
    // packets that continue this one, never bytes written after a pause.
    protocol::TransitFrame frame;
    frame.device_id = item.hardware_id;
    frame.port = item.TARVPort;
    frame.baud_index = packet.BaudIndex;
    std::size_t packets = 0;
    for (const OutgoingPacket& part : queue) {
      if (packets > 0 && (!part.Continues || part.BaudIndex != packet.BaudIndex)) break;
      const std::size_t n = std::min(part.Bytes.size() - part.Sent, protocol::kMaxClientPayload - frame.payload.size());
      frame.payload.insert(frame.payload.end(), part.Bytes.begin() + static_cast<std::ptrdiff_t>(part.Sent),
                           part.Bytes.begin() + static_cast<std::ptrdiff_t>(part.Sent + n));
      ++packets;
      if (frame.payload.size() == protocol::kMaxClientPayload) break;
    }
    const protocol::Bytes bytes = protocol::BuildTransitFrame(frame);
    if (bytes.size() > LinkRoom(item)) return;  // the frame goes whole once the link has room
    item.Socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    item.Socket->flush();
    item.Awaiting = true;
    item.TakenAt = 0;
    for (std::size_t sent = frame.payload.size(); sent > 0;) {
      OutgoingPacket& part = queue.front();
      const std::size_t n = std::min(sent, part.Bytes.size() - part.Sent);
      part.Sent += n;
      sent -= n;
      if (part.Sent == part.Bytes.size()) queue.pop_front();
    }
  }
}

std::size_t LinkBound(const TBrokerItem& item) {
  const std::size_t second = item.BaudRate < protocol::kBaudIndexCount ? protocol::kBaudRates[item.BaudRate] / 10 : 0;
  return std::max(kLinkHold, second);
}

std::size_t Redirector::LinkHeld(const TBrokerItem& item) {
  // What the socket's own buffer holds counts as well as the system's send queue (bytes not yet
  // acknowledged by the peer's system), which grows far beyond the bound while the peer does not read.
  std::size_t waiting = static_cast<std::size_t>(std::max<qint64>(0, item.Socket->bytesToWrite()));
  int queued = 0;
  if (const auto fd = item.Socket->socketDescriptor(); fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) == 0)
    waiting += static_cast<std::size_t>(std::max(0, queued));
  return waiting;
}

std::size_t Redirector::LinkRoom(const TBrokerItem& item) {
  const std::size_t waiting = LinkHeld(item);
  const std::size_t bound = LinkBound(item);
  return waiting >= bound ? 0 : bound - waiting;
}

void Redirector::SendToApplication(int index) {
  TBrokerItem& item = items_[index];
  if (!item.IsBroker) {
    std::uint8_t block[kBufferSize];
    const std::size_t n = item.FromNet->Drain(block);
    if (n > 0) {
      item.FromApp->Delivered += static_cast<std::uint32_t>(
          item.Control->PortWrite(reinterpret_cast<const char*>(block), static_cast<int>(n)));
      if (exchange_log_) LogBytes(item, " << ", block, n);
    }
  } else if (!item.FromNet->Busy) {
    IncomingFrames& in = *item.Incoming;
    const std::size_t n = item.FromNet->TakeAll(in.Bytes + in.Length);
    const std::int64_t now = clock_.elapsed();
    if (n > 0) in.LastPiece = now;
    in.Length += n;
    // A frame in pieces is joined by its length field; its rest is waited for this long.
    WriteIncomingFrames(item, in.Length > 0 && now - in.LastPiece >= kFrameRestMs);
  }
  if (item.Socket->bytesAvailable() > 0) ClientSocket1Read(item.Socket.get());
}

void Redirector::WriteIncomingFrames(TBrokerItem& item, bool rest_overdue) {
  IncomingFrames& in = *item.Incoming;
  std::size_t at = 0;
  while (at < in.Length) {
    const std::uint8_t* frame = in.Bytes + at;
    const std::size_t left = in.Length - at;
    std::size_t length = 0;
    const FrameState state = FrameAt(frame, left, &length);
    // The broker's ClientPing at a frame border.
    if (frame[0] == kClientPing && (state == FrameState::kBad || (state == FrameState::kIncomplete && rest_overdue))) {
      ++at;
      continue;
    }
    if (state == FrameState::kIncomplete && !rest_overdue) break;
    if (state != FrameState::kWhole) {
      AddLog("Ошибка CRC пакета в " + item.Name);
      at = in.Length;
      break;
    }
    const std::uint8_t frame_class = frame[1] & ~protocol::kNotFoundFlag;
    const std::uint32_t device = protocol::FrameDeviceId(frame);
    if (frame_class != static_cast<std::uint8_t>(protocol::FrameClass::A) || device != item.hardware_id) {
      AddLog("Чужой пакет в " + item.Name + ": ID " + QString::number(device) + ", класс " +
             QChar(frame_class));
    } else {
      const std::size_t count = length - protocol::kFrameOverhead;
      item.FromApp->Delivered += static_cast<std::uint32_t>(
          item.Control->PortWrite(reinterpret_cast<const char*>(frame + protocol::kFrameHeader), static_cast<int>(count)));
      if (exchange_log_) LogBytes(item, " << ", frame + protocol::kFrameHeader, count);
    }
    at += length;
  }
  std::memmove(in.Bytes, in.Bytes + at, in.Length - at);
  in.Length -= at;
}

void Redirector::LogBytes(const TBrokerItem& item, const char* arrow, const std::uint8_t* bytes, std::size_t n) {
  QString line = item.Name + arrow;
  line.reserve(line.size() + static_cast<int>(3 * n));
  for (std::size_t i = 0; i < n; ++i) line += QString(" %1").arg(bytes[i], 2, 16, QChar('0')).toUpper();
  AddLog(line);
}

}  // namespace tarv::telvo
